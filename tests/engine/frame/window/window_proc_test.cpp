// The main window's procedure: routing, closing, activation, painting,
// display changes and the aspect-keeping sizing drag.
#include <utility>
#include <vector>

#include "engine/ddraw/screen.h"
#include "engine/graphics/graph.h"
#include "engine/frame/text/char_input.h"
#include "engine/frame/base/clock.h"
#include "engine/input/input.h"
#include "engine/frame/start/system_report.h"
#include "platform/window/keyboard_hook.h"
#include "platform/window/window_readout.h"
#include "tests/engine/frame/window/engine_window_fixture.h"

using namespace engine_window_test;

namespace {

using WindowProc = EngineWindowTest;

TEST_F(WindowProc, RoutesMessagesToTheirModules)
{
    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT result;
        int hookMessageFlag;  // the input's flag of the hook library's message 0x470 after it
    };
    const Case cases[] = {
        {kHookMessageFlagMessage, 1, 0, 1},
        {kSocketEventMessage, 7, 1, 1},  // no socket 7: handled, nothing to do
        {MM_MCINOTIFY, 1, 0, 1},  // no music: nothing to do
        {WM_SYSCOMMAND, SC_SCREENSAVE, 1, 1},
        {kHookMessageFlagMessage, 2, 0, 0},
        {kHookMessageFlagMessage, 0, 0, 0},
        {kHookMessageFlagMessage, 1, 0, 1},
    };
    HWND w = Started();
    g_input.hookMessageFlag = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageA(w, c.message, c.wParam, 0), c.result) << c.message << " " << c.wParam;
        EXPECT_EQ(g_input.hookMessageFlag, c.hookMessageFlag) << c.message << " " << c.wParam;
        EXPECT_EQ(g_input.f10Down, 0) << "the hook's second message leaves F10 alone";
    }
    // The hook library's F10 message sets and clears the input's F10 flag;
    // an unconsumed system command clears it too.
    const struct {
        UINT message;
        WPARAM wParam;
        int f10Down;
    } f10Cases[] = {{kHookF10Message, 1, 1}, {kHookF10Message, 0, 0}, {kHookF10Message, 1, 1},
                    {WM_SYSCOMMAND, SC_KEYMENU, 0}};
    for (const auto& c : f10Cases) {
        SendMessageA(w, c.message, c.wParam, 0);
        EXPECT_EQ(g_input.f10Down, c.f10Down) << c.message << " " << c.wParam;
    }
    // Typed characters and control keys go into the character ring.
    InitCharCodeBuffer();
    SendMessageA(w, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageA(w, WM_KEYDOWN, VK_HOME, 0);
    SendMessageA(w, WM_CHAR, 'a', 0);
    BYTE c[2] = {};
    ASSERT_EQ(GetCharCode(c, 1), 1);
    EXPECT_EQ(c[0], 0x1D);
    ASSERT_EQ(GetCharCode(c, 1), 1);
    EXPECT_EQ(c[0], 'a');
    EXPECT_EQ(GetCharCode(c, 1), 0);
}

TEST_F(WindowProc, AltEnterSetsASwitchOnlyWhereModeChangesAreAllowed)
{
    HWND w = Started();
    HeadlessKey(w, VK_RETURN, true, true);
    ProcessMessageBody();
    EXPECT_EQ(gWin.Run.PendingModeSwitch, 0);
    gWin.Settings.AllowModeChange = 1;
    EXPECT_EQ(SendMessageA(w, WM_SYSCHAR, 13, 0), 0);
    EXPECT_EQ(gWin.Run.PendingModeSwitch, 1);
    ProcessMessageBody();  // the next pass makes the switch
    EXPECT_EQ(gWin.Run.PendingModeSwitch, 0);
    EXPECT_EQ(gWin.Settings.WindowMode, 0);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_EXSTYLE), 0x8);
}

TEST_F(WindowProc, ClosingFromTheSystemMenuEndsTheProgram)
{
    HWND w = Started();
    HeadlessCloseRequest(w);
    EXPECT_EQ(ProcessMessageBody(), -1);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(gWin.Run.EndState, 4);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"ウインドウを閉じようとしています\r\n",
                                                    "ウインドウが破棄されようとしています\r\n",
                                                    "ソフトを終了する準備が整いました\r\n"}));
    // Blocking the system keys refuses the system menu's close.
    DestroyMainWindow();
    w = Started();
    gWin.Run.BlockSystemKeys = 1;
    HeadlessCloseRequest(w);
    EXPECT_EQ(ProcessMessageBody(), 0);
    EXPECT_TRUE(IsWindow(w));
}

