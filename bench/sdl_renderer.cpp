// Six common 2D frames drawn through the engine's public entries and through
// SDL2's software renderer, from the same pixels:
//   a. 500 keyed 64x64 sprites (BlitGraph)
//   b. the same turned by different angles (BlitGraphRotated, scale 1)
//   c. the same stretched to 96x96 (BlitGraphStretched)
//   d. 500 sprites of a 64x64 picture whose alpha is 128 everywhere (BlitGraph)
//   e. 1000 filled 8x8 boxes of different colours (PaintBox)
//   f. a full-screen picture drawn opaque, then 200 keyed sprites
// The engine runs on the headless host in a window on its 32-bit desktop
// (a 640x480x32 screen, no mode change) and draws on the back screen without
// presenting, on the device path and on the DirectDraw path (Direct3D
// refused by TELVA_NO_3D while the engine starts). Its pictures are PNG files
// the set-up writes and LoadGraphFromFile loads: the sprite and the
// full-screen picture RGB (black the transparent colour), the alpha picture
// RGBA. A device-path frame ends with the device's queued triangles drawn.
//
// SDL's side: SDL_CreateSoftwareRenderer on a 640x480 XRGB8888 surface,
// textures made by SDL_CreateTextureFromSurface from surfaces over the same
// pixels (the sprite's surface with black as its colour key, which SDL turns
// into alpha 0; the alpha picture ARGB8888), nearest sampling; SDL_RenderCopy
// for plain and stretched draws, SDL_RenderCopyEx for turned ones (degrees,
// clockwise, about the sprite's centre, where the engine turns it),
// SDL_SetRenderDrawColor and SDL_RenderFillRect for boxes; a frame ends with
// SDL_RenderFlush.
//
// Before the runs the set-up draws every frame on each engine path and by SDL
// over a grey screen and compares the pictures by the frame's rule; when one
// fails, the program names the frame and the pixels, and stops without
// figures:
// - a, e and f, exact: every pixel the same (its 24 colour bits).
// - b and c, within a texel: each draw of the frame is made alone, and a
//   pixel where the two pictures differ passes when the value of each side
//   stands near it in the other side's picture: within one pixel (the 3x3
//   pixels around it) for c; within two (5x5) for b, whose sprites SDL turns
//   into a picture of its own and places at whole pixels, so that a texel
//   may land a pixel and a half away. (The frame whole is no test of this:
//   where sprites overlap, the edges of two of them moved by a pixel each
//   leave slivers of the lower one on one side only.) Besides, the engine's
//   frame whole must be, pixel for pixel, the same draws made one at a time,
//   each followed by the device's triangles: the frame's batching loses and
//   reorders nothing.
// - d, within the blend's rounding: places are whole pixels on both sides,
//   and each channel of every pixel differs by at most kBlendSteps. The two
//   sides weigh and round alpha 128 apart (a step a blend), half of an
//   earlier difference carries into the next blend, and the sprites lie
//   several deep.
// The sprite is made of 4x4 blocks of one colour each, so that a texel moved
// within the rule shows a colour of the other side's nearby pixels.
//
// The runs: 7 rounds, each of every frame on the device path, then on the
// DirectDraw path, then by SDL, so that a slower spell of the machine weighs
// on all three alike. The engine's frames run at the widest vector width the
// processor has and, where that is wider than AVX2's, again with the AVX2
// width forced (names and ratio rows ending in -avx2). The engine starts once
// a path and round (InitEngine, TermEngine in between; it is down while SDL
// draws). A side's figure is the least CPU time a frame of its rounds. Ends
// with one line per frame, path and width: SDL's time over the engine's
// (above 1: the engine is faster), goal 1.2; then, for the plain sprites of
// frames a and f, one line per frame and width with the device path's time
// over the DirectDraw path's, goal at most 1.3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "bench/support/running_engine.h"
#include "bench/support/scratch_folder.h"
#include "bench/support/vector_widths.h"
#include "engine/Telva.h"
#include "engine/d3d/d3d.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/graphics/graph.h"
#include "support/image_fixtures.h"

