// The public entries over recording bodies: arguments pass in order, the
// body's result comes back unchanged, and the lock is held inside exactly for
// the locked entries.
#include "engine/Telva.h"

#include "engine/frame/start/engine_lock.h"
#include "engine/frame/start/entries.h"
#include "engine/soft/color_format.h"
#include "platform/kernel/sync.h"

#include "support/teardown_race.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cstdint>
#include <functional>
#include <string>

namespace {

// Checks that calls through the public entries reach the right body with the right arguments and
// the right lock state. Each recording body overwrites one shared record of this type, which the
// test resets, lets an entry fill, and then compares with its table row. Body -1 means that no
// body ran since the reset. Other tests swap in special bodies to try nested calls and calls
// racing with the engine's end, and the last ones use no recording bodies at all and check real
// results. The lock is inspected through its view throughout.
struct BodyCall {
    int body = -1;
    std::string args;
    bool locked = false;
    int recursion = 0;
};
// Plain data without a guard, so recording bodies suit calls from a single thread; the racing test
// replaces the three bodies it reaches with ones that touch atomics only.
BodyCall g_call;

// These overloads must agree with the texts in the case table. A float argument is promoted to the
// double version, which prints six decimals, so 1.5f becomes 1.500000. No version gives an empty
// text, which the comma logic in Recording relies on.
std::string Show(int v) { return std::to_string(v); }
std::string Show(DWORD v) { return std::to_string(v); }
std::string Show(double v) { return std::to_string(v); }
// Quotes keep an empty string apart from a null one. As a non-template it wins over the pointer
// version below, so strings are compared by content and not by address.
std::string Show(const char* v) { return v ? std::string("\"") + v + "\"" : "null"; }
template <typename T>
std::string Show(T* v)
{
    return "@" + std::to_string(reinterpret_cast<std::uintptr_t>(v));
}

// Checking Locked alone would also accept a hold by some other thread; comparing the owner proves
// that the thread running the body is the one that holds the lock.
bool CallerHoldsLock()
{
    EngineLockView view = ViewEngineLock();
    return view.Locked == 1 && view.OwnerThreadId == GetCurrentThreadId();
}

// The body numbered N: records its call and gives 1000 + N (or a pointer of
// that value).
template <int N, typename R, typename... A>
R Recording(A... args)
{
    // The number is fixed at compile time, so every instantiation is a separate function that can
    // be told apart by the record it leaves.
    g_call.body = N;
    g_call.args.clear();
    ((g_call.args += (g_call.args.empty() ? "" : ",") + Show(args)), ...);
    // The view is read while the body is still running, since a locked entry has given the lock
    // back by the time the test can look.
    g_call.locked = CallerHoldsLock();
    g_call.recursion = ViewEngineLock().Recursion;
    // The choice is made at compile time because neither return statement would compile for the
    // other kind of result. The pointer form is a bare number, 1013 for body 13, and must never be
    // dereferenced.
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<std::uintptr_t>(1000 + N));
    else
        return 1000 + N;
}

