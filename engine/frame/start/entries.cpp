// The public entries: each holds the engine lock around its body and gives
// the body's result unchanged. WaitAnyKeyStroke, MakeColorFormat,
// MakePixelFormat and ClipRect run without the lock. TermEngine tears the
// lock down after its body; the next entry builds it again.
#include "engine/Telva.h"

#include "engine/frame/base/clock.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/frame/start/entries.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/draw_entries.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/render_state.h"
#include "engine/input/input.h"
#include "engine/soft/render_state.h"
#include "engine/sound/sound_system.h"
#include "engine/frame/base/random.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/base/strings.h"
#include "engine/graphics/mask_screen.h"
#include "engine/soft/color_format.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace {

// Turns each public call of the engine into a call through a table of function pointers. An entry
// reads the table now in force, and Locked then takes the engine lock, calls the body with the
// entry's arguments and lets go once the result is formed. The table is chosen by one atomic
// pointer, which all entries share and which SetEngineEntryBodies can change between calls. The
// two entries with a printf format build their text on their own stack first, then go the same
// way. Only TermEngine acts after its hold has ended, since the lock itself is to be torn down.
constexpr EngineEntryBodies kEngineBodies = {
    .InitEngine = InitEngineBody,
    .TermEngine = TermEngineBody,
    .ProcessMessage = ProcessMessageBody,
    .ChangeWindowMode = ChangeWindowModeBody,
    .SetMainWindowCaption = SetMainWindowCaptionBody,
    .SetMainWindowIcon = SetMainWindowIconBody,
    .WaitAnyKeyStroke = WaitAnyKeyStrokeBody,
    .GetMillisecondCount = GetMillisecondCountBody,
    .PickRandomNumber = PickRandomNumberBody,
    .TestKeyDown = TestKeyDownBody,
    .ScanAnyInput = ScanAnyInputBody,
    .ReadPadInputBits = ReadPadInputBitsBody,
    .GetScreenSize = GetScreenSizeBody,
    .GetScreenPixelFormat = GetScreenPixelFormatBody,
    .MakeScreenColor = MakeScreenColorBody,
    .MakeColorFormat = MakeColorFormatBody,
    .MakePixelFormat = MakePixelFormatBody,
    .PresentScreen = PresentScreenBody,
    .LoadGraphFromFile = LoadGraphFromFileBody,
    .LoadDivGraphFromFile = LoadDivGraphFromFileBody,
    .ClearScreen = ClearScreenBody,
    .BlitGraph = BlitGraphBody,
    .BlitGraphRotated = BlitGraphRotatedBody,
    .BlitGraphStretched = BlitGraphStretchedBody,
    .BlitGraphQuad = BlitGraphQuadBody,
    .BlitGraphMirrored = BlitGraphMirroredBody,
    .BlitGraphRect = BlitGraphRectBody,
    .PaintBox = PaintBoxBody,
    .PaintCircle = PaintCircleBody,
    .PutStringWithFont = PutStringWithFontBody,
    .SelectDrawTarget = SelectDrawTargetBody,
    .ClipRect = ClipRectBody,
    .CreateMaskScreen = CreateMaskScreenBody,
    .DeleteMaskScreen = DeleteMaskScreenBody,
    .FillMaskScreen = FillMaskScreenBody,
    .FillMaskRect = FillMaskRectBody,
    .SetMaskReverseEffectFlag = SetMaskReverseEffectFlagBody,
    .CreateFontToHandle = CreateFontToHandleBody,
    .MeasureTextWidth = MeasureTextWidthBody,
    .LoadSoundHandle = LoadSoundHandleBody,
    .PlaySoundHandle = PlaySoundHandleBody,
    .StopSoundHandle = StopSoundHandleBody,
    .PlayMusicFile = PlayMusicFileBody,
    .StopMusicFile = StopMusicFileBody,
};

// Never null: it starts at the built-in table, and SetEngineEntryBodies stores that table again
// when given null. Bodies relies on this and dereferences without a test.
std::atomic<const EngineEntryBodies*> g_bodies{&kEngineBodies};

// Read afresh by each entry, before Locked takes the lock, because the argument is evaluated
// first. A thread that waits for the lock therefore still calls the body it picked on arrival,
// even if the table is changed meanwhile.
const EngineEntryBodies& Bodies()
{
    // The acquire pairs with the release in SetEngineEntryBodies: a thread that sees a new pointer
    // also sees the table contents written before it was set.
    return *g_bodies.load(std::memory_order_acquire);
}

