// Colour fills of DirectDraw surfaces: every pixel of the rectangle takes the
// value and every other pixel keeps its own, in both depths, for values of
// one repeated byte and for any other. And copies at the ends of the
// coordinate range: a BltFast placed near its top is refused, and a
// destination wider or taller than LONG reaches copies its clipped part.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/surface_copy.h"
#include "platform/host/headless/control.h"
#include "tests/platform/window/window_fixture.h"

namespace {

// Each test gets its own DirectDraw object on top of the window fixture. Surface makes plain
// system-memory surfaces and keeps them in surfaces_, so a test never releases one itself. The
// tests change pixels through Blt, BltFast, Lock or a direct CopySurfacePixels call. For surfaces
// they then read every pixel back with At, straight from memory, so the check doesn't lean on the
// calls under test.
class SurfaceFillTest : public window_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_EQ(DirectDrawCreateObject(&dd_), DD_OK);
        ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
    }
    void TearDown() override
    {
        // Surfaces go before the DirectDraw object that made them, and both before the window
        // fixture closes down.
        for (DirectDrawSurface* s : surfaces_) s->Release();
        dd_->Release();
        WindowTest::TearDown();
    }
    DirectDrawSurface* Surface(int w, int h, DWORD bits)
    {
        DDSURFACEDESC2 d{};
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        // 16 gives 5-6-5 pixels. Any other value gives 32 bits with 8 per colour and no alpha
        // mask.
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
        // Rows are pitch bytes apart, which may be more than the width times bpp. Only bpp bytes
        // are copied into the zeroed value, so on a little-endian machine a 16-bit pixel lands in
        // the low half with zeros above it.
        std::memcpy(&v, s->Pixels() + y * s->memory_->pitch + x * bpp, static_cast<std::size_t>(bpp));
        return v;
    }

    DirectDraw* dd_ = nullptr;
    std::vector<DirectDrawSurface*> surfaces_;
};

TEST_F(SurfaceFillTest, FillsTheRectangleAndNothingElse)
{
    // In every case the old value differs from the new one, so a missed pixel and a stray one both
    // show. 0x4242 repeats one byte, while 0x4243 does not. 0x00FFFFFF repeats a byte only three
    // times, so filling bytewise with 0xFF would leave a wrong top byte.
    struct Case {
        DWORD bits, before, value;
    } cases[] = {
        {16, 0x1234, 0x0000}, {16, 0x1234, 0xFFFF}, {16, 0x1234, 0x4242}, {16, 0x0000, 0x4243}, {16, 0x5555, 0xF81F},
        {32, 0x01020304, 0x00000000}, {32, 0x01020304, 0x00FFFFFF}, {32, 0x01020304, 0x7F7F7F7F},
        {32, 0x00000000, 0x007F7F7F}, {32, 0x00000000, 0x00123456},
    };
    // The whole surface, a part of its inside, its last pixel alone, and one column over the full
    // height.
    const RECT rects[] = {{0, 0, 37, 9}, {3, 2, 30, 7}, {36, 8, 37, 9}, {5, 0, 6, 9}};
    for (const Case& c : cases) {
        for (const RECT& r : rects) {
            DirectDrawSurface* s = Surface(37, 9, c.bits);
            const int bpp = static_cast<int>(c.bits / 8);
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwFillColor = c.before;
            // A null rectangle means the whole surface, which lays down the old value first.
            ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
            fx.dwFillColor = c.value;
            // Blt takes a pointer to a non-const RECT, so it gets a copy and r stays as the
            // reference for the check below.
            RECT area = r;
            ASSERT_EQ(s->Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < 37; ++x) {
                    // Right and bottom are exclusive: with {3, 2, 30, 7}, x = 29 is filled and x =
                    // 30 is not.
                    const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    ASSERT_EQ(At(s, x, y, bpp), inside ? c.value : c.before)
                        << c.bits << " bits, value " << std::hex << c.value << std::dec << " at " << x << "," << y;
                }
            }
        }
    }
}

// The distance between the two is 2^32 - 1, which a LONG can't hold, so a width worked out in LONG
// would overflow.
constexpr LONG kLeast = std::numeric_limits<LONG>::min(), kMost = std::numeric_limits<LONG>::max();

// 4 x 4 pixels of 4 bytes, each its own value.
DWORD SourceValue(int x, int y) { return 0x10000u + static_cast<DWORD>(y) * 0x100u + static_cast<DWORD>(x); }

