// The input record, opening and closing input, the keyboard and mouse reads,
// the key test and the any-input scan.
#include <cstring>

#include "engine/frame/start/engine_init.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/window/window_mode.h"
#include "engine/input/input.h"
#include "platform/com/com_create.h"
#include "platform/dinput/keyboard_state.h"
#include "platform/kernel/base.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/library.h"
#include "platform/kernel/sync.h"
#include "platform/window/window.h"

// Owns the shared input record, opens and closes the devices in it, and answers key, mouse and
// any-input queries. The key and any-input queries first go through ReopenedLazily, then refresh
// keyState with PollKeyboardState and test bits in it. That array merges two sources, the
// DirectInput device and the Win32 keyboard state, by means of VkToDikTable. Opening can pump
// messages and so be asked to close input halfway; two flags delay that close until the opening
// has finished.
InputState g_input;

// The place of a pair matters: PollKeyboardState walks up to the separator after a device read,
// but through both parts when there is no device. VK_RETURN is in both parts, so without a device
// the main Enter and the keypad's go down together.
const VkDikPair VkToDikTable[] = {
    // Letters, digits and arrows.
    {'A', DIK_A}, {'B', DIK_B}, {'C', DIK_C}, {'D', DIK_D}, {'E', DIK_E}, {'F', DIK_F}, {'G', DIK_G},
    {'H', DIK_H}, {'I', DIK_I}, {'J', DIK_J}, {'K', DIK_K}, {'L', DIK_L}, {'M', DIK_M}, {'N', DIK_N},
    {'O', DIK_O}, {'P', DIK_P}, {'Q', DIK_Q}, {'R', DIK_R}, {'S', DIK_S}, {'T', DIK_T}, {'U', DIK_U},
    {'V', DIK_V}, {'W', DIK_W}, {'X', DIK_X}, {'Y', DIK_Y}, {'Z', DIK_Z},
    {'0', DIK_0}, {'1', DIK_1}, {'2', DIK_2}, {'3', DIK_3}, {'4', DIK_4}, {'5', DIK_5}, {'6', DIK_6},
    {'7', DIK_7}, {'8', DIK_8}, {'9', DIK_9},
    {VK_LEFT, DIK_LEFT}, {VK_UP, DIK_UP}, {VK_RIGHT, DIK_RIGHT}, {VK_DOWN, DIK_DOWN},
    // Punctuation of the Japanese layout.
    {VK_OEM_PLUS, DIK_SEMICOLON}, {VK_OEM_1, DIK_COLON}, {VK_OEM_4, DIK_LBRACKET}, {VK_OEM_6, DIK_RBRACKET},
    {VK_OEM_3, DIK_AT}, {VK_OEM_102, DIK_BACKSLASH}, {VK_OEM_COMMA, DIK_COMMA}, {VK_OEM_MINUS, DIK_MINUS},
    {VK_OEM_5, DIK_YEN}, {VK_OEM_PERIOD, DIK_PERIOD}, {VK_OEM_2, DIK_SLASH},
    // Editing keys.
    {VK_DELETE, DIK_DELETE}, {VK_ESCAPE, DIK_ESCAPE}, {VK_SPACE, DIK_SPACE}, {VK_BACK, DIK_BACK},
    {VK_TAB, DIK_TAB}, {VK_RETURN, DIK_RETURN},
    // The keypad.
    {VK_NUMPAD0 + 0, DIK_NUMPAD0}, {VK_NUMPAD0 + 1, DIK_NUMPAD1}, {VK_NUMPAD0 + 2, DIK_NUMPAD2},
    {VK_NUMPAD0 + 3, DIK_NUMPAD3}, {VK_NUMPAD0 + 4, DIK_NUMPAD4}, {VK_NUMPAD0 + 5, DIK_NUMPAD5},
    {VK_NUMPAD0 + 6, DIK_NUMPAD6}, {VK_NUMPAD0 + 7, DIK_NUMPAD7}, {VK_NUMPAD0 + 8, DIK_NUMPAD8},
    {VK_NUMPAD0 + 9, DIK_NUMPAD9}, {VK_MULTIPLY, DIK_MULTIPLY}, {VK_ADD, DIK_ADD}, {VK_SUBTRACT, DIK_SUBTRACT},
    {VK_DECIMAL, DIK_DECIMAL}, {VK_DIVIDE, DIK_DIVIDE},
    {kVkToDikSeparator, 0},
    {VK_RETURN, DIK_NUMPADENTER}, {VK_LSHIFT, DIK_LSHIFT}, {VK_RSHIFT, DIK_RSHIFT}, {VK_LCONTROL, DIK_LCONTROL},
    {VK_RCONTROL, DIK_RCONTROL}, {VK_PRIOR, DIK_PRIOR}, {VK_NEXT, DIK_NEXT}, {VK_END, DIK_END},
    {VK_HOME, DIK_HOME}, {VK_INSERT, DIK_INSERT}, {VK_LMENU, DIK_LMENU}, {VK_RMENU, DIK_RMENU},
    {VK_SCROLL, DIK_SCROLL}, {VK_CAPITAL, DIK_CAPITAL}, {VK_PAUSE, DIK_PAUSE},
    {VK_F1 + 0, DIK_F1}, {VK_F1 + 1, DIK_F2}, {VK_F1 + 2, DIK_F3}, {VK_F1 + 3, DIK_F4}, {VK_F1 + 4, DIK_F5},
    {VK_F1 + 5, DIK_F6}, {VK_F1 + 6, DIK_F7}, {VK_F1 + 7, DIK_F8}, {VK_F1 + 8, DIK_F9}, {VK_F1 + 9, DIK_F10},
    {VK_F1 + 10, DIK_F11}, {VK_F1 + 11, DIK_F12},
    {kVkToDikEnd, 0},
};