// Calls a body under the lock and gives its result.
template <typename Body, typename... Args>
auto Locked(Body body, Args... args)
{
    // Released by the destructor, after the return value is formed and also when a body leaves by
    // throwing. The lock is recursive, so a body that calls a public entry on the same thread goes
    // one level deeper instead of waiting for itself.
    EngineLockHold hold;
    return body(args...);
}

}  // namespace

// Gives the built-in table whatever is installed at the moment; the reference stays valid for the
// life of the program.
const EngineEntryBodies& DefaultEngineEntryBodies()
{
    return kEngineBodies;
}

// Keeps the pointer, not a copy, so the table must outlive its use, including calls that read it
// before a later change. Each entry calls its pointer without a null test, so a replacement table
// has to fill every body that will be called. The engine lock is not taken here: a body may be
// running during the change.
void SetEngineEntryBodies(const EngineEntryBodies* bodies)
{
    g_bodies.store(bodies ? bodies : &kEngineBodies, std::memory_order_release);
}

// The hold covers the whole start-up, so entries called on other threads wait until it has
// succeeded or failed.
int InitEngine() { return Locked(Bodies().InitEngine); }

int TermEngine()
{
    // The hold ends before Locked returns, so a thread that was waiting may get the lock before
    // DestroyEngineLock runs. The teardown then gives 0 and leaves the lock built, and the caller
    // still receives only the body's result.
    int result = Locked(Bodies().TermEngine);
    // A refused end leaves the engine, and with it its lock, as they were.
    if (result != -1) DestroyEngineLock();
    return result;
}

// Locked calls RunProgramPass here and hands it the table's body as an argument, unlike the other
// entries, whose body Locked calls itself.
int ProcessMessage() { return Locked(RunProgramPass, Bodies().ProcessMessage); }
int ChangeWindowMode(int windowMode) { return Locked(Bodies().ChangeWindowMode, windowMode); }
int SetMainWindowCaption(const char* text) { return Locked(Bodies().SetMainWindowCaption, text); }
int SetMainWindowIcon(int iconResourceId) { return Locked(Bodies().SetMainWindowIcon, iconResourceId); }
// SetInactiveImage is named directly and has no place in the table, so SetEngineEntryBodies does
// not affect this entry.
int SetInactivePicture(const char* path, int resourceName, int resourceType)
{
    return Locked(SetInactiveImage, path, resourceName, resourceType);
}
// A hold here would last for the whole wait and keep out other threads' entries as well as the
// message thread's pump passes.
int WaitAnyKeyStroke() { return Bodies().WaitAnyKeyStroke(); }
int GetMillisecondCount(int useTsc) { return Locked(Bodies().GetMillisecondCount, useTsc); }
int PickRandomNumber(int max) { return Locked(Bodies().PickRandomNumber, max); }
int TestKeyDown(int keyCode) { return Locked(Bodies().TestKeyDown, keyCode); }
int ScanAnyInput() { return Locked(Bodies().ScanAnyInput); }
int ReadPadInputBits(int padNumber) { return Locked(Bodies().ReadPadInputBits, padNumber); }
int GetScreenSize(int* width, int* height) { return Locked(Bodies().GetScreenSize, width, height); }
const DDPIXELFORMAT* GetScreenPixelFormat() { return Locked(Bodies().GetScreenPixelFormat); }
int MakeScreenColor(int red, int green, int blue) { return Locked(Bodies().MakeScreenColor, red, green, blue); }

// With no lock taken, nothing here keeps apart two threads that pass the same out; that is up to
// the callers.
int MakeColorFormat(ColorFormat* out, int bitDepth, DWORD redMask, DWORD greenMask, DWORD blueMask,
                    DWORD alphaMask)
{
    return Bodies().MakeColorFormat(out, bitDepth, redMask, greenMask, blueMask, alphaMask);
}

int MakePixelFormat(DDPIXELFORMAT* out, int bitDepth, DWORD redMask, DWORD greenMask, DWORD blueMask,
                    DWORD alphaMask)
{
    return Bodies().MakePixelFormat(out, bitDepth, redMask, greenMask, blueMask, alphaMask);
}

int PresentScreen() { return Locked(Bodies().PresentScreen); }
int LoadGraphFromFile(const char* path) { return Locked(Bodies().LoadGraphFromFile, path); }

int LoadDivGraphFromFile(const char* path, int count, int across, int down, int cellWidth, int cellHeight,
                         int* handles)
{
    return Locked(Bodies().LoadDivGraphFromFile, path, count, across, down, cellWidth, cellHeight, handles);
}

int ClearScreen() { return Locked(Bodies().ClearScreen); }

int BlitGraph(int x, int y, int graph, int transparent)
{
    return Locked(Bodies().BlitGraph, x, y, graph, transparent);
}

