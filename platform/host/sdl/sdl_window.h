// The SDL host's window part (see sdl_window.cpp).
#pragma once

#include "platform/window/window_backend.h"

struct SDL_Window;

const WindowHostOps& SdlWindowHostOps();

// The SDL window that shows a top-level window's client area (null when it
// has none); for presenting into it, on the thread that owns the window.
SDL_Window* SdlNativeWindow(HWND window);
// SDL's video is up (started now if it was not); the calling thread is the
// one that started it, where windows are pumped and drawn.
bool SdlVideoReady();
bool SdlOnVideoThread();
// The connection to the display broke: nothing may be drawn or changed
// through SDL any more.
bool SdlDisplayLost();
