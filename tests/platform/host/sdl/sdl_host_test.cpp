// The SDL host under SDL's offscreen video driver and software renderer:
// windows opened, presented into, pumped and closed through the host's own
// tables, and the keyboard's scancode table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/dinput/dinput.h"
#include "platform/host/sdl/sdl_input.h"
#include "platform/host/sdl/sdl_present.h"
#include "platform/host/sdl/sdl_window.h"

namespace {

// The eight colours of the 4x2 test picture, as the window shows them.
constexpr std::uint32_t kColours[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                       0x000000, 0xFFFF00, 0x00FFFF, 0xFF00FF};

struct Layout {
    const char* name;
    int bits;
    DWORD red, green, blue;
};

// One pixel of a colour made of full and empty channels in the layout.
DWORD Encode(const Layout& l, std::uint32_t rgb)
{
    DWORD v = 0;
    if ((rgb & 0xFF0000) != 0) v |= l.red;
    if ((rgb & 0x00FF00) != 0) v |= l.green;
    if ((rgb & 0x0000FF) != 0) v |= l.blue;
    return v;
}

// The picture in the layout, rows padded to a pitch wider than the row.
struct Picture {
    std::vector<BYTE> bytes;
    std::vector<PALETTEENTRY> palette;
    PresentImage image{};
};

Picture MakePicture(const Layout& l, int shift = 0)
{
    Picture p;
    const int bpp = l.bits / 8;
    const LONG pitch = 4 * bpp + 8;
    p.bytes.assign(static_cast<std::size_t>(pitch) * 2, 0xCC);
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t colour = kColours[(i + shift) % 8];
        const DWORD v = l.bits == 8 ? static_cast<DWORD>((i + shift) % 8) : Encode(l, colour);
        BYTE* at = p.bytes.data() + (i / 4) * pitch + (i % 4) * bpp;
        for (int b = 0; b < bpp; ++b) at[b] = static_cast<BYTE>(v >> (8 * b));
    }
    if (l.bits == 8) {
        p.palette.assign(256, PALETTEENTRY{});
        for (int i = 0; i < 8; ++i) {
            p.palette[i] = PALETTEENTRY{static_cast<BYTE>(kColours[i] >> 16), static_cast<BYTE>(kColours[i] >> 8),
                                        static_cast<BYTE>(kColours[i]), 0};
        }
    }
    p.image = PresentImage{p.bytes.data(), pitch, 4, 2, l.bits, l.red, l.green, l.blue,
                           p.palette.empty() ? nullptr : p.palette.data()};
    return p;
}

HWND FakeWindow(std::uintptr_t n)
{
    return reinterpret_cast<HWND>(n);
}

class SdlHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }
    void TearDown() override
    {
        for (HWND w : opened_) SdlWindowHostOps().CloseNative(w);
    }
    // Opens a window with the client size; skips the test when SDL has no
    // offscreen driver here.
    HWND Open(std::uintptr_t id, int width, int height)
    {
        NativeWindowState state{};
        state.client = RECT{0, 0, width, height};
        state.caption = "test";
        state.visible = true;
        state.framed = true;
        const HWND w = FakeWindow(id);
        if (!SdlWindowHostOps().OpenNative(w, state)) return nullptr;
        opened_.push_back(w);
        return w;
    }
    struct Shown {
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF; }
    };
    static bool Read(HWND w, Shown* out) { return SdlPresentReadBack(w, &out->width, &out->height, &out->pixels); }
    std::vector<HWND> opened_;
};

TEST_F(SdlHost, ShowsEveryLayoutScaledToTheClientArea)
{
    const Layout kLayouts[] = {
        {"16-bit 5:6:5", 16, 0xF800, 0x07E0, 0x001F},
        {"16-bit 5:5:5", 16, 0x7C00, 0x03E0, 0x001F},
        {"32-bit", 32, 0xFF0000, 0x00FF00, 0x0000FF},
        {"8-bit through the palette", 8, 0, 0, 0},
    };
    const HWND w = Open(1, 8, 4);
    if (w == nullptr) GTEST_SKIP() << "SDL's offscreen video driver is not available";
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        const Picture p = MakePicture(l);
        SdlPresentHostOps().Present(w, p.image);
        Shown s;
        ASSERT_TRUE(Read(w, &s));
        ASSERT_EQ(s.width, 8);
        ASSERT_EQ(s.height, 4);
        for (int i = 0; i < 8; ++i) {
            const int x = (i % 4) * 2, y = (i / 4) * 2;
            for (int d = 0; d < 4; ++d) EXPECT_EQ(s.At(x + d % 2, y + d / 2), kColours[i]) << "pixel " << i;
        }
    }
}