int BlitGraphRotated(int x, int y, double scale, double angle, int graph, int transparent, int turn)
{
    return Locked(Bodies().BlitGraphRotated, x, y, scale, angle, graph, transparent, turn);
}

int BlitGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent)
{
    return Locked(Bodies().BlitGraphStretched, x1, y1, x2, y2, graph, transparent);
}

int BlitGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                  int transparent)
{
    return Locked(Bodies().BlitGraphQuad, x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent);
}

int BlitGraphMirrored(int x, int y, int graph, int transparent)
{
    return Locked(Bodies().BlitGraphMirrored, x, y, graph, transparent);
}

// All nine arguments are int, so a swapped pair would still compile: their order must match the
// body's.
int BlitGraphRect(int x, int y, int sourceX, int sourceY, int width, int height, int graph, int transparent,
                  int mirror)
{
    return Locked(Bodies().BlitGraphRect, x, y, sourceX, sourceY, width, height, graph, transparent, mirror);
}

int PaintBox(int x1, int y1, int x2, int y2, int colour, int fill)
{
    return Locked(Bodies().PaintBox, x1, y1, x2, y2, colour, fill);
}

int PaintCircle(int x, int y, int radius, int colour, int fill)
{
    return Locked(Bodies().PaintCircle, x, y, radius, colour, fill);
}

int PutStringWithFont(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical)
{
    return Locked(Bodies().PutStringWithFont, x, y, text, colour, font, edgeColour, vertical);
}

// Formats before taking the lock, into a buffer of the calling thread, so threads formatting at
// once do not share text. The buffer lives until Locked has returned, which covers the body's use
// of it during the call.
int PutFormatStringWithFont(int x, int y, int colour, int font, const char* format, ...)
{
    char text[kEntryFormatBufferSize];
    va_list args;
    va_start(args, format);
    FormatStringV(text, sizeof text, format, args);
    va_end(args);
    // The two zeros are the edge colour and the vertical flag, which this entry does not offer.
    // The cast makes the argument types the same as in PutStringWithFont.
    return Locked(Bodies().PutStringWithFont, x, y, static_cast<const char*>(text), colour, font, 0, 0);
}

// Start-up selects its targets by calling SelectDrawTargetBody itself, so a replaced table entry
// changes this public call but not InitEngineBody.
int SelectDrawTarget(int target) { return Locked(Bodies().SelectDrawTarget, target); }
int ClipRect(RECT* rect, const RECT* clip) { return Bodies().ClipRect(rect, clip); }
int CreateMaskScreen() { return Locked(Bodies().CreateMaskScreen); }
int DeleteMaskScreen() { return Locked(Bodies().DeleteMaskScreen); }
int FillMaskScreen(int value) { return Locked(Bodies().FillMaskScreen, value); }
int FillMaskRect(int x1, int y1, int x2, int y2, int value)
{
    return Locked(Bodies().FillMaskRect, x1, y1, x2, y2, value);
}
int SetMaskReverseEffectFlag(int reverse) { return Locked(Bodies().SetMaskReverseEffectFlag, reverse); }

int CreateFontToHandle(const char* face, int size, int thickness, int fontType, int charsetIndex, int edgeSize,
                       int reuseSlot, int checkValue)
{
    return Locked(Bodies().CreateFontToHandle, face, size, thickness, fontType, charsetIndex, edgeSize, reuseSlot,
                  checkValue);
}

int MeasureTextWidth(const char* text, int length, int font, int vertical)
{
    return Locked(Bodies().MeasureTextWidth, text, length, font, vertical);
}

int MeasureFormatTextWidth(int font, const char* format, ...)
{
    char text[kEntryFormatBufferSize];
    va_list args;
    va_start(args, format);
    FormatStringV(text, sizeof text, format, args);
    va_end(args);
    // Counts bytes of the finished text, after any cut to the buffer: format "%d" with 1234 gives
    // 4, and a two-byte character counts as 2.
    int length = static_cast<int>(std::strlen(text));
    return Locked(Bodies().MeasureTextWidth, static_cast<const char*>(text), length, font, 0);
}

int LoadSoundHandle(const char* path, int bufferCount) { return Locked(Bodies().LoadSoundHandle, path, bufferCount); }

int PlaySoundHandle(int sound, int playType, int restart)
{
    return Locked(Bodies().PlaySoundHandle, sound, playType, restart);
}

int StopSoundHandle(int sound) { return Locked(Bodies().StopSoundHandle, sound); }
int PlayMusicFile(const char* path, int playType) { return Locked(Bodies().PlayMusicFile, path, playType); }
// ShutDown stops the music through StopMusicFileBody directly, so a replaced table entry is not
// used there.
int StopMusicFile() { return Locked(Bodies().StopMusicFile); }
