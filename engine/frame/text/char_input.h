// Character input: the ring of typed bytes filled by the window procedure
// and the IME and emptied by key-input editing, the editing-key codes, the
// IME state (composition, cursor, clauses, candidate list, enable and open
// status) and the window procedure's IME part.
#pragma once

#include "engine/frame/text/key_input.h"
#include "platform/window/ime.h"
#include "platform/window/window.h"

constexpr int kCharCodeRingSize = 1025;
constexpr int kImeStringSize = 1024;

struct CharCodeRing {
    BYTE Bytes[kCharCodeRingSize];
    int Read;   // 0-1024
    int Write;  // 0-1024; empty when equal
    int DropTrail;  // 1: the next byte is the trail of a character emptied away
};

struct ControlKeyPair {
    int VirtualKey;
    int Code;
};
// Ended by a pair of zeros.
extern const ControlKeyPair ControlKeyTable[];

struct ImeState {
    int Composing;                    // between start and end of a composition
    int CompCursor;                   // cursor in the composition, in characters
    char CompString[kImeStringSize];  // Shift-JIS, always terminated
    CANDIDATELIST* CandidateList;     // owned copy (tracked heap), or null
    int Enabled;                      // 1 while the IME is on for the main window
    int OpenStatus;                   // last ImmGetOpenStatus
    BYTE ClauseData[kImeStringSize];  // 32-bit byte offsets of the clause starts
    int ClauseCount;
    int Activity;                     // 1 after an IME message while enabled
};

struct InputDisplayState {
    int Colors[7];
    int Unused;
    int BlinkTime;    // millisecond clock at the last restart
    int BlinkPeriod;  // 500
    int BlinkVisible;
};

// The input state block, cleared by InitCharCodeBuffer.
struct CharInputState {
    CharCodeRing Ring;
    ImeState Ime;
    InputDisplayState Display;
    KeyInputTable KeyInputs;
    EngineHandle ActiveKeyInput;  // -1: none
    int OpenStatusBusy;           // IMN_SETOPENSTATUS is being handled
};

extern CharInputState gCharInput;

// The engine's character mode: 1 (Shift-JIS lead bytes), or 2 (any byte with
// the top bit set starts a two-byte character), set when the main window is
// made from the OEM code page.
int CurrentCharacterMode();
// 1 when the byte at p starts a two-byte character in the mode (the fonts'
// lead-byte test, engine/graphics/text_draw.cpp).
int IsMultiByteLead(const char* p, int mode);
// The same in the engine's character mode.
inline bool IsCharLead(BYTE byte)
{
    const char c = static_cast<char>(byte);
    return IsMultiByteLead(&c, CurrentCharacterMode()) != 0;
}

int InitCharCodeBuffer();
int PutCharCode(BYTE byte);
int GetCharCode(BYTE out[2], int consume);
// Drops everything waiting in the ring. A two-byte character whose trail has
// not come yet goes whole: its trail byte is dropped when it comes.
void EmptyCharCodeRing();
int IsCtrlCode(BYTE byte);
int CountSjisChars(const char* string, int n);
int CountSameChars(const char* a, const char* b);
int SetImeEnable(int flag);
int SetImeOpen(int flag);
int ResetCursorBlink();
LRESULT ImeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// True when no byte fits into the ring.
bool CharCodeRingFull();
// WM_KEYDOWN: the control code of the first matching editing key into the
// ring, unless the ring is full.
void PutControlKeyCode(WPARAM virtualKey);