TEST_F(SdlHost, KeepsTheAspectWithBarsInAWiderWindow)
{
    const HWND w = Open(2, 16, 4);
    if (w == nullptr) GTEST_SKIP() << "SDL's offscreen video driver is not available";
    const Picture p = MakePicture({"32-bit", 32, 0xFF0000, 0x00FF00, 0x0000FF});
    SdlPresentHostOps().Present(w, p.image);
    Shown s;
    ASSERT_TRUE(Read(w, &s));
    ASSERT_EQ(s.width, 16);
    // Scale 2 (the height's), so the 8x4 picture sits in the middle.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(s.At(x, y), 0u) << x << "," << y;
            EXPECT_EQ(s.At(12 + x, y), 0u) << 12 + x << "," << y;
        }
    }
    EXPECT_EQ(s.At(4, 0), kColours[0]);
    EXPECT_EQ(s.At(11, 3), kColours[7]);
}

TEST_F(SdlHost, APictureFromAnotherThreadIsShownAtThePump)
{
    const HWND w = Open(3, 4, 2);
    if (w == nullptr) GTEST_SKIP() << "SDL's offscreen video driver is not available";
    const Layout l{"32-bit", 32, 0xFF0000, 0x00FF00, 0x0000FF};
    const Picture first = MakePicture(l);
    SdlPresentHostOps().Present(w, first.image);
    {
        Picture second = MakePicture(l, 1);
        std::thread other([&] { SdlPresentHostOps().Present(w, second.image); });
        other.join();
        second.bytes.assign(second.bytes.size(), 0);  // the host kept its own copy
    }
    Shown s;
    ASSERT_TRUE(Read(w, &s));
    EXPECT_EQ(s.At(0, 0), kColours[0]) << "not drawn off the window's thread";
    SdlWindowHostOps().Pump();
    ASSERT_TRUE(Read(w, &s));
    EXPECT_EQ(s.At(0, 0), kColours[1]);
    EXPECT_EQ(s.At(3, 1), kColours[0]);
}

// A picture written in place through the host's lock, on the window's thread
// (straight into its texture) and on another (into the kept picture, shown at
// the pump), is shown as the same picture given whole; 8-bit pictures, which
// are widened through their palette, are not taken that way.
TEST_F(SdlHost, APictureWrittenInPlaceIsShownAsAWholeOne)
{
    const HWND w = Open(6, 8, 4);
    if (w == nullptr) GTEST_SKIP() << "SDL's offscreen video driver is not available";
    const auto writeInPlace = [&](const Picture& p) {
        BYTE* out = nullptr;
        LONG pitch = 0;
        if (!SdlPresentHostOps().PresentLock(w, p.image, &out, &pitch)) return false;
        const std::size_t row = static_cast<std::size_t>(p.image.width) * static_cast<std::size_t>(p.image.bits / 8);
        for (int y = 0; y < p.image.height; ++y) {
            std::memcpy(out + static_cast<std::ptrdiff_t>(y) * pitch, p.image.pixels + y * p.image.pitch, row);
        }
        SdlPresentHostOps().PresentUnlock(w, p.image);
        return true;
    };
    const Layout kLayouts[] = {
        {"16-bit 5:6:5", 16, 0xF800, 0x07E0, 0x001F},
        {"32-bit", 32, 0xFF0000, 0x00FF00, 0x0000FF},
    };
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        for (int shift : {0, 3}) {
            const Picture p = MakePicture(l, shift);
            if (shift == 0) {
                ASSERT_TRUE(writeInPlace(p));
            } else {
                bool taken = false;
                std::thread other([&] { taken = writeInPlace(p); });
                other.join();
                ASSERT_TRUE(taken);
                SdlWindowHostOps().Pump();
            }
            Shown s;
            ASSERT_TRUE(Read(w, &s));
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(s.At((i % 4) * 2 + 1, (i / 4) * 2 + 1), kColours[(i + shift) % 8]) << "pixel " << i;
            }
        }
    }
    const Picture indexed = MakePicture({"8-bit", 8, 0, 0, 0});
    EXPECT_FALSE(writeInPlace(indexed));
}