void ReleaseInputDevices();

namespace {

// Set while OpenInputDevices runs: its pump pass can dispatch a graphics
// restore, whose close of input would pull the devices from under the
// opening. Such a close waits until the opening is done.
bool g_opening = false;
// Set by CloseInputDevices during an opening and carried out by OpenInputDevices afterwards.
bool g_closeAfterOpening = false;

// Nulls the pointer after the release, so a second call does nothing and ReleaseInputDevices can
// run on a record that is only partly filled.
template <typename T>
void ReleaseAs(T*& object)
{
    if (object != nullptr) {
        IUnknown* base = object;
        base->Release();
        object = nullptr;
    }
}

// Releases every device made so far and the input object, then ends the
// process with the message.
[[noreturn]] void FailDevices(const char* message)
{
    ReleaseInputDevices();
    FatalErrorExit(message);
}

// Returns only on success, since FailDevices ends the process; that is why the callers do not look
// at the result.
bool SetupSystemDevice(REFGUID guid, const DIDATAFORMAT& format, IDirectInputDevice7A** device,
                       const char* createFailed, const char* formatFailed, const char* levelFailed)
{
    if (FAILED(g_input.directInput->CreateDeviceEx(guid, IID_IDirectInputDevice7A, reinterpret_cast<void**>(device),
                                                   nullptr))) {
        *device = nullptr;
        FailDevices(createFailed);
    }
    if (FAILED((*device)->SetDataFormat(&format))) FailDevices(formatFailed);
    // Background access keeps the mouse and keyboard readable while another window is in front,
    // unlike the pads' foreground access.
    if (FAILED((*device)->SetCooperativeLevel(GetMainWindowHwnd(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND))) {
        FailDevices(levelFailed);
    }
    return true;
}

int OpenInputDevicesGuarded()
{
    // Wipes the whole record, including the F10 and hook flags. Any device still held here would
    // leak, so OpenInputDevices enters only when directInput is null.
    std::memset(&g_input, 0, sizeof g_input);
    LogAdd("DirectInput関係初期化処理\n");
    LogIndent();
    LogAdd("DirectInputオブジェクトの取得中... ");
    void* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7A, &object))) {
        LogAdd("取得に失敗\n");
        g_input.directInput = nullptr;
        LogUnindent();
        // directInput stays null, so input counts as closed and a later query tries to open it
        // again.
        return -1;
    }
    g_input.directInput = static_cast<IDirectInput7A*>(object);
    LogAdd("成功\n");
    LogIndent();
    LogAdd("引き続き初期化処理... ");
    if (FAILED(g_input.directInput->Initialize(GetModuleHandleA(nullptr), 0x0700))) {
        LogAdd("初期化に失敗\n");
        ReleaseAs(g_input.directInput);
        // Two levels were opened by now, so both are closed before leaving.
        LogUnindent();
        LogUnindent();
        return -1;
    }
    LogAdd("初期化成功\n");
    LogUnindent();

    BringWindowToTop(GetMainWindowHwnd());
    ProcessMessageBody();

    LogAdd("ジョイパッドの初期化... \n");
    g_input.padCount = 0;
    // The callback runs inside this call and fills the pad slots, so padCount is final when it
    // returns.
    g_input.directInput->EnumDevices(DIDEVTYPE_JOYSTICK, OnEnumPadDevice, nullptr, DIEDFL_ATTACHEDONLY);
    LogAdd("ジョイパッドの初期化は正常に終了しました\n");

    LogAdd("マウスデバイスの初期化... ");
    SetupSystemDevice(GUID_SysMouse, c_dfDIMouse2, &g_input.mouse, "マウスデバイスの取得に失敗しました",
                      "マウスデバイスのデータ形式の設定に失敗しました",
                      "マウスデバイスの協調レベルの設定に失敗しました");
    LogAdd("初期化成功\n");

    g_input.keyboardLastPoll = timeGetTime();
    g_input.keyboard = nullptr;
    LogAdd("キーボードデバイスの初期化... ");
    SetupSystemDevice(GUID_SysKeyboard, c_dfDIKeyboard, &g_input.keyboard, "キーボードデバイスの取得に失敗しました",
                      "キーボードデバイスのデータ形式の設定に失敗しました",
                      "キーボードデバイスの協調レベルの設定に失敗しました");

    DIPROPDWORD buffer{};
    buffer.diph.dwSize = sizeof buffer;
    buffer.diph.dwHeaderSize = sizeof buffer.diph;
    buffer.diph.dwObj = 0;
    buffer.diph.dwHow = DIPH_DEVICE;
    // Room for 100 buffered events. A refusal is only logged, because the keys are read as a whole
    // state and not from the buffer.
    buffer.dwData = 100;
    if (FAILED(g_input.keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph))) {
        LogAdd("キーボードのプロパティ設定に失敗しました\n");
    }

    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HRESULT notified = g_input.keyboard->SetEventNotification(event);
    if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
        LogAdd("キーボードイベントのセットアップが失敗しました\n");
        // The device must let go of the event before its handle is closed.
        g_input.keyboard->SetEventNotification(nullptr);
        if (event != nullptr) CloseHandle(event);
        LogUnindent();
        // Input still counts as open. Without an event PollKeyboardState goes by the clock alone,
        // and its first failed read acquires the keyboard.
        return 1;
    }
    g_input.keyboardEvent = event;
    // One failed attempt is forgiven; the second ends the process.
    if (FAILED(g_input.keyboard->Acquire()) && FAILED(g_input.keyboard->Acquire())) {
        FailDevices("キーボードデバイスの取得に失敗しました");
    }
    LogAdd("初期化成功\n");
    g_input.keyboardLastPoll = timeGetTime();
    LogUnindent();
    LogAdd("DirectInput 関連の初期化は正常に終了しました\n");
    return 0;
}

