// Key-input handles and the editing of the active one.
#include "engine/frame/text/key_input.h"

#include "engine/frame/text/char_input.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/memory_ops.h"

namespace {

// Width of the character at position `at` of the slot's string.
int WidthAt(const KeyInputSlot& s, int at)
{
    // A lead byte at the very end counts as one byte, so no step goes beyond Length.
    return at + 1 < s.Length && IsCharLead(static_cast<BYTE>(s.String[at])) ? 2 : 1;
}

// Start of the character that ends right before `at`, found by walking from
// the string's start, so that a trail byte in the lead-byte range is never
// taken for the start of a character.
int PreviousBoundary(const KeyInputSlot& s, int at)
{
    // For a one-byte character followed by a pair and at = 3, p goes 0, 1, 3 and the result is 1.
    // At 0 the result is 0.
    int start = 0;
    for (int p = 0; p < at; p += WidthAt(s, p)) {
        start = p;
    }
    return start;
}

// Removes `count` bytes at `at`, moving the rest with its terminator down.
void RemoveBytes(KeyInputSlot& s, int at, int count)
{
    // The extra byte is the terminator: with Length 5, removing 2 bytes at 1 moves 3 bytes. Cursor
    // is left to the caller.
    MemMoveBytes(s.String + at, s.String + at + count, s.Length - (at + count) + 1);
    s.Length -= count;
}

void Insert(KeyInputSlot& s, const BYTE* bytes, int width)
{
    if (s.NumbersOnly) {
        const bool digit = bytes[0] >= '0' && bytes[0] <= '9';
        // A minus sign is accepted at the start of the string, digits anywhere.
        if (!digit && !(bytes[0] == '-' && s.Cursor == 0)) {
            return;
        }
    }
    if (s.SingleByteOnly && width == 2) {
        return;
    }
    // A full string makes room by losing whole characters from its end, not by refusing the new
    // one. With MaxLength 3, "abc" and the cursor at 1, typing x drops c and gives "axb" with the
    // cursor at 2.
    while (s.Length + width > s.MaxLength) {
        if (s.Length == 0) {
            return;  // wider than the whole string may be
        }
        const int last = PreviousBoundary(s, s.Length);
        const bool cursorAtEnd = s.Cursor == s.Length;
        RemoveBytes(s, last, s.Length - last);
        if (cursorAtEnd || s.Cursor > s.Length) {
            s.Cursor = s.Length;
        }
    }
    // Opens the gap and takes the terminator along. The loop above keeps the result within
    // MaxLength, and the buffer has one byte more.
    MemMoveBytes(s.String + s.Cursor + width, s.String + s.Cursor, s.Length - s.Cursor + 1);
    for (int i = 0; i < width; ++i) {
        s.String[s.Cursor + i] = static_cast<char>(bytes[i]);
    }
    s.Cursor += width;
    s.Length += width;
}

// Dispatches on the first byte as delivered by GetCharCode. The cursor moves by whole characters,
// so it does not stop inside a pair.
void Apply(KeyInputSlot& s, const BYTE* c, int width)
{
    switch (c[0]) {
    case 8:  // backspace
        if (s.Cursor > 0) {
            const int start = PreviousBoundary(s, s.Cursor);
            RemoveBytes(s, start, s.Cursor - start);
            s.Cursor = start;
        }
        break;
    case 16:  // delete
        if (s.Cursor < s.Length) {
            RemoveBytes(s, s.Cursor, WidthAt(s, s.Cursor));
        }
        break;
    case 29:  // left
        if (s.Cursor > 0) {
            s.Cursor = PreviousBoundary(s, s.Cursor);
        }
        break;
    case 28:  // right
        if (s.Cursor < s.Length) {
            s.Cursor += WidthAt(s, s.Cursor);
        }
        break;
    case 13:  // return
        // Ending keeps the string and stops the loop in ProcessActiveKeyInput; bytes typed later
        // wait in the ring.
        s.Ended = 1;
        break;
    case 27:  // escape
        // Without CancelAllowed, escape is swallowed and not inserted.
        if (s.CancelAllowed) {
            s.Cancelled = 1;
            s.Ended = 1;
        }
        break;
    // Tab, up and down have no effect here; without these cases they would be inserted as text.
    case 9:
    case 30:
    case 31:
        break;
    default:
        Insert(s, c, width);
        break;
    }
}

bool AnySlotInUse()
{
    for (int slot = 0; slot < KEY_INPUT_HANDLE_LIMIT; ++slot) {
        if (gCharInput.KeyInputs.At(slot)->InUse) {
            return true;
        }
    }
    return false;
}

}  // namespace

