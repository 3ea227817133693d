// A small DirectDraw screen on the display layer's real surfaces, without the
// rest of the engine: a back surface in video or system memory, the two
// work surfaces, and helpers to fill and read surfaces and to register
// graphs whose pixels live on surfaces or in memory images. The surface call
// record and strict locks are on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/screen.h"
#include "platform/ddraw/surface_record.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/present.h"
#include "support/paint_test_images.h"
#include "support/graph_registration.h"

namespace surface_screen {

// Pixel layouts of the screens tried.
enum class Layout { R5G6B5, X1R5G5B5, X8R8G8B8 };

// Each mask marks the bits one channel occupies in a pixel. X1R5G5B5 leaves bit 15 and X8R8G8B8
// the top byte outside all masks, and dwFlags claims no alpha. In R5G6B5, full green is 0x07E0.
inline DDPIXELFORMAT FormatOf(Layout layout)
{
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = 0x40;  // RGB
    switch (layout) {
    case Layout::R5G6B5: pf.dwRGBBitCount = 16, pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x07E0, pf.dwBBitMask = 0x1F; break;
    case Layout::X1R5G5B5: pf.dwRGBBitCount = 16, pf.dwRBitMask = 0x7C00, pf.dwGBitMask = 0x03E0, pf.dwBBitMask = 0x1F; break;
    case Layout::X8R8G8B8:
        pf.dwRGBBitCount = 32, pf.dwRBitMask = 0xFF0000, pf.dwGBitMask = 0xFF00, pf.dwBBitMask = 0xFF;
        break;
    }
    return pf;
}

class Screen {
public:
    static constexpr int kWidth = 64, kHeight = 48;

    // The order matters: the global resets come first, then the DirectDraw object and format_,
    // which Make needs, then the surfaces, and last the draw target. A failed ASSERT returns from
    // Start only, so the caller's body goes on unless it checks for a fatal failure.
    void Start(Layout layout, bool backInVideo)
    {
        HeadlessReset();
        HeadlessSetDisplay555(layout == Layout::X1R5G5B5);
        graph_registration::Reset();
        SurfaceRecordReset();
        ASSERT_EQ(DirectDrawCreateObject(&dd_), DD_OK);
        ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
        format_ = FormatOf(layout);
        ScreenState& s = gScreenState;
        s.DirectDrawObject = dd_;
        s.ScreenWidth = kWidth;
        s.ScreenHeight = kHeight;
        s.ScreenBits = static_cast<int>(format_.dwRGBBitCount);
        s.MemImgBits = s.ScreenBits;
        s.ScreenPixelFormat = format_;
        ColorFormatFromPixelFormat(&format_, &s.ScreenColorFormat);
        // Class 0 is R5G6B5, 1 is X1R5G5B5 and 2 the 32-bit layout, so the two 16-bit layouts stay
        // distinct although ScreenBits is 16 for both.
        s.ScreenColorClass = layout == Layout::R5G6B5 ? 0 : (layout == Layout::X1R5G5B5 ? 1 : 2);
        s.EndSceneBeforeDirectDraw = 1;
        s.BackSurface = Make(kWidth, kHeight, backInVideo);
        s.WorkSurface1 = Make(kWidth, kHeight, false);
        s.WorkSurface2 = Make(kWidth, kHeight, false);
        gRenderState.DrawScreenWidth = kWidth;
        gRenderState.DrawScreenHeight = kHeight;
        ASSERT_EQ(SetDrawTarget(-2), 0);
        paint_test::SetPaintState({0, 0, kWidth, kHeight});
        // Recording begins only after setup, so the calls that create and key the three surfaces
        // are not in a test's record.
        SurfaceRecordStart();
        SurfaceStrictLocks(true);
    }

