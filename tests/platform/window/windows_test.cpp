// Classes, windows, the frame model, placement and the change notifications.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/kernel/resource.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_readout.h"
#include "tests/platform/window/window_fixture.h"

using namespace window_test;

namespace {

using WindowSystemWindows = WindowTest;

// One row of the frame table: the styles and menu flag that go in, and the outer rectangle that
// must come out.
struct FrameCase {
    DWORD style;
    DWORD exStyle;
    BOOL menu;
    RECT expected;  // of the client rectangle 0,0,640,480
};

TEST(WindowSystemFrame, AdjustWindowRectExFollowsTheFrameModel)
{
    // The widths add up per side. In the first row the dialog frame takes 3 and the client edge 2,
    // so left is -5, and the caption adds 19 on top for -24. The menu row has 3 + 19 + 19 = 41
    // above the client area. A sizing frame takes 4 instead of 3.
    const FrameCase cases[] = {
        {0x80CA0000, 0x300, FALSE, {-5, -24, 645, 485}},   // dialog frame, client edge, caption
        {0x80080000, 0x300, FALSE, {-2, -2, 642, 482}},    // client edge only
        {0x80080000, 0x0, FALSE, {0, 0, 640, 480}},        // bare popup
        {0x80CA0000, 0x80, FALSE, {-3, -18, 643, 483}},    // tool window caption
        {0x80CE0000, 0x300, FALSE, {-6, -25, 646, 486}},   // sizing frame replaces the dialog frame
        {0x80C80000, 0x0, TRUE, {-3, -41, 643, 483}},      // caption and menu bar
        {0x80800000, 0x0, FALSE, {-1, -1, 641, 481}},      // thin border without a caption
    };
    for (const FrameCase& c : cases) {
        RECT r{0, 0, 640, 480};
        ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle));
        // Prints the style in hexadecimal on a mismatch, as the loop itself gives no row number.
        EXPECT_EQ(r.left, c.expected.left) << std::hex << c.style;
        EXPECT_EQ(r.top, c.expected.top) << std::hex << c.style;
        EXPECT_EQ(r.right, c.expected.right) << std::hex << c.style;
        EXPECT_EQ(r.bottom, c.expected.bottom) << std::hex << c.style;
    }
}

TEST_F(WindowSystemWindows, CreationSendsCreateAndRecordsWhatWasAsked)
{
    // The outer size is chosen to leave a 640 x 480 client area with this frame: 640 + 5 + 5 = 650
    // and 480 + 24 + 5 = 509. The client origin is then at 10 + 5 = 15 and 20 + 24 = 44 on the
    // screen.
    HWND w = Make(0x80CA0000, 0x300, 10, 20, 650, 509);
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(Log().empty());
    // The procedure has already run by the time Make returns, and WM_CREATE is the first message
    // it sees.
    EXPECT_EQ(Log().front().message, WM_CREATE);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE), 0x80CA0000);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_EXSTYLE), 0x300);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(w, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 20 + 509);
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    POINT p{0, 0};
    ASSERT_TRUE(ClientToScreen(w, &p));
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 44);
    char text[8];
    // The returned length leaves out the terminating zero, which still has to fit into the buffer.
    EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 5);
    EXPECT_STREQ(text, "probe");
    EXPECT_EQ(FindWindowA("PROBE", nullptr), w);  // class names ignore case
    EXPECT_EQ(GetWindowThreadProcessId(w, nullptr), GetCurrentThreadId());
}