int RemoveKeyInputHandle(EngineHandle handle)
{
    KeyInputSlot* s = gCharInput.KeyInputs.Find(handle);
    if (s == nullptr) {
        return -1;
    }
    // The slot owns its string, so it is freed while the slot still holds the pointer.
    FreeTrackedBlock(s->String);
    gCharInput.KeyInputs.Remove(handle);
    if (gCharInput.ActiveKeyInput == handle) {
        gCharInput.ActiveKeyInput = -1;
    }
    // The IME goes off with the last input. Removing one of several leaves it on, even if that one
    // was active.
    if (!AnySlotInUse()) {
        SetImeEnable(0);
    }
    return 0;
}

int RemoveAllKeyInputHandles()
{
    for (int slot = 0; slot < KEY_INPUT_HANDLE_LIMIT; ++slot) {
        const EngineHandle h = gCharInput.KeyInputs.HandleOfSlot(slot);
        if (h != -1) {
            RemoveKeyInputHandle(h);
        }
    }
    gCharInput.ActiveKeyInput = -1;
    return 0;
}

int ProcessActiveKeyInput()
{
    if (gCharInput.ActiveKeyInput == -1) {
        return 0;
    }
    KeyInputSlot* s = gCharInput.KeyInputs.Find(gCharInput.ActiveKeyInput);
    if (s == nullptr) {
        return -1;
    }
    // Runs until the input ends or GetCharCode has no whole character; a lone lead byte waits for
    // a later call.
    while (!s->Ended) {
        BYTE c[2];
        const int width = GetCharCode(c, 1);
        if (width == 0) {
            break;
        }
        ResetCursorBlink();
        Apply(*s, c, width);
    }
    return 0;
}

EngineHandle MakeKeyInputHandle(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly)
{
    // maxLength counts bytes, without the terminator. The full-table check comes before the
    // allocation, so no block is left over when there is no slot.
    if (maxLength < 1 || gCharInput.KeyInputs.IsFull()) {
        return -1;
    }
    auto* text = static_cast<char*>(AllocTrackedBlockZero(maxLength + 1, __FILE__, __LINE__));
    if (text == nullptr) {
        return -1;
    }
    const EngineHandle h = gCharInput.KeyInputs.Add();
    KeyInputSlot* s = gCharInput.KeyInputs.Find(h);
    s->MaxLength = maxLength;
    s->String = text;
    s->CancelAllowed = cancelAllowed != 0;
    s->SingleByteOnly = singleByteOnly != 0;
    s->NumbersOnly = numbersOnly != 0;
    return h;
}

int SetActiveKeyInput(EngineHandle handle)
{
    // Deactivating leaves the ring and the IME as they are.
    if (handle == -1) {
        gCharInput.ActiveKeyInput = -1;
        return 0;
    }
    if (gCharInput.KeyInputs.Find(handle) == nullptr) {
        return -1;
    }
    // What was typed before this input became active is not meant for it
    // (and a full ring would drop what comes next).
    if (handle != gCharInput.ActiveKeyInput) {
        EmptyCharCodeRing();
    }
    gCharInput.ActiveKeyInput = handle;
    // The IME is shared by all inputs: activating any of them turns it on.
    SetImeEnable(1);
    ResetCursorBlink();
    return 0;
}

EngineHandle GetActiveKeyInput()
{
    return gCharInput.ActiveKeyInput;
}

const KeyInputSlot* GetKeyInputSlot(EngineHandle handle)
{
    return gCharInput.KeyInputs.Find(handle);
}

// Copies as many whole characters as fit: two pairs with MaxLength 3 leave 2 bytes. The digit and
// single-byte limits are not applied here.
int SetKeyInputString(EngineHandle handle, const char* text)
{
    KeyInputSlot* s = gCharInput.KeyInputs.Find(handle);
    if (s == nullptr || text == nullptr) {
        return -1;
    }
    int n = 0;
    while (text[n] != '\0') {
        const int width = IsCharLead(static_cast<BYTE>(text[n])) && text[n + 1] != '\0' ? 2 : 1;
        if (n + width > s->MaxLength) {
            break;
        }
        n += width;
    }
    MemCopy(s->String, text, n);
    s->String[n] = '\0';
    s->Length = n;
    s->Cursor = n;
    // Clearing both flags lets an ended or cancelled input be edited again.
    s->Ended = 0;
    s->Cancelled = 0;
    return 0;
}

// Frees the strings before Reset forgets the slots. Unlike RemoveAllKeyInputHandles, it does not
// touch the IME.
void ClearKeyInputTable()
{
    for (int slot = 0; slot < KEY_INPUT_HANDLE_LIMIT; ++slot) {
        KeyInputSlot* s = gCharInput.KeyInputs.At(slot);
        if (s->InUse && s->String != nullptr) {
            FreeTrackedBlock(s->String);
        }
    }
    gCharInput.KeyInputs.Reset();
    gCharInput.ActiveKeyInput = -1;
}
