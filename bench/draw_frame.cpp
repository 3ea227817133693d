// The game's typical frame through the engine's draw entries, beside the same
// frame painted by pixman into a plain buffer: a full-screen picture, 20
// colour-keyed 32x32 sprites turned by different angles and 50 text-sized
// boxes, at 16 and 32 bits. The engine draws on a DirectDraw back surface in
// system memory (graphs on system-memory surfaces and in memory images) and,
// as an extra pair, on the software screen.
//
// pixman equivalents: the picture is a SRC composite; a keyed sprite is OVER
// from an a8r8g8b8 source whose alpha is 0 at the key, through a rotation
// transform with the nearest filter; the boxes are one SRC rectangle fill.
//
// After the runs one line per pair gives pixman's time over the engine's
// (above 1 means the engine is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "bench/support/typical_frame.h"
#include "engine/ddraw/draw_soft.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/graph.h"
#include "engine/soft/memimg.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/render_state.h"
#include "engine/graphics/render_state.h"
#include "support/graph_registration.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
// Set only when the pixman header is found. PixmanRun and its registration depend on it, so the
// engine's runs still build on a machine without pixman.
#define FRAME_BENCH_PIXMAN 1
#endif

namespace {

constexpr int kW = bench::kFrameWidth, kH = bench::kFrameHeight, kSprite = bench::kSpriteSide;
using Frame = bench::TypicalFrame;
using Placement = bench::SpritePlacement;

// A box's colour as a raw pixel value of either depth.
int BoxColour(const Frame& f, std::size_t i) { return static_cast<int>(f.boxColours[i] >> 8 & 0xFFFF); }

// The picture's colour at a point, packed as r5g6b5 at depth 16 and as x8r8g8b8 otherwise. Halfway
// across the top row r is 127, g 0 and b 96, which gives 0x780C at 16 bits and 0x7F0060 at 32.
// Blue is constant and never 0, so no picture pixel equals the zero colour key that Make sets.
std::uint32_t PicturePixel(int x, int y, int depth)
{
    const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / kW), g = static_cast<std::uint32_t>(y * 255 / kH), b = 96;
    return depth == 16 ? ((r >> 3) << 11 | (g >> 2) << 5 | b >> 3) : (r << 16 | g << 8 | b);
}

// A disc on a keyed (black) background.
bool SpriteOpaque(int x, int y)
{
    const int dx = x - kSprite / 2, dy = y - kSprite / 2;
    // The comparison is strict. At side 32 the limit is 15 * 15 = 225: x = 2 on the middle row
    // gives 196 and is opaque, x = 1 gives 225 and is keyed. The disc therefore never touches the
    // sprite's edge.
    return dx * dx + dy * dy < (kSprite / 2 - 1) * (kSprite / 2 - 1);
}

// The engine's screen: the display layer's surfaces set up by hand (no window).
struct EngineScreen {
    DirectDraw* dd = nullptr;
    // Holds the one reference to each surface that Make created. Stop releases them from here, so
    // a surface made any other way would have to be released separately.
    std::vector<DirectDrawSurface*> surfaces;
    // softBack gets pixels only in a software run and otherwise stays zeroed, though Stop hands it
    // to FreeMemImg either way. The global draw target keeps a pointer to it, so the EngineScreen
    // must stay in place while it is drawn on.
    MEMIMG softBack{}, picture{}, sprite{};
    GraphHandleData* pictureSurfaceGraph = nullptr;
    GraphHandleData* pictureSoftGraph = nullptr;
    GraphHandleData* spriteGraph = nullptr;

    // Creates an off-screen surface, forced into system memory, and enters it in the list that
    // Stop releases. dwFlags names the descriptor fields that are filled in; a field set without
    // its flag would be ignored.
    DirectDrawSurface* Make(int w, int h, const DDPIXELFORMAT& pf)
    {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddpfPixelFormat = pf;
        DirectDrawSurface* s = nullptr;
        dd->CreateSurface(&d, &s);
        // Low and high ends of the key are equal, so exactly one value, 0, is keyed.
        const DDCOLORKEY key{0, 0};
        s->SetColorKey(DDCKEY_SRCBLT, &key);
        surfaces.push_back(s);
        return s;
    }