// A destination 2^32 - 1 pixels across (LONG's least to its greatest) or 2^31
// ending at 8, clipped to 8 x 8 pixels at its origin: each pixel there takes
// the source pixel under its centre.
TEST_F(SurfaceFillTest, AScaledCopyWiderThanLongReachesCopiesItsClippedPart)
{
    std::vector<DWORD> source(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) source[static_cast<std::size_t>(y) * 4 + x] = SourceValue(x, y);
    const SurfacePixels src{reinterpret_cast<BYTE*>(source.data()), 16, 4, 4};
    struct Case {
        RECT dr;
        int column, row;  // of the source, under every clipped pixel; -1: the row of the pixel
    };
    // Across the full range, pixel 0 has its centre 2^31 + 0.5 from the left edge. Times 4 over
    // 2^32 - 1 that is just above 2, and pixel 7 hardly moves it, so all take column 2. With left
    // at 8 - 2^31 the clipped pixels are the last 8 of 2^31, so all fall in column 3, while the 4
    // rows map one to one. The third case swaps the axes.
    for (const Case c : {Case{{kLeast, kLeast, kMost, kMost}, 2, 2}, Case{{8 - 0x7FFFFFFF - 1, 0, 8, 4}, 3, -1},
                         Case{{0, 8 - 0x7FFFFFFF - 1, 4, 8}, -1, 3}}) {
        SCOPED_TRACE(testing::Message() << c.dr.left << " " << c.dr.top << " " << c.dr.right << " " << c.dr.bottom);
        // Source values run from 0x10000 to 0x10303, so this filler can't be mistaken for a copied
        // pixel.
        std::vector<DWORD> dest(64, 0xEEEEEEEEu);
        const SurfacePixels dst{reinterpret_cast<BYTE*>(dest.data()), 32, 8, 8};
        CopySurfacePixels(dst, c.dr, src, RECT{0, 0, 4, 4}, RECT{0, 0, 8, 8}, 4, nullptr);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // No left or top test is needed, as every rectangle starts at or before 0. In the
                // second case rows 4 to 7 must keep the filler.
                const bool inside = x < c.dr.right && y < c.dr.bottom;
                const DWORD want = inside ? SourceValue(c.column < 0 ? x : c.column, c.row < 0 ? y : c.row) : 0xEEEEEEEEu;
                ASSERT_EQ(dest[static_cast<std::size_t>(y) * 8 + x], want) << x << "," << y;
            }
    }
}

// The same through Blt, clipped by a window's clipper.
TEST_F(SurfaceFillTest, ABltWiderThanLongReachesIsClippedToTheWindow)
{
    // A popup without a border has a client area as large as the window, so the clipper lets
    // through 8 x 8 pixels.
    const HWND window = Make(WS_POPUP | WS_VISIBLE, 0, 0, 0, 8, 8);
    ASSERT_NE(window, nullptr);
    DirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(dd_->CreateClipper(0, &clipper), DD_OK);
    ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
    DirectDrawSurface* target = Surface(16, 16, 32);
    DirectDrawSurface* source = Surface(4, 4, 32);
    ASSERT_EQ(target->SetClipper(clipper), DD_OK);
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    ASSERT_EQ(source->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const DWORD v = SourceValue(x, y);
            // Rows are placed by the pitch that Lock returned, which need not be 16 bytes.
            std::memcpy(static_cast<BYTE*>(lock.lpSurface) + y * lock.lPitch + x * 4, &v, 4);
        }
    ASSERT_EQ(source->Unlock(nullptr), DD_OK);
    RECT dr{kLeast, kLeast, kMost, kMost};
    ASSERT_EQ(target->Blt(&dr, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // The target was never filled, so the 0 expected outside the window also relies on a new
    // surface starting out zeroed. No source value is 0.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(At(target, x, y, 4), x < 8 && y < 8 ? SourceValue(2, 2) : 0u) << x << "," << y;
    // The target lives until TearDown, so it lets go of the clipper first. The window the clipper
    // follows is destroyed last.
    target->SetClipper(nullptr);
    clipper->Release();
    DestroyWindow(window);
}

// A BltFast whose far edge would lie past LONG's greatest is refused, and
// changes nothing; one that fits lands.
TEST_F(SurfaceFillTest, ABltFastPlacedNearTheTopOfTheRangeIsRefused)
{
    DirectDrawSurface* target = Surface(16, 16, 32);
    DirectDrawSurface* source = Surface(4, 4, 32);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x123456;
    ASSERT_EQ(source->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    struct Case {
        DWORD x, y;
        HRESULT result;
    };
    // The source is 4 wide, so 0x7FFFFFFC + 4 is 0x80000000, one past LONG's greatest. 0xFFFFFFFE
    // + 4 wraps to 2 in 32 bits and would seem to fit. 13 + 4 = 17 merely leaves the 16-pixel
    // surface, and 12 + 4 = 16 just fits.
    for (const Case c : {Case{0x7FFFFFFF, 0, DDERR_INVALIDRECT}, Case{0x7FFFFFFD, 0, DDERR_INVALIDRECT},
                         Case{0, 0x7FFFFFFE, DDERR_INVALIDRECT}, Case{0x7FFFFFFC, 0x7FFFFFFC, DDERR_INVALIDRECT},
                         Case{0xFFFFFFFE, 0, DDERR_INVALIDRECT}, Case{13, 12, DDERR_INVALIDRECT},
                         Case{12, 12, DD_OK}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.x << " " << c.y);
        fx.dwFillColor = 0;
        // Clearing before each case means that a pixel found set was drawn by this case.
        ASSERT_EQ(target->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
        const RECT sr{0, 0, 4, 4};
        // EXPECT lets the pixel check run even when the result is wrong, which shows whether
        // anything was drawn.
        EXPECT_EQ(target->BltFast(c.x, c.y, source, &sr, DDBLTFAST_WAIT), c.result);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool drawn = c.result == DD_OK && x >= 12 && y >= 12;
                ASSERT_EQ(At(target, x, y, 4), drawn ? 0x123456u : 0u) << x << "," << y;
            }
    }
}

}  // namespace
