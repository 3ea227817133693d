// Input contexts of windows and the host events that drive them.
#include "platform/window/ime.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/window/window_readout.h"

namespace {

// A window's IME window and its context are the window's handle with one of
// these bits set.
constexpr std::uintptr_t kImeWindowBit = std::uintptr_t(1) << 40;
// These marks work only while real window handles leave bits 40 and 41 clear. A window 0x10 has
// the context 0x20000000010, and OwnerOf strips the mark again.
constexpr std::uintptr_t kContextBit = std::uintptr_t(1) << 41;

// The input state of one window. The cursor counts bytes of the composition, and the result is
// filled only while its WM_IME_COMPOSITION is being handled.
struct Context {
    bool composing = false;
    std::string composition;
    std::string result;
    int cursor = 0;
    std::vector<DWORD> clauses;
    std::vector<BYTE> candidates;  // a whole CANDIDATELIST, or empty
    BOOL open = FALSE;
};

// Entries appear on first access through operator[]. The mutex is not recursive and must be
// released before any Send, because a window procedure may call back into the Imm functions, which
// lock it.
struct Contexts {
    std::mutex mutex;
    std::map<std::uintptr_t, Context> byWindow;
};

Contexts& C()
{
    static Contexts* const c = new Contexts();
    return *c;
}

// A plain window handle passes through unchanged.
std::uintptr_t OwnerOf(std::uintptr_t value)
{
    return value & ~(kImeWindowBit | kContextBit);
}

// Gives null for a value without the context mark and for a window that no longer exists, so
// callers need just one check.
HWND WindowOfContext(HIMC context)
{
    const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(context);
    if ((v & kContextBit) == 0) {
        return nullptr;
    }
    HWND window = reinterpret_cast<HWND>(OwnerOf(v));
    return IsWindow(window) ? window : nullptr;
}

std::uintptr_t Key(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
}

// A null buffer or zero length asks for the full size. Otherwise the copy is cut to fit and no
// terminator is added: 6 bytes into a buffer of 4 returns 4.
LONG CopyOut(const void* data, std::size_t size, void* buffer, DWORD length)
{
    if (buffer == nullptr || length == 0) {
        return static_cast<LONG>(size);
    }
    const std::size_t n = size < length ? size : length;
    if (n > 0) {
        std::memcpy(buffer, data, n);
    }
    return static_cast<LONG>(n);
}

void Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    SendMessageA(window, message, wParam, lParam);
}

// The flag is tested and set under one lock, so only the call that opens a composition sends the
// start message.
bool BeginIfNeeded(HWND window)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(C().mutex);
        Context& c = C().byWindow[Key(window)];
        start = !c.composing;
        c.composing = true;
    }
    if (start) {
        Send(window, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    return start;
}

// Does nothing when no composition is running, so the end message goes out once per composition.
// The state is cleared before the send, and the handler already sees it as finished.
void End(HWND window)
{
    {
        std::lock_guard<std::mutex> lock(C().mutex);
        Context& c = C().byWindow[Key(window)];
        if (!c.composing) {
            return;
        }
        c.composing = false;
        c.composition.clear();
        c.clauses.clear();
        c.cursor = 0;
    }
    Send(window, WM_IME_ENDCOMPOSITION, 0, 0);
}

}  // namespace

HWND ImmGetDefaultIMEWnd(HWND window)
{
    // Stripping the marks first lets an IME window or a context stand in for its owner.
    const std::uintptr_t v = OwnerOf(reinterpret_cast<std::uintptr_t>(window));
    if (!IsWindow(reinterpret_cast<HWND>(v))) {
        return nullptr;
    }
    return reinterpret_cast<HWND>(v | kImeWindowBit);
}

HIMC ImmGetContext(HWND window)
{
    const std::uintptr_t v = OwnerOf(reinterpret_cast<std::uintptr_t>(window));
    if (!IsWindow(reinterpret_cast<HWND>(v))) {
        return nullptr;
    }
    return reinterpret_cast<HIMC>(v | kContextBit);
}

