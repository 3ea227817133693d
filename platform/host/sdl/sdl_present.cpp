// The SDL host's display: each presented picture goes into one streaming
// texture per window, in the picture's own pixel layout (16-bit 5:6:5 or
// 5:5:5, 32-bit; only 8-bit pictures are widened through their palette), and
// is drawn scaled to the window's drawable size with its aspect kept (bars
// fill the rest, as in desktop full screen). The refresh rate is the display
// mode's; the clock is the real monotonic one.
//
// SDL renders only on the thread that set up its video (the one that pumps
// the windows). A picture presented on another thread is copied and shown at
// that thread's next pump.
//
// The engine paces its frames to the display's refresh rate itself, so the
// renderer does not wait for the vertical blank as well (its wait, at its own
// phase, would make every other frame miss a blank). TELVA_VSYNC=1 turns the
// renderer's wait on, for a display where the picture tears;
// TELVA_DISPLAY_555=1 makes the display's 16-bit layout 5:5:5;
// TELVA_SDL_VERBOSE (any value) reports the renderer and each new picture
// size on standard error.
//
// Where the only OpenGL is one that runs on the processor, the pictures are
// drawn by SDL's software renderer instead (see DrawsThroughSoftwareGl),
// straight into the window's own surface: SDL would otherwise back that
// surface with a texture of a renderer of its own, the same OpenGL again.
#include "platform/host/sdl/sdl_present.h"

#include <SDL.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/host/sdl/sdl_window.h"

namespace {

struct Screen {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 format = SDL_PIXELFORMAT_UNKNOWN;
    int width = 0;
    int height = 0;
};

// A picture kept for the pumping thread.
struct Pending {
    bool waiting = false;
    PresentImage image{};
    std::vector<BYTE> pixels;
    std::vector<PALETTEENTRY> palette;
};

struct Display {
    std::mutex mutex;
    std::map<HWND, Screen> screens;
    std::map<HWND, Pending> pending;
    std::vector<Uint32> widened;  // 8-bit pictures through their palette
    bool toldRenderer = false;
};

Display& D()
{
    static Display* const d = new Display();
    return *d;
}

bool EnvIs(const char* name, const char* value)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

ULONGLONG Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000u;
}

void WaitUntil(ULONGLONG microseconds)
{
    const ULONGLONG now = Now();
    if (microseconds <= now) return;
    const ULONGLONG wait = microseconds - now;
    timespec ts{static_cast<time_t>(wait / 1000000u), static_cast<long>(wait % 1000000u) * 1000};
    nanosleep(&ts, nullptr);
}

int RefreshRate()
{
    static const int hz = [] {
        SDL_DisplayMode mode{};
        if (SdlVideoReady() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
            return mode.refresh_rate;
        }
        return 60;
    }();
    return hz;
}

bool Is555()
{
    return EnvIs("TELVA_DISPLAY_555", "1");
}

DWORD VideoMemory()
{
    return 64u << 20;
}

// The texture layout of a picture, or UNKNOWN when SDL has none for it.
Uint32 FormatOf(const PresentImage& image)
{
    if (image.bits == 8) return SDL_PIXELFORMAT_RGB888;
    if (image.bits != 16 && image.bits != 32) return SDL_PIXELFORMAT_UNKNOWN;
    return SDL_MasksToPixelFormatEnum(image.bits, image.redMask, image.greenMask, image.blueMask, 0);
}

// Whether the renderer draws through an OpenGL that runs on the processor
// (Mesa's llvmpipe, softpipe or swrast: a machine without a GPU). Copying the
// picture to the window ourselves costs a fraction of that, and wakes none of
// its drawing threads.
bool DrawsThroughSoftwareGl(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (getString == nullptr) return false;
    constexpr unsigned int kGlRenderer = 0x1F01;
    const char* name = reinterpret_cast<const char*>(getString(kGlRenderer));
    if (name == nullptr) return false;
    return std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr ||
           std::strstr(name, "Software Rasterizer") != nullptr || std::strstr(name, "swrast") != nullptr;
}

bool EnsureRenderer(Screen& screen, SDL_Window* window)
{
    if (screen.renderer != nullptr) return true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Only the software renderer draws into the window's surface; the
    // environment's SDL_FRAMEBUFFER_ACCELERATION still decides where set.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    const Uint32 vsync = EnvIs("TELVA_VSYNC", "1") ? SDL_RENDERER_PRESENTVSYNC : 0;
    screen.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (screen.renderer != nullptr && DrawsThroughSoftwareGl(screen.renderer)) {
        SDL_DestroyRenderer(screen.renderer);
        screen.renderer = nullptr;
    }
    if (screen.renderer == nullptr) screen.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (screen.renderer == nullptr) {
        std::fprintf(stderr, "SDL host: cannot draw into the window (%s)\n", SDL_GetError());
        return false;
    }
    return true;
}

