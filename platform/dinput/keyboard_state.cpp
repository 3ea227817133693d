// The Win32 keyboard state, kept from the same key events as the DirectInput
// keyboard.
#include "platform/dinput/keyboard_state.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"

namespace {

// Ties one DirectInput key code to one virtual-key code. Several pairs may share a vk, as both
// Enter keys do, but a dik belongs in one pair: MakeDikToVk lets a later pair replace an earlier
// one without notice.
struct KeyPair {
    BYTE dik;
    BYTE vk;
};

// The virtual key of each DirectInput key, as a Japanese keyboard layout
// names them.
constexpr KeyPair kKeys[] = {
    {DIK_A, 'A'}, {DIK_B, 'B'}, {DIK_C, 'C'}, {DIK_D, 'D'}, {DIK_E, 'E'}, {DIK_F, 'F'}, {DIK_G, 'G'},
    {DIK_H, 'H'}, {DIK_I, 'I'}, {DIK_J, 'J'}, {DIK_K, 'K'}, {DIK_L, 'L'}, {DIK_M, 'M'}, {DIK_N, 'N'},
    {DIK_O, 'O'}, {DIK_P, 'P'}, {DIK_Q, 'Q'}, {DIK_R, 'R'}, {DIK_S, 'S'}, {DIK_T, 'T'}, {DIK_U, 'U'},
    {DIK_V, 'V'}, {DIK_W, 'W'}, {DIK_X, 'X'}, {DIK_Y, 'Y'}, {DIK_Z, 'Z'},
    {DIK_0, '0'}, {DIK_1, '1'}, {DIK_2, '2'}, {DIK_3, '3'}, {DIK_4, '4'}, {DIK_5, '5'}, {DIK_6, '6'},
    {DIK_7, '7'}, {DIK_8, '8'}, {DIK_9, '9'},
    {DIK_LEFT, VK_LEFT}, {DIK_UP, VK_UP}, {DIK_RIGHT, VK_RIGHT}, {DIK_DOWN, VK_DOWN},
    {DIK_SEMICOLON, VK_OEM_PLUS}, {DIK_COLON, VK_OEM_1}, {DIK_LBRACKET, VK_OEM_4}, {DIK_RBRACKET, VK_OEM_6},
    {DIK_AT, VK_OEM_3}, {DIK_BACKSLASH, VK_OEM_102}, {DIK_COMMA, VK_OEM_COMMA}, {DIK_MINUS, VK_OEM_MINUS},
    {DIK_YEN, VK_OEM_5}, {DIK_PERIOD, VK_OEM_PERIOD}, {DIK_SLASH, VK_OEM_2}, {DIK_CIRCUMFLEX, VK_OEM_7},
    {DIK_DELETE, VK_DELETE}, {DIK_ESCAPE, VK_ESCAPE}, {DIK_SPACE, VK_SPACE}, {DIK_BACK, VK_BACK},
    {DIK_TAB, VK_TAB}, {DIK_RETURN, VK_RETURN}, {DIK_NUMPADENTER, VK_RETURN},
    {DIK_NUMPAD0, VK_NUMPAD0 + 0}, {DIK_NUMPAD1, VK_NUMPAD0 + 1}, {DIK_NUMPAD2, VK_NUMPAD0 + 2},
    {DIK_NUMPAD3, VK_NUMPAD0 + 3}, {DIK_NUMPAD4, VK_NUMPAD0 + 4}, {DIK_NUMPAD5, VK_NUMPAD0 + 5},
    {DIK_NUMPAD6, VK_NUMPAD0 + 6}, {DIK_NUMPAD7, VK_NUMPAD0 + 7}, {DIK_NUMPAD8, VK_NUMPAD0 + 8},
    {DIK_NUMPAD9, VK_NUMPAD0 + 9}, {DIK_MULTIPLY, VK_MULTIPLY}, {DIK_ADD, VK_ADD}, {DIK_SUBTRACT, VK_SUBTRACT},
    {DIK_DECIMAL, VK_DECIMAL}, {DIK_DIVIDE, VK_DIVIDE}, {DIK_NUMLOCK, VK_NUMLOCK},
    {DIK_LSHIFT, VK_LSHIFT}, {DIK_RSHIFT, VK_RSHIFT}, {DIK_LCONTROL, VK_LCONTROL}, {DIK_RCONTROL, VK_RCONTROL},
    {DIK_LMENU, VK_LMENU}, {DIK_RMENU, VK_RMENU},
    {DIK_PRIOR, VK_PRIOR}, {DIK_NEXT, VK_NEXT}, {DIK_END, VK_END}, {DIK_HOME, VK_HOME}, {DIK_INSERT, VK_INSERT},
    {DIK_SCROLL, VK_SCROLL}, {DIK_CAPITAL, VK_CAPITAL}, {DIK_PAUSE, VK_PAUSE},
    {DIK_KANJI, VK_KANJI}, {DIK_KANA, VK_KANA}, {DIK_CONVERT, VK_CONVERT}, {DIK_NOCONVERT, VK_NONCONVERT},
    {DIK_F1, VK_F1 + 0}, {DIK_F2, VK_F1 + 1}, {DIK_F3, VK_F1 + 2}, {DIK_F4, VK_F1 + 3}, {DIK_F5, VK_F1 + 4},
    {DIK_F6, VK_F1 + 5}, {DIK_F7, VK_F1 + 6}, {DIK_F8, VK_F1 + 7}, {DIK_F9, VK_F1 + 8}, {DIK_F10, VK_F1 + 9},
    {DIK_F11, VK_F1 + 10}, {DIK_F12, VK_F1 + 11},
};

constexpr std::array<BYTE, 256> MakeDikToVk()
{
    // The table starts zeroed, so a key code that has no pair in kKeys maps to 0, which
    // KeyboardStateSetDik takes as "no virtual key".
    std::array<BYTE, 256> table{};
    for (const KeyPair& pair : kKeys) {
        table[pair.dik] = pair.vk;
    }
    return table;
}
constexpr std::array<BYTE, 256> kDikToVk = MakeDikToVk();

// dikDown is indexed by DirectInput key code, vk and pressed by virtual-key code. The mutex guards
// all three, so events and reads may come on different threads.
struct KeyboardState {
    std::mutex mutex;
    BYTE dikDown[256] = {};  // which DirectInput keys hold their virtual key down
    BYTE vk[256] = {};
    BYTE pressed[256] = {};  // keys pressed since the last read
};

KeyboardState& K()
{
    static KeyboardState state;
    return state;
}

// The generic Shift, Control and Alt keys follow their two sides.
void UpdateGenericKeys(KeyboardState& k)
{
    // With both Shifts held, releasing the left one clears VK_LSHIFT, but VK_RSHIFT still gives
    // 0x80, so VK_SHIFT stays down until the second release.
    k.vk[VK_SHIFT] = (k.vk[VK_LSHIFT] | k.vk[VK_RSHIFT]) & 0x80;
    k.vk[VK_CONTROL] = (k.vk[VK_LCONTROL] | k.vk[VK_RCONTROL]) & 0x80;
    k.vk[VK_MENU] = (k.vk[VK_LMENU] | k.vk[VK_RMENU]) & 0x80;
}

}  // namespace