TEST_F(WindowSystemWindows, CreationFailures)
{
    // The procedure refuses WM_CREATE.
    Reaction() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        *r = -1;
        // The result is set to -1 for every message, but it counts as the answer only where this
        // returns true. Everything except WM_CREATE goes on to the default procedure.
        return m == WM_CREATE;
    };
    EXPECT_EQ(Make(), nullptr);
    // A window refused at WM_CREATE is still taken down in the regular way, so its procedure gets
    // one WM_DESTROY.
    EXPECT_EQ(Count(WM_DESTROY), 1);
    Reaction() = nullptr;
    // The system refuses.
    HeadlessFailCall("CreateWindowExA", 1);
    EXPECT_EQ(Make(), nullptr);
    // No such class.
    EXPECT_EQ(CreateWindowExA(0, "Nobody", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    // None of the three failed attempts left a window behind, and the creation after this shows
    // that the forced failure was used up by one call.
    EXPECT_EQ(FindWindowA("Probe", nullptr), nullptr);
    EXPECT_NE(Make(), nullptr);
}

TEST_F(WindowSystemWindows, ClassesRegisterOnceAndUnregisterOnlyWithoutWindows)
{
    WNDCLASSEXA wc{};
    wc.cbSize = WNDCLASSEX_SIZE32;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "probe";
    // The fixture has already registered "Probe", so this attempt collides with it.
    EXPECT_EQ(RegisterClassExA(&wc), 0);  // same name, other case
    wc.cbSize = 12;
    wc.lpszClassName = "Other";
    EXPECT_EQ(RegisterClassExA(&wc), 0);  // bad record size
    wc.cbSize = WNDCLASSEX_SIZE32;
    HeadlessFailCall("RegisterClassExA", 1);
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    // Succeeds with the same record, which shows that neither the bad size nor the forced failure
    // left a half-registered "Other" to collide with.
    EXPECT_NE(RegisterClassExA(&wc), 0);

    HWND w = Make();
    // A class stays registered as long as one of its windows exists. Once the window is destroyed
    // the same call succeeds, and a second one finds nothing to remove.
    EXPECT_FALSE(UnregisterClassA("Probe", nullptr));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_TRUE(UnregisterClassA("Probe", nullptr));
    EXPECT_FALSE(WindowClassRegistered("Probe"));
    EXPECT_FALSE(UnregisterClassA("Probe", nullptr));
}

TEST_F(WindowSystemWindows, MoveAndSizeAreAnnouncedOnlyWhenTheyChange)
{
    HWND w = Make();
    Log().clear();
    RECT r{};
    GetWindowRect(w, &r);
    // Asks for exactly the rectangle the window already has, so neither message may be sent.
    MoveWindow(w, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    EXPECT_TRUE(Messages({WM_MOVE, WM_SIZE}).empty());

    // Moves the window from x = 100 to -30. With the 3 pixel frame the client origin is at -27, so
    // the low word has to be read as a signed short; unsigned it would be 65509.
    MoveWindow(w, r.left - 130, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    ASSERT_EQ(Messages({WM_MOVE, WM_SIZE}), std::vector<UINT>{WM_MOVE});
    // The position is the client origin as two signed 16-bit halves.
    EXPECT_EQ(static_cast<short>(LOWORD(Log().back().lParam)), r.left - 130 + 3);
    Log().clear();

    // SWP_NOMOVE makes the two zeros meaningless, so only the size is announced. The reported
    // width is that of the client area: 400 less 3 on each side is 394.
    SetWindowPos(w, HWND_TOP, 0, 0, 400, 300, SWP_NOMOVE);
    ASSERT_EQ(Messages({WM_MOVE, WM_SIZE}), std::vector<UINT>{WM_SIZE});
    EXPECT_EQ(Log().back().wParam, SIZE_RESTORED);
    EXPECT_EQ(LOWORD(Log().back().lParam), 400 - 6);
}

TEST_F(WindowSystemWindows, SnappingBackOnSizeEnds)
{
    // A procedure that puts the window back to 300 x 200 whenever it is
    // resized: the change it makes comes back once and then stops.
    HWND w = Make();
    // The move to 500 x 400 sends the first WM_SIZE, and the move back made here sends the second
    // from inside it. In that nested call the window is already 300 x 200, so the third request
    // changes nothing and the recursion ends.
    Reaction() = [](HWND window, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_SIZE) {
            RECT r{};
            GetWindowRect(window, &r);
            MoveWindow(window, r.left, r.top, 300, 200, TRUE);
        }
        return false;
    };
    Log().clear();
    MoveWindow(w, 100, 50, 500, 400, TRUE);
    EXPECT_EQ(Count(WM_SIZE), 2);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 300);
}

TEST_F(WindowSystemWindows, StyleChangesKeepVisibilityAndMoveTheClientArea)
{
    HWND w = Make(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    EXPECT_TRUE(IsWindowVisible(w));
    // The new style lacks WS_VISIBLE, but that bit is kept from the window's real state; only
    // ShowWindow clears it here.
    SetWindowLongPtrA(w, GWL_STYLE, WS_POPUP);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE), static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    RECT c{};
    GetClientRect(w, &c);
    // With the caption and frame gone the client area spans the whole outer width, 300 instead of
    // 294.
    EXPECT_EQ(c.right, 300);
    ShowWindow(w, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE), static_cast<LONG_PTR>(WS_POPUP));
    // Both flags make the zero position and size ignored, so the call changes only the stacking,
    // which shows up as an extended style bit.
    SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
}