// A reset renderer counts as a loss of the display device; its textures are
// made again at the next picture.
TEST_F(SdlHost, AResetRendererIsALossAndTheNextPictureIsShown)
{
    const HWND w = Open(4, 4, 2);
    if (w == nullptr) GTEST_SKIP() << "SDL's offscreen video driver is not available";
    const Layout l{"32-bit", 32, 0xFF0000, 0x00FF00, 0x0000FF};
    const Picture first = MakePicture(l);
    SdlPresentHostOps().Present(w, first.image);
    const ULONGLONG losses = SdlPresentHostOps().LossCount();
    SdlPresentDeviceLost(true);
    EXPECT_EQ(SdlPresentHostOps().LossCount(), losses + 1);
    Shown s;
    EXPECT_FALSE(Read(w, &s));
    const Picture second = MakePicture(l, 2);
    SdlPresentHostOps().Present(w, second.image);
    ASSERT_TRUE(Read(w, &s));
    EXPECT_EQ(s.At(0, 0), kColours[2]);
}

// The software renderer draws into the window's own surface, not into a
// texture of another renderer that SDL would make for it (on a machine
// without a GPU, an OpenGL on the processor with threads of its own).
TEST_F(SdlHost, TheSoftwareRendererDrawsStraightIntoTheWindow)
{
    const HWND w = Open(6, 4, 2);
    if (w == nullptr) GTEST_SKIP() << "SDL's offscreen video driver is not available";
    const Picture p = MakePicture({"32-bit", 32, 0xFF0000, 0x00FF00, 0x0000FF}, 3);
    SdlPresentHostOps().Present(w, p.image);
    EXPECT_FALSE(SdlPresentWindowSurfaceThroughRenderer());
    Shown s;
    ASSERT_TRUE(Read(w, &s));
    EXPECT_EQ(s.At(0, 0), kColours[3]);
}

TEST_F(SdlHost, AClosedWindowShowsNothingAndTakesNoPicture)
{
    const HWND w = Open(4, 4, 2);
    if (w == nullptr) GTEST_SKIP() << "SDL's offscreen video driver is not available";
    const Picture p = MakePicture({"32-bit", 32, 0xFF0000, 0x00FF00, 0x0000FF});
    SdlPresentHostOps().Present(w, p.image);
    SdlWindowHostOps().CloseNative(w);
    opened_.clear();
    Shown s;
    EXPECT_FALSE(Read(w, &s));
    SdlPresentHostOps().Present(w, p.image);  // nothing to draw into: ignored
    SdlWindowHostOps().Pump();
    EXPECT_FALSE(Read(w, &s));
    EXPECT_EQ(SdlNativeWindow(w), nullptr);
}

TEST(SdlHostKeys, ScancodesBecomeTheKeysOfAJapaneseKeyboard)
{
    // SDL's scancodes are the USB keyboard usages.
    const struct {
        int scancode;
        unsigned char dik;
    } kKeys[] = {
        {4, DIK_A},          {29, DIK_Z},         {27, DIK_X},        {30, DIK_1},      {40, DIK_RETURN},
        {41, DIK_ESCAPE},    {44, DIK_SPACE},     {58, DIK_F1},       {69, DIK_F12},    {79, DIK_RIGHT},
        {80, DIK_LEFT},      {81, DIK_DOWN},      {82, DIK_UP},       {88, DIK_NUMPADENTER},
        {226, DIK_LMENU},    {230, DIK_RMENU},    {225, DIK_LSHIFT},  {137, DIK_YEN},   {53, DIK_KANJI},
        {0, 0},              {1000, 0},           {-1, 0},
    };
    for (const auto& k : kKeys) EXPECT_EQ(SdlDikOfScancode(k.scancode), k.dik) << "scancode " << k.scancode;
}

}  // namespace
