// Per-thread message queues: posted and sent messages, retrieval, translation
// and dispatch, and the default window procedure.
//
// Each thread has one queue. A posted message waits in the queue of the
// thread that owns its window (or of the thread it was posted to). A message
// sent to a window of the calling thread runs its procedure at once; one sent
// to another thread's window waits in that thread's queue until the thread
// next retrieves messages, and the sender waits for the result meanwhile.
// WM_PAINT is not queued: it is made when a window needs painting and nothing
// else matches, and taking it with PM_REMOVE counts as validating.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/host/host.h"
#include "platform/window/window_internal.h"

using namespace winsys;

namespace winsys {

// Carries messages between threads through one shared state under a single mutex. Posting appends
// to the target thread's queue; sending to another thread appends a shared record, which the
// target runs here, oldest first, and marks done for the waiting sender. Retrieval runs the hooks,
// the sent messages and the host's pump before it looks at posted messages, and at painting last.
// Window procedures are called with the mutex released, because they call back into these
// functions. A message whose window has gone by its turn gets the result 0.
void RunIncomingSent()
{
    const DWORD self = CurrentThread();
    for (;;) {
        std::shared_ptr<SentMessage> m;
        WNDPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            auto& sent = QueueOf(self).sent;
            if (sent.empty()) {
                return;
            }
            m = sent.front();
            sent.pop_front();
            WindowRecord* w = FindWindowRecord(m->window);
            proc = w == nullptr ? nullptr : w->proc;
        }
        const LRESULT result = proc == nullptr ? 0 : proc(m->window, m->message, m->wParam, m->lParam);
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            m->result = result;
            m->done = true;
        }
        S().sentDone.notify_all();
    }
}

}  // namespace winsys

namespace {

DWORD MessageTime()
{
    return HostGet().TimerMilliseconds();
}

bool InRange(UINT message, UINT low, UINT high)
{
    // Both limits 0 mean no filter; otherwise the range includes both ends.
    return (low == 0 && high == 0) || (message >= low && message <= high);
}

bool WindowMatches(HWND filter, HWND window)
{
    if (filter == nullptr) {
        return true;
    }
    // Matches messages that carry no window, such as those from PostThreadMessageA and
    // PostQuitMessage.
    if (filter == HWND_THREAD_ONLY) {
        return window == nullptr;
    }
    return filter == window;
}

bool PostTo(DWORD thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The time is that of posting, not of retrieval.
    MSG m{window, message, wParam, lParam, MessageTime(), {0, 0}};
    std::lock_guard<std::mutex> lock(S().mutex);
    // The append happens under the mutex that GetMessageA holds from checking its queue until it
    // waits, so a message cannot slip in unnoticed between the two.
    QueueOf(thread).posted.push_back(m);
    WakeThread(thread);
    return true;
}

// Sends to another thread's window; waits for the result unless `wait` is false.
LRESULT SendAcross(DWORD thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool wait)
{
    // Shared ownership is needed because the sender may return, without waiting or because the
    // window is gone, while the record is still in the other thread's queue.
    auto m = std::make_shared<SentMessage>();
    m->window = window;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    m->waited = wait;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        QueueOf(thread).sent.push_back(m);
        WakeThread(thread);
    }
    if (!wait) {
        return 0;
    }
    for (;;) {
        RunIncomingSent();  // two threads sending to each other must not stall
        std::unique_lock<std::mutex> lock(S().mutex);
        // Result and done flag are set together under the mutex, so a done record has its final
        // result. This is tested before the window's existence, so a stored result still counts
        // when the window has gone since.
        if (m->done) {
            return m->result;
        }
        if (FindWindowRecord(window) == nullptr) {
            return 0;
        }
        // The short limit brings the loop round again to serve messages sent to this thread and to
        // notice a vanished window, even if no other send finishes.
        S().sentDone.wait_for(lock, std::chrono::milliseconds(10));
    }
}

bool OwnsNativeWindows(DWORD thread)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    for (const auto& [id, w] : S().windows) {
        if (w.thread == thread && w.native) {
            return true;
        }
    }
    return false;
}

