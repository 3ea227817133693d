// The Win32 keyboard state: one byte per virtual-key code, 0x80 while the key
// is down. It follows the same key events as the DirectInput keyboard
// (input_backend.h): each DirectInput key sets the virtual key of its own
// (Enter and the keypad's Enter both VK_RETURN), and the left and right
// Shift, Control and Alt keys also set VK_SHIFT, VK_CONTROL and VK_MENU.
// As with the DirectInput keyboard, a key pressed since the previous read
// reads down once even when it is up again.
#pragma once

#include "platform/types.h"
#include "platform/window/window.h"  // the virtual-key codes of the window messages

// Virtual-key codes beyond those of window.h.
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_CAPITAL = 0x14;
constexpr WPARAM VK_KANA = 0x15;
constexpr WPARAM VK_KANJI = 0x19;
constexpr WPARAM VK_CONVERT = 0x1C;
constexpr WPARAM VK_NONCONVERT = 0x1D;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_NUMPAD0 = 0x60;
constexpr WPARAM VK_MULTIPLY = 0x6A;
constexpr WPARAM VK_ADD = 0x6B;
constexpr WPARAM VK_SUBTRACT = 0x6D;
constexpr WPARAM VK_DECIMAL = 0x6E;
constexpr WPARAM VK_DIVIDE = 0x6F;
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_F12 = 0x7B;
constexpr WPARAM VK_NUMLOCK = 0x90;
constexpr WPARAM VK_SCROLL = 0x91;
constexpr WPARAM VK_LSHIFT = 0xA0;
constexpr WPARAM VK_RSHIFT = 0xA1;
constexpr WPARAM VK_LCONTROL = 0xA2;
constexpr WPARAM VK_RCONTROL = 0xA3;
constexpr WPARAM VK_LMENU = 0xA4;
constexpr WPARAM VK_RMENU = 0xA5;
constexpr WPARAM VK_OEM_1 = 0xBA;
constexpr WPARAM VK_OEM_PLUS = 0xBB;
constexpr WPARAM VK_OEM_COMMA = 0xBC;
constexpr WPARAM VK_OEM_MINUS = 0xBD;
constexpr WPARAM VK_OEM_PERIOD = 0xBE;
constexpr WPARAM VK_OEM_2 = 0xBF;
constexpr WPARAM VK_OEM_3 = 0xC0;
constexpr WPARAM VK_OEM_4 = 0xDB;
constexpr WPARAM VK_OEM_5 = 0xDC;
constexpr WPARAM VK_OEM_6 = 0xDD;
constexpr WPARAM VK_OEM_7 = 0xDE;
constexpr WPARAM VK_OEM_102 = 0xE2;

BOOL GetKeyboardState(BYTE* state);  // 256 bytes; FALSE for a null buffer
// One key as it stands now: the high bit (0x8000) set while it is down. Unlike
// GetKeyboardState it leaves the presses since the last read to that read.
SHORT GetKeyState(int virtualKey);

// The virtual-key code the DirectInput key code sets (0: none).
BYTE VirtualKeyOfDik(BYTE dikCode);

// Inside the platform layer: records a key change; and a change of the
// Win32 state alone, which the headless host uses to make the two sources
// disagree the way they can on a real system.
void KeyboardStateSetDik(BYTE dikCode, bool down);
void KeyboardStateSetVirtual(BYTE virtualKey, bool down);
void KeyboardStateClear();
