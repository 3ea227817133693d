// EngineLock: admission, hand-off, the message thread's variant, teardown.
#include "engine/frame/start/engine_lock.h"

#include "platform/kernel/sync.h"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

namespace {

// A manual-reset event that lives under the lock's guard: set and reset only
// with the guard held, waited on through the guard's condition.
struct LockEvent {
    std::condition_variable Wake;
    int Signalled = 0;
    unsigned Serial = 0;
    // Out of the queue's use (see RetireEvent): on the list of spare or of
    // retired events.
    bool Retired = false;
    LockEvent* Next = nullptr;
};

// Events made with the first build beyond the queue's, for RetireEvent to
// hand out (it runs in a signal handler) before it makes more.
constexpr int kSpareEvents = 4;

struct LockWaiter {
    DWORD ThreadId;
    LockEvent* Event;
};

// The lock's state word: kHeld while some thread holds the lock (the Locked
// field), kSlow while every admission must go through the guard (the record
// is not built, threads wait, or it is being torn down).
//
// While the word is 0, a thread takes the lock with one compare-exchange to
// kHeld and no guard, and its owner lets it go with one compare-exchange back
// to 0. Both look at kSlow in the same step as they change kHeld, so no
// thread stands between a test of kSlow and its taking of the lock: once a
// joiner or a teardown has set kSlow under the guard, nobody takes the lock
// without the guard, and an owner that finds kSlow set lets go under the
// guard, waking the head. kHeld is cleared only by the thread that set it.
// A joiner sets kSlow and learns in the same step whether the lock was
// held: when it was not, it asks again instead of waiting for a wake-up
// nobody will give. So the queue is never passed and no wake-up is missed.
constexpr unsigned kHeld = 1, kSlow = 2;

struct EngineLock {
    // Written only by the owner (and by teardown under the guard).
    std::atomic<int> Recursion;
    std::atomic<unsigned> State;
    std::atomic<DWORD> OwnerThreadId;
    std::array<LockWaiter, kEngineLockWaiterMax> Waiters;
    int Created;
    int WaiterCount;
    // The guard itself lives for the whole program, so that building and
    // tearing the record down are ordered like every other change.
    std::mutex Guard;
    // The events, made by the first build (the queue's and the spares)
    // and never destroyed: a condition that a wait interrupted for good
    // still counts as its waiter cannot be (see RetireEvent). The queue's
    // entries keep the events they hold across a teardown.
    LockEvent* Events;
    LockEvent* Spares;
    LockEvent* Retired;
    unsigned Builds;
    unsigned NextSerial;
};

// Nothing of the record is destroyed at exit: the message thread may still
// take the lock while the process exits, and a program may end the engine
// (tearing the lock down) from a static destructor or an atexit handler.
constinit EngineLock g_lock{0, kSlow, kEngineLockNoOwner, {}, 0, 0, {}, nullptr, nullptr, nullptr, 0, 1};
static_assert(std::is_trivially_destructible_v<EngineLock>);

using Hold = std::unique_lock<std::mutex>;

// Builds the record: an empty queue whose entries hold their events (made
// by the first build, reset and numbered anew by each) and a free lock.
void Build()
{
    if (g_lock.Created) return;
    if (g_lock.Events == nullptr) {
        g_lock.Events = new LockEvent[kEngineLockWaiterMax + kSpareEvents];
        for (int i = 0; i < kEngineLockWaiterMax; ++i) g_lock.Waiters[i].Event = &g_lock.Events[i];
        for (int i = kEngineLockWaiterMax; i < kEngineLockWaiterMax + kSpareEvents; ++i) {
            g_lock.Events[i].Next = g_lock.Spares;
            g_lock.Spares = &g_lock.Events[i];
        }
    }
    for (LockWaiter& waiter : g_lock.Waiters) {
        waiter.ThreadId = 0;
        waiter.Event->Signalled = 0;
        waiter.Event->Serial = g_lock.NextSerial++;
    }
    g_lock.Recursion = 0;
    g_lock.OwnerThreadId = kEngineLockNoOwner;
    g_lock.WaiterCount = 0;
    g_lock.Created = 1;
    // Nobody holds a lock that is not built: a teardown runs only on a free
    // lock, or drops its own caller's hold.
    assert(g_lock.State.load() == kSlow);
    g_lock.State.store(0);
    ++g_lock.Builds;
}

bool Held() { return (g_lock.State.load() & kHeld) != 0; }

// After the queue emptied: a built lock takes and releases without the guard again.
void QueueChanged()
{
    if (g_lock.WaiterCount == 0 && g_lock.Created) g_lock.State.fetch_and(~kSlow);
}

void Signal(LockEvent* event)
{
    event->Signalled = 1;
    event->Wake.notify_one();
}

// A call that finds its thread in the queue runs in a signal handler that
// interrupted the thread's own wait for the lock. That wait stays a waiter
// of its event's condition until the handler returns, and for good when it
// never does (exit() in the handler): such a condition may give a later
// waiter's wake-up to it, keep a thread that wakes a later waiter waiting
// for it, and can never be destroyed. So the entry goes on with a fresh
// event, and the old one is waited on by nobody else: it is woken once
// (which can go to that wait alone), for the interrupted wait to go round
// again if the handler returns. It is a spare again once that wait is over.
void RetireEvent(int index)
{
    LockEvent* old = g_lock.Waiters[index].Event;
    LockEvent* fresh = g_lock.Spares;
    if (fresh != nullptr) {
        g_lock.Spares = fresh->Next;
    } else {
        fresh = new LockEvent;
    }
    fresh->Signalled = old->Signalled;
    fresh->Serial = old->Serial;
    g_lock.Waiters[index].Event = fresh;
    old->Retired = true;
    old->Next = g_lock.Retired;
    g_lock.Retired = old;
    Signal(old);
}

// The wait on a retired event is over (its handler returned): the event is
// a spare.
void SpareAgain(LockEvent* event)
{
    LockEvent** at = &g_lock.Retired;
    while (*at != event) at = &(*at)->Next;
    *at = event->Next;
    event->Retired = false;
    event->Next = g_lock.Spares;
    g_lock.Spares = event;
}

// Takes entry `index` out of the queue: the entries behind it move up one
// place and its event is parked, reset, in the slot freed at the tail.
void RemoveWaiter(int index)
{
    LockEvent* event = g_lock.Waiters[index].Event;
    for (int i = index; i + 1 < g_lock.WaiterCount; ++i) g_lock.Waiters[i] = g_lock.Waiters[i + 1];
    g_lock.Waiters[g_lock.WaiterCount - 1] = {0, event};
    event->Signalled = 0;
    --g_lock.WaiterCount;
    QueueChanged();
}

int FindWaiter(DWORD id)
{
    for (int i = 0; i < g_lock.WaiterCount; ++i)
        if (g_lock.Waiters[i].ThreadId == id) return i;
    return -1;
}

// Whenever the lock is free and threads wait, the head's event is set: a head
// that leaves without taking the lock hands that wake-up on.
void LeaveQueue(DWORD id)
{
    int index = FindWaiter(id);
    if (index < 0) return;
    RemoveWaiter(index);
    if (index == 0 && !Held() && g_lock.WaiterCount > 0) Signal(g_lock.Waiters[0].Event);
}

bool Admit(DWORD id)
{
    if (Held()) {
        if (g_lock.OwnerThreadId != id) return false;
    } else if (g_lock.WaiterCount == 0 || g_lock.Waiters[0].ThreadId == id) {
        // While nobody waits a thread without the guard may take the free
        // lock first: then this one waits.
        unsigned state = g_lock.State.load();
        do {
            if (state & kHeld) return false;
        } while (!g_lock.State.compare_exchange_weak(state, state | kHeld));
        if (g_lock.WaiterCount > 0) RemoveWaiter(0);
    } else {
        return false;
    }
    g_lock.OwnerThreadId = id;
    ++g_lock.Recursion;
    return true;
}

// Waits on the caller's event until it is signalled; the message thread's
// variant also ends its wait when the quit state is set.
void WaitOnEntry(Hold& hold, LockEvent* event, int (*quitRequested)())
{
    if (quitRequested == nullptr) {
        event->Wake.wait(hold, [event] { return event->Signalled != 0; });
    } else {
        while (!event->Signalled && !quitRequested())
            event->Wake.wait_for(hold, std::chrono::milliseconds(1000));
    }
    event->Signalled = 0;
    if (event->Retired) SpareAgain(event);
}

// The caller's queue entry, joining the tail when it has none; null while the
// queue is full. *freed tells a thread that has just joined that the lock was
// let go without the guard before its place showed: it asks again instead of
// waiting for a wake-up nobody will give.
LockEvent* QueueEntry(DWORD id, bool* freed)
{
    *freed = false;
    int index = FindWaiter(id);
    if (index >= 0) return g_lock.Waiters[index].Event;
    if (g_lock.WaiterCount == kEngineLockWaiterMax) return nullptr;
    LockWaiter& tail = g_lock.Waiters[g_lock.WaiterCount++];
    tail.ThreadId = id;
    tail.Event->Signalled = 0;
    *freed = (g_lock.State.fetch_or(kSlow) & kHeld) == 0;
    return tail.Event;
}

void PollFullQueue(Hold& hold)
{
    hold.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hold.lock();
}

void Release(bool yield)
{
    const int depth = g_lock.Recursion.load(std::memory_order_relaxed);
    if (depth > 1) {
        assert(Held() && g_lock.OwnerThreadId == EngineLockThreadId());
        g_lock.Recursion.store(depth - 1, std::memory_order_relaxed);
        return;
    }
    bool woke = false;
    if (depth == 1) {
        // The owner's fields are cleared before the lock is let go.
        assert(Held() && g_lock.OwnerThreadId == EngineLockThreadId());
        g_lock.OwnerThreadId.store(kEngineLockNoOwner, std::memory_order_relaxed);
        g_lock.Recursion.store(0, std::memory_order_relaxed);
        // Let go in one step while nobody waits (see the state word above).
        unsigned held = kHeld;
        if (g_lock.State.compare_exchange_strong(held, 0)) return;
        Hold hold(g_lock.Guard);
        g_lock.State.fetch_and(~kHeld);
        if (g_lock.WaiterCount > 0) {
            Signal(g_lock.Waiters[0].Event);
            woke = true;
        } else {
            QueueChanged();
        }
    } else {
        Hold hold(g_lock.Guard);
        assert(Held() && g_lock.OwnerThreadId == EngineLockThreadId());
        --g_lock.Recursion;
    }
    if (woke && yield) std::this_thread::yield();
}

// The lock taken without the guard: the owner again, or a free lock while
// nobody waits and no teardown runs. Otherwise the guard's way decides.
bool TakeUncontended(DWORD id)
{
    if (g_lock.OwnerThreadId.load(std::memory_order_relaxed) == id) {
        // Only the owner writes its own id there.
        g_lock.Recursion.store(g_lock.Recursion.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return true;
    }
    unsigned free = 0;
    if (!g_lock.State.compare_exchange_strong(free, kHeld)) return false;
    g_lock.OwnerThreadId.store(id, std::memory_order_relaxed);
    g_lock.Recursion.store(1, std::memory_order_relaxed);
    return true;
}

// Under the guard: admits the caller, waiting in the queue while others hold
// the lock or stand before it. With quitRequested, gives 0 (out of the queue)
// once it is set; else 1 when admitted.
int AdmitOrWait(Hold& hold, DWORD id, int (*quitRequested)())
{
    if (g_lock.Created) {
        const int own = FindWaiter(id);
        if (own >= 0) RetireEvent(own);
    }
    for (;;) {
        Build();
        if (quitRequested != nullptr && quitRequested()) {
            LeaveQueue(id);
            return 0;
        }
        if (Admit(id)) return 1;
        bool freed = false;
        LockEvent* event = QueueEntry(id, &freed);
        if (!event) {
            PollFullQueue(hold);
            continue;
        }
        if (freed) continue;
        WaitOnEntry(hold, event, quitRequested);
    }
}

}  // namespace

DWORD EngineLockThreadId()
{
    return GetCurrentThreadId();
}

void LockEngine()
{
    DWORD id = EngineLockThreadId();
    if (TakeUncontended(id)) return;
    Hold hold(g_lock.Guard);
    AdmitOrWait(hold, id, nullptr);
}

int LockEngineUnlessQuit(int (*quitRequested)())
{
    Hold hold(g_lock.Guard);
    return AdmitOrWait(hold, EngineLockThreadId(), quitRequested);
}

void UnlockEngine()
{
    Release(true);
}

void UnlockEngineNoYield()
{
    Release(false);
}

void LeaveEngineLockQueue()
{
    DWORD id = EngineLockThreadId();
    Hold hold(g_lock.Guard);
    if (g_lock.Created) LeaveQueue(id);
}

void NudgeEngineLockWaiters()
{
    Hold hold(g_lock.Guard);
    if (!g_lock.Created) return;
    for (int i = 0; i < g_lock.WaiterCount; ++i) g_lock.Waiters[i].Event->Wake.notify_all();
}

int DestroyEngineLock()
{
    DWORD id = EngineLockThreadId();
    Hold hold(g_lock.Guard);
    if (!g_lock.Created) return 1;
    if (g_lock.WaiterCount > 0) return 0;
    // Nobody takes the lock without the guard from here on; one that took
    // it just before is seen as holding it (its id may not show yet).
    const unsigned state = g_lock.State.fetch_or(kSlow);
    if ((state & kHeld) && g_lock.OwnerThreadId != id) {
        QueueChanged();
        return 0;
    }
    g_lock.Created = 0;
    // The events stay with their entries (see Events) for the next build.
    g_lock.Recursion = 0;
    g_lock.OwnerThreadId = kEngineLockNoOwner;
    g_lock.State.store(kSlow);  // the caller's own hold, if any, is dropped
    return 1;
}

EngineLockView ViewEngineLock()
{
    Hold hold(g_lock.Guard);
    EngineLockView view{};
    view.Recursion = g_lock.Recursion;
    view.Locked = Held() ? 1 : 0;
    view.OwnerThreadId = g_lock.OwnerThreadId;
    view.Created = g_lock.Created;
    view.WaiterCount = g_lock.WaiterCount;
    for (int i = 0; i < kEngineLockWaiterMax; ++i) {
        view.WaiterThreadIds[i] = g_lock.Waiters[i].ThreadId;
        view.WaiterEvents[i] = g_lock.Created ? g_lock.Waiters[i].Event->Serial : 0;
    }
    view.Builds = g_lock.Builds;
    return view;
}

EngineLockGlance GlanceAtEngineLock()
{
    EngineLockGlance glance{};
    glance.Locked = Held() ? 1 : 0;
    glance.OwnerThreadId = g_lock.OwnerThreadId.load(std::memory_order_relaxed);
    glance.Recursion = g_lock.Recursion.load(std::memory_order_relaxed);
    glance.WaiterCount = -1;
    Hold hold(g_lock.Guard, std::try_to_lock);
    if (hold.owns_lock()) glance.WaiterCount = g_lock.WaiterCount;
    return glance;
}