// The numbers are labels that tie an entry to its row in the case table, so they must be unique
// but need not ascend; 35 to 38 stand between 22 and 23. The initializers themselves have to
// follow the declaration order of the struct, so a new body goes in at its member's place with an
// unused number.
const EngineEntryBodies kRecordingBodies = {
    .InitEngine = Recording<0, int>,
    .TermEngine = Recording<1, int>,
    .ProcessMessage = Recording<2, int>,
    .ChangeWindowMode = Recording<3, int, int>,
    .SetMainWindowCaption = Recording<4, int, const char*>,
    .SetMainWindowIcon = Recording<5, int, int>,
    .WaitAnyKeyStroke = Recording<6, int>,
    .GetMillisecondCount = Recording<7, int, int>,
    .PickRandomNumber = Recording<8, int, int>,
    .TestKeyDown = Recording<9, int, int>,
    .ScanAnyInput = Recording<10, int>,
    .ReadPadInputBits = Recording<11, int, int>,
    .GetScreenSize = Recording<12, int, int*, int*>,
    .GetScreenPixelFormat = Recording<13, const DDPIXELFORMAT*>,
    .MakeScreenColor = Recording<14, int, int, int, int>,
    .MakeColorFormat = Recording<15, int, ColorFormat*, int, DWORD, DWORD, DWORD, DWORD>,
    .MakePixelFormat = Recording<16, int, DDPIXELFORMAT*, int, DWORD, DWORD, DWORD, DWORD>,
    .PresentScreen = Recording<17, int>,
    .LoadGraphFromFile = Recording<18, int, const char*>,
    .LoadDivGraphFromFile = Recording<19, int, const char*, int, int, int, int, int, int*>,
    .ClearScreen = Recording<20, int>,
    .BlitGraph = Recording<21, int, int, int, int, int>,
    .BlitGraphRotated = Recording<22, int, int, int, double, double, int, int, int>,
    .BlitGraphStretched = Recording<35, int, int, int, int, int, int, int>,
    .BlitGraphQuad = Recording<36, int, float, float, float, float, float, float, float, float, int, int>,
    .BlitGraphMirrored = Recording<37, int, int, int, int, int>,
    .BlitGraphRect = Recording<38, int, int, int, int, int, int, int, int, int, int>,
    .PaintBox = Recording<23, int, int, int, int, int, int, int>,
    .PaintCircle = Recording<24, int, int, int, int, int, int>,
    .PutStringWithFont = Recording<25, int, int, int, const char*, int, int, int, int>,
    .SelectDrawTarget = Recording<26, int, int>,
    .ClipRect = Recording<27, int, RECT*, const RECT*>,
    .CreateMaskScreen = Recording<39, int>,
    .DeleteMaskScreen = Recording<40, int>,
    .FillMaskScreen = Recording<41, int, int>,
    .FillMaskRect = Recording<42, int, int, int, int, int, int>,
    .SetMaskReverseEffectFlag = Recording<43, int, int>,
    .CreateFontToHandle = Recording<28, int, const char*, int, int, int, int, int, int, int>,
    .MeasureTextWidth = Recording<29, int, const char*, int, int, int>,
    .LoadSoundHandle = Recording<30, int, const char*, int>,
    .PlaySoundHandle = Recording<31, int, int, int, int>,
    .StopSoundHandle = Recording<32, int, int>,
    .PlayMusicFile = Recording<33, int, const char*, int>,
    .StopMusicFile = Recording<34, int>,
};

// Only the addresses of these matter to the recording bodies, which print pointers and never write
// through them.
int g_a, g_b;
RECT g_rect, g_clip;
// Made-up addresses, good only for passing through: they show up as @64 and @128. Handing them to
// a body that fills the record would write to invalid memory.
ColorFormat* const kColorFormat = reinterpret_cast<ColorFormat*>(std::uintptr_t{0x40});
DDPIXELFORMAT* const kPixelFormat = reinterpret_cast<DDPIXELFORMAT*>(std::uintptr_t{0x80});