    // Builds everything Draw needs and writes it into the engine's global state, so only one
    // EngineScreen can be started at a time. The depth is expected to be 16 or 32, as any other
    // value takes the 32-bit branches. The DirectDraw object and pixel format come first because
    // every surface is made from them.
    void Start(int depth, bool software)
    {
        graph_registration::Reset();
        DirectDrawCreateObject(&dd);
        dd->Initialize(nullptr);
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        pf.dwFlags = 0x40;
        pf.dwRGBBitCount = static_cast<DWORD>(depth);
        pf.dwRBitMask = depth == 16 ? 0xF800 : 0xFF0000;
        pf.dwGBitMask = depth == 16 ? 0x07E0 : 0xFF00;
        pf.dwBBitMask = depth == 16 ? 0x1F : 0xFF;
        ScreenState& s = gScreenState;
        s.DirectDrawObject = dd;
        s.ScreenWidth = kW;
        s.ScreenHeight = kH;
        s.ScreenBits = s.MemImgBits = depth;
        s.ScreenPixelFormat = pf;
        ColorFormatFromPixelFormat(&pf, &s.ScreenColorFormat);
        s.ScreenColorClass = depth == 16 ? 0 : 2;
        s.BackSurface = Make(kW, kH, pf);
        s.WorkSurface1 = Make(kW, kH, pf);
        s.WorkSurface2 = Make(kW, kH, pf);
        gRenderState.DrawScreenWidth = kW;
        gRenderState.DrawScreenHeight = kH;
        const int type = depth == 16 ? 0 : 1;
        CreateMemImg(&picture, kW, kH, type);
        CreateMemImg(&sprite, kSprite, kSprite, type);
        DirectDrawSurface* pictureSurface = Make(kW, kH, pf);
        DDSURFACEDESC2 lock{};
        lock.dwSize = sizeof lock;
        // The pixel address and pitch are filled in by Lock and hold only until Unlock, so the
        // whole picture is written in between.
        pictureSurface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr);
        const int bytes = depth / 8;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const std::uint32_t v = PicturePixel(x, y, depth);
                // Copies the low 2 or 4 bytes of v, which relies on a little-endian machine. The
                // surface and the memory image each step by their own pitch, since rows may be
                // padded differently.
                std::memcpy(static_cast<BYTE*>(lock.lpSurface) + y * lock.lPitch + x * bytes, &v, bytes);
                std::memcpy(picture.Pixels + y * picture.Pitch + x * bytes, &v, bytes);
            }
        pictureSurface->Unlock(nullptr);
        for (int y = 0; y < kSprite; ++y)
            for (int x = 0; x < kSprite; ++x) {
                const std::uint32_t v = SpriteOpaque(x, y) ? (depth == 16 ? 0xFFE0u : 0xFFFF00u) : 0u;
                std::memcpy(sprite.Pixels + y * sprite.Pitch + x * bytes, &v, bytes);
            }
        // The same picture is registered twice, once on a surface and once in a memory image, so
        // that Draw can take the one of the same kind as its target. The sprite exists only as a
        // memory image and serves both paths.
        pictureSurfaceGraph = graph_registration::AddSurfaceGraph(pictureSurface, 1, 0, 0, kW, kH);
        pictureSoftGraph = graph_registration::AddGraph(&picture, 0, 0, kW, kH);
        spriteGraph = graph_registration::AddGraph(&sprite, 0, 0, kSprite, kSprite);
        if (software) {
            CreateMemImg(&softBack, kW, kH, type);
            s.SoftwareMode = 1;
            s.DrawTarget = DrawTargetState{nullptr, 0, 0, &softBack, nullptr};
        } else {
            SetDrawTarget(-2);
        }
        // Paint state is global as well, and is set at every start so that each run draws under
        // the same area, blend and brightness.
        CurrentPaintState.DrawArea = {0, 0, kW, kH};
        CurrentPaintState.DrawBlendMode = 0;
        CurrentPaintState.DrawBlendParam = 255;
        CurrentPaintState.DrawBright = 0xFFFFFF;
        BuildBlendTables();
    }

    // Paints one frame; software must be the value given to Start. The picture goes first and
    // covers the whole target, so no clearing is needed and nothing carries over from the previous
    // pass.
    void Draw(const Frame& f, bool software)
    {
        DrawSurface2DSoftAt(0, 0, software ? pictureSoftGraph : pictureSurfaceGraph, 0, 1);
        for (const Placement& p : f.sprites)
            DrawSurface2DRotatedSoft(static_cast<float>(p.x), static_cast<float>(p.y), 1.0, p.angle, spriteGraph, 1, 0);
        for (std::size_t i = 0; i < f.boxes.size(); ++i)
            DrawFilledBoxSoft(f.boxes[i].left, f.boxes[i].top, f.boxes[i].right, f.boxes[i].bottom, BoxColour(f, i));
    }

    // Undoes Start: the surfaces go before the DirectDraw object that made them, and the final
    // Reset drops the graphs that still refer to them. Nothing may be drawn between these steps.
    void Stop()
    {
        for (DirectDrawSurface* s : surfaces) s->Release();
        surfaces.clear();
        dd->Release();
        FreeMemImg(&picture);
        FreeMemImg(&sprite);
        FreeMemImg(&softBack);
        graph_registration::Reset();
    }
};

// Setup and teardown stay outside the timed loop. The library may call this function several times
// while it settles the iteration count, so every Start needs its Stop.
void EngineRun(benchmark::State& state, int depth, bool software)
{
    const Frame f = bench::MakeTypicalFrame();
    EngineScreen screen;
    screen.Start(depth, software);
    for (auto _ : state) {
        screen.Draw(f, software);
        benchmark::ClobberMemory();
    }
    screen.Stop();
}