bool EventSignalled(HANDLE event)
{
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// The code must be within 0-255. Both DirectInput and Win32 mark a held key with the top bit, so
// one test serves bytes from either source.
bool KeyDown(int code)
{
    return (g_input.keyState[code] & 0x80) != 0;
}

}  // namespace

bool ReopenedLazily()
{
    // The wait comes first because messages handled during it may close input, which the test
    // below then notices.
    WaitWhileInactive();
    if (g_input.directInput == nullptr && IsWindowClosing() == 0 && GetMainWindowHwnd() != nullptr) {
        OpenInputDevices();
        // True even when the opening failed, so the query reports nothing in either case.
        return true;
    }
    return false;
}

int OpenInputDevices()
{
    if (g_input.directInput != nullptr) {
        return 0;
    }
    // The destructor clears the flag on every way out of the block.
    struct OpeningGuard {
        OpeningGuard() { g_opening = true; }
        ~OpeningGuard() { g_opening = false; }
    };
    // Drops a request left from before, so that only a close during this opening counts.
    g_closeAfterOpening = false;
    int result = 0;
    {
        // The inner block ends the guard before the delayed close; with g_opening still set,
        // CloseInputDevices would merely put the close off again.
        OpeningGuard guard;
        result = OpenInputDevicesGuarded();
    }
    if (g_closeAfterOpening) {
        g_closeAfterOpening = false;
        CloseInputDevices();
    }
    // The result of the opening itself: it can be 0 although a delayed close has just shut input
    // again.
    return result;
}

