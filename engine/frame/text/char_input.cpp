// The character ring, the editing-key table, the IME state and the window
// procedure's IME messages.
#include "engine/frame/text/char_input.h"

#include "engine/frame/base/clock.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/base/memory_ops.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"

// Zeroed storage is not yet the working state: InitCharCodeBuffer sets ActiveKeyInput to -1 and
// fills in the colours and the blink period.
CharInputState gCharInput{};

// Read in both directions: PutControlKeyCode looks up the virtual key, IsCtrlCode the code. The
// codes must match the cases in Apply (key_input.cpp). Backspace, return and escape are handled
// there too but have no row here.
const ControlKeyPair ControlKeyTable[] = {
    {0x2E, 0x10},  // delete
    {0x25, 0x1D},  // left
    {0x27, 0x1C},  // right
    {0x26, 0x1E},  // up
    {0x28, 0x1F},  // down
    {0, 0},
};

namespace {

// Wraps from 1024 to 0; every forward move of Read or Write goes through here.
int NextIndex(int i)
{
    return i + 1 == kCharCodeRingSize ? 0 : i + 1;
}

int PreviousIndex(int i)
{
    return i == 0 ? kCharCodeRingSize - 1 : i - 1;
}

// Equal indexes mean empty, so one slot always stays unused and the ring holds at most 1024 bytes.
bool RingEmpty()
{
    return gCharInput.Ring.Read == gCharInput.Ring.Write;
}

// Width of the character at p: 2 for a lead byte followed by a byte that is
// not the terminator, else 1.
int CharWidthAt(const char* p)
{
    return IsCharLead(static_cast<BYTE>(p[0])) && p[1] != '\0' ? 2 : 1;
}

// Reads a composition or result string into buf as a terminated string of
// at most kImeStringSize - 1 bytes; a two-byte character cut by that bound
// is left out whole.
void FetchImeString(HIMC context, DWORD which, char* buf)
{
    MemFill(buf, 0, kImeStringSize);
    LONG n = ImmGetCompositionStringA(context, which, buf, kImeStringSize - 1);
    // A negative result is an error code and is treated as an empty string.
    if (n < 0) {
        n = 0;
    }
    if (n > kImeStringSize - 1) {
        n = kImeStringSize - 1;
    }
    buf[n] = '\0';
    // The walk starts at the front because a trail byte can look like a lead byte. With 511 pairs
    // and a lone lead byte in 1023 bytes, it reaches 1022, finds that 1022 + 2 exceeds 1023 and
    // ends the string there.
    int at = 0;
    while (at < n) {
        const int width = IsCharLead(static_cast<BYTE>(buf[at])) ? 2 : 1;
        if (at + width > n) {
            buf[at] = '\0';
            break;
        }
        at += width;
    }
}

void FreeCandidateList()
{
    if (gCharInput.Ime.CandidateList != nullptr) {
        FreeTrackedBlock(gCharInput.Ime.CandidateList);
        gCharInput.Ime.CandidateList = nullptr;
    }
}

void HandleComposition(HWND window, LPARAM changes)
{
    ImeState& ime = gCharInput.Ime;
    HWND imeWindow = ImmGetDefaultIMEWnd(window);
    HIMC context = ImmGetContext(imeWindow);
    // One message can carry several change bits, so each is tested by itself. The text is fetched
    // before the cursor, which is counted in it.
    if (changes & GCS_COMPSTR) {
        FetchImeString(context, GCS_COMPSTR, ime.CompString);
    }
    if (changes & GCS_RESULTSTR) {
        char result[kImeStringSize];
        FetchImeString(context, GCS_RESULTSTR, result);
        // The finished text enters the ring byte by byte, as typed characters do, and is later
        // read back by GetCharCode.
        for (const char* p = result; *p != '\0'; ++p) {
            PutCharCode(static_cast<BYTE>(*p));
        }
        // The result has left the composition, so the remaining text is read again.
        FetchImeString(context, GCS_COMPSTR, ime.CompString);
    }
    if (changes & GCS_CURSORPOS) {
        // The position is the return value itself, not buffer contents. It is taken as a byte
        // offset and turned into characters: 4 after two two-byte characters becomes 2.
        LONG position = ImmGetCompositionStringA(context, GCS_CURSORPOS, nullptr, 0);
        ime.CompCursor = CountSjisChars(ime.CompString, position < 0 ? 0 : static_cast<int>(position));
    }
    if (changes & GCS_COMPCLAUSE) {
        MemFill(ime.ClauseData, 0, kImeStringSize);
        LONG bytes = ImmGetCompositionStringA(context, GCS_COMPCLAUSE, ime.ClauseData, kImeStringSize);
        if (bytes < 0) {
            bytes = 0;
        }
        // Each offset takes four bytes, so 12 bytes count as 3.
        ime.ClauseCount = static_cast<int>(bytes / 4);
    }
    ImmReleaseContext(imeWindow, context);
}

void FetchCandidateList(HWND window)
{
    HWND imeWindow = ImmGetDefaultIMEWnd(window);
    HIMC context = ImmGetContext(imeWindow);
    // The first call, without a buffer, asks for the size. A size of 0 returns with the previous
    // list still in place.
    const DWORD size = ImmGetCandidateListA(context, 0, nullptr, 0);
    if (size == 0) {
        ImmReleaseContext(imeWindow, context);
        LogFmtAdd("漢字変換候補のデータサイズが０でした  DefHWND:%x IMC:%x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(imeWindow)),
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(context)));
        return;
    }
    FreeCandidateList();
    auto* list = static_cast<CANDIDATELIST*>(AllocTrackedBlock(static_cast<int>(size), __FILE__, __LINE__));
    if (list == nullptr) {
        ImmReleaseContext(imeWindow, context);
        FatalErrorExitFmt("漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                          static_cast<int>(size));
    }
    if (ImmGetCandidateListA(context, 0, list, size) == 0) {
        FreeTrackedBlock(list);
        ImmReleaseContext(imeWindow, context);
        LogFmtAdd("漢字変換候補の取得に失敗しました  BufSize:%d", static_cast<int>(size));
        return;
    }
    // Handed over after it has been filled; when the second call fails, CandidateList stays null.
    gCharInput.Ime.CandidateList = list;
    ImmReleaseContext(imeWindow, context);
}

void HandleOpenStatus(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (gCharInput.OpenStatusBusy) {
        return;
    }
    // DefWindowProcA and the message loop below can bring the same notification in again. The flag
    // makes the nested call return at once instead of pumping recursively.
    gCharInput.OpenStatusBusy = 1;
    DefWindowProcA(window, message, wParam, lParam);
    const LONGLONG start = GetMicrosecondCount(0);
    // Handles waiting messages until ProcessMessageBody returns nonzero or 2000 microseconds have
    // passed. The time is checked between messages, so one slow message can overrun it. The open
    // status is read afterwards and reflects what they changed.
    while (ProcessMessageBody() == 0 && GetMicrosecondCount(0) - start < 2000) {
    }
    gCharInput.OpenStatusBusy = 0;
    HWND imeWindow = ImmGetDefaultIMEWnd(window);
    HIMC context = ImmGetContext(imeWindow);
    gCharInput.Ime.OpenStatus = ImmGetOpenStatus(context);
    ImmReleaseContext(imeWindow, context);
}

}  // namespace