TEST_F(WindowSystemWindows, ActivationFollowsShowingFocusAndDestruction)
{
    HWND w = Make();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    Log().clear();
    ShowWindow(w, SW_SHOW);
    // Activation tells the application first and the window second. Deactivation below goes the
    // other way round.
    EXPECT_EQ(Messages({WM_ACTIVATEAPP, WM_ACTIVATE}), (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE}));
    EXPECT_EQ(LOWORD(Log().back().wParam), WA_ACTIVE);
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetForegroundWindow(), w);
    Log().clear();
    HeadlessActivate(w, true);  // no change, no messages
    EXPECT_TRUE(Log().empty());
    HeadlessActivate(w, false);
    EXPECT_EQ(Messages({WM_ACTIVATEAPP, WM_ACTIVATE}), (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP}));
    // Reads the log by position, so this also requires that nothing else is recorded ahead of the
    // two messages.
    EXPECT_EQ(LOWORD(Log()[0].wParam), WA_INACTIVE);
    EXPECT_EQ(Log()[1].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // Makes the window active again so that destroying it has to deactivate it first. Both
    // deactivation messages come before WM_DESTROY, and WM_NCDESTROY is the last of the four.
    HeadlessActivate(w, true);
    Log().clear();
    DestroyWindow(w);
    EXPECT_EQ(Messages({WM_ACTIVATE, WM_ACTIVATEAPP, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowSystemWindows, MinimisingKeepsTheRestoredRectangles)
{
    HWND w = Make(WS_POPUP | WS_CAPTION | WS_VISIBLE);
    RECT before{};
    GetWindowRect(w, &before);
    Log().clear();
    HeadlessMinimize(w, true);
    ASSERT_EQ(Count(WM_SIZE), 1);
    EXPECT_EQ(Log()[0].wParam, SIZE_MINIMIZED);
    EXPECT_TRUE(IsIconic(w));
    // A size change asked for while minimised to the same size is no change.
    MoveWindow(w, before.left, before.top, before.right - before.left, before.bottom - before.top, TRUE);
    // The request is compared with the rectangle to be restored, not with the minimised state, so
    // the count stays at 1.
    EXPECT_EQ(Count(WM_SIZE), 1);
    HeadlessMinimize(w, false);
    EXPECT_EQ(Count(WM_SIZE), 2);
    // Restoring announces the size first and activates the window afterwards.
    EXPECT_EQ(Log().back().message, WM_ACTIVATE);
    RECT after{};
    GetWindowRect(w, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
}

TEST_F(WindowSystemWindows, UserMovesAndSizingDragsArriveAsTheSystemSendsThem)
{
    HWND w = Make(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE);
    Log().clear();
    // The numbers stand for the client origin: they come back in WM_MOVE with no frame width
    // added. The negative one again needs the signed reading.
    HeadlessUserMove(w, -5, 40);
    ASSERT_EQ(Count(WM_MOVE), 1);
    EXPECT_EQ(static_cast<short>(LOWORD(Log().back().lParam)), -5);
    EXPECT_EQ(static_cast<short>(HIWORD(Log().back().lParam)), 40);

    // The procedure narrows the proposed rectangle; the narrowed one is applied.
    Reaction() = [](HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
        // For WM_SIZING lParam points to the proposed rectangle, and the procedure changes it in
        // place.
        if (m == WM_SIZING) {
            reinterpret_cast<RECT*>(l)->right -= 10;
            *r = TRUE;
            return true;
        }
        return false;
    };
    RECT now{};
    GetWindowRect(w, &now);
    RECT proposed = now;
    proposed.right += 100;
    const RECT applied = HeadlessSizingDrag(w, WMSZ_RIGHT, proposed);
    // The drag proposed 100 more on the right and the procedure took 10 off again, which leaves
    // 90.
    EXPECT_EQ(applied.right, now.right + 90);
    EXPECT_EQ(Count(WM_SIZING), 1);
}

TEST_F(WindowSystemWindows, DisplayChangeReachesEveryWindowAndSetsTheMode)
{
    HWND a = Make();
    HWND b = Make();
    Log().clear();
    // This thread owns both windows, so the procedure runs inside the call and the log can be read
    // without pumping.
    BroadcastDisplayChange(16, 640, 480);
    ASSERT_EQ(Count(WM_DISPLAYCHANGE), 2);
    EXPECT_EQ(Log()[0].wParam, 16u);
    EXPECT_EQ(LOWORD(Log()[0].lParam), 640);
    EXPECT_EQ(HIWORD(Log()[0].lParam), 480);
    // Either order of the two windows is accepted.
    EXPECT_TRUE((Log()[0].window == a && Log()[1].window == b) || (Log()[0].window == b && Log()[1].window == a));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), BITSPIXEL), 16);
    BroadcastDisplayChange(32, 1280, 1024);  // back to the desktop
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    // Takes effect at once because the mode now in force is the desktop's own.
    HeadlessSetDesktop(1920, 1080, 24);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    // Checks the colour depth as planes times bits per plane, so it does not matter how the 24 is
    // divided between them.
    EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), PLANES) * GetDeviceCaps(GetDC(nullptr), BITSPIXEL), 24);
}