// SDL's renderer calls, declared here so that only the platform layer
// includes SDL's headers; the benchmark links the library.
extern "C" {
struct SDL_Surface;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect {
    int x, y, w, h;
};
struct SDL_Point {
    int x, y;
};
SDL_Surface* SDL_CreateRGBSurfaceWithFormatFrom(void* pixels, int width, int height, int depth, int pitch,
                                                std::uint32_t format);
void SDL_FreeSurface(SDL_Surface* surface);
int SDL_SetColorKey(SDL_Surface* surface, int flag, std::uint32_t key);
SDL_Renderer* SDL_CreateSoftwareRenderer(SDL_Surface* surface);
void SDL_DestroyRenderer(SDL_Renderer* renderer);
SDL_Texture* SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface);
void SDL_DestroyTexture(SDL_Texture* texture);
int SDL_SetTextureBlendMode(SDL_Texture* texture, int blendMode);
int SDL_SetTextureScaleMode(SDL_Texture* texture, int scaleMode);
int SDL_SetRenderDrawColor(SDL_Renderer* renderer, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
int SDL_RenderClear(SDL_Renderer* renderer);
int SDL_RenderFillRect(SDL_Renderer* renderer, const SDL_Rect* rect);
int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source, const SDL_Rect* target);
int SDL_RenderCopyEx(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source, const SDL_Rect* target,
                     double angle, const SDL_Point* centre, int flip);
int SDL_RenderFlush(SDL_Renderer* renderer);
const char* SDL_GetError();
}