// Any stored mode other than 2, including 0 before it is set, counts as mode 1.
int CurrentCharacterMode()
{
    return gWin.Run.CharMode == 2 ? 2 : 1;
}

int InitCharCodeBuffer()
{
    LogAdd("文字コードバッファの初期化を行います... ");
    // The candidate list and the key-input strings are released before the state is overwritten,
    // or their pointers would be lost.
    FreeCandidateList();
    ClearKeyInputTable();
    gCharInput.Ring = CharCodeRing{};
    gCharInput.Ime = ImeState{};
    gCharInput.Display = InputDisplayState{};
    gCharInput.OpenStatusBusy = 0;
    static const int kColors[7][3] = {
        {255, 255, 255}, {255, 255, 255}, {255, 255, 0}, {0, 255, 255},
        {255, 255, 255}, {255, 50, 50},   {255, 255, 20},
    };
    for (int i = 0; i < 7; ++i) {
        gCharInput.Display.Colors[i] = MakeScreenColorBody(kColors[i][0], kColors[i][1], kColors[i][2]);
    }
    gCharInput.ActiveKeyInput = -1;
    gCharInput.Display.BlinkPeriod = 500;
    gCharInput.Display.BlinkVisible = 1;
    LogAdd("完了しました\n");
    return 0;
}

