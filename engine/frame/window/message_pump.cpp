// The message pump and the message thread.
#include "engine/frame/window/message_pump.h"

#include "engine/Telva.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/frame/text/key_input.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/menu.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/draw_entries.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/graphics_restore.h"
#include "engine/graphics/render_state.h"
#include "engine/input/input.h"
#include "engine/sound/sound_system.h"
#include "engine/net/http.h"
#include "engine/net/network.h"
#include "platform/kernel/sync.h"

#include <atomic>

namespace {

// Set while the pass runs the key-input editing: a pass entered meanwhile
// does nothing.
int g_pumpReentryGuard = 0;
// 1 while the inactive picture is drawn: its drawing runs while inactive by
// design. In full screen the run-in-background setting alone does not let
// those calls through, and a wait there, inside the window procedure (on the
// window's way out, too), would never end.
int g_paintingInactive = 0;

// Passes of the program's own ProcessMessage running on this thread.
thread_local int t_programPasses = 0;

// Which connections this pass closes: a connection whose end was reported
// waits for the program's own pass, so that what it still holds stays
// readable until the program calls ProcessMessage; a failed one goes in any
// pass.
int NetWorkClosing()
{
    return t_programPasses != 0 ? kNetWorkCloseEnded : kNetWorkCloseFailed;
}

bool OnMainThread()
{
    return GetCurrentThreadId() == gWin.Run.MainThreadId;
}

bool StallsWhileInactive()
{
    return gWin.Run.Active == 0 && gWin.Settings.RunInBackground == 0;
}

// Gives each extra window the chance to have one message handled.
void PumpExtraWindows()
{
    for (int i = 0; i < gWin.Run.ExtraWindowCount && i < kExtraWindowMax; ++i) {
        MSG m;
        if (PeekMessageA(&m, gWin.Run.ExtraWindows[i], 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
}

// The next message in the pump's order: a screen-saver start first, then
// the thread's own messages, then the main window's.
bool TakeNextMessage(MSG* m)
{
    if (PeekMessageA(m, nullptr, 0, 0, PM_NOREMOVE) && m->message == WM_SYSCOMMAND &&
        (m->wParam & 0xFFF0) == SC_SCREENSAVE) {
        return PeekMessageA(m, nullptr, 0, 0, PM_REMOVE) != FALSE;
    }
    if (PeekMessageA(m, HWND_THREAD_ONLY, 0, 0, PM_REMOVE)) {
        return true;
    }
    return PeekMessageA(m, gWin.Run.MainWindow, 0, 0, PM_REMOVE) != FALSE;
}

// Step 5 of the pass: sweeps of the queue.
void RunMessageLoop()
{
    int dispatched = 0;
    int sweepMarker = 0;
    while ((gWin.Run.Closing == 0 && StallsWhileInactive()) || (sweepMarker == 0 && gWin.Run.Quit == 0)) {
        sweepMarker = 1;
        if (StallsWhileInactive()) {
            Sleep(1);
        }
        for (;;) {
            MSG m;
            if (!TakeNextMessage(&m)) {
                PumpExtraWindows();
                break;
            }
            // Dialog messages are handled by the dialog and not counted.
            if (gWin.Run.DialogWindow != nullptr && IsDialogMessageA(gWin.Run.DialogWindow, &m)) {
                PumpExtraWindows();
                continue;
            }
            if (m.message == WM_ACTIVATEAPP) {
                gWin.Run.Active = LOWORD(m.wParam) != 0 ? 1 : 0;
            }
            if (gWin.Run.Quit != 0) {
                return;
            }
            if (m.message == WM_QUIT) {
                gWin.Run.Quit.store(1, std::memory_order_release);
            }
            if (TranslateAcceleratorA(gWin.Run.MainWindow, gWin.Settings.Accelerator, &m) == 0) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            ++dispatched;
            PumpExtraWindows();
            if (dispatched >= kMessagesPerSweep) {
                break;
            }
            sweepMarker = 0;
        }
        if (gWin.Run.Active == 0) {
            PumpNetWorkWindow(NetWorkClosing());
            ProcessHttpTasks();
            RefillAllStreamSounds();
            Sleep(1);
        }
        if (gWin.Run.Quit != 0 || !OnMainThread()) {
            return;
        }
    }
}

int MessageThreadQuitRequested()
{
    return gWin.Run.Quit.load(std::memory_order_acquire);
}

}  // namespace

int ProcessMessageBody()
{
    if (g_pumpReentryGuard != 0) {
        return 0;
    }
    if (gWin.Run.MainWindow != nullptr) {
        if (UserWindowFlag != 1) {
            // A switch waits for a display-change notice that only the
            // window's own thread receives, so only that thread makes it.
            if (gWin.Run.PendingModeSwitch == 1 && gWin.Settings.AllowModeChange == 1 && OnMainThread()) {
                gWin.Run.PendingModeSwitch = 0;
                ChangeWindowModeBody(gWin.Settings.WindowMode == 0 ? 1 : 0);
                if (gWin.Settings.ModeChangeCallback != nullptr) {
                    gWin.Settings.ModeChangeCallback(gWin.Settings.ModeChangeData);
                }
            }
            RunMessageLoop();
            if (gMenu.AlwaysShowMenu != 1) {
                UpdateFullScreenMenu();
            }
        }
        RefillAllStreamSounds();
        UpdateMusicState();
        UpdatePadVibrationTimers();
        PumpNetWorkWindow(NetWorkClosing());
        ProcessHttpTasks();
        g_pumpReentryGuard = 1;
        ProcessActiveKeyInput();
        g_pumpReentryGuard = 0;
    }
    return gWin.Run.Quit == 1 ? -1 : 0;
}

int RunProgramPass(int (*pass)())
{
    ++t_programPasses;
    const int result = pass();
    --t_programPasses;
    return result;
}

void WaitWhileInactive()
{
    if (gWin.Run.Active != 0 || UserWindowFlag == 1 || g_paintingInactive != 0) {
        return;
    }
    // Without a main window nothing can make the application active again
    // (before start-up, after a start-up that failed early, after the end),
    // and shutdown goes on whether the application is active or not.
    if (gWin.Run.MainWindow == nullptr || gWin.Run.EndState == 1) {
        return;
    }
    if (gWin.Settings.RunInBackground == 1 && !(gWin.Settings.WindowMode == 0 && GetNoFlipFlag() == 0)) {
        return;
    }
    while (ProcessMessageBody() == 0 && gWin.Run.Active == 0) {
    }
    RestoreAllGraphSurfaces();
}

DWORD ProcessMessageThread(void* /*parameter*/)
{
    while (MessageThreadQuitRequested() == 0) {
        if (LockEngineUnlessQuit(MessageThreadQuitRequested) == 0) {
            break;
        }
        const int result = ProcessMessageBody();
        UnlockEngineNoYield();
        if (result < 0) {
            break;
        }
        Sleep(kMessageThreadInterval);
    }
    LeaveEngineLockQueue();
    gWin.Run.MessageThreadEnded.store(1, std::memory_order_release);
    return 0;
}

int PaintInactiveImage(HDC /*dc*/)
{
    if (gWin.Run.EndState == 1) {
        return 0;
    }
    if (gWin.Run.InactiveImage == nullptr) {
        return -1;
    }
    const int runInBackground = gWin.Settings.RunInBackground;
    gWin.Settings.RunInBackground = 1;
    g_paintingInactive = 1;
    if (!IsGraphHandleValid(gWin.Run.InactiveGraph)) {
        gWin.Run.InactiveGraph = BuildGraphFromImage(gWin.Run.InactiveImage, nullptr, 1);
        if (gWin.Run.InactiveGraph < 0) {
            gWin.Settings.RunInBackground = runInBackground;
            g_paintingInactive = 0;
            return -1;
        }
    } else {
        // A restore after a device loss brings graphs not read from a file
        // back blank: the kept picture is put into its graph again.
        BltImageToGraph(gWin.Run.InactiveImage, nullptr, nullptr, 0, 0, gWin.Run.InactiveGraph);
    }
    const int target = GetDrawTarget();
    const int sampleMode = GetDrawSampleMode();
    const int vsync = GetVSyncWait();
    SelectDrawTargetBody(-2);
    SetDrawSampleMode(1);
    SetVSyncWait(0);
    int w = 640, h = 480;
    GetScreenSizeBody(&w, &h);
    // The back screen is kept in a copy; without one it is not painted over.
    const int saved = MakeBlankGraph(w, h);
    if (saved >= 0) {
        CopyScreenToGraph(0, 0, w, h, saved, 0);
        int gw = 0, gh = 0;
        GetGraphSizeBody(gWin.Run.InactiveGraph, &gw, &gh);
        if (gw == w && gh == h) {
            BlitGraphBody(0, 0, gWin.Run.InactiveGraph, 0);
        } else {
            BlitGraphStretchedBody(0, 0, w, h, gWin.Run.InactiveGraph, 0);
        }
        BltBackToFront();
        BlitGraphBody(0, 0, saved, 0);
        DeleteGraphHandle(saved, 0);
    }
    SelectDrawTargetBody(target);
    SetDrawSampleMode(sampleMode);
    SetVSyncWait(vsync);
    gWin.Settings.RunInBackground = runInBackground;
    g_paintingInactive = 0;
    return 0;
}

int WaitAnyKeyStrokeBody()
{
    // Without a main window no input and no quit state can come, so the
    // wait ends at once (before start-up, after a start-up that failed early,
    // after the end).
    const auto pumping = [] { return gWin.Run.MainWindow != nullptr && ProcessMessage() == 0; };
    while (pumping() && ScanAnyInput() != 0) {
        Sleep(1);
    }
    while (pumping() && ScanAnyInput() == 0) {
        Sleep(1);
    }
    int last = 0;
    while (pumping()) {
        last = ScanAnyInput();
        if (last == 0) {
            break;
        }
        Sleep(1);
    }
    return last;
}
