// The keyboard-hook library: one hook at a time, for one window.
#include "platform/window/keyboard_hook.h"

#include <cstdint>
#include <mutex>

#include "platform/kernel/library.h"
#include "platform/window/window_backend.h"

namespace {

// Keeps one process-wide record of the hooked window and moves the host's keyboard grab along with
// it. Installing and removing change the record under the mutex, then call the host once it is
// released, so a host that asks for the hooked window meanwhile does not block. That same record
// decides whether an F10 key becomes the private message.
struct HookState {
    std::mutex mutex;
    HWND window = nullptr;
    HHOOK hook = nullptr;
    std::uintptr_t serial = 0;
};

// Leaked on purpose: the export is registered from a static initialiser.
HookState& Hooks()
{
    static HookState* const state = new HookState();
    return *state;
}

void Grab(HWND window, bool grab)
{
    if (window != nullptr && WindowHost().GrabKeyboard != nullptr) {
        WindowHost().GrabKeyboard(window, grab);
    }
}

// The export. A second hook replaces the first, whose handle is then no
// longer valid.
HHOOK SetMsgHookDll(HWND window)
{
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HWND previous = nullptr;
    HHOOK hook = nullptr;
    {
        std::lock_guard<std::mutex> lock(Hooks().mutex);
        previous = Hooks().window;
        Hooks().window = window;
        Hooks().serial += 1;
        // The serial gives a new hook a new handle: 0x48000004 first, then 0x48000008. A replaced
        // hook's handle therefore no longer matches in UnhookWindowsHookEx.
        hook = reinterpret_cast<HHOOK>(0x48000000u + Hooks().serial * 4);
        Hooks().hook = hook;
    }
    // Hooking the same window again skips the release; a null previous window is ignored by Grab.
    if (previous != window) {
        Grab(previous, false);
    }
    Grab(window, true);
    return hook;
}

const bool kHookLibraryRegistered = [] {
    RegisterLibraryExport("MesHook.dll", "SetMSGHookDll", reinterpret_cast<FARPROC>(&SetMsgHookDll));
    return true;
}();

}  // namespace

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> lock(Hooks().mutex);
        // With no hook installed the stored handle is null, so a null argument has to be refused
        // separately or it would match.
        if (hook == nullptr || hook != Hooks().hook) {
            SetLastError(ERROR_INVALID_HOOK_HANDLE);
            return FALSE;
        }
        window = Hooks().window;
        Hooks().window = nullptr;
        Hooks().hook = nullptr;
    }
    Grab(window, false);
    return TRUE;
}

HWND KeyboardHookWindow()
{
    std::lock_guard<std::mutex> lock(Hooks().mutex);
    return Hooks().window;
}

bool KeyboardHookTakesKey(HWND window, WPARAM virtualKey, bool down)
{
    if (virtualKey != VK_F10 || window == nullptr || KeyboardHookWindow() != window) {
        return false;
    }
    PostMessageA(window, kKeyboardHookF10Message, down ? 1 : 0, 0);
    return true;
}
