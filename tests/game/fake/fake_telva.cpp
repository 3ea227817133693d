/*
 * Implements engine functions without a window, sound or files: calls are noted in a list, and
 * answers come from values and hooks that a test sets. All of it lives in one shared object, which
 * FakeReset replaces, so a test resets first, then sets its values, runs the game code and
 * searches the list. Drawing calls enter the list only while recordDraws is on. Graphs, fonts and
 * sounds take their handles from one counter, so no two loads share a number.
 */
#include "tests/game/fake/fake_telva.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/Telva.h"

namespace {

FakeTelva* g_fake = new FakeTelva;

// The caller decides what counts as drawing. Loads, sounds and window calls pass false and are
// kept even when drawing is not recorded.
void Record(FakeCall call, bool isDraw)
{
    if (isDraw && !g_fake->recordDraws) return;
    g_fake->calls.push_back(std::move(call));
}

// Text beyond 1023 characters is cut off. The caller starts and ends the argument list.
std::string Format(const char* format, va_list args)
{
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

int Handle()
{
    return g_fake->nextHandle++;
}

}  // namespace

FakeTelva& Fake()
{
    return *g_fake;
}

// Deletes the old object, so references from Fake and pointers from FindText taken earlier must
// not be used afterwards. Values and hooks set before are lost too.
void FakeReset()
{
    delete g_fake;
    g_fake = new FakeTelva;
}

std::vector<FakeCall> FakeTelva::Of(const std::string& kind) const
{
    std::vector<FakeCall> out;
    for (const FakeCall& c : calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

// Returns copies in drawing order, with format strings already filled in. It stays empty while
// recordDraws is off.
std::vector<std::string> FakeTelva::Texts() const
{
    std::vector<std::string> out;
    for (const FakeCall& c : calls)
        if (c.kind == "text") out.push_back(c.text);
    return out;
}

// Gives the first exact match. The pointer leads into the list, so the next recorded call may make
// it invalid.
const FakeCall* FakeTelva::FindText(const std::string& text) const
{
    for (const FakeCall& c : calls)
        if (c.kind == "text" && c.text == text) return &c;
    return nullptr;
}

bool FakeTelva::HasText(const std::string& text) const
{
    return FindText(text) != nullptr;
}

int InitEngine()
{
    Record({"init"}, false);
    return g_fake->initResult;
}
int TermEngine()
{
    Record({"term"}, false);
    return 0;
}
int ProcessMessage()
{
    return 0;
}
int ChangeWindowMode(int windowMode)
{
    Record({"window-mode", 0, 0, windowMode}, false);
    return 0;
}
int SetMainWindowCaption(const char* text)
{
    FakeCall c{"caption"};
    c.text = text;
    Record(c, false);
    return 0;
}
int SetMainWindowIcon(int id)
{
    Record({"icon", 0, 0, id}, false);
    return 0;
}
// Returns at once instead of waiting. The call is noted before the hook runs, so whatever the hook
// records comes after it.
int WaitAnyKeyStroke()
{
    g_fake->keyWaits++;
    Record({"wait"}, false);
    g_fake->onWaitAnyKey();
    return 0;
}
// Returns the time first and then advances it, so a loop that waits by polling the clock comes to
// an end. From 0 with a step of 16 the answers are 0, 16, 32.
int GetMillisecondCount(int)
{
    std::uint32_t now = g_fake->clockMs;
    g_fake->clockMs += g_fake->clockStep;
    return int(now);
}
// Scripted values come first and are not checked against max. After them a 32-bit draw is scaled
// to 0 through max: with max 9, a draw of 0x80000000 gives 5. Both kinds are counted.
int PickRandomNumber(int max)
{
    g_fake->randomDraws++;
    if (!g_fake->randomScript.empty()) {
        int v = g_fake->randomScript.front();
        g_fake->randomScript.pop_front();
        return v;
    }
    return int((std::uint64_t(g_fake->rng()) * std::uint64_t(max + 1)) >> 32);
}
// The hook is asked only for key code 1; other keys are up.
int TestKeyDown(int keyCode)
{
    return keyCode == 1 && g_fake->escapeDown() ? 1 : 0;
}
int ScanAnyInput()
{
    return 0;
}
int ReadPadInputBits(int pad)
{
    return pad == 0x1001 ? g_fake->padBits() : 0;
}
int GetScreenSize(int* width, int* height)
{
    *width = 640;
    *height = 480;
    return 0;
}
// There is no format to describe, so a caller must not dereference the result.
const DDPIXELFORMAT* GetScreenPixelFormat()
{
    return nullptr;
}
int MakeScreenColor(int red, int green, int blue)
{
    return Rgb(red, green, blue);
}
int MakeColorFormat(ColorFormat*, int, DWORD, DWORD, DWORD, DWORD)
{
    return 0;
}
int MakePixelFormat(DDPIXELFORMAT*, int, DWORD, DWORD, DWORD, DWORD)
{
    return 0;
}
int PresentScreen()
{
    g_fake->presents++;
    Record({"present"}, true);
    return 0;
}
int LoadGraphFromFile(const char* path)
{
    FakeCall c{"load-graph"};
    c.text = path;
    c.a = Handle();
    Record(c, false);
    return c.a;
}
// Several numbers are packed into one field: 12 cells as 4 by 3 give x = 1243, and cells of 32 by
// 48 give y = 32048. The first handle is noted before the loop takes consecutive ones.
int LoadDivGraphFromFile(const char* path, int count, int across, int down, int cellWidth, int cellHeight,
                         int* handles)
{
    FakeCall c{"load-div"};
    c.text = path;
    c.x = count * 100 + across * 10 + down;
    c.y = cellWidth * 1000 + cellHeight;
    c.a = g_fake->nextHandle;
    for (int i = 0; i < count; ++i) handles[i] = Handle();
    Record(c, false);
    return 0;
}
int ClearScreen()
{
    Record({"clear"}, true);
    return 0;
}
int BlitGraph(int x, int y, int graph, int transparent)
{
    Record({"blit", x, y, graph, transparent}, true);
    return 0;
}
// The angle is kept as text with six decimals, so 0.5 reads "0.500000". The unnamed factor before
// it is not recorded.
int BlitGraphRotated(int x, int y, double, double angle, int graph, int transparent, int turn)
{
    FakeCall c{"rotated", x, y, graph, transparent, turn};
    c.text = std::to_string(angle);
    Record(c, true);
    return 0;
}
int PaintBox(int x1, int y1, int x2, int y2, int colour, int fill)
{
    FakeCall c{"box", x1, y1, colour, fill};
    c.text = std::to_string(x2) + "," + std::to_string(y2);
    Record(c, true);
    return 0;
}
int PaintCircle(int x, int y, int radius, int colour, int fill)
{
    Record({"circle", x, y, radius, colour, fill}, true);
    return 0;
}
int SelectDrawTarget(int target)
{
    Record({"draw-target", 0, 0, target}, false);
    return 0;
}
int ClipRect(RECT*, const RECT*)
{
    return 0;
}
// The last number joins two arguments: edge colour 5 with vertical 1 gives 11. This can be undone
// only while vertical is 0 or 1.
int PutStringWithFont(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical)
{
    FakeCall c{"text", x, y, colour, font, edgeColour * 2 + vertical};
    c.text = text;
    Record(c, true);
    return 0;
}
int PutFormatStringWithFont(int x, int y, int colour, int font, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FakeCall c{"text", x, y, colour, font, 0};
    c.text = Format(format, args);
    va_end(args);
    Record(c, true);
    return 0;
}
// The handle goes into c because the other fields hold arguments, four of them only as a sum. A
// null face is replaced, since a string cannot be made from a null pointer.
int CreateFontToHandle(const char* face, int size, int thickness, int fontType, int charsetIndex, int edgeSize,
                       int reuseSlot, int checkValue)
{
    FakeCall c{"font", size, thickness, fontType, charsetIndex + edgeSize + reuseSlot + checkValue};
    c.text = face ? face : "(none)";
    c.c = Handle();
    Record(c, false);
    return c.c;
}
// Each character counts 7 wide, whatever the font, and the formatted variant below uses the same
// rule. Four characters measure 28.
int MeasureTextWidth(const char*, int length, int, int)
{
    return length * 7;
}
int MeasureFormatTextWidth(int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = Format(format, args);
    va_end(args);
    return int(s.size()) * 7;
}
int AddTraceLine(const char*, ...)
{
    return 0;
}
// The handle is noted in b here, not in a as for graphs, because a holds the buffer count.
int LoadSoundHandle(const char* path, int bufferCount)
{
    FakeCall c{"load-sound", 0, 0, bufferCount};
    c.text = path;
    c.b = Handle();
    Record(c, false);
    return c.b;
}
int PlaySoundHandle(int sound, int playType, int restart)
{
    Record({"play", 0, 0, sound, playType, restart}, false);
    return 0;
}
int StopSoundHandle(int sound)
{
    Record({"stop", 0, 0, sound}, false);
    return 0;
}
int PlayMusicFile(const char* path, int playType)
{
    FakeCall c{"music", 0, 0, playType};
    c.text = path;
    Record(c, false);
    return 0;
}
int StopMusicFile()
{
    Record({"music-stop"}, false);
    return 0;
}
