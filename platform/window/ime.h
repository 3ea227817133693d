// The input method as the window system offers it: a context per window
// holding the composition in progress (Shift-JIS text, cursor, clause starts),
// the last finished conversion, the candidate list and the open status.
//
// Compositions reach a window only while its IME is enabled
// (WINNLSEnableIME). The host (SDL's text editing and text input) or a test
// drives them through the ImeEvent* calls below, on the thread that owns the
// window; each sends its messages, so the window procedure has run when the
// call returns, and the strings it reads are those of that step.
#pragma once

#include "platform/window/window.h"

struct HIMC__;
using HIMC = HIMC__*;

// What ImmGetCompositionStringA reads, and the change flags of
// WM_IME_COMPOSITION's lParam.
constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_COMPCLAUSE = 0x0020;
constexpr DWORD GCS_CURSORPOS = 0x0080;
constexpr DWORD GCS_RESULTSTR = 0x0800;
constexpr LONG IMM_ERROR_NODATA = -1;
constexpr LONG IMM_ERROR_GENERAL = -2;

// WM_IME_NOTIFY's wParam.
constexpr WPARAM IMN_OPENCANDIDATE = 3;
constexpr WPARAM IMN_CLOSECANDIDATE = 4;
constexpr WPARAM IMN_CHANGECANDIDATE = 5;
constexpr WPARAM IMN_SETOPENSTATUS = 8;
constexpr WPARAM IMN_SETCANDIDATEPOS = 9;

// WM_IME_SETCONTEXT's lParam: requests to show the system's own windows.
constexpr LPARAM ISC_SHOWUICOMPOSITIONWINDOW = static_cast<LPARAM>(0x80000000u);
constexpr LPARAM ISC_SHOWUIGUIDELINE = 0x40000000;
constexpr LPARAM ISC_SHOWUIALLCANDIDATEWINDOW = 0x0000000F;

// A candidate list as the IME hands it out: this header, then dwCount
// offsets (from the list's start) of zero-terminated Shift-JIS strings.
struct CANDIDATELIST {
    DWORD dwSize;
    DWORD dwStyle;
    DWORD dwCount;
    DWORD dwSelection;
    DWORD dwPageStart;
    DWORD dwPageSize;
    DWORD dwOffset[1];
};

// The window's IME window (for a window, or its IME window, itself).
HWND ImmGetDefaultIMEWnd(HWND window);
// The input context of a window or of its IME window; null for neither.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// GCS_COMPSTR and GCS_RESULTSTR: the string's bytes without a terminator;
// GCS_COMPCLAUSE: the clause starts as 32-bit byte offsets; with a null
// buffer or length 0 the size in bytes, else the bytes copied (at most
// `length`). GCS_CURSORPOS: the cursor's byte position. A bad context gives
// IMM_ERROR_GENERAL.
LONG ImmGetCompositionStringA(HIMC context, DWORD index, void* buffer, DWORD length);
// List 0 only: with a null list or length 0 the size it needs (0 when there
// is none), else the bytes copied; 0 when it does not fit or fails.
DWORD ImmGetCandidateListA(HIMC context, DWORD index, CANDIDATELIST* list, DWORD length);
// Sets the open status; a change notifies the window (WM_IME_NOTIFY with
// IMN_SETOPENSTATUS, sent).
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
BOOL ImmGetOpenStatus(HIMC context);

// Host events. A composition step: the text in progress (empty ends the
// composition without a result), the cursor's byte position in it, and the
// clause starts (may be null). Starts the composition when none is open.
void ImeEventComposition(HWND window, const char* sjis, int cursorBytes, const DWORD* clauseStarts,
                         int clauseCount);
// A finished conversion: WM_IME_COMPOSITION with GCS_RESULTSTR, then the end
// of the composition. Without an enabled IME the text arrives as WM_CHAR
// bytes instead (posted), as typed text does.
void ImeEventResult(HWND window, const char* sjis);
// The candidate list opens or changes (selection: index of the chosen one).
void ImeEventCandidates(HWND window, const char* const* candidates, int count, int selection);
void ImeEventCloseCandidates(HWND window);
// True while a composition is open on the window.
bool ImeComposing(HWND window);