int CloseInputDevices()
{
    if (g_opening) {
        g_closeAfterOpening = true;
        return 0;
    }
    if (g_input.directInput == nullptr) {
        return 0;
    }
    LogAdd("DirectInput 関連の終了処理... 完了\n");
    ReleaseInputDevices();
    return 0;
}

void ReleaseInputDevices()
{
    for (int i = 0; i < g_input.padCount; ++i) {
        PadSlot& pad = g_input.pads[i];
        if (pad.device != nullptr) {
            // DirectInput lets the event be changed only while the device is not acquired, so this
            // comes before the detaching.
            pad.device->Unacquire();
            pad.device->SetEventNotification(nullptr);
        }
        // The effects belong to the device, so they are stopped and released before it.
        if (pad.constantEffect != nullptr) {
            pad.constantEffect->Stop();
            ReleaseAs(pad.constantEffect);
        }
        if (pad.sineEffect != nullptr) {
            pad.sineEffect->Stop();
            ReleaseAs(pad.sineEffect);
        }
        ReleaseAs(pad.device);
        // Closed last, when the device no longer refers to it. padCount keeps its value, but the
        // null pointers make later loops pass over these slots.
        if (pad.event != nullptr) {
            CloseHandle(pad.event);
            pad.event = nullptr;
        }
    }
    if (g_input.keyboard != nullptr) {
        g_input.keyboard->Unacquire();
        ReleaseAs(g_input.keyboard);
    }
    if (g_input.keyboardEvent != nullptr) {
        CloseHandle(g_input.keyboardEvent);
        g_input.keyboardEvent = nullptr;
    }
    if (g_input.mouse != nullptr) {
        g_input.mouse->Unacquire();
        ReleaseAs(g_input.mouse);
    }
    // Released after its devices. The null pointer it leaves is what marks input as closed.
    ReleaseAs(g_input.directInput);
}

int PollKeyboardState()
{
    BYTE win32[256];
    if (g_input.keyboard == nullptr) {
        GetKeyboardState(win32);
        // Keys without a pair in the table read as up in this mode.
        std::memset(g_input.keyState, 0, sizeof g_input.keyState);
        for (const VkDikPair* pair = VkToDikTable; pair->vk != kVkToDikEnd; ++pair) {
            if (pair->vk != kVkToDikSeparator) {
                g_input.keyState[pair->dik] = win32[pair->vk];
            }
        }
        return 1;
    }
    const DWORD now = timeGetTime();
    // The same clock value and no event mean nothing new, so the array from the last read stands.
    if (now == g_input.keyboardLastPoll && !EventSignalled(g_input.keyboardEvent)) {
        return 0;
    }
    if (FAILED(g_input.keyboard->GetDeviceState(sizeof g_input.keyState, g_input.keyState))) {
        // Access may have been lost, so one more attempt follows a new acquire. If that fails too,
        // 0 is returned and the time of the last poll is not moved on.
        if (FAILED(g_input.keyboard->Acquire())) return 0;
        if (FAILED(g_input.keyboard->GetDeviceState(sizeof g_input.keyState, g_input.keyState))) return 0;
    }
    g_input.keyboardLastPoll = now;
    if (EventSignalled(g_input.keyboardEvent)) {
        ResetEvent(g_input.keyboardEvent);
    }
    GetKeyboardState(win32);
    // Runs after the device read, because that overwrites the whole array: for keys of the first
    // part the Win32 byte has the last word.
    for (const VkDikPair* pair = VkToDikTable; pair->vk != kVkToDikSeparator; ++pair) {
        g_input.keyState[pair->dik] = win32[pair->vk];
    }
    return 1;
}

