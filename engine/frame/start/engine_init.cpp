// Engine start-up and shutdown.
#include "engine/frame/start/engine_init.h"

#include "engine/files/archive_reader.h"
#include "engine/files/data_stream.h"
#include "engine/files/file_access.h"
#include "engine/frame/base/clock.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/frame/start/entries.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/input/input.h"
#include "engine/sound/sound_system.h"
#include "engine/net/http.h"
#include "engine/net/network.h"
#include "engine/frame/text/char_input.h"
#include "engine/frame/window/debug_console.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/base/strings.h"
#include "engine/frame/start/system_report.h"
#include "platform/com/com.h"
#include "platform/kernel/system.h"
#include "platform/window/window.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

EngineRunState gEngineRun = {};

namespace {

// Desktop colour depth: planes times bits per pixel of the screen.
int DesktopColorBits()
{
    HDC dc = GetDC(nullptr);
    int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
    return bits;
}

// A failure after COM started: everything started so far is taken down.
int FailStart()
{
    TermEngineBody();
    return -1;
}

// Makes a 256 x 256 graph that can be drawn to, selects it once and deletes
// it again, leaving the front screen selected.
void TouchWorkGraph()
{
    SetNewGraphDrawValid(1);
    int graph = MakeBlankGraph(256, 256);
    SetNewGraphDrawValid(0);
    SelectDrawTargetBody(graph);
    SelectDrawTargetBody(-4);
    DeleteGraphHandle(graph, 0);
}

// The shutdown steps. Away from the main thread the main window and COM are
// left alone: their teardown waits for the main thread.
void ShutDown(bool onMainThread)
{
    gWin.Run.EndState = 1;
    ReleaseDebugConsoleFont();
    TermHttp();
    TermNetWork();
    StopMusicFileBody();
    EndDirectDrawLayer();
    CloseInputDevices();
    CloseSoundSystem();
    if (onMainThread) {
        DestroyMainWindow();
        TermCom();
    }
    EngineUpFlag = 0;
    // One pass lets the pump see the quit state; further passes only while
    // a main window is still there, and never without end.
    for (int pass = 0; pass < kShutdownPumpPassLimit; ++pass) {
        if (ProcessMessageBody() != 0 || GetQuitFlag() || !GetMainWindowHwnd() || !onMainThread) break;
    }
    FileAccessSetDir(StartDirectory);
    TermArchiveTable();
    MemDump();
}

std::atomic<int> g_fatalExitRunning{0};

// Clears the re-entry mark when a fatal exit unwinds instead of ending the
// process (an exit hook that leaves by throwing, in tests).
struct FatalExitMark {
    ~FatalExitMark() { g_fatalExitRunning = 0; }
};

}  // namespace

int InitEngineBody()
{
    // A second start-up while the engine runs is refused before anything is
    // touched: the running engine, its log and its settings stay as they are.
    if (gEngineRun.ComStarted) {
        LogAdd("Telvaは既に初期化されています\n");
        return -1;
    }
    if (GetDisable3D() == 1) SetUseHardwareDraw(0);
    InitArchiveTable();
    SetFileAccessTable(nullptr);
    FileAccessGetDir(StartDirectory);
    StartLogFile();
    if ((DesktopColorBits() == 24 && IsWindowMode() == 1) || GetDrawColorBits() == 24) {
        LogAdd("Telvaは２４ビットカラーモードに対応していません\n");
        return -1;
    }
    ProbePerformanceCounter();
    LogSystemInfo();
    InitDataStreamOps();
    SetRestoreCallback(nullptr);
    if (InitCom() == -1) return FailStart();
    if (CreateMainWindow() == -1) return FailStart();
    if (InitHttp() == -1) return FailStart();
    if (OpenInputDevices() == -1) return FailStart();
    OpenSoundSystem();
    int noScreen = GetNoScreenSetting() == 1;
    if (!noScreen && InitDirectDrawForWindow(GetMainWindowHwnd()) < 0) return FailStart();
    InitCharCodeBuffer();
    EngineUpFlag = 1;
    SetVSyncWait(1);
    if (IsWindowMode() == 0) ForceForeground(GetMainWindowHwnd(), 1);
    InitDebugConsole();
    SelectDrawTargetBody(-2);
    SelectDrawTargetBody(-4);
    if (!noScreen) TouchWorkGraph();
    return 0;
}

int TermEngineBody()
{
    // The main window and its message queue belong to the thread that made
    // them: only that thread can close the window and wait for the message
    // thread. On any other thread the engine is left running as it is, for
    // its own thread to use and end.
    if (GetMainWindowHwnd() != nullptr && GetMainThreadId() != EngineLockThreadId()) {
        LogAdd("TermEngine がメインウインドウを作成したスレッド以外から呼ばれました、終了処理は行いません\n");
        return -1;
    }
    ShutDown(true);
    return 0;
}

int FatalErrorExit(const char* message)
{
    if (g_fatalExitRunning.exchange(1)) ExitProcess(0xFFFFFFFFu);
    FatalExitMark mark;
    LogAdd(message);
    LogAdd("\n");
    DWORD mainThread = GetMainThreadId();
    ShutDown(mainThread == 0 || mainThread == EngineLockThreadId());
    DestroyEngineLock();
    ExitProcess(0xFFFFFFFFu);
}

int FatalErrorExitFmt(const char* format, ...)
{
    char text[kEntryFormatBufferSize];
    va_list args;
    va_start(args, format);
    FormatStringV(text, sizeof text, format, args);
    va_end(args);
    FatalErrorExit(text);
}

int InitCom()
{
    if (gEngineRun.ComStarted) return -1;
    LogAdd("ＣＯＭの初期化... ");
    if (FAILED(CoInitialize(nullptr))) {
        LogAdd("ＣＯＭの初期化に失敗しました\n");
        return -1;
    }
    LogAdd("成功しました\n");
    gEngineRun.ComStarted = 1;
    return 0;
}

int TermCom()
{
    if (!gEngineRun.ComStarted) return -1;
    CoUninitialize();
    LogAdd("ＣＯＭを終了... 完了\n");
    gEngineRun.ComStarted = 0;
    return 0;
}

void ForceForeground(HWND window, int topmost)
{
    DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    AttachThreadInput(windowThread, foregroundThread, TRUE);
    DWORD timeout = 0;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SetForegroundWindow(window);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(std::uintptr_t{timeout}), 0);
    AttachThreadInput(windowThread, foregroundThread, FALSE);
    if (topmost == 1) SetWindowPos(GetMainWindowHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
}
