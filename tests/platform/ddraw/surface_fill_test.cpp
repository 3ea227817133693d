// Colour fills of DirectDraw surfaces: every pixel of the rectangle takes the
// value and every other pixel keeps its own, in both depths, for values of
// one repeated byte and for any other.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/host/headless/control.h"

namespace {

class SurfaceFillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        ASSERT_EQ(DirectDrawCreateObject(&dd_), DD_OK);
        ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
    }
    void TearDown() override
    {
        for (DirectDrawSurface* s : surfaces_) s->Release();
        dd_->Release();
    }
    DirectDrawSurface* Surface(int w, int h, DWORD bits)
    {
        DDSURFACEDESC2 d{};
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        d.ddpfPixelFormat = bits == 16 ? DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x1F, 0}
                                       : DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
        DirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&d, &s), DD_OK);
        surfaces_.push_back(s);
        return s;
    }
    static DWORD At(DirectDrawSurface* s, int x, int y, int bpp)
    {
        DWORD v = 0;
        std::memcpy(&v, s->Pixels() + y * s->memory_->pitch + x * bpp, static_cast<std::size_t>(bpp));
        return v;
    }

    DirectDraw* dd_ = nullptr;
    std::vector<DirectDrawSurface*> surfaces_;
};

TEST_F(SurfaceFillTest, FillsTheRectangleAndNothingElse)
{
    struct Case {
        DWORD bits, before, value;
    } cases[] = {
        {16, 0x1234, 0x0000}, {16, 0x1234, 0xFFFF}, {16, 0x1234, 0x4242}, {16, 0x0000, 0x4243}, {16, 0x5555, 0xF81F},
        {32, 0x01020304, 0x00000000}, {32, 0x01020304, 0x00FFFFFF}, {32, 0x01020304, 0x7F7F7F7F},
        {32, 0x00000000, 0x007F7F7F}, {32, 0x00000000, 0x00123456},
    };
    const RECT rects[] = {{0, 0, 37, 9}, {3, 2, 30, 7}, {36, 8, 37, 9}, {5, 0, 6, 9}};
    for (const Case& c : cases) {
        for (const RECT& r : rects) {
            DirectDrawSurface* s = Surface(37, 9, c.bits);
            const int bpp = static_cast<int>(c.bits / 8);
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwFillColor = c.before;
            ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
            fx.dwFillColor = c.value;
            RECT area = r;
            ASSERT_EQ(s->Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < 37; ++x) {
                    const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    ASSERT_EQ(At(s, x, y, bpp), inside ? c.value : c.before)
                        << c.bits << " bits, value " << std::hex << c.value << std::dec << " at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