int TestKeyDownBody(int keyCode)
{
    if (ReopenedLazily()) {
        return 0;
    }
    PollKeyboardState();
    // Keeps the index inside the 256 bytes of keyState.
    if (keyCode < 0 || keyCode > 255) {
        return 0;
    }
    return KeyDown(keyCode) ? 1 : 0;
}

int ScanAnyInputBody()
{
    if (ReopenedLazily()) {
        return 0;
    }
    PollKeyboardState();
    // Keys come first and the lowest code wins: with A (0x1E) and Space (0x39) held, the result is
    // 0x1E.
    for (int code = 0; code < 256; ++code) {
        if (code != DIK_KANJI && KeyDown(code)) {
            return code;
        }
    }
    InputNoOp();
    // F10 as reported by the keyboard hook, for when the key array does not show it.
    if (g_input.f10Down != 0) {
        return DIK_F10;
    }
    for (int pad = 1; pad <= g_input.padCount; ++pad) {
        if (ReadPadInputBitsBody(pad) != 0) {
            // Pads and mouse give a plain 1, which is also the code of Escape, so the result says
            // that something is held but not always what.
            return 1;
        }
    }
    return ReadMouseButtons() != 0 ? 1 : 0;
}

int ReadMouseButtons()
{
    if (g_input.mouse == nullptr) {
        return 0;
    }
    DIMOUSESTATE2 state{};
    if (FAILED(g_input.mouse->GetDeviceState(sizeof state, &state))) {
        // Opening input does not acquire the mouse, so the first read fails and gets it here. The
        // same path recovers it after a loss.
        if (FAILED(g_input.mouse->Acquire())) return 0;
        if (FAILED(g_input.mouse->GetDeviceState(sizeof state, &state))) return 0;
    }
    int buttons = 0;
    for (int i = 0; i < 8; ++i) {
        // Left and right held together give 0x1 | 0x2 = 3.
        if ((state.rgbButtons[i] & 0x80) != 0) buttons |= 1 << i;
    }
    return buttons;
}

int SetHookF10Down()
{
    // Kept outside keyState, which each keyboard refresh overwrites.
    g_input.f10Down = 1;
    return 0;
}

int SetHookF10Up()
{
    g_input.f10Down = 0;
    return 0;
}

int SetHookMessageFlag()
{
    g_input.hookMessageFlag = 1;
    return 0;
}

int ClearHookMessageFlag()
{
    g_input.hookMessageFlag = 0;
    return 0;
}

int ReacquireInputDevices()
{
    if (g_input.directInput == nullptr && IsWindowClosing() == 0) {
        return 0;
    }
    // Results are ignored, as the polls acquire again after a failed read. The mouse is left out
    // here; ReadMouseButtons recovers it by itself.
    for (int i = 0; i < g_input.padCount; ++i) {
        if (IDirectInputDevice7A* device = g_input.pads[i].device) {
            device->Unacquire();
            device->Acquire();
        }
    }
    if (g_input.keyboard != nullptr) {
        g_input.keyboard->Unacquire();
        g_input.keyboard->Acquire();
    }
    return 0;
}

int InputNoOp()
{
    return 0;
}