namespace {

// SDL's values: pixel formats, blend modes, scale modes, flips.
constexpr std::uint32_t kSdlXrgb8888 = 0x16161804, kSdlArgb8888 = 0x16362004;
constexpr int kSdlBlendNone = 0, kSdlBlendBlend = 1, kSdlScaleNearest = 0, kSdlFlipNone = 0;

constexpr int kW = 640, kH = 480, kSide = 64, kStretched = 96, kBoxSide = 8;
constexpr int kRounds = 7;
// The most a channel of a blended pixel (frame d) may differ by.
constexpr int kBlendSteps = 4;
// The screen's colour under the set-up's pictures (neither black, the
// transparent colour, nor a colour of the pictures).
constexpr std::uint32_t kGrey = 0x606468;

// The pictures' pixels, 0xRRGGBB (0xAARRGGBB for the alpha picture). The
// sprite: a disc of blocks of 4x4 texels, each of its own colour, black (the
// transparent colour) around it and in a notch, so that turns, stretches
// and keys all show. The alpha picture: blocks of colours at alpha 128.
std::uint32_t SpritePixel(int x, int y)
{
    const int dx = x / 4 * 4 + 2 - kSide / 2, dy = y / 4 * 4 + 2 - kSide / 2;
    if (dx * dx + dy * dy >= (kSide / 2 - 2) * (kSide / 2 - 2)) return 0;
    if (x >= 40 && x < 48 && y >= 20 && y < 28) return 0;
    const std::uint32_t r = 40u + static_cast<std::uint32_t>(x / 4) * 12,
                        g = 40u + static_cast<std::uint32_t>(y / 4) * 12, b = ((x / 8 + y / 8) & 1) != 0 ? 230u : 90u;
    return r << 16 | g << 8 | b;
}
std::uint32_t AlphaPixel(int x, int y)
{
    return 0x80000000u | static_cast<std::uint32_t>(255 - x / 4 * 12) << 16 |
           static_cast<std::uint32_t>(y / 4 * 16) << 8 | (((x / 4 + y / 4) & 1) != 0 ? 200u : 30u);
}
std::uint32_t PicturePixel(int x, int y)
{
    return static_cast<std::uint32_t>(x * 255 / kW) << 16 | static_cast<std::uint32_t>(y * 255 / kH) << 8 |
           static_cast<std::uint32_t>((x ^ y) & 0x7F);
}

// w x h pixels of a picture, row by row.
std::vector<std::uint32_t> Pixels(int w, int h, std::uint32_t (*pixel)(int, int))
{
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[static_cast<std::size_t>(y) * w + x] = pixel(x, y);
    return out;
}

// The picture as a PNG file: RGB, or RGBA with alpha.
bool WritePng(const char* name, int w, int h, std::uint32_t (*pixel)(int, int), bool alpha)
{
    image_fixtures::PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colorType = alpha ? 6 : 2;
    for (const std::uint32_t v : Pixels(w, h, pixel)) {
        spec.samples.insert(spec.samples.end(), {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                                 static_cast<std::uint8_t>(v)});
        if (alpha) spec.samples.push_back(static_cast<std::uint8_t>(v >> 24));
    }
    const image_fixtures::Bytes bytes = image_fixtures::MakePng(spec);
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

enum class FrameKind { Keyed, Rotated, Stretched, Alpha, Boxes, PictureAndSprites };
// How the set-up compares a frame's pictures (see the opening comment).
enum class Rule { Exact, EachDraw, Blend };
struct FrameInfo {
    FrameKind kind;
    const char* name;
    Rule rule;
    int reach = 0;  // Rule::EachDraw: how far, in pixels, a value may stand in the other picture
};
constexpr FrameInfo kFrames[] = {
    {FrameKind::Keyed, "a-keyed-sprites", Rule::Exact},
    {FrameKind::Rotated, "b-rotated-sprites", Rule::EachDraw, 2},
    {FrameKind::Stretched, "c-stretched-sprites", Rule::EachDraw, 1},
    {FrameKind::Alpha, "d-alpha-sprites", Rule::Blend},
    {FrameKind::Boxes, "e-filled-boxes", Rule::Exact},
    {FrameKind::PictureAndSprites, "f-picture-and-sprites", Rule::Exact},
};

enum class Side { Device, DirectDraw, Sdl };
const char* SideName(Side s) { return s == Side::Device ? "device" : s == Side::DirectDraw ? "ddraw" : "sdl"; }

// Where a frame's draws go, by a fixed seed: sprites' top-left corners (or
// centres, turned) and angles, boxes' corners and colours.
struct Placement {
    int x, y;
    double angle;  // radians
    std::uint32_t colour;
};
std::vector<Placement> Placements(FrameKind kind)
{
    const int count = kind == FrameKind::Boxes ? 1000 : kind == FrameKind::PictureAndSprites ? 200 : 500;
    // Turned sprites stay whole on the screen at every angle.
    const int reach = kind == FrameKind::Rotated ? 46 : 0;
    const int side = kind == FrameKind::Boxes       ? kBoxSide
                     : kind == FrameKind::Stretched ? kStretched
                     : kind == FrameKind::Rotated   ? 2 * reach
                                                    : kSide;
    std::mt19937 rng(53 + static_cast<unsigned>(kind));
    std::uniform_int_distribution<int> px(reach, kW - side + reach), py(reach, kH - side + reach);
    std::uniform_real_distribution<double> angle(0.0, 6.28);
    std::vector<Placement> all;
    for (int i = 0; i < count; ++i) {
        const int x = px(rng), y = py(rng);
        const double a = angle(rng);
        all.push_back({x, y, a, static_cast<std::uint32_t>(rng() & 0xFFFFFF)});
    }
    return all;
}

// One side's picture of a frame, 0xRRGGBB a pixel.
using Picture = std::vector<std::uint32_t>;

// The engine started on one path with the three pictures loaded.
struct Engine {
    int sprite = -1, alpha = -1, picture = -1;
    std::vector<int> boxColours;  // MakeScreenColor values of the current frame's boxes

    // False (with the engine down) when the path asked for cannot be had.
    bool Start(Side path)
    {
        if (!bench::StartOnPath(path == Side::Device)) return false;
        if (GetScreenPixelFormat()->dwRGBBitCount != 32) {
            TermEngine();
            return false;
        }
        sprite = LoadGraphFromFile("sprite.png");
        alpha = LoadGraphFromFile("alpha.png");
        picture = LoadGraphFromFile("picture.png");
        if (sprite == -1 || alpha == -1 || picture == -1) {
            TermEngine();
            return false;
        }
        return true;
    }

    void Prepare(const std::vector<Placement>& at)
    {
        boxColours.clear();
        for (const Placement& p : at)
            boxColours.push_back(MakeScreenColor(static_cast<int>(p.colour >> 16),
                                                 static_cast<int>(p.colour >> 8 & 0xFF),
                                                 static_cast<int>(p.colour & 0xFF)));
    }

    void Draw(FrameKind kind, const std::vector<Placement>& at) const
    {
        switch (kind) {
        case FrameKind::Keyed:
            for (const Placement& p : at) BlitGraph(p.x, p.y, sprite, 1);
            break;
        case FrameKind::Rotated:
            for (const Placement& p : at) BlitGraphRotated(p.x, p.y, 1.0, p.angle, sprite, 1, 0);
            break;
        case FrameKind::Stretched:
            for (const Placement& p : at) BlitGraphStretched(p.x, p.y, p.x + kStretched, p.y + kStretched, sprite, 1);
            break;
        case FrameKind::Alpha:
            for (const Placement& p : at) BlitGraph(p.x, p.y, alpha, 1);
            break;
        case FrameKind::Boxes:
            for (std::size_t i = 0; i < at.size(); ++i)
                PaintBox(at[i].x, at[i].y, at[i].x + kBoxSide, at[i].y + kBoxSide, boxColours[i], 1);
            break;
        case FrameKind::PictureAndSprites:
            BlitGraph(0, 0, picture, 0);
            for (const Placement& p : at) BlitGraph(p.x, p.y, sprite, 1);
            break;
        }
        // The device's queued triangles drawn (nothing on the DirectDraw path).
        G_D3D_EndScene();
    }

    // The back screen's pixels.
    static Picture Read()
    {
        Picture out(static_cast<std::size_t>(kW) * kH, 0);
        EngineLockHold hold;
        DirectDrawSurface* back = gScreenState.BackSurface;
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        if (back == nullptr || back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return out;
        for (int y = 0; y < kH; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(d.lpSurface) + y * d.lPitch);
            for (int x = 0; x < kW; ++x) out[static_cast<std::size_t>(y) * kW + x] = row[x] & 0xFFFFFF;
        }
        back->Unlock(nullptr);
        return out;
    }
};

// SDL's software renderer on its own 640x480 surface, with the pictures as
// textures.
struct Sdl {
    Picture screen = Picture(static_cast<std::size_t>(kW) * kH, 0);
    Picture spritePixels = Pixels(kSide, kSide, SpritePixel), alphaPixels = Pixels(kSide, kSide, AlphaPixel),
            picturePixels = Pixels(kW, kH, PicturePixel);
    SDL_Surface* target = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture *sprite = nullptr, *alpha = nullptr, *picture = nullptr;

    SDL_Texture* Texture(Picture& pixels, int w, int h, std::uint32_t format, bool keyed, int blend)
    {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, format);
        if (s == nullptr) return nullptr;
        if (keyed) SDL_SetColorKey(s, 1, 0);
        SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
        SDL_FreeSurface(s);
        if (t != nullptr) {
            SDL_SetTextureBlendMode(t, blend);
            SDL_SetTextureScaleMode(t, kSdlScaleNearest);
        }
        return t;
    }

    bool Start()
    {
        target = SDL_CreateRGBSurfaceWithFormatFrom(screen.data(), kW, kH, 32, kW * 4, kSdlXrgb8888);
        if (target != nullptr) renderer = SDL_CreateSoftwareRenderer(target);
        if (renderer == nullptr) return false;
        sprite = Texture(spritePixels, kSide, kSide, kSdlXrgb8888, true, kSdlBlendBlend);
        alpha = Texture(alphaPixels, kSide, kSide, kSdlArgb8888, false, kSdlBlendBlend);
        picture = Texture(picturePixels, kW, kH, kSdlXrgb8888, false, kSdlBlendNone);
        return sprite != nullptr && alpha != nullptr && picture != nullptr;
    }

    void Stop()
    {
        for (SDL_Texture* t : {sprite, alpha, picture})
            if (t != nullptr) SDL_DestroyTexture(t);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (target != nullptr) SDL_FreeSurface(target);
        sprite = alpha = picture = nullptr;
        renderer = nullptr;
        target = nullptr;
    }

    void Draw(FrameKind kind, const std::vector<Placement>& at) const
    {
        constexpr double kDegrees = 180.0 / 3.14159265358979323846;
        switch (kind) {
        case FrameKind::Keyed:
        case FrameKind::Alpha:
            for (const Placement& p : at) {
                const SDL_Rect to{p.x, p.y, kSide, kSide};
                SDL_RenderCopy(renderer, kind == FrameKind::Keyed ? sprite : alpha, nullptr, &to);
            }
            break;
        case FrameKind::Rotated:
            for (const Placement& p : at) {
                const SDL_Rect to{p.x - kSide / 2, p.y - kSide / 2, kSide, kSide};
                SDL_RenderCopyEx(renderer, sprite, nullptr, &to, p.angle * kDegrees, nullptr, kSdlFlipNone);
            }
            break;
        case FrameKind::Stretched:
            for (const Placement& p : at) {
                const SDL_Rect to{p.x, p.y, kStretched, kStretched};
                SDL_RenderCopy(renderer, sprite, nullptr, &to);
            }
            break;
        case FrameKind::Boxes:
            for (const Placement& p : at) {
                const SDL_Rect box{p.x, p.y, kBoxSide, kBoxSide};
                SDL_SetRenderDrawColor(renderer, static_cast<std::uint8_t>(p.colour >> 16),
                                       static_cast<std::uint8_t>(p.colour >> 8), static_cast<std::uint8_t>(p.colour),
                                       255);
                SDL_RenderFillRect(renderer, &box);
            }
            break;
        case FrameKind::PictureAndSprites:
            SDL_RenderCopy(renderer, picture, nullptr, nullptr);
            for (const Placement& p : at) {
                const SDL_Rect to{p.x, p.y, kSide, kSide};
                SDL_RenderCopy(renderer, sprite, nullptr, &to);
            }
            break;
        }
        SDL_RenderFlush(renderer);
    }

    Picture Read() const
    {
        Picture out(screen);
        for (std::uint32_t& v : out) v &= 0xFFFFFF;
        return out;
    }
};

// A frame's comparison: the pixels that differ from SDL's, and those of them
// that break the frame's rule (or differ between the engine's frame whole
// and its draws one at a time).
struct Tally {
    long differ = 0, broken = 0;
};

// Whether value stands within reach pixels of (x, y) in the picture (in the
// square of 2 reach + 1 pixels around it).
bool Near(const Picture& p, int x, int y, std::uint32_t value, int reach)
{
    for (int yy = std::max(0, y - reach); yy <= std::min(kH - 1, y + reach); ++yy)
        for (int xx = std::max(0, x - reach); xx <= std::min(kW - 1, x + reach); ++xx)
            if (p[static_cast<std::size_t>(yy) * kW + xx] == value) return true;
    return false;
}

bool ChannelsWithin(std::uint32_t a, std::uint32_t b, int steps)
{
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > steps) return false;
    return true;
}