BOOL ImmReleaseContext(HWND /*window*/, HIMC context)
{
    // Contexts are marked handles and hold no reference, so there is nothing to free; only
    // validity is reported.
    return WindowOfContext(context) != nullptr ? TRUE : FALSE;
}

LONG ImmGetCompositionStringA(HIMC context, DWORD index, void* buffer, DWORD length)
{
    HWND window = WindowOfContext(context);
    if (window == nullptr) {
        return IMM_ERROR_GENERAL;
    }
    std::lock_guard<std::mutex> lock(C().mutex);
    const Context& c = C().byWindow[Key(window)];
    switch (index) {
    case GCS_COMPSTR:
        return CopyOut(c.composition.data(), c.composition.size(), buffer, length);
    case GCS_RESULTSTR:
        return CopyOut(c.result.data(), c.result.size(), buffer, length);
    case GCS_COMPCLAUSE:
        // Sizes are in bytes, so three clause entries report 12.
        return CopyOut(c.clauses.data(), c.clauses.size() * sizeof(DWORD), buffer, length);
    case GCS_CURSORPOS:
        // The position is the return value itself; the buffer is not used.
        return c.composing ? c.cursor : IMM_ERROR_NODATA;
    default:
        return IMM_ERROR_GENERAL;
    }
}

DWORD ImmGetCandidateListA(HIMC context, DWORD index, CANDIDATELIST* list, DWORD length)
{
    HWND window = WindowOfContext(context);
    if (window == nullptr || index != 0 || HostFaultPoint("ImmGetCandidateListA")) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(C().mutex);
    const Context& c = C().byWindow[Key(window)];
    if (list == nullptr || length == 0) {
        return static_cast<DWORD>(c.candidates.size());
    }
    // All or nothing, unlike CopyOut: the offsets inside the list would point past the end of a
    // shortened copy.
    if (c.candidates.empty() || length < c.candidates.size()) {
        return 0;
    }
    std::memcpy(list, c.candidates.data(), c.candidates.size());
    return static_cast<DWORD>(c.candidates.size());
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open)
{
    HWND window = WindowOfContext(context);
    if (window == nullptr) {
        return FALSE;
    }
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(C().mutex);
        Context& c = C().byWindow[Key(window)];
        // Any nonzero value becomes TRUE, so opening with 2 and then with 1 is no change and sends
        // no second notification.
        const BOOL now = open != FALSE ? TRUE : FALSE;
        changed = c.open != now;
        c.open = now;
    }
    if (changed) {
        Send(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    }
    return TRUE;
}

