// Message queues: posted and sent messages across threads, retrieval orders,
// translation, painting and the default procedure's close chain.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/window/window_readout.h"
#include "tests/platform/window/window_fixture.h"

using namespace window_test;

namespace {

using WindowSystemMessages = WindowTest;

// Window posts and thread posts share one queue. An unfiltered look sees the oldest of them, and a
// filter can take a younger message while the older ones keep their places.
TEST_F(WindowSystemMessages, RetrievalOrdersAndFilters)
{
    HWND w = Make();
    PostMessageA(w, WM_USER + 1, 1, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 2, 2, 0);
    PostMessageA(w, WM_USER + 3, 3, 0);

    MSG m{};
    // Looking without removing, then the thread's own messages only.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    // Skips the older WM_USER + 1 because that one belongs to a window. A thread message is
    // recognised by its null window handle.
    ASSERT_TRUE(PeekMessageA(&m, HWND_THREAD_ONLY, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, HWND_THREAD_ONLY, 0, 0, PM_REMOVE));
    // A range, then the window's in order.
    ASSERT_TRUE(PeekMessageA(&m, w, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    // The range reached past the older message with wParam 1, which stays queued and is taken by
    // the next, unfiltered peek.
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_FALSE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));

    PostQuitMessage(7);
    // GetMessageA returns zero for WM_QUIT alone, and the exit code travels in wParam. The queue
    // is empty by now, so without the quit this call would block.
    ASSERT_FALSE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
}

// The hooks are plain function pointers, so their lambdas cannot capture and must count in
// globals. The test zeroes both before it starts.
int g_hookRunsA = 0, g_hookRunsB = 0;

// Two services hooked into retrieval both run, each once per retrieval, on
// the retrieving thread; a removed one no longer runs, the other still does.
TEST_F(WindowSystemMessages, EveryRetrievalHookRunsUntilRemoved)
{
    void (*a)() = [] { ++g_hookRunsA; };
    void (*b)() = [] { ++g_hookRunsB; };
    g_hookRunsA = g_hookRunsB = 0;
    ASSERT_TRUE(AddMessageRetrievalHook(a));
    ASSERT_TRUE(AddMessageRetrievalHook(b));
    ASSERT_TRUE(AddMessageRetrievalHook(a));  // already there: still one
    MSG m{};
    // The test has posted nothing, so the counts show that a hook runs even when the peek finds no
    // message.
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(g_hookRunsA, 1);
    EXPECT_EQ(g_hookRunsB, 1);
    RemoveMessageRetrievalHook(a);
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(g_hookRunsA, 1);
    EXPECT_EQ(g_hookRunsB, 2);
    RemoveMessageRetrievalHook(b);
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(g_hookRunsB, 2);
}

TEST_F(WindowSystemMessages, AWindowsMessagesWaitForTheThreadThatOwnsIt)
{
    HWND w = Make();
    // Starts as true so that the false expected at the end can only come from the other thread's
    // own peek. The zero in sentResult likewise means "not answered yet", which works because the
    // real answer is 42.
    std::atomic<bool> otherSaw{true};
    std::atomic<LRESULT> sentResult{0};
    Reaction() = [](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
        if (m == WM_USER + 9) {
            *r = static_cast<LRESULT>(wp * 2);
            return true;
        }
        return false;
    };
    std::thread other([&] {
        PostMessageA(w, WM_USER + 1, 0, 0);
        MSG m{};
        // Finds nothing although this thread has just posted: the message went to the queue of the
        // thread that created w.
        otherSaw = PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) != FALSE;
        // A send from another thread runs when the owner next looks at its queue.
        sentResult = SendMessageA(w, WM_USER + 9, 21, 0);
    });
    // Pump until the other thread's send has been answered.
    while (sentResult.load() == 0) {
        // The other thread stays blocked in SendMessageA until this thread looks at its queue, so
        // joining before pumping would deadlock. The reaction then answers 21 * 2 = 42, which ends
        // the loop.
        Drain();
        std::this_thread::yield();
    }
    other.join();
    EXPECT_FALSE(otherSaw.load());
    EXPECT_EQ(sentResult.load(), 42);
    EXPECT_EQ(Count(WM_USER + 1), 1);
    EXPECT_EQ(Count(WM_USER + 9), 1);
}