// Adds the pixels of the two pictures that differ, and those of them that
// break the frame's rule, to the tally; prints the first few that break it.
void Compare(const FrameInfo& frame, Side path, const Picture& ours, const Picture& sdl, Tally& t)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kW + x;
            if (ours[i] == sdl[i]) continue;
            ++t.differ;
            const bool passes = frame.rule == Rule::EachDraw
                                    ? Near(sdl, x, y, ours[i], frame.reach) && Near(ours, x, y, sdl[i], frame.reach)
                                : frame.rule == Rule::Blend ? ChannelsWithin(ours[i], sdl[i], kBlendSteps)
                                                            : false;
            if (!passes && ++t.broken <= 8)
                std::fprintf(stderr, "  %s at (%d, %d): %s %06x, sdl %06x\n", frame.name, x, y, SideName(path),
                             static_cast<unsigned>(ours[i]), static_cast<unsigned>(sdl[i]));
        }
}

// Draws every frame on the engine's path and by SDL over a grey screen and
// compares them (above); true when every frame keeps its rule.
bool SamePictures(Side path, Sdl& sdl)
{
    Engine e;
    if (!e.Start(path)) {
        std::fprintf(stderr, "sdl_renderer: the engine did not start on the %s path at 640x480x32\n", SideName(path));
        return false;
    }
    const int grey = MakeScreenColor(kGrey >> 16, kGrey >> 8 & 0xFF, kGrey & 0xFF);
    bool same = true;
    for (const FrameInfo& frame : kFrames) {
        const std::vector<Placement> at = Placements(frame.kind);
        e.Prepare(at);
        Tally t;
        const auto drawBoth = [&](const std::vector<Placement>& draws) {
            PaintBox(0, 0, kW, kH, grey, 1);
            e.Draw(frame.kind, draws);
            SDL_SetRenderDrawColor(sdl.renderer, kGrey >> 16, kGrey >> 8 & 0xFF, kGrey & 0xFF, 255);
            SDL_RenderClear(sdl.renderer);
            sdl.Draw(frame.kind, draws);
            Compare(frame, path, Engine::Read(), sdl.Read(), t);
        };
        if (frame.rule == Rule::EachDraw) {
            // The frame whole, then its draws one at a time, each followed by
            // the device's triangles: the engine's own two pictures the same.
            PaintBox(0, 0, kW, kH, grey, 1);
            e.Draw(frame.kind, at);
            const Picture whole = Engine::Read();
            PaintBox(0, 0, kW, kH, grey, 1);
            for (const Placement& p : at) e.Draw(frame.kind, {p});
            const Picture oneByOne = Engine::Read();
            for (std::size_t i = 0; i < whole.size(); ++i)
                if (whole[i] != oneByOne[i] && ++t.broken <= 8)
                    std::fprintf(stderr, "  %s at (%d, %d): %s %06x drawn whole, %06x drawn one at a time\n",
                                 frame.name, static_cast<int>(i % kW), static_cast<int>(i / kW), SideName(path),
                                 static_cast<unsigned>(whole[i]), static_cast<unsigned>(oneByOne[i]));
            for (const Placement& p : at) drawBoth({p});
        } else {
            drawBoth(at);
        }
        const char* rule = frame.rule == Rule::Exact   ? "the same"
                           : frame.rule == Rule::Blend ? "within the blend steps"
                                                       : "within a texel, each draw";
        std::printf("pixels %s/%s: %ld differ from SDL's, %ld beyond the rule (%s)\n", frame.name, SideName(path),
                    t.differ, t.broken, rule);
        if (t.broken > 0) {
            std::fprintf(stderr, "sdl_renderer: %s on the %s path: %ld pixels break the rule\n", frame.name,
                         SideName(path), t.broken);
            same = false;
        }
    }
    TermEngine();
    return same;
}