BOOL ImmGetOpenStatus(HIMC context)
{
    HWND window = WindowOfContext(context);
    if (window == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(C().mutex);
    return C().byWindow[Key(window)].open;
}

void ImeEventComposition(HWND window, const char* sjis, int cursorBytes, const DWORD* clauseStarts,
                         int clauseCount)
{
    if (!IsWindow(window) || !WindowImeEnabled(window)) {
        return;
    }
    // Empty text means the composition was abandoned: it ends without a result.
    if (sjis == nullptr || *sjis == '\0') {
        End(window);
        return;
    }
    BeginIfNeeded(window);
    {
        std::lock_guard<std::mutex> lock(C().mutex);
        Context& c = C().byWindow[Key(window)];
        c.composition = sjis;
        const int size = static_cast<int>(c.composition.size());
        // Clamped to the text: for 4 bytes, a cursor of 9 becomes 4 and -1 becomes 0.
        c.cursor = cursorBytes < 0 ? 0 : (cursorBytes > size ? size : cursorBytes);
        c.clauses.clear();
        for (int i = 0; clauseStarts != nullptr && i < clauseCount; ++i) {
            c.clauses.push_back(clauseStarts[i]);
        }
    }
    LPARAM changes = GCS_COMPSTR | GCS_CURSORPOS;
    if (clauseStarts != nullptr && clauseCount > 0) {
        changes |= GCS_COMPCLAUSE;
    }
    Send(window, WM_IME_COMPOSITION, 0, changes);
}

void ImeEventResult(HWND window, const char* sjis)
{
    if (!IsWindow(window) || sjis == nullptr) {
        return;
    }
    // With the IME disabled the text arrives as ordinary typed characters, one posted message per
    // byte.
    if (!WindowImeEnabled(window)) {
        for (const char* p = sjis; *p != '\0'; ++p) {
            PostMessageA(window, WM_CHAR, static_cast<BYTE>(*p), 1);
        }
        return;
    }
    // A result may come without any composition before it; this still gives the window a start
    // message to match the end below.
    BeginIfNeeded(window);
    {
        std::lock_guard<std::mutex> lock(C().mutex);
        Context& c = C().byWindow[Key(window)];
        c.result = sjis;
        c.composition.clear();
        c.clauses.clear();
        c.cursor = 0;
    }
    // The handler reads the result through ImmGetCompositionStringA during this synchronous send,
    // so it can be cleared only afterwards.
    Send(window, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    {
        std::lock_guard<std::mutex> lock(C().mutex);
        C().byWindow[Key(window)].result.clear();
    }
    End(window);
}

void ImeEventCandidates(HWND window, const char* const* candidates, int count, int selection)
{
    if (!IsWindow(window) || !WindowImeEnabled(window) || count < 0) {
        return;
    }
    // Header, offsets, then the strings.
    const std::size_t header = offsetof(CANDIDATELIST, dwOffset) + sizeof(DWORD) * static_cast<std::size_t>(count);
    std::vector<BYTE> blob(header, 0);
    std::vector<DWORD> offsets;
    for (int i = 0; i < count; ++i) {
        // Taken before the string is appended, so it is the string's distance from the start of
        // the list. With a 32-byte header, "ab" lies at 32 and the next string at 35, after the
        // terminator.
        offsets.push_back(static_cast<DWORD>(blob.size()));
        const char* s = candidates[i] == nullptr ? "" : candidates[i];
        blob.insert(blob.end(), s, s + std::strlen(s) + 1);
    }
    if (count == 0) {
        // An empty list still fills a whole CANDIDATELIST, so a receiver can read every field of
        // the struct.
        blob.resize(sizeof(CANDIDATELIST), 0);
    }
    CANDIDATELIST head{};
    head.dwSize = static_cast<DWORD>(blob.size());
    head.dwStyle = 1;
    head.dwCount = static_cast<DWORD>(count);
    head.dwSelection = static_cast<DWORD>(selection);
    head.dwPageStart = 0;
    // A page shows at most nine candidates: 12 give 9, 4 give 4.
    head.dwPageSize = static_cast<DWORD>(count < 9 ? count : 9);
    std::memcpy(blob.data(), &head, offsetof(CANDIDATELIST, dwOffset));
    if (count > 0) {
        std::memcpy(blob.data() + offsetof(CANDIDATELIST, dwOffset), offsets.data(), sizeof(DWORD) * offsets.size());
    }
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> lock(C().mutex);
        Context& c = C().byWindow[Key(window)];
        // Must be read before the move below replaces the old list; it decides between the open
        // and the change notification.
        wasOpen = !c.candidates.empty();
        c.candidates = std::move(blob);
    }
    Send(window, WM_IME_NOTIFY, wasOpen ? IMN_CHANGECANDIDATE : IMN_OPENCANDIDATE, 1);
}

void ImeEventCloseCandidates(HWND window)
{
    if (!IsWindow(window)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(C().mutex);
        // The list goes even when the IME is disabled; only the notification depends on that.
        C().byWindow[Key(window)].candidates.clear();
    }
    if (WindowImeEnabled(window)) {
        Send(window, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1);
    }
}

bool ImeComposing(HWND window)
{
    std::lock_guard<std::mutex> lock(C().mutex);
    // Uses find, so that asking about a window does not create an entry for it.
    auto it = C().byWindow.find(Key(window));
    return it != C().byWindow.end() && it->second.composing;
}

void ImeReset()
{
    // Drops all state silently: a running composition gets no end message.
    std::lock_guard<std::mutex> lock(C().mutex);
    C().byWindow.clear();
}