    void Stop()
    {
        EXPECT_EQ(SurfacesLockedNow(), 0);
        // Surfaces are released before the DirectDraw object that created them. This covers the
        // back and work surfaces too, since Make put them in made_.
        for (DirectDrawSurface*& s : made_) s->Release();
        made_ = {};
        // Null when Start failed before creating the object, or when Stop has already run.
        if (dd_ != nullptr) dd_->Release();
        dd_ = nullptr;
        graph_registration::Reset();
        SurfaceRecordReset();
        HeadlessReset();
    }

    // An offscreen surface of the screen's layout, black, keyed on black.
    DirectDrawSurface* Make(int width, int height, bool video)
    {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (video ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
        d.dwWidth = static_cast<DWORD>(width);
        d.dwHeight = static_cast<DWORD>(height);
        d.ddpfPixelFormat = format_;
        DirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&d, &s), DD_OK);
        // Low and high bounds are both 0, so exactly one value, black, is the source key.
        const DDCOLORKEY key{0, 0};
        s->SetColorKey(DDCKEY_SRCBLT, &key);
        Fill(s, 0);
        // made_ keeps the reference that Stop releases, so a caller must not release the returned
        // surface itself.
        made_.push_back(s);
        return s;
    }

    // 2 for the 16-bit layouts and 4 for the 32-bit one; 0 until Start has set format_.
    int Bytes() const { return static_cast<int>(format_.dwRGBBitCount / 8); }

    // Rows are stepped by the surface's pitch, which may exceed width times pixel size. With a
    // pitch of 128 and 2-byte pixels, (3, 2) is at byte 2 * 128 + 3 * 2 = 262.
    std::uint32_t At(DirectDrawSurface* s, int x, int y) const
    {
        // Starts at zero because a 16-bit pixel fills only the low two bytes on a little-endian
        // machine.
        std::uint32_t v = 0;
        std::memcpy(&v, s->Pixels() + static_cast<std::size_t>(y) * s->memory_->pitch + static_cast<std::size_t>(x) * Bytes(),
                    Bytes());
        return v;
    }
    // Only the low Bytes() bytes of v are stored: on a 16-bit surface 0x12345 is written as
    // 0x2345.
    void Set(DirectDrawSurface* s, int x, int y, std::uint32_t v) const
    {
        std::memcpy(s->Pixels() + static_cast<std::size_t>(y) * s->memory_->pitch + static_cast<std::size_t>(x) * Bytes(), &v,
                    Bytes());
    }
    void Fill(DirectDrawSurface* s, std::uint32_t v) const
    {
        for (int y = 0; y < s->height_; ++y)
            for (int x = 0; x < s->width_; ++x) Set(s, x, y, v);
    }
    // The surface takes the image's pixels (same size and pixel width).
    void CopyIn(DirectDrawSurface* s, paint_test::TestImage& img) const
    {
        for (int y = 0; y < s->height_; ++y)
            for (int x = 0; x < s->width_; ++x) Set(s, x, y, img.At(x, y));
    }
    // First differing pixel of the surface against the image, or (-1, -1).
    std::pair<int, int> Differs(DirectDrawSurface* s, paint_test::TestImage& img) const
    {
        // Scans row by row from the top, and compares whole pixel values, including bits outside
        // the colour masks.
        for (int y = 0; y < s->height_; ++y)
            for (int x = 0; x < s->width_; ++x)
                if (At(s, x, y) != img.At(x, y)) return {x, y};
        return {-1, -1};
    }

    // These accessors read gScreenState on each call, so they return whatever surface holds that
    // role now, even if the pointers changed after Start.
    DirectDrawSurface* Back() const { return gScreenState.BackSurface; }
    DirectDrawSurface* Work1() const { return gScreenState.WorkSurface1; }
    DirectDrawSurface* Work2() const { return gScreenState.WorkSurface2; }

private:
    DirectDraw* dd_ = nullptr;
    DDPIXELFORMAT format_{};
    std::vector<DirectDrawSurface*> made_;
};

}  // namespace surface_screen