TEST_F(WindowSystemWindows, RecordedSwitches)
{
    HWND w = Make();
    EXPECT_TRUE(WindowImeEnabled(w));
    WINNLSEnableIME(w, FALSE);
    EXPECT_FALSE(WindowImeEnabled(w));

    // Starts as FALSE so that the TRUE expected next must have been written by the call.
    BOOL on = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &on, 0);
    EXPECT_TRUE(on);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDWININICHANGE);
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &on, 0);
    EXPECT_FALSE(on);

    // ShowCursor returns a running count, not the old state: it goes from 0 to -1 and back to 0,
    // which leaves the count balanced.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    SetCursor(nullptr);
    EXPECT_EQ(CurrentCursor(), nullptr);

    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(101));
    // Set through a window but stored with its class, which is why it is read back by class name.
    SetClassLongPtrA(w, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    EXPECT_EQ(IconResourceId(WindowClassIcon("Probe")), 101);
}

// One picture of an icon file: 0xAARRGGBB pixels, rows top first.
struct IconPicture {
    int width;
    int height;
    int bits;  // 32: alpha stored; 24 (or 8, which does not read): none
    std::vector<std::uint32_t> argb;
    // One entry per pixel in the same order as argb. It is needed where the alpha cannot tell
    // which pixels are clear.
    std::vector<int> mask = {};  // 1: clear; none: where the alpha is 0
};

