// The debug text console.
#include "engine/frame/window/debug_console.h"

#include "engine/frame/text/char_input.h"
#include "engine/frame/base/memory_ops.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/font.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/base/strings.h"

// Keeps a fixed grid of text lines in one global record and draws it over the screen in a font of
// its own. Text goes through PutChar, which measures each character and breaks a full line;
// NewLine then moves down or scrolls. Writing, clearing and drawing pass through Ready first, so
// the console starts itself on first use, provided DirectDraw and the main window exist. A font
// deleted elsewhere shows in FontGone and is made again before the next use.
DebugConsoleState gDebugConsole{};

namespace {

// Every operation but the start and the flag read first makes sure the
// console is up and its font exists; false when it cannot start.
bool Ready()
{
    // A failed start is the one reason for false. A font that cannot be made leaves FontGone at 1,
    // and the operation still goes ahead.
    if (!gDebugConsole.Enabled && InitDebugConsole() != 0) {
        return false;
    }
    PrepareDebugConsoleFont();
    return true;
}

void ClearText()
{
    MemFill(gDebugConsole.Text, 0, static_cast<int>(sizeof(gDebugConsole.Text)));
    gDebugConsole.Line = 0;
    gDebugConsole.Column = 0;
    gDebugConsole.Width = 0;
}

void NewLine()
{
    DebugConsoleState& c = gDebugConsole;
    if (c.Line + 1 < DebugConsoleUsableLines()) {
        ++c.Line;
    } else if (c.Line > 0) {
        MemMoveBytes(c.Text[0], c.Text[1], c.Line * kConsoleLineBytes);
    }
    MemFill(c.Text[c.Line], 0, kConsoleLineBytes);
    c.Width = 0;
    c.Column = 0;
}

int PutChar(const char* p)
{
    DebugConsoleState& c = gDebugConsole;
    const int bytes = IsMultiByteLead(p, CurrentCharacterMode()) && p[1] != '\0' ? 2 : 1;
    const int width = MeasureTextWidthBody(p, bytes, c.Font, 0);
    int screenWidth = 640;
    GetScreenSizeBody(&screenWidth, nullptr);
    // The test comes before the character is stored. Column + bytes stays at 254 or less, which
    // leaves the last byte for the terminator. With 8-pixel characters on a 640-pixel screen 79
    // fit (632); the 80th would reach 640 and wraps.
    if (c.Column + bytes >= kConsoleLineBytes || c.Width + width >= screenWidth) {
        NewLine();
    }
    c.Width += width;
    MemCopy(c.Text[c.Line] + c.Column, p, bytes);
    c.Text[c.Line][c.Column + bytes] = '\0';
    c.Column += bytes;
    return bytes;
}

}  // namespace

int DebugConsoleUsableLines()
{
    int height = 480;
    GetScreenSizeBody(nullptr, &height);
    const int lineHeight = gDebugConsole.LineHeight > 0 ? gDebugConsole.LineHeight : 16;
    // 480 / 16 gives 30 lines. The result is held between 1 and kConsoleLines, so an index below
    // it stays inside Text.
    const int lines = height / lineHeight;
    return lines > kConsoleLines ? kConsoleLines : (lines < 1 ? 1 : lines);
}

int InitDebugConsole()
{
    if (GetDirectDrawObject() == nullptr || GetMainWindowHwnd() == nullptr) {
        return -1;
    }
    if (gDebugConsole.Enabled) {
        return 0;
    }
    DebugConsoleState& c = gDebugConsole;
    c.Enabled = 1;
    c.LineHeight = 16;
    c.Font = -1;
    // PrepareDebugConsoleFont does nothing unless FontGone is 1, and it takes LineHeight as the
    // font size, so both are set before the call.
    c.FontGone = 1;
    PrepareDebugConsoleFont();
    c.DrawFlag = 0;
    c.TabWidth = 4;
    ClearText();
    return 0;
}

int PrepareDebugConsoleFont()
{
    DebugConsoleState& c = gDebugConsole;
    if (c.FontGone != 1) {
        return 0;
    }
    c.Font = CreateFontToHandleBody(nullptr, c.LineHeight, 4, 1, -1, -1, -1, -1);
    if (c.Font == -1) {
        return 0;  // tried again before the next use
    }
    c.FontGone = 0;
    RegisterFontDeleteFlag(c.Font, &c.FontGone);
    return 0;
}

int ReleaseDebugConsoleFont()
{
    DebugConsoleState& c = gDebugConsole;
    if (!c.Enabled) {
        return 0;
    }
    if (c.FontGone != 1) {
        DeleteFontHandle(c.Font);
    }
    c.FontGone = 1;
    c.Font = -1;
    // With Enabled at 0 the next operation that goes through Ready starts the console afresh, with
    // empty text.
    c.Enabled = 0;
    return 0;
}

int DebugConsoleNewLine()
{
    if (Ready()) {
        NewLine();
    }
    return 0;
}

int DebugConsolePutChar(const char* p)
{
    if (p == nullptr || !Ready()) {
        return 0;
    }
    return PutChar(p);
}

int DebugConsolePutString(const char* s)
{
    if (s == nullptr || !Ready()) {
        return 0;
    }
    const int length = static_cast<int>(std::char_traits<char>::length(s));
    for (int i = 0; i < length;) {
        const BYTE b = static_cast<BYTE>(s[i]);
        switch (b) {
        case '\n':
            NewLine();
            ++i;
            break;
        case '\t':
            for (int t = 0; t < gDebugConsole.TabWidth; ++t) {
                PutChar(" ");
            }
            ++i;
            break;
        case 7:
        case 8:
        case 11:
        case 12:
        case 13:
        case '?':
            ++i;
            break;
        default:
            // PutChar returns the bytes it took, so the second byte of a two-byte character is not
            // mistaken for a control code.
            i += PutChar(s + i);
            break;
        }
    }
    return 0;
}

int DebugConsoleClear()
{
    if (Ready()) {
        ClearText();
    }
    return 0;
}

int DrawDebugConsole()
{
    if (!Ready()) {
        return 0;
    }
    const int white = MakeScreenColorBody(255, 255, 255);
    const int black = MakeScreenColorBody(0, 0, 0);
    const int lines = DebugConsoleUsableLines();
    for (int i = 0; i < lines; ++i) {
        PutStringWithFontBody(0, i * gDebugConsole.LineHeight, gDebugConsole.Text[i], white, gDebugConsole.Font,
                              black, 0);
    }
    return 0;
}

int GetDebugConsoleFlag()
{
    return gDebugConsole.DrawFlag;
}