// The engine a run draws with, kept up between runs on the same path.
bench::RunningEngine<Engine, Side> gRunning;

void Run(benchmark::State& state, FrameKind kind, Side side, int vectorBytes)
{
    const std::vector<Placement> at = Placements(kind);
    if (side == Side::Sdl) {
        // SDL's runs with the engine down.
        gRunning.Down();
        Sdl s;
        if (!s.Start()) {
            state.SkipWithError(SDL_GetError());
            s.Stop();
            return;
        }
        for (auto _ : state) {
            s.Draw(kind, at);
            benchmark::ClobberMemory();
        }
        s.Stop();
        return;
    }
    Engine* e = gRunning.On(side);
    if (e == nullptr) {
        state.SkipWithError("the engine did not start on the path asked for");
        return;
    }
    e->Prepare(at);
    bench::UseVectorBytes(vectorBytes);
    for (auto _ : state) {
        e->Draw(kind, at);
        benchmark::ClobberMemory();
    }
}

// The set-up's check, then the rounds and the figures: the program's exit code.
int CheckAndMeasure()
{
    const bench::ScratchFolder scratch("bench-sdl-renderer");
    if (!scratch.Made() || !WritePng("sprite.png", kSide, kSide, SpritePixel, false) ||
        !WritePng("alpha.png", kSide, kSide, AlphaPixel, true) ||
        !WritePng("picture.png", kW, kH, PicturePixel, false)) {
        std::fprintf(stderr, "sdl_renderer: the pictures could not be written\n");
        return 1;
    }

    Sdl sdl;
    const bool sdlUp = sdl.Start();
    if (!sdlUp) std::fprintf(stderr, "sdl_renderer: SDL's software renderer did not start: %s\n", SDL_GetError());
    const bool same = sdlUp && SamePictures(Side::Device, sdl) && SamePictures(Side::DirectDraw, sdl);
    sdl.Stop();
    if (!same) {
        std::fprintf(stderr, "sdl_renderer: the engine and SDL do not draw the same pictures; no figures\n");
        return 1;
    }

    const std::vector<bench::VectorWidth> widths = bench::VectorWidths();
    const auto add = [](const FrameInfo& f, Side side, const bench::VectorWidth& width) {
        const std::string name = std::string(f.name) + "/" + SideName(side) + width.suffix;
        benchmark::RegisterBenchmark(name.c_str(), Run, f.kind, side, width.bytes)->Unit(benchmark::kMillisecond);
    };
    for (int round = 0; round < kRounds; ++round) {
        for (Side side : {Side::Device, Side::DirectDraw})
            for (const bench::VectorWidth& width : widths)
                for (const FrameInfo& f : kFrames) add(f, side, width);
        // SDL's frames have no width of ours.
        for (const FrameInfo& f : kFrames) add(f, Side::Sdl, widths.front());
    }
    bench::FigureReporter reporter(bench::Figure::MinCpuTime, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    gRunning.Down();
    bench::PrintVectorWidths(widths);
    for (const bench::VectorWidth& width : widths)
        for (const FrameInfo& f : kFrames) {
            const std::string n = f.name;
            std::printf("frame %s%s: device %.3f ms, ddraw %.3f ms, sdl %.3f ms\n", f.name, width.suffix.c_str(),
                        reporter.Get(n + "/device" + width.suffix), reporter.Get(n + "/ddraw" + width.suffix),
                        reporter.Get(n + "/sdl"));
        }
    for (const bench::VectorWidth& width : widths)
        for (const FrameInfo& f : kFrames)
            for (Side path : {Side::Device, Side::DirectDraw}) {
                const std::string n = f.name;
                bench::PrintRatioOf(n + "/" + SideName(path) + width.suffix, reporter.Get(n + "/sdl"),
                                    reporter.Get(n + "/" + SideName(path) + width.suffix), 1.2);
            }
    for (const bench::VectorWidth& width : widths)
        for (const FrameInfo& f : kFrames) {
            if (f.kind != FrameKind::Keyed && f.kind != FrameKind::PictureAndSprites) continue;
            const std::string n = f.name;
            const double device = reporter.Get(n + "/device" + width.suffix);
            const double ddraw = reporter.Get(n + "/ddraw" + width.suffix);
            if (device > 0 && ddraw > 0)
                std::printf("ratio %s/device-over-ddraw%s: %.3f (goal <= 1.3)\n", f.name, width.suffix.c_str(),
                            device / ddraw);
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("TELVA_HOST", "headless", 1);
    benchmark::Initialize(&argc, argv);
    const int code = CheckAndMeasure();
    benchmark::Shutdown();
    return code;
}