TEST_F(WindowSystemMessages, CloseChainFromTheSystemMenuDestroysTheWindow)
{
    HWND w = Make(WS_POPUP | WS_CAPTION | WS_VISIBLE);
    Drain();
    Log().clear();
    HeadlessCloseRequest(w);
    PostMessageA(w, WM_USER, 0, 0);  // still waiting when the window goes
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_SYSCOMMAND);
    // One dispatch runs the whole chain: the default procedure turns the system command into
    // WM_CLOSE, and its handling of that destroys the window, all before the call returns.
    DispatchMessageA(&m);
    EXPECT_EQ(Messages({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
              (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(w));
    // The WM_USER that was still queued went away with its window, and a further post to the dead
    // handle is refused.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
}

TEST_F(WindowSystemMessages, KeysTranslateToCharactersOnlyWhereTheyHaveNoText)
{
    HWND w = Make();
    HeadlessKey(w, VK_RETURN, true, true);  // Alt+Enter
    HeadlessKey(w, 'A', true);
    HeadlessText(w, "a\x83\x5C");  // one byte, then a two-byte character
    HeadlessKey(w, VK_BACK, true);
    Drain();
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (const Seen& s : Log()) {
        // The range takes in the key and character messages of both the plain and the Alt kinds,
        // and leaves out whatever else the window received.
        if (s.message >= WM_KEYDOWN && s.message <= WM_SYSCHAR) {
            seen.emplace_back(s.message, s.wParam);
        }
    }
    // Translation appends its characters behind what is already queued, so 13 and 8 come after the
    // last key although their keys were pressed earlier. The 'A' key yields no character of its
    // own; text arrives separately, one WM_CHAR per byte.
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_SYSKEYDOWN, VK_RETURN}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'},    {WM_CHAR, 0x83},
        {WM_CHAR, 0x5C},           {WM_KEYDOWN, VK_BACK}, {WM_SYSCHAR, 13}, {WM_CHAR, 8},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(WindowSystemMessages, PaintComesWhenNothingElseWaitsAndOnlyUntilValidated)
{
    HWND w = Make(WS_POPUP | WS_VISIBLE);
    PostMessageA(w, WM_USER, 0, 0);
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    // Nobody posted this message. It is offered because the visible window still has an area to
    // paint, and only once the WM_USER ahead of it is gone.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    PAINTSTRUCT ps{};
    ASSERT_NE(BeginPaint(w, &ps), nullptr);
    EXPECT_EQ(WindowFromDC(ps.hdc), w);
    FillRect(ps.hdc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(w, &ps);
    EXPECT_EQ(WindowBlackFills(w), 1);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    HeadlessExpose(w);
    // A BeginPaint that fails validates nothing, so the exposed window is still offered a WM_PAINT
    // afterwards.
    HeadlessFailCall("BeginPaint", 1);
    EXPECT_EQ(BeginPaint(w, &ps), nullptr);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // taking it validated it
}

TEST_F(WindowSystemMessages, DisplayChangeForAnotherThreadsWindowWaitsForItsPump)
{
    HWND w = Make();
    Log().clear();
    std::thread other([] { BroadcastDisplayChange(8, 800, 600); });
    other.join();  // does not wait for the owner
    EXPECT_EQ(Count(WM_DISPLAYCHANGE), 0);
    MSG m{};
    // The peek returns no message, yet the count goes from 0 to 1: the waiting notification is
    // delivered to the procedure inside the call and is never handed to the caller.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(Count(WM_DISPLAYCHANGE), 1);
    EXPECT_EQ(Log().back().window, w);
}

}  // namespace