BYTE VirtualKeyOfDik(BYTE dikCode)
{
    return kDikToVk[dikCode];
}

BOOL GetKeyboardState(BYTE* state)
{
    if (state == nullptr) {
        return FALSE;
    }
    // Has to run before the lock is taken: the host may deliver key events here, and these take
    // the same mutex, which is not recursive.
    InputHostUpdate();
    KeyboardState& k = K();
    std::lock_guard<std::mutex> lock(k.mutex);
    // A key tapped between two reads has vk 0 and pressed 0x80, so this read gives 0x80 and the
    // next one 0. Copying and clearing under one lock keeps a press from slipping in between and
    // getting lost.
    for (int i = 0; i < 256; ++i) state[i] = k.vk[i] | k.pressed[i];
    std::memset(k.pressed, 0, sizeof k.pressed);
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255) {
        return 0;
    }
    InputHostUpdate();
    KeyboardState& k = K();
    std::lock_guard<std::mutex> lock(k.mutex);
    // Only the high bit is reported; the low bit, which Win32 uses for the toggle state of keys
    // such as Caps Lock, stays 0.
    return (k.vk[virtualKey] & 0x80) != 0 ? static_cast<SHORT>(0x8000) : 0;
}

void KeyboardStateSetDik(BYTE dikCode, bool down)
{
    const BYTE vk = kDikToVk[dikCode];
    if (vk == 0) {
        return;
    }
    KeyboardState& k = K();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.dikDown[dikCode] = down ? 1 : 0;
    // Enter and the keypad's Enter share VK_RETURN: it is up when both are.
    bool anyDown = false;
    // With both Enter keys down, releasing the main one leaves dikDown[DIK_NUMPADENTER] at 1, so
    // the search still finds a holder and VK_RETURN stays 0x80.
    for (const KeyPair& pair : kKeys) {
        if (pair.vk == vk && k.dikDown[pair.dik] != 0) {
            anyDown = true;
        }
    }
    k.vk[vk] = anyDown ? 0x80 : 0;
    // A release leaves pressed alone, since clearing it here would hide a quick tap from the next
    // GetKeyboardState.
    if (down) k.pressed[vk] = 0x80;
    UpdateGenericKeys(k);
}

// Bypasses dikDown, so the next event of a key that maps to this code works the state out afresh
// and replaces what was set here. Unlike KeyboardStateSetDik, a release also drops a press not yet
// read.
void KeyboardStateSetVirtual(BYTE virtualKey, bool down)
{
    KeyboardState& k = K();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.vk[virtualKey] = down ? 0x80 : 0;
    k.pressed[virtualKey] = down ? 0x80 : 0;
}

void KeyboardStateClear()
{
    KeyboardState& k = K();
    std::lock_guard<std::mutex> lock(k.mutex);
    // dikDown has to go together with vk: a leftover entry for one Enter key would hold VK_RETURN
    // down after the other is released.
    std::memset(k.dikDown, 0, sizeof k.dikDown);
    std::memset(k.vk, 0, sizeof k.vk);
    std::memset(k.pressed, 0, sizeof k.pressed);
}