std::vector<WPARAM> g_f10Reports;
void RecordF10Reports(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == kHookF10Message) g_f10Reports.push_back(wParam);
}

// Blocking the system keys hooks the keyboard through the hook library while
// the window is active; F10 then reaches the engine as the library's message.
TEST_F(WindowProc, BlockedSystemKeysHookTheKeyboardWhileActive)
{
    const int savedOs = OsVersionCode;
    OsVersionCode = 0x105;
    g_f10Reports.clear();
    gWin.Settings.MessageHook = RecordF10Reports;
    HWND w = Started();
    HeadlessActivate(w, false);  // the new window starts active
    gWin.Run.BlockSystemKeys = 1;
    HeadlessActivate(w, true);
    EXPECT_EQ(KeyboardHookWindow(), w);
    EXPECT_NE(GetModuleHandleA("MesHook.dll"), nullptr);
    HeadlessKey(w, VK_F10, true);
    HeadlessKey(w, VK_F10, false);
    ProcessMessageBody();
    EXPECT_EQ(g_f10Reports, (std::vector<WPARAM>{1, 0}));

    HeadlessActivate(w, false);
    EXPECT_EQ(KeyboardHookWindow(), nullptr);
    EXPECT_EQ(gWin.Run.Hook, nullptr);
    EXPECT_EQ(GetModuleHandleA("MesHook.dll"), nullptr) << "the library is freed with its hook";

    // A library that cannot be loaded leaves the keys as they are.
    HeadlessFailCall("LoadLibraryA", 1);
    HeadlessActivate(w, true);
    EXPECT_EQ(KeyboardHookWindow(), nullptr);
    HeadlessActivate(w, false);

    // Destroying the window unhooks and frees the library.
    HeadlessActivate(w, true);
    ASSERT_EQ(KeyboardHookWindow(), w);
    DestroyMainWindow();
    EXPECT_EQ(KeyboardHookWindow(), nullptr);
    EXPECT_EQ(GetModuleHandleA("MesHook.dll"), nullptr);
    gWin.Settings.MessageHook = nullptr;
    OsVersionCode = savedOs;
}

// The activation callback's calls: (active, data) each.
std::vector<std::pair<int, void*>> g_activations;

void NoteActivation(int active, void* data)
{
    g_activations.emplace_back(active, data);
}

TEST_F(WindowProc, ActivationRestoresOrPausesAndCallsBack)
{
    HWND w = Started();
    int data = 0;
    g_activations.clear();
    gWin.Run.ActivationCallback = NoteActivation;
    gWin.Run.ActivationData = &data;
    HeadlessActivate(w, false);
    EXPECT_EQ(gWin.Run.Active, 0);
    HeadlessActivate(w, true);
    EXPECT_EQ(gWin.Run.Active, 1);
    const std::vector<std::pair<int, void*>> both{{0, &data}, {1, &data}};
    EXPECT_EQ(g_activations, both);
    // While the window is being made an activation only sets the flag.
    gWin.Run.CreatingWindow = 1;
    HeadlessActivate(w, false);
    EXPECT_EQ(gWin.Run.Active, 0);
    EXPECT_EQ(g_activations, both);
    gWin.Run.CreatingWindow = 0;
}

// A screen layer that is up and has changed the display mode.
void ScreenChangedDisplayMode()
{
    static int up = 0;
    gScreenState.DirectDrawObject = reinterpret_cast<DirectDraw*>(&up);
    gScreenState.DisplayModeChanged = 1;
}

TEST_F(WindowProc, LosingAChangedFullScreenModeWithoutRestoreCallbackCloses)
{
    gWin.Settings.WindowMode = 0;
    HWND w = Started();
    ScreenChangedDisplayMode();
    HeadlessActivate(w, false);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"復元関数が登録されていないため終了します\r\n"}));
    EXPECT_EQ(gWin.Run.Closing, 1);
    EXPECT_EQ(TakeWaiting(WM_CLOSE), 1);
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(ProcessMessageBody(), -1);

    // With a callback the restore waits for reactivation.
    DestroyMainWindow();
    w = Started();
    ScreenChangedDisplayMode();
    SetRestoreCallback(nullptr);
    HeadlessActivate(w, false);
    EXPECT_EQ(gWin.Run.RestorePending, 1);
    EngineUpFlag = 1;
    HeadlessActivate(w, true);
    EngineUpFlag = 0;
    EXPECT_EQ(gWin.Run.RestorePending, 0);
    gGraphics.RestoreCallback = nullptr;
    gScreenState = ScreenState{};
}