// Appends the low bytes of v, lowest first: 0x0102 in two bytes becomes 02 01. With three bytes a
// pixel loses its alpha.
void Put(std::vector<unsigned char>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// An icon file of the pictures.
std::vector<unsigned char> IconFile(const std::vector<IconPicture>& pictures)
{
    // The images are built before the directory, because each directory entry states the size and
    // offset of its image.
    std::vector<std::vector<unsigned char>> images;
    for (const IconPicture& p : pictures) {
        std::vector<unsigned char> image;
        Put(image, 40, 4);
        Put(image, static_cast<std::uint32_t>(p.width), 4);
        // The height counts the colour rows and the mask rows stacked below them, hence twice the
        // picture's own.
        Put(image, static_cast<std::uint32_t>(p.height * 2), 4);
        Put(image, 1, 2);
        Put(image, static_cast<std::uint32_t>(p.bits), 2);
        // Six zero fields of 4 bytes follow the 16 bytes written so far and complete the 40 byte
        // header.
        for (int i = 0; i < 6; ++i) Put(image, 0, 4);
        const int bytes = p.bits / 8;
        // Rows are padded to a multiple of 4 bytes: three 24-bit pixels take 9 bytes and are
        // stored in 12.
        const int stride = (p.width * bytes + 3) / 4 * 4;
        // Rows are stored bottom first, while the pictures here list them top first.
        for (int y = p.height - 1; y >= 0; --y) {
            for (int x = 0; x < p.width; ++x) Put(image, p.argb[y * p.width + x], bytes);
            // The padding is not zero, so a reader that gets the row length wrong picks up visibly
            // wrong pixels.
            for (int pad = p.width * bytes; pad < stride; ++pad) image.push_back(0xEE);
        }
        // The mask has one bit per pixel, the leftmost in the highest bit, and its rows are also
        // padded to 4 bytes: a width of 3 takes 4 bytes.
        const int maskStride = (p.width + 31) / 32 * 4;
        for (int y = p.height - 1; y >= 0; --y) {
            std::vector<unsigned char> row(static_cast<std::size_t>(maskStride), 0);
            for (int x = 0; x < p.width; ++x)
                if (p.mask.empty() ? (p.argb[y * p.width + x] >> 24) == 0 : p.mask[y * p.width + x] == 1)
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            image.insert(image.end(), row.begin(), row.end());
        }
        images.push_back(image);
    }
    std::vector<unsigned char> file;
    Put(file, 0, 2);
    Put(file, 1, 2);
    Put(file, static_cast<std::uint32_t>(pictures.size()), 2);
    // The images start after the 6 byte header and one 16 byte entry each, so with two pictures
    // the first is at 38. They must be appended in the order of the entries for the offsets to
    // hold.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        Put(file, static_cast<std::uint32_t>(pictures[i].width), 1);
        Put(file, static_cast<std::uint32_t>(pictures[i].height), 1);
        Put(file, 0, 2);
        Put(file, 1, 2);
        Put(file, static_cast<std::uint32_t>(pictures[i].bits), 2);
        Put(file, static_cast<std::uint32_t>(images[i].size()), 4);
        Put(file, offset, 4);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

HICON IconNumbered(int id)
{
    return LoadIconA(nullptr, MAKEINTRESOURCEA(id));
}

// A window's class icon reaches its host as a picture, read from the
// program's resource of that number: the largest picture that reads, clear
// by its own alpha or by its mask.
TEST_F(WindowSystemWindows, TheClassIconIsGivenToTheHostAsAPicture)
{
    struct Case {
        const char* name;
        int id;
        std::vector<IconPicture> pictures;  // none: no resource
        IconPicture shown;                  // width 0: no picture
    };
    const IconPicture alpha{2, 1, 32, {0x80FF0000u, 0x0000FF00u}};
    // Only the low three bytes of each pixel get into the file. The top byte decides the mask bit,
    // so the second and last pixels are clear.
    const IconPicture masked24{3, 2, 24, {0xFF112233u, 0x00445566u, 0xFF778899u, 0xFFAABBCCu, 0xFFDDEEFFu, 0x00010203u}};
    // Every alpha is zero here, so the mask has to be given: derived from the alpha it would make
    // both pixels clear.
    const IconPicture masked32{1, 2, 32, {0x00ABCDEFu, 0x00123456u}, {0, 1}};  // no alpha of its own
    // The second case offers 2 x 1 against 3 x 2 pixels and expects the latter. In the third the
    // mask leaves the first pixel opaque, so its alpha is expected as FF, while the second keeps
    // its colour with alpha 0.
    const Case cases[] = {
        {"32-bit with alpha", 201, {alpha}, alpha},
        {"the larger of two, clear by its mask", 202, {alpha, masked24}, masked24},
        {"32-bit without alpha: by its mask", 203, {masked32}, {1, 2, 32, {0xFFABCDEFu, 0x00123456u}}},
        {"no picture that reads", 204, {{1, 1, 8, {0xFF000000u}}}, {}},
        {"no resource", 205, {}, {}},
    };
    HWND w = Make();
    WNDCLASSEXA wc{};
    wc.cbSize = WNDCLASSEX_SIZE32;
    wc.lpfnWndProc = RecordingProc;
    // Only the number is settled here. The loop's first case registers resource 201, and the class
    // itself is registered after the loop.
    wc.hIcon = IconNumbered(201);
    wc.lpszClassName = "Iconic";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.pictures.empty()) {
            const std::vector<unsigned char> file = IconFile(c.pictures);
            RegisterProgramResource(MAKEINTRESOURCEA(c.id), MAKEINTRESOURCEA(kIconResourceType), file.data(),
                                    static_cast<DWORD>(file.size()));
        }
        SetClassLongPtrA(w, GCLP_HICON, reinterpret_cast<LONG_PTR>(IconNumbered(c.id)));
        const NativeIcon* shown = WindowIconPicture(w);
        // Width 0 marks the cases that show nothing. The cases before them left a picture on this
        // same window, so setting an unreadable icon has to take the old one away.
        if (c.shown.width == 0) {
            EXPECT_EQ(shown, nullptr);
            continue;
        }
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->width, c.shown.width);
        EXPECT_EQ(shown->height, c.shown.height);
        std::vector<std::uint32_t> want = c.shown.argb;
        if (c.shown.bits == 24) {
            // A 24-bit picture has only clear and opaque pixels, so any alpha but 0 is expected as
            // FF: 0x80112233 would become 0xFF112233.
            for (std::uint32_t& v : want) v = (v >> 24) == 0 ? v & 0xFFFFFF : v | 0xFF000000u;
        }
        EXPECT_EQ(shown->pixels, want);
    }
    // A window of a class registered with an icon shows it from its start.
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND iconic = CreateWindowExA(0, "Iconic", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(WindowIconPicture(iconic), nullptr);
    // Width 2 identifies the picture of resource 201, although no icon was set on this window
    // itself.
    EXPECT_EQ(WindowIconPicture(iconic)->width, 2);
    ClearProgramResources();
}

TEST_F(WindowSystemWindows, ForeignWindowsAreFoundByClass)
{
    EXPECT_EQ(FindWindowA("Telva", nullptr), nullptr);
    HeadlessAddForeignWindow("Telva");
    EXPECT_NE(FindWindowA("telva", nullptr), nullptr);
    // The fixture registered this class but no window of it exists: the search is for windows, not
    // for class names.
    EXPECT_EQ(FindWindowA("Probe", nullptr), nullptr);
}

}  // namespace