// Must print exactly as the pointer version of Show does, since its result is compared with
// recorded arguments.
std::string At(const void* p) { return "@" + std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

// One row: the call to make and what the record must hold afterwards. The result type is wide
// enough for a pointer, so integer and pointer results go through the same comparison with 1000
// plus the body number.
struct EntryCase {
    const char* entry;
    std::function<std::intptr_t()> call;
    int body;
    std::string args;
    bool locked;
};

class EngineEntriesTest : public ::testing::Test {
protected:
    // The bodies are installed afresh for every test, so a table swapped in by one test cannot
    // carry over into the next.
    void SetUp() override
    {
        SetEngineEntryBodies(&kRecordingBodies);
        g_call = BodyCall{};
    }
    void TearDown() override
    {
        // Takes the recording table out again, because the tests further down that use no fixture
        // expect real clipping and real colour formats. The lock is torn down as well, so the next
        // test starts without one.
        SetEngineEntryBodies(nullptr);
        DestroyEngineLock();
    }
};

TEST_F(EngineEntriesTest, EveryEntryPassesItsArgumentsAndGivesTheBodysResult)
{
    const std::string longText(40, 'x');
    // Four rows expect no lock: WaitAnyKeyStroke, MakeColorFormat, MakePixelFormat and ClipRect.
    // The two formatting entries have no body of their own and arrive at 25 and 29 with the
    // finished text; for example "%s-%d" with "ab" and 12 arrives as "ab-12" with its length 5.
    // TermEngine has to stay last, because the check after the loop looks at the state it leaves
    // behind.
    const EntryCase cases[] = {
        {"InitEngine", [] { return InitEngine(); }, 0, "", true},
        {"ProcessMessage", [] { return ProcessMessage(); }, 2, "", true},
        {"ChangeWindowMode", [] { return ChangeWindowMode(1); }, 3, "1", true},
        {"SetMainWindowCaption", [] { return SetMainWindowCaption(" VOLKIRAN"); }, 4, "\" VOLKIRAN\"", true},
        {"SetMainWindowIcon", [] { return SetMainWindowIcon(101); }, 5, "101", true},
        {"WaitAnyKeyStroke", [] { return WaitAnyKeyStroke(); }, 6, "", false},
        {"GetMillisecondCount", [] { return GetMillisecondCount(0); }, 7, "0", true},
        {"PickRandomNumber", [] { return PickRandomNumber(9); }, 8, "9", true},
        {"TestKeyDown", [] { return TestKeyDown(0x01); }, 9, "1", true},
        {"ScanAnyInput", [] { return ScanAnyInput(); }, 10, "", true},
        {"ReadPadInputBits", [] { return ReadPadInputBits(2); }, 11, "2", true},
        {"GetScreenSize", [] { return GetScreenSize(&g_a, &g_b); }, 12, At(&g_a) + "," + At(&g_b), true},
        {"GetScreenPixelFormat", [] { return reinterpret_cast<std::intptr_t>(GetScreenPixelFormat()); }, 13, "",
         true},
        {"MakeScreenColor", [] { return MakeScreenColor(255, 128, 1); }, 14, "255,128,1", true},
        {"MakeColorFormat", [] { return MakeColorFormat(kColorFormat, 16, 0xF800, 0x7E0, 0x1F, 0); }, 15,
         At(kColorFormat) + ",16,63488,2016,31,0", false},
        {"MakePixelFormat",
         [] { return MakePixelFormat(kPixelFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u); }, 16,
         At(kPixelFormat) + ",32,16711680,65280,255,4278190080", false},
        {"PresentScreen", [] { return PresentScreen(); }, 17, "", true},
        {"LoadGraphFromFile", [] { return LoadGraphFromFile("media\\title3.jpg"); }, 18,
         "\"media\\title3.jpg\"", true},
        {"LoadDivGraphFromFile", [] { return LoadDivGraphFromFile("a.bmp", 12, 4, 3, 32, 16, &g_a); }, 19,
         "\"a.bmp\",12,4,3,32,16," + At(&g_a), true},
        {"ClearScreen", [] { return ClearScreen(); }, 20, "", true},
        {"BlitGraph", [] { return BlitGraph(-5, 7, 0x10000003, 1); }, 21, "-5,7,268435459,1", true},
        {"BlitGraphRotated", [] { return BlitGraphRotated(320, 240, 1.5, -0.25, 8, 0, 1); }, 22,
         "320,240,1.500000,-0.250000,8,0,1", true},
        {"BlitGraphStretched", [] { return BlitGraphStretched(10, -20, 5, 40, 9, 1); }, 35, "10,-20,5,40,9,1",
         true},
        {"BlitGraphQuad", [] { return BlitGraphQuad(1.5f, 2, 3, 4, 5, 6, 7, -8.25f, 9, 0); }, 36,
         "1.500000,2.000000,3.000000,4.000000,5.000000,6.000000,7.000000,-8.250000,9,0", true},
        {"BlitGraphMirrored", [] { return BlitGraphMirrored(-3, 4, 9, 1); }, 37, "-3,4,9,1", true},
        {"BlitGraphRect", [] { return BlitGraphRect(100, 101, 32, 1, 16, 17, 9, 1, 1); }, 38,
         "100,101,32,1,16,17,9,1,1", true},
        {"PaintBox", [] { return PaintBox(1, 2, 3, 4, 5, 6); }, 23, "1,2,3,4,5,6", true},
        {"PaintCircle", [] { return PaintCircle(10, 20, 30, 40, 0); }, 24, "10,20,30,40,0", true},
        {"PutStringWithFont", [] { return PutStringWithFont(1, 2, "ポコ", 3, 4, 5, 1); }, 25,
         "1,2,\"ポコ\",3,4,5,1", true},
        {"SelectDrawTarget", [] { return SelectDrawTarget(-2); }, 26, "-2", true},
        {"ClipRect", [] { return ClipRect(&g_rect, &g_clip); }, 27, At(&g_rect) + "," + At(&g_clip), false},
        {"CreateFontToHandle", [] { return CreateFontToHandle(nullptr, 16, 4, 1, -1, -1, -1, -1); }, 28,
         "null,16,4,1,-1,-1,-1,-1", true},
        {"MeasureTextWidth", [] { return MeasureTextWidth("abc", 2, 7, 0); }, 29, "\"abc\",2,7,0", true},
        {"LoadSoundHandle", [] { return LoadSoundHandle("se.wav", 3); }, 30, "\"se.wav\",3", true},
        {"PlaySoundHandle", [] { return PlaySoundHandle(0x20000001, 1, 1); }, 31, "536870913,1,1", true},
        {"StopSoundHandle", [] { return StopSoundHandle(4); }, 32, "4", true},
        {"PlayMusicFile", [] { return PlayMusicFile("m.mid", 2); }, 33, "\"m.mid\",2", true},
        {"StopMusicFile", [] { return StopMusicFile(); }, 34, "", true},
        {"CreateMaskScreen", [] { return CreateMaskScreen(); }, 39, "", true},
        {"DeleteMaskScreen", [] { return DeleteMaskScreen(); }, 40, "", true},
        {"FillMaskScreen", [] { return FillMaskScreen(1); }, 41, "1", true},
        {"FillMaskRect", [] { return FillMaskRect(1, 2, 3, 4, 5); }, 42, "1,2,3,4,5", true},
        {"SetMaskReverseEffectFlag", [] { return SetMaskReverseEffectFlag(1); }, 43, "1", true},
        {"PutFormatStringWithFont", [] { return PutFormatStringWithFont(10, 20, 7, 3, "%d", 5); }, 25,
         "10,20,\"5\",7,3,0,0", true},
        {"MeasureFormatTextWidth", [] { return MeasureFormatTextWidth(3, "%s-%d", "ab", 12); }, 29,
         "\"ab-12\",5,3,0", true},
        {"TermEngine", [] { return TermEngine(); }, 1, "", true},
    };
    // The 44 numbered bodies once each, plus the two formatting entries that share bodies 25 and
    // 29. A row added or removed must change this number too.
    ASSERT_EQ(std::size(cases), 46u);
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.entry);
        // Without this reset an entry that reached no body would be judged by the record of the
        // row before it.
        g_call = BodyCall{};
        std::intptr_t result = c.call();
        EXPECT_EQ(g_call.body, c.body);
        EXPECT_EQ(result, 1000 + c.body);
        EXPECT_EQ(g_call.args, c.args);
        EXPECT_EQ(g_call.locked, c.locked);
        // Holds for locked and unlocked entries alike: no row may leave a hold behind for the next
        // one.
        EXPECT_EQ(ViewEngineLock().Locked, 0);
    }
    // TermEngine tore the lock down; the next entry builds it again.
    EXPECT_EQ(ViewEngineLock().Created, 0);
    // Any locked entry would do here; it has to take the lock, and that is what builds it.
    ClearScreen();
    EXPECT_EQ(ViewEngineLock().Created, 1);
}

