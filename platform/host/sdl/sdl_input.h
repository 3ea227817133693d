// The SDL host's keyboard, mouse and joypads (see sdl_input.cpp).
#pragma once

#include "platform/dinput/input_backend.h"

union SDL_Event;

const InputHostOps& SdlInputHostOps();

// Every event the window pump takes from SDL passes here first: keys, mouse
// buttons and movement, focus loss and joypads plugged in or pulled out.
void SdlInputEvent(const SDL_Event& event);

// The DirectInput key code of an SDL scancode (0: none), by the key's place
// on a Japanese keyboard.
unsigned char SdlDikOfScancode(int scancode);