// Full while one slot is still free: with Read at 0 and Write at 1024, the next index is 0.
// Filling that slot too would make the ring look empty.
bool CharCodeRingFull()
{
    const CharCodeRing& r = gCharInput.Ring;
    return NextIndex(r.Write) == r.Read;
}

int PutCharCode(BYTE byte)
{
    CharCodeRing& r = gCharInput.Ring;
    // Tested before the full check, so the awaited trail byte uses up the flag even when the ring
    // is full. The dropped byte still reports 0, while a byte lost to a full ring reports -1.
    if (r.DropTrail != 0) {
        r.DropTrail = 0;
        return 0;
    }
    if (CharCodeRingFull()) {
        return -1;
    }
    r.Bytes[r.Write] = byte;
    r.Write = NextIndex(r.Write);
    return 0;
}

// Returns the character's width in bytes, or 0 when no whole character is waiting. With consume 0
// it only looks, and Read ends where it began.
int GetCharCode(BYTE out[2], int consume)
{
    out[0] = 0;
    out[1] = 0;
    if (RingEmpty()) {
        return 0;
    }
    CharCodeRing& r = gCharInput.Ring;
    out[0] = r.Bytes[r.Read];
    r.Read = NextIndex(r.Read);
    int result = 1;
    if (!IsCtrlCode(out[0]) && IsCharLead(out[0])) {
        if (RingEmpty()) {
            // A lead byte without its trail goes back into the ring, so the pair is delivered
            // whole once the trail has come.
            r.Read = PreviousIndex(r.Read);
            out[0] = 0;
            return 0;
        }
        out[1] = r.Bytes[r.Read];
        if (consume) {
            r.Read = NextIndex(r.Read);
        }
        result = 2;
    }
    // A look never moves Read past the trail, so one step back is enough. For a pair at 1024 and
    // 0, Read goes to 0 and back to 1024; when consuming, it ends at 1.
    if (!consume) {
        r.Read = PreviousIndex(r.Read);
    }
    return result;
}

void EmptyCharCodeRing()
{
    CharCodeRing& r = gCharInput.Ring;
    // The characters are walked as GetCharCode reads them, to see whether
    // the last one is a lead byte still waiting for its trail.
    for (int i = r.Read; i != r.Write;) {
        const BYTE b = r.Bytes[i];
        i = NextIndex(i);
        if (!IsCtrlCode(b) && IsCharLead(b)) {
            if (i == r.Write) {
                // PutCharCode acts on this flag. An empty ring skips the loop and keeps the flag,
                // so emptying twice before the trail arrives still drops it.
                r.DropTrail = 1;
                break;
            }
            i = NextIndex(i);
        }
    }
    r.Read = r.Write;
}

// Knows the five editing keys of the table and no others: 8, 13 and 27 give 0, and so does byte 0,
// because the search stops at the end row.
int IsCtrlCode(BYTE byte)
{
    for (const ControlKeyPair* p = ControlKeyTable; p->VirtualKey != 0 || p->Code != 0; ++p) {
        if (p->Code == byte) {
            return 1;
        }
    }
    return 0;
}