TEST_F(WindowProc, PaintingBeforeTheEngineIsUpFillsBlack)
{
    HWND w = Started();
    const int before = WindowBlackFills(w);
    HeadlessExpose(w);
    ProcessMessageBody();
    EXPECT_EQ(WindowBlackFills(w), before + 1);
    HeadlessExpose(w);
    HeadlessFailCall("BeginPaint", 1);
    ProcessMessageBody();
    EXPECT_EQ(WindowBlackFills(w), before + 1);
}

TEST(WindowProcDisplayChange, AcceptanceTable)
{
    struct Case {
        bool callback;
        int newBits, newW, newH;
        int bits, w, h;
        bool follows;
    };
    const Case cases[] = {
        {true, 16, 1024, 768, 16, 640, 480, true},    // larger, same depth
        {false, 16, 1024, 768, 16, 640, 480, false},  // no restore callback
        {true, 24, 1024, 768, 16, 640, 480, false},   // to 24 bits
        {true, 8, 1024, 768, 16, 640, 480, false},    // 16 to 8 bits
        {true, 8, 1024, 768, 8, 640, 480, true},      // 8 stays 8
        {true, 32, 1024, 768, 16, 640, 480, true},    // 16 to 32 bits
        {true, 16, 600, 480, 16, 640, 480, false},    // screen wider than the mode
        {true, 16, 640, 400, 16, 640, 480, false},    // taller
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanFollowDisplayChange(c.callback, c.newBits, c.newW, c.newH, c.bits, c.w, c.h), c.follows)
            << &c - cases;
    }
}

TEST_F(WindowProc, AnUnfollowableDisplayChangeClosesOnceAndIsNotMarked)
{
    Started();
    BroadcastDisplayChange(24, 1280, 1024);
    EXPECT_EQ(gWin.Run.DisplayChanged, 0);
    BroadcastDisplayChange(24, 1280, 1000);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(),
                        {"復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\r\n",
                         "またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\r\n",
                         "復元関数が登録されていないためか"}));
    EXPECT_EQ(TakeWaiting(WM_CLOSE), 1);
    // An unchanged mode is only marked.
    DestroyMainWindow();
    Started();
    BroadcastDisplayChange(16, 640, 480);
    EXPECT_EQ(gWin.Run.DisplayChanged, 1);
}

TEST(WindowProcSizing, KeepsTheScreensAspect)
{
    struct Case {
        WPARAM edge;
        RECT proposed;  // window rectangle; frame 10 x 29
        RECT expected;
        int clientWidth;
    };
    const Case cases[] = {
        {WMSZ_RIGHT, {0, 0, 810, 400}, {0, 0, 810, 629}, 800},
        {WMSZ_LEFT, {-100, 0, 710, 400}, {-100, 0, 710, 629}, 800},
        {WMSZ_BOTTOM, {0, 0, 500, 629}, {0, 0, 810, 629}, 800},
        {WMSZ_TOP, {0, 29, 500, 538}, {0, 29, 650, 538}, 640},
        // Corners: the side that grew more leads.
        {WMSZ_BOTTOMRIGHT, {0, 0, 1290, 629}, {0, 0, 1290, 989}, 1280},
        {WMSZ_BOTTOMRIGHT, {0, 0, 650, 989}, {0, 0, 1290, 989}, 1280},
        {WMSZ_TOPLEFT, {0, 0, 650, 509}, {0, 0, 650, 509}, 640},
    };
    for (const Case& c : cases) {
        RECT r = c.proposed;
        EXPECT_EQ(KeepSizingAspect(&r, c.edge, 10, 29, 640, 480), c.clientWidth) << &c - cases;
        EXPECT_EQ(r.right, c.expected.right) << &c - cases;
        EXPECT_EQ(r.bottom, c.expected.bottom) << &c - cases;
    }
}

TEST_F(WindowProc, DraggingTheRightEdgeScalesTheWindow)
{
    gWin.Settings.SizableWindow = 1;
    HWND w = Started();
    RECT r{};
    GetWindowRect(w, &r);
    RECT proposed = r;
    proposed.right = r.left + (r.right - r.left) - 640 + 800;
    HeadlessSizingDrag(w, WMSZ_RIGHT, proposed);
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_DOUBLE_EQ(GetWindowScale(), 1.25);
}

}  // namespace