TEST_F(EngineEntriesTest, FormattedTextLongerThanTheBufferIsCut)
{
    const std::string text(5000, 'q');
    // The result is 1000 + 29, so the cut text still reaches the body and the body's result still
    // comes back.
    EXPECT_EQ(MeasureFormatTextWidth(1, "%s", text.c_str()), 1029);
    // The length handed on is that of the cut text, 1023, not the 5000 characters asked for.
    EXPECT_EQ(g_call.args, "\"" + std::string(1023, 'q') + "\",1023,1,0");
    EXPECT_EQ(PutFormatStringWithFont(0, 0, 0, 1, "%s%s", "表", text.c_str()), 1025);
    // Only the size is compared: the fixed part is 14 characters and the text adds 1023, giving
    // 1037. The count is in bytes, so it holds however many bytes the leading character takes up.
    EXPECT_EQ(g_call.args.size(), std::string("0,0,\"\",0,1,0,0").size() + 1023);
}

// A body that calls a locked entry takes the lock again without blocking and
// leaves the recursion count as it found it.
int ProcessMessageCallingScanAnyInput()
{
    // Already 1 when reached through ProcessMessage, which holds the lock around its body; the
    // inner entry's body then sees 2.
    int before = ViewEngineLock().Recursion;
    ScanAnyInput();
    EXPECT_EQ(g_call.recursion, before + 1);
    EXPECT_TRUE(g_call.locked);
    // Gives 0 only if the inner entry undid exactly its own level. The test sees this value as the
    // result of ProcessMessage.
    return ViewEngineLock().Recursion == before ? 0 : -1;
}