// Finds (and takes, with PM_REMOVE) the next message for the calling thread.
bool TakeMessage(MSG* out, HWND filter, UINT low, UINT high, UINT remove)
{
    const DWORD self = CurrentThread();
    std::lock_guard<std::mutex> lock(S().mutex);
    auto& posted = QueueOf(self).posted;
    // The oldest match is taken; messages that the filter skips keep their place.
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (WindowMatches(filter, it->hwnd) && InRange(it->message, low, high)) {
            *out = *it;
            if (remove & PM_REMOVE) {
                posted.erase(it);
            }
            return true;
        }
    }
    if (filter == HWND_THREAD_ONLY || !InRange(WM_PAINT, low, high)) {
        return false;
    }
    for (auto& [id, w] : S().windows) {
        // Reached when no posted message matched, so painting waits behind them. Without PM_REMOVE
        // the flag stays set and the next call reports the same paint again.
        if (w.thread == self && w.needsPaint && w.visible && !w.destroying && WindowMatches(filter, w.handle)) {
            *out = MSG{w.handle, WM_PAINT, 0, 0, 0, {0, 0}};
            if (remove & PM_REMOVE) {
                w.needsPaint = false;
            }
            return true;
        }
    }
    return false;
}

}  // namespace

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr) {
        return PostTo(CurrentThread(), nullptr, message, wParam, lParam);
    }
    DWORD thread = 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        // A window being destroyed refuses posted messages, while SendMessageA still reaches its
        // procedure as long as the record exists.
        if (w == nullptr || w->destroying) {
            return FALSE;
        }
        // The thread is copied out because PostTo takes the same mutex, which is not recursive.
        thread = w->thread;
    }
    return PostTo(thread, window, message, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (threadId == 0) {
        return FALSE;
    }
    return PostTo(threadId, nullptr, message, wParam, lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD thread = 0;
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return 0;
        }
        thread = w->thread;
        proc = w->proc;
    }
    // Within one thread the procedure runs directly and so overtakes messages already posted.
    // Across threads the call blocks until the other thread retrieves messages.
    if (thread == CurrentThread()) {
        return proc(window, message, wParam, lParam);
    }
    return SendAcross(thread, window, message, wParam, lParam, true);
}

BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD thread = 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return FALSE;
        }
        thread = w->thread;
    }
    // For the caller's own window the procedure has run on return; for another thread's window the
    // message is just queued. TRUE says that the window was found, not that the message was
    // handled.
    if (thread == CurrentThread()) {
        SendMessageA(window, message, wParam, lParam);
    } else {
        SendAcross(thread, window, message, wParam, lParam, false);
    }
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    // Queued behind messages posted earlier, so an unfiltered loop still gets those before it
    // ends.
    PostTo(CurrentThread(), nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

namespace {
// Few services register; a slot holds one hook or null.
constexpr int kRetrievalHookSlots = 4;
// Atomic slots let the hooks run without a lock, so a hook may itself add or remove hooks. One
// removed on another thread can still get a last call if its slot was read just before.
std::atomic<void (*)()> g_retrievalHooks[kRetrievalHookSlots] = {};
}

bool AddMessageRetrievalHook(void (*hook)())
{
    if (hook == nullptr) {
        return false;
    }
    // Registering the same hook again succeeds without using a second slot.
    for (auto& slot : g_retrievalHooks) {
        if (slot.load() == hook) {
            return true;
        }
    }
    for (auto& slot : g_retrievalHooks) {
        // Set afresh for each slot, because a failed exchange overwrites it with the slot's
        // present value. With all four slots taken the function returns false.
        void (*empty)() = nullptr;
        if (slot.compare_exchange_strong(empty, hook)) {
            return true;
        }
    }
    return false;
}

void RemoveMessageRetrievalHook(void (*hook)())
{
    for (auto& slot : g_retrievalHooks) {
        void (*expected)() = hook;
        slot.compare_exchange_strong(expected, nullptr);
    }
}

void PurgePostedMessages(HWND window, UINT message, WPARAM wParam)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    if (w == nullptr) {
        return;
    }
    auto& posted = QueueOf(w->thread).posted;
    // Window, message and wParam must all match; lParam is not compared. Messages waiting in the
    // sent list are left alone.
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [&](const MSG& m) {
                                    return m.hwnd == window && m.message == message && m.wParam == wParam;
                                }),
                 posted.end());
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove)
{
    if (msg == nullptr) {
        return FALSE;
    }
    for (auto& slot : g_retrievalHooks) {
        if (auto hook = slot.load()) {
            hook();
        }
    }
    RunIncomingSent();
    // The pump runs just on threads that own native windows. The second pass over sent messages
    // picks up those that arrived while it ran.
    if (WindowHost().Pump != nullptr && OwnsNativeWindows(CurrentThread())) {
        WindowHost().Pump();
        RunIncomingSent();
    }
    return TakeMessage(msg, window, filterMin, filterMax, remove) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (msg == nullptr || (window != nullptr && window != HWND_THREAD_ONLY && !IsWindow(window))) {
        // -1 is a third result besides TRUE and FALSE: a loop that tests merely for nonzero takes
        // it for a message.
        return -1;
    }
    const DWORD self = CurrentThread();
    for (;;) {
        if (PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE)) {
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        // A thread with native windows waits in the host, so that host events wake it too; other
        // threads wait on their own queue below.
        if (WindowHost().WaitEvent != nullptr && OwnsNativeWindows(self)) {
            WindowHost().WaitEvent(10);
            continue;
        }
        std::unique_lock<std::mutex> lock(S().mutex);
        ThreadQueue& q = QueueOf(self);
        if (q.posted.empty() && q.sent.empty()) {
            // The limit matters because a window that needs painting adds nothing to the queue;
            // the loop has to look again to find it.
            q.wake.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
}

BOOL TranslateMessage(const MSG* msg)
{
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) {
        return FALSE;
    }
    // Printable characters arrive as WM_CHAR from the host's text input; the
    // keys below have no text of their own, so their characters are made here.
    WPARAM ch = 0;
    switch (msg->wParam) {
    case VK_BACK:
        ch = 8;
        break;
    case VK_TAB:
        ch = 9;
        break;
    case VK_RETURN:
        ch = 13;
        break;
    case VK_ESCAPE:
        ch = 27;
        break;
    default:
        return FALSE;
    }
    const UINT message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Posted, so the character comes after messages already waiting: Return gives WM_CHAR with 13
    // behind them. The key message itself is unchanged and still has to be dispatched.
    PostMessageA(msg->hwnd, message, ch, msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr || msg->hwnd == nullptr) {
        return 0;
    }
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(msg->hwnd);
        // A window's procedure runs on its own thread, so a message for another thread's window is
        // dropped with result 0.
        if (w == nullptr || w->thread != CurrentThread()) {
            return 0;
        }
        proc = w->proc;
    }
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int TranslateAcceleratorA(HWND /*window*/, HACCEL /*accelerators*/, MSG* /*message*/)
{
    return 0;  // accelerator tables are not offered
}

BOOL IsDialogMessageA(HWND /*dialog*/, MSG* /*message*/)
{
    return FALSE;  // dialogs are not offered
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc == nullptr ? 0 : proc(window, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command and are masked off: 0xF061 is read as
        // 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent to the window rather than destroying it here, so its procedure can refuse; the
            // window is destroyed when WM_CLOSE comes back to this function.
            SendMessageA(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(window, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_SYSKEYDOWN:
        // Alt+F4 becomes a posted close command, which passes through the window's own procedure
        // first.
        if (wParam == VK_F4 && (lParam & KEY_CONTEXT_ALT)) {
            PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SETCURSOR: {
        HCURSOR cursor = nullptr;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindWindowRecord(window);
            ClassRecord* c = w == nullptr ? nullptr : FindClassRecord(w->className);
            // Copied under the mutex and set after it is released. A class without a cursor leaves
            // the present one in place.
            cursor = c == nullptr ? nullptr : c->cursor;
        }
        if (cursor != nullptr) {
            SetCursor(cursor);
        }
        return 0;
    }
    default:
        return 0;
    }
}