bool EnsureTexture(Screen& screen, Uint32 format, int width, int height)
{
    if (screen.texture != nullptr && screen.format == format && screen.width == width && screen.height == height) {
        return true;
    }
    if (screen.texture != nullptr) SDL_DestroyTexture(screen.texture);
    screen.texture = SDL_CreateTexture(screen.renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    screen.format = format;
    screen.width = width;
    screen.height = height;
    if (screen.texture == nullptr) {
        std::fprintf(stderr, "SDL host: cannot make a %dx%d picture (%s)\n", width, height, SDL_GetError());
        return false;
    }
    SDL_RenderSetLogicalSize(screen.renderer, width, height);
    if (std::getenv("TELVA_SDL_VERBOSE") != nullptr) {
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(screen.renderer, &ow, &oh);
        std::fprintf(stderr, "SDL host: a %dx%d picture (%s) shown in %dx%d\n", width, height,
                     SDL_GetPixelFormatName(format), ow, oh);
    }
    return true;
}

void Compose(Screen& screen)
{
    SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
    SDL_RenderClear(screen.renderer);
    SDL_RenderCopy(screen.renderer, screen.texture, nullptr, nullptr);
}

void Draw(Screen& screen)
{
    Compose(screen);
    SDL_RenderPresent(screen.renderer);
}

// The window's renderer and a texture for pictures of the image's size and
// layout, or null; on the pumping thread, display lock held.
Screen* ScreenFor(HWND window, const PresentImage& image)
{
    SDL_Window* native = SdlNativeWindow(window);
    const Uint32 format = FormatOf(image);
    if (native == nullptr || format == SDL_PIXELFORMAT_UNKNOWN || image.width <= 0 || image.height <= 0) return nullptr;
    Screen& screen = D().screens[window];
    if (!EnsureRenderer(screen, native)) return nullptr;
    if (!D().toldRenderer) {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(screen.renderer, &info) == 0 && std::getenv("TELVA_SDL_VERBOSE") != nullptr) {
            std::fprintf(stderr, "SDL host: drawing with the %s renderer\n", info.name);
        }
        D().toldRenderer = true;
    }
    if (!EnsureTexture(screen, format, image.width, image.height)) return nullptr;
    return &screen;
}

// Shows the picture in the window; on the pumping thread, display lock held.
void Show(HWND window, const PresentImage& image)
{
    Screen* found = ScreenFor(window, image);
    if (found == nullptr) return;
    Screen& screen = *found;
    const void* pixels = image.pixels;
    int pitch = image.pitch;
    if (image.bits == 8) {
        std::vector<Uint32>& wide = D().widened;
        wide.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
        for (int y = 0; y < image.height; ++y) {
            const BYTE* row = image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch;
            Uint32* out = wide.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
            for (int x = 0; x < image.width; ++x) {
                const PALETTEENTRY p = image.palette != nullptr ? image.palette[row[x]] : PALETTEENTRY{row[x], row[x], row[x], 0};
                out[x] = static_cast<Uint32>(p.peRed) << 16 | static_cast<Uint32>(p.peGreen) << 8 | p.peBlue;
            }
        }
        pixels = wide.data();
        pitch = image.width * 4;
    }
    SDL_UpdateTexture(screen.texture, nullptr, pixels, pitch);
    Draw(screen);
}

void Present(HWND window, const PresentImage& image)
{
    if (SdlDisplayLost()) return;
    std::lock_guard<std::mutex> lock(D().mutex);
    if (SdlOnVideoThread()) {
        D().pending.erase(window);
        Show(window, image);
        return;
    }
    Pending& p = D().pending[window];
    const std::size_t row = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.bits / 8);
    p.pixels.resize(row * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(p.pixels.data() + row * static_cast<std::size_t>(y),
                    image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch, row);
    }
    p.palette.assign(image.palette != nullptr ? image.palette : nullptr,
                     image.palette != nullptr ? image.palette + 256 : nullptr);
    p.image = image;
    p.image.pixels = p.pixels.data();
    p.image.pitch = static_cast<LONG>(row);
    p.image.palette = p.palette.empty() ? nullptr : p.palette.data();
    p.waiting = true;
}

// A picture written in place by the caller: on the pumping thread straight
// into the window's texture, elsewhere into the kept picture. The display
// lock is held from PresentLock to PresentUnlock. 8-bit pictures, which are
// widened through their palette, go through Present.
struct InPlace {
    Screen* screen = nullptr;  // the texture is locked
};
InPlace g_inPlace;