TEST_F(EngineEntriesTest, EntryCalledFromInsideABodyRecurses)
{
    EngineEntryBodies bodies = kRecordingBodies;
    bodies.ProcessMessage = ProcessMessageCallingScanAnyInput;
    // The table is passed by pointer, so the shared one is put back at the end of the test, before
    // this local one goes out of scope.
    SetEngineEntryBodies(&bodies);
    EXPECT_EQ(ProcessMessage(), 0);
    // The replacement body records nothing itself, so the record left is that of ScanAnyInput,
    // number 10.
    EXPECT_EQ(g_call.body, 10);
    EXPECT_EQ(ViewEngineLock().Recursion, 0);
    SetEngineEntryBodies(&kRecordingBodies);
}

// Bodies that note when two of them run at once.
std::atomic<int> g_inside{0};
// Counts entries that found another body inside. After an overlap the first body to leave clears
// the flag for both, so the count is a lower bound and only zero is a meaningful result.
std::atomic<int> g_overlaps{0};
int NoteInside()
{
    // Exchange sets the flag and reads its old value in one step; with a separate read and write,
    // two bodies could both see 0 and miss each other.
    if (g_inside.exchange(1) != 0) ++g_overlaps;
    g_inside = 0;
    return 0;
}
int EndNotingInside() { return NoteInside(); }
int ClockNotingInside(int) { return NoteInside(); }

// TermEngine again and again on one thread (each end tears the lock down,
// the next entry builds it again) while three threads call
// GetMillisecondCount and PickRandomNumber: never two bodies at once, and
// nobody stranded.
TEST_F(EngineEntriesTest, EndingTheEngineWhileOtherThreadsCallEntriesKeepsTheBodiesApart)
{
    // All three entries used in the race need the noting bodies: a recording body would escape the
    // overlap check.
    EngineEntryBodies bodies = kRecordingBodies;
    bodies.TermEngine = EndNotingInside;
    bodies.GetMillisecondCount = ClockNotingInside;
    bodies.PickRandomNumber = ClockNotingInside;
    SetEngineEntryBodies(&bodies);
    g_overlaps = 0;
    // The build count goes on across teardowns, so its value before the race is the base for the
    // check afterwards.
    const unsigned builds = ViewEngineLock().Builds;
    std::atomic<int> ends{0};
    teardown_race::Run(
        3, 20000, [](int way) { way == 2 ? PickRandomNumber(9) : GetMillisecondCount(0); },
        [&] { ends += TermEngine() == 0; });
    EXPECT_EQ(g_overlaps.load(), 0);
    // An end counts only when TermEngine gives back the 0 of its body, so one lost or failed call
    // would leave the total short of 20000.
    EXPECT_EQ(ends.load(), 20000);
    // Only growth is asked for, as the number of rebuilds depends on how the threads happen to
    // interleave.
    EXPECT_GT(ViewEngineLock().Builds, builds);
    EXPECT_EQ(ViewEngineLock().Locked, 0);
    EXPECT_EQ(ViewEngineLock().WaiterCount, 0);
    SetEngineEntryBodies(&kRecordingBodies);
}

}  // namespace

