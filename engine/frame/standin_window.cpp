// Stand-in for the main window, the pump and the window mode until they are
// built. The settings given before start-up are kept; CreateMainWindow makes
// no real window but a handle that stands for one (it must not be given to
// the platform's window calls), and the pump has no messages to dispatch.
#include "engine/frame/standin_window.h"

#include "platform/kernel/sync.h"
#include "engine/frame/standin_trace.h"

#include <cstdint>
#include <cstring>

namespace {

struct StandinWindow {
    int WindowMode;
    int NoScreen;
    int IconId;
    char Caption[264];
    HWND Window;
    int Quit;
    DWORD MainThreadId;
};

StandinWindow g_window{};

HWND const kStandinWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7E1A));

}  // namespace

int CreateMainWindow()
{
    StandinRecord("CreateMainWindow()");
    int result = StandinResult("CreateMainWindow", 0);
    g_window.Quit = 0;
    g_window.MainThreadId = GetCurrentThreadId();
    if (result == 0) g_window.Window = kStandinWindow;
    return result;
}

int DestroyMainWindow()
{
    StandinRecord("DestroyMainWindow()");
    if (g_window.Window) {
        g_window.Quit = 1;
        g_window.Window = nullptr;
    }
    return 0;
}

int ProcessMessageBody()
{
    StandinRecord("ProcessMessageBody()");
    return g_window.Quit ? -1 : 0;
}

int WaitAnyKeyStrokeBody()
{
    StandinRecord("WaitAnyKeyStrokeBody()");
    return 0;
}

int ChangeWindowModeBody(int windowMode)
{
    StandinRecord("ChangeWindowModeBody(%d)", windowMode);
    g_window.WindowMode = windowMode;
    return 0;
}

int SetMainWindowCaptionBody(const char* text)
{
    StandinRecord("SetMainWindowCaptionBody(%s)", text ? text : "null");
    std::strncpy(g_window.Caption, text ? text : "", sizeof g_window.Caption - 1);
    return 0;
}

int SetMainWindowIconBody(int iconId)
{
    StandinRecord("SetMainWindowIconBody(%d)", iconId);
    g_window.IconId = iconId;
    return 0;
}

HWND GetMainWindowHwnd()
{
    return g_window.Window;
}

int IsWindowMode()
{
    return g_window.WindowMode;
}

int GetQuitFlag()
{
    return g_window.Quit;
}

DWORD GetMainThreadId()
{
    return g_window.MainThreadId;
}

int GetNoScreenSetting()
{
    return g_window.NoScreen;
}

void SetNoScreenSetting(int noScreen)
{
    g_window.NoScreen = noScreen;
}

void ResetStandinWindow()
{
    g_window = StandinWindow{};
}