bool PresentLock(HWND window, const PresentImage& shape, BYTE** pixels, LONG* pitch)
{
    if (shape.bits == 8 || shape.width <= 0 || shape.height <= 0 || SdlDisplayLost()) return false;
    D().mutex.lock();
    g_inPlace = InPlace{};
    if (SdlOnVideoThread()) {
        Screen* screen = ScreenFor(window, shape);
        void* texels = nullptr;
        int texPitch = 0;
        if (screen == nullptr || SDL_LockTexture(screen->texture, nullptr, &texels, &texPitch) != 0) {
            D().mutex.unlock();
            return false;
        }
        D().pending.erase(window);
        g_inPlace.screen = screen;
        *pixels = static_cast<BYTE*>(texels);
        *pitch = texPitch;
        return true;
    }
    Pending& p = D().pending[window];
    const std::size_t row = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.bits / 8);
    p.pixels.resize(row * static_cast<std::size_t>(shape.height));
    *pixels = p.pixels.data();
    *pitch = static_cast<LONG>(row);
    return true;
}

void PresentUnlock(HWND window, const PresentImage& image)
{
    if (g_inPlace.screen != nullptr) {
        SDL_UnlockTexture(g_inPlace.screen->texture);
        Draw(*g_inPlace.screen);
        g_inPlace = InPlace{};
    } else {
        Pending& p = D().pending[window];
        p.palette.clear();
        p.image = image;
        p.image.pixels = p.pixels.data();
        p.image.pitch = static_cast<LONG>(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.bits / 8));
        p.image.palette = nullptr;
        p.waiting = true;
    }
    D().mutex.unlock();
}

std::atomic<ULONGLONG> g_losses{0};

const PresentHostOps kSdlPresentOps = {
    .RefreshRate = RefreshRate,
    .Is555 = Is555,
    .VideoMemory = VideoMemory,
    .Present = Present,
    .NowMicroseconds = Now,
    .WaitUntil = WaitUntil,
    .Poll = [] {},
    .LossCount = SdlPresentLossCount,
    .PresentLock = PresentLock,
    .PresentUnlock = PresentUnlock,
};

}  // namespace

const PresentHostOps& SdlPresentHostOps()
{
    return kSdlPresentOps;
}

void SdlPresentPrepare(HWND window)
{
    if (SdlDisplayLost()) return;
    SDL_Window* native = SdlNativeWindow(window);
    if (native == nullptr) return;
    std::lock_guard<std::mutex> lock(D().mutex);
    EnsureRenderer(D().screens[window], native);
}

void SdlPresentDeviceLost(bool renderer)
{
    if (renderer) {
        std::lock_guard<std::mutex> lock(D().mutex);
        for (auto& [window, screen] : D().screens) {
            if (screen.texture != nullptr && !SdlDisplayLost()) SDL_DestroyTexture(screen.texture);
            screen.texture = nullptr;
        }
    }
    ++g_losses;
}

ULONGLONG SdlPresentLossCount()
{
    return g_losses.load();
}

void SdlPresentPending()
{
    if (SdlDisplayLost()) return;
    std::lock_guard<std::mutex> lock(D().mutex);
    for (auto& [window, p] : D().pending) {
        if (p.waiting) {
            p.waiting = false;
            Show(window, p.image);
        }
    }
}

void SdlPresentRedraw(HWND window)
{
    if (SdlDisplayLost()) return;
    std::lock_guard<std::mutex> lock(D().mutex);
    auto it = D().screens.find(window);
    if (it != D().screens.end() && it->second.texture != nullptr) Draw(it->second);
}

void SdlPresentForget(HWND window)
{
    std::lock_guard<std::mutex> lock(D().mutex);
    D().pending.erase(window);
    auto it = D().screens.find(window);
    if (it == D().screens.end()) return;
    // After the display is lost the renderer is left as it is.
    if (!SdlDisplayLost()) {
        if (it->second.texture != nullptr) SDL_DestroyTexture(it->second.texture);
        if (it->second.renderer != nullptr) SDL_DestroyRenderer(it->second.renderer);
    }
    D().screens.erase(it);
}

bool SdlPresentWindowSurfaceThroughRenderer()
{
    return SDL_GetHintBoolean(SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_TRUE) == SDL_TRUE;
}

bool SdlPresentReadBack(HWND window, int* width, int* height, std::vector<std::uint32_t>* pixels)
{
    std::lock_guard<std::mutex> lock(D().mutex);
    auto it = D().screens.find(window);
    if (it == D().screens.end() || it->second.texture == nullptr || !SdlOnVideoThread()) return false;
    Screen& screen = it->second;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(screen.renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    Compose(screen);
    // Read the whole output, bars included, not the picture's own area.
    SDL_RenderSetLogicalSize(screen.renderer, 0, 0);
    SDL_RenderSetViewport(screen.renderer, nullptr);
    pixels->assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    const int r = SDL_RenderReadPixels(screen.renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels->data(), w * 4);
    SDL_RenderSetLogicalSize(screen.renderer, screen.width, screen.height);
    if (r != 0) return false;
    *width = w;
    *height = h;
    return true;
}