void PutControlKeyCode(WPARAM virtualKey)
{
    if (CharCodeRingFull()) {
        return;
    }
    for (const ControlKeyPair* p = ControlKeyTable; p->VirtualKey != 0 || p->Code != 0; ++p) {
        if (static_cast<WPARAM>(p->VirtualKey) == virtualKey) {
            PutCharCode(static_cast<BYTE>(p->Code));
            return;
        }
    }
}

// n is a byte limit, and a character that starts before it is counted whole: n = 3 in two two-byte
// characters gives 2.
int CountSjisChars(const char* string, int n)
{
    int at = 0;
    int count = 0;
    while (at < n && string[at] != '\0') {
        at += CharWidthAt(string + at);
        ++count;
    }
    return count;
}

// Length of the common start in characters: "abc" and "abd" give 2. A pair counts when both bytes
// match, and a lead byte cut off by the terminator ends the count.
int CountSameChars(const char* a, const char* b)
{
    int count = 0;
    while (*a != '\0' && *b != '\0') {
        if (IsCharLead(static_cast<BYTE>(*a))) {
            if (a[0] != b[0] || a[1] != b[1] || a[1] == '\0') {
                break;
            }
            a += 2;
            b += 2;
        } else {
            if (*a != *b) {
                break;
            }
            ++a;
            ++b;
        }
        ++count;
    }
    return count;
}

int SetImeEnable(int flag)
{
    if (flag == gCharInput.Ime.Enabled) {
        return 0;
    }
    WINNLSEnableIME(GetMainWindowHwnd(), flag != 0 ? TRUE : FALSE);
    gCharInput.Ime.Enabled = flag;
    // With Enabled at 0, ImeWindowProc ignores further messages, including the end of a
    // composition, so what is left of it is cleared here.
    if (flag == 0) {
        FreeCandidateList();
        MemFill(gCharInput.Ime.CompString, 0, kImeStringSize);
        gCharInput.Ime.Composing = 0;
    }
    return 0;
}

// 1 opens the IME, any other value closes it. Ime.OpenStatus is not written here; HandleOpenStatus
// reads it back on the notification.
int SetImeOpen(int flag)
{
    HWND imeWindow = ImmGetDefaultIMEWnd(GetMainWindowHwnd());
    HIMC context = ImmGetContext(imeWindow);
    ImmSetOpenStatus(context, flag == 1 ? TRUE : FALSE);
    ImmReleaseContext(imeWindow, context);
    return 0;
}

// Starts a new blink period with the cursor shown, so it stays visible while characters arrive.
int ResetCursorBlink()
{
    gCharInput.Display.BlinkTime = GetMillisecondCountBody(0);
    gCharInput.Display.BlinkVisible = 1;
    return 0;
}

LRESULT ImeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ImeState& ime = gCharInput.Ime;
    if (!ime.Enabled) {
        return 0;
    }
    ime.Activity = 1;
    ResetCursorBlink();
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        ime.CompCursor = 0;
        ime.Composing = 1;
        return 0;
    case WM_IME_ENDCOMPOSITION:
        MemFill(ime.CompString, 0, kImeStringSize);
        ime.Composing = 0;
        return 0;
    case WM_IME_COMPOSITION:
        HandleComposition(window, lParam);
        return 0;
    case WM_IME_SETCONTEXT:
        // Clears the bits that ask for the composition window, the guide line and the candidate
        // windows, so the IME does not show its own; the engine keeps that data in Ime.
        return DefWindowProcA(window, message, wParam, lParam & 0x3FFFFFF0);
    case WM_IME_NOTIFY:
        switch (wParam) {
        case IMN_OPENCANDIDATE:
        case IMN_CHANGECANDIDATE:
        case IMN_SETCANDIDATEPOS:
            FetchCandidateList(window);
            return 0;
        case IMN_CLOSECANDIDATE:
            FreeCandidateList();
            return 0;
        case IMN_SETOPENSTATUS:
            HandleOpenStatus(window, message, wParam, lParam);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
        }
    default:
        return 0;
    }
}