#ifdef FRAME_BENCH_PIXMAN
// Paints the same scene with pixman, with the transforms and rectangles prepared before timing
// starts.
void PixmanRun(benchmark::State& state, int depth)
{
    const Frame f = bench::MakeTypicalFrame();
    const pixman_format_code_t colour = depth == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8;
    const int bytes = depth / 8;
    // pixman wants row strides in multiples of 4 bytes, so at 16 bits kW has to be even. The
    // images made below borrow these buffers without owning them, so the vectors must outlive the
    // images.
    std::vector<std::uint8_t> target(static_cast<std::size_t>(kW) * kH * bytes), pictureMem(target.size());
    std::vector<std::uint32_t> spriteMem(kSprite * kSprite);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint32_t v = PicturePixel(x, y, depth);
            std::memcpy(&pictureMem[(static_cast<std::size_t>(y) * kW + x) * bytes], &v, bytes);
        }
    // Alpha is either 255 or 0, so the values are already premultiplied, as OVER expects.
    for (int y = 0; y < kSprite; ++y)
        for (int x = 0; x < kSprite; ++x) spriteMem[y * kSprite + x] = SpriteOpaque(x, y) ? 0xFFFFFF00u : 0u;
    pixman_image_t* dst = pixman_image_create_bits(colour, kW, kH, reinterpret_cast<std::uint32_t*>(target.data()), kW * bytes);
    pixman_image_t* picture =
        pixman_image_create_bits(colour, kW, kH, reinterpret_cast<std::uint32_t*>(pictureMem.data()), kW * bytes);
    pixman_image_t* sprite = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, spriteMem.data(), kSprite * 4);
    pixman_image_set_filter(sprite, PIXMAN_FILTER_NEAREST, nullptr, 0);
    std::vector<pixman_transform_t> turns;
    for (const Placement& p : f.sprites) {
        // Destination to source: turn back by the angle about the sprite's centre.
        pixman_transform_t t;
        // The steps apply in the order written: the centre (24, 24) of the 48x48 target square
        // moves to the origin, is turned, then moves to the sprite's centre (16, 16). At a quarter
        // turn, a target point 10 to the right of the centre reads the source 10 above it, at (16,
        // 6), so the sprite appears turned clockwise.
        pixman_transform_init_translate(&t, pixman_double_to_fixed(-24.0), pixman_double_to_fixed(-24.0));
        pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(p.angle)),
                                pixman_double_to_fixed(-std::sin(p.angle)));
        pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(kSprite / 2.0), pixman_double_to_fixed(kSprite / 2.0));
        turns.push_back(t);
    }
    std::vector<pixman_rectangle16_t> rects;
    for (const RECT& r : f.boxes)
        rects.push_back({static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                         static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top)});
    // One colour for all boxes lets a single call fill them, whereas the engine is given a colour
    // per box.
    const pixman_color_t boxColour{0x8000, 0x4000, 0xC000, 0xFFFF};
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, picture, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        for (std::size_t i = 0; i < f.sprites.size(); ++i) {
            // All sprites share one source image, so its transform has to be replaced before each
            // composite; turns runs parallel to f.sprites.
            pixman_image_set_transform(sprite, &turns[i]);
            // A 32x32 square reaches at most 16 * 1.414, about 22.6, from its centre at any angle,
            // so 24 each way holds it. Samples outside the source are transparent and leave the
            // target as it was.
            pixman_image_composite32(PIXMAN_OP_OVER, sprite, nullptr, dst, 0, 0, 0, 0, f.sprites[i].x - 24,
                                     f.sprites[i].y - 24, 48, 48);
        }
        pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &boxColour, static_cast<int>(rects.size()), rects.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(sprite);
    pixman_image_unref(picture);
    pixman_image_unref(dst);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps a TELVA_HOST value already set by the caller.
    setenv("TELVA_HOST", "headless", 0);
    for (int depth : {16, 32}) {
        const std::string d = std::to_string(depth);
        // These names are also the keys by which the ratios below look up their times, so both
        // places must change together.
        benchmark::RegisterBenchmark(("engine/ddraw/" + d).c_str(), EngineRun, depth, false);
        benchmark::RegisterBenchmark(("engine/software/" + d).c_str(), EngineRun, depth, true);
#ifdef FRAME_BENCH_PIXMAN
        benchmark::RegisterBenchmark(("pixman/" + d).c_str(), PixmanRun, depth);
#endif
    }
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::CpuTime, bench::RunKey::Full);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int depth : {16, 32}) {
        const std::string d = std::to_string(depth);
        for (const char* path : {"ddraw", "software"}) {
            // Both engine paths of a depth are set against the same pixman time.
            bench::PrintRatioOf(std::string("frame-") + path + "-" + d + "bit", reporter.Get("pixman/" + d),
                                reporter.Get(std::string("engine/") + path + "/" + d), 1.0);
        }
    }
    return 0;
}