namespace {

// ClipRect runs without the lock on the engine's own clip.
TEST(EngineEntriesClipRect, ClipsIntoTheAreaEmptiesWhatLiesOutsideAndRefusesNull)
{
    // The expected results follow one pattern: each edge is brought into the clip's range, and
    // right and bottom are never less than left and top. For {0, 40, 5, 60} both 0 and 5 become
    // 10, which leaves no width. For the inverted {50, 60, 30, 40} the right edge 30 is raised to
    // the left edge 50, and the bottom 40 to the top 60.
    const RECT clip = {10, 20, 110, 220};
    struct Case {
        RECT in;
        RECT out;
    };
    const Case cases[] = {
        {{30, 40, 50, 60}, {30, 40, 50, 60}},        // inside
        {{0, 40, 50, 60}, {10, 40, 50, 60}},         // over the left edge
        {{30, 0, 50, 60}, {30, 20, 50, 60}},         // over the top
        {{30, 40, 500, 60}, {30, 40, 110, 60}},      // over the right
        {{30, 40, 50, 500}, {30, 40, 50, 220}},      // over the bottom
        {{-50, -50, 500, 500}, {10, 20, 110, 220}},  // around it
        {{0, 40, 5, 60}, {10, 40, 10, 60}},          // wholly left: no width
        {{200, 40, 300, 60}, {110, 40, 110, 60}},    // wholly right
        {{30, 0, 50, 10}, {30, 20, 50, 20}},         // wholly above: no height
        {{30, 300, 50, 400}, {30, 220, 50, 220}},    // wholly below
        {{50, 60, 30, 40}, {50, 60, 50, 60}},        // inverted: empty
    };
    for (const Case& c : cases) {
        // Clipping works in place, so each case is run on a copy.
        RECT r = c.in;
        EXPECT_EQ(ClipRect(&r, &clip), 0);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
        // Checked apart from the table, so that a row written with an inverted expected rectangle
        // would still fail.
        EXPECT_GE(r.right - r.left, 0);
        EXPECT_GE(r.bottom - r.top, 0);
    }
    // A missing rectangle is refused and the other one left as it was.
    RECT kept = {1, 2, 3, 4};
    EXPECT_EQ(ClipRect(nullptr, &clip), -1);
    EXPECT_EQ(ClipRect(&kept, nullptr), -1);
    EXPECT_EQ(ClipRect(nullptr, nullptr), -1);
    EXPECT_TRUE(kept.left == 1 && kept.top == 2 && kept.right == 3 && kept.bottom == 4);
    EXPECT_EQ(ViewEngineLock().Locked, 0);
}

// The colour-format entries run without the lock too: a missing record is
// refused, a given one filled.
TEST(EngineEntriesColourFormats, FillTheRecordGivenAndRefuseNull)
{
    EXPECT_EQ(MakeColorFormat(nullptr, 16, 0xF800, 0x07E0, 0x001F, 0), -1);
    EXPECT_EQ(MakePixelFormat(nullptr, 16, 0xF800, 0x07E0, 0x001F, 0), -1);
    // Starts zeroed, so the values checked below can only come from the call.
    ColorFormat cf{};
    EXPECT_EQ(MakeColorFormat(&cf, 16, 0xF800, 0x07E0, 0x001F, 0), 0);
    // The green mask 0x07E0 covers bits 5 to 10: six bits wide, with the lowest at bit 5. Hence 6
    // here and 5 in the next check.
    EXPECT_EQ(cf.GW, 6);
    EXPECT_EQ(cf.GL, 5);
    DDPIXELFORMAT pf{};
    EXPECT_EQ(MakePixelFormat(&pf, 16, 0xF800, 0x07E0, 0x001F, 0), 0);
    // This record keeps the mask as it was given, where the one above holds a width and a position
    // worked out from it.
    EXPECT_EQ(pf.dwGBitMask, 0x07E0u);
    // Shows only that no hold is left over; that the bodies run without the lock is checked by
    // their rows in the case table.
    EXPECT_EQ(ViewEngineLock().Locked, 0);
}

}  // namespace
