// EngineLock: admission, hand-off, the message thread's variant, teardown.
#include "engine/frame/start/engine_lock.h"

#include "platform/kernel/sync.h"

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
};

struct LockWaiter {
    DWORD ThreadId;
    LockEvent* Event;
};

struct EngineLock {
    int Recursion;
    int Locked;
    DWORD OwnerThreadId;
    std::array<LockWaiter, kEngineLockWaiterMax> Waiters;
    int Created;
    int WaiterCount;
    // The guard itself lives for the whole program, so that building and
    // tearing the record down are ordered like every other change.
    std::mutex Guard;
    LockEvent* Events;  // the 256 events while built, else null
    unsigned Builds;
    unsigned NextSerial;
};

// Nothing of the record is destroyed at exit: the message thread may still
// take the lock while the process exits, and a program may end the engine
// (tearing the lock down) from a static destructor or an atexit handler.
constinit EngineLock g_lock{0, 0, kEngineLockNoOwner, {}, 0, 0, {}, nullptr, 0, 1};
static_assert(std::is_trivially_destructible_v<EngineLock>);

using Hold = std::unique_lock<std::mutex>;

void Build()
{
    if (g_lock.Created) return;
    g_lock.Events = new LockEvent[kEngineLockWaiterMax];
    for (int i = 0; i < kEngineLockWaiterMax; ++i) {
        g_lock.Events[i].Serial = g_lock.NextSerial++;
        g_lock.Waiters[i] = {0, &g_lock.Events[i]};
    }
    g_lock.Recursion = 0;
    g_lock.Locked = 0;
    g_lock.OwnerThreadId = kEngineLockNoOwner;
    g_lock.WaiterCount = 0;
    g_lock.Created = 1;
    ++g_lock.Builds;
}

void Signal(LockEvent* event)
{
    event->Signalled = 1;
    event->Wake.notify_one();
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
    if (index == 0 && !g_lock.Locked && g_lock.WaiterCount > 0) Signal(g_lock.Waiters[0].Event);
}

bool Admit(DWORD id)
{
    bool admitted = false;
    if (g_lock.Locked) {
        admitted = g_lock.OwnerThreadId == id;
    } else if (g_lock.WaiterCount == 0) {
        admitted = true;
    } else if (g_lock.Waiters[0].ThreadId == id) {
        RemoveWaiter(0);
        admitted = true;
    }
    if (admitted) {
        g_lock.Locked = 1;
        g_lock.OwnerThreadId = id;
        ++g_lock.Recursion;
    }
    return admitted;
}

// The caller's queue entry, joining the tail when it has none; null while the
// queue is full.
LockEvent* QueueEntry(DWORD id)
{
    int index = FindWaiter(id);
    if (index >= 0) return g_lock.Waiters[index].Event;
    if (g_lock.WaiterCount == kEngineLockWaiterMax) return nullptr;
    LockWaiter& tail = g_lock.Waiters[g_lock.WaiterCount++];
    tail.ThreadId = id;
    tail.Event->Signalled = 0;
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
    bool woke = false;
    {
        Hold hold(g_lock.Guard);
        assert(g_lock.Locked && g_lock.OwnerThreadId == EngineLockThreadId());
        if (g_lock.Recursion == 1) {
            g_lock.Locked = 0;
            g_lock.OwnerThreadId = kEngineLockNoOwner;
            if (g_lock.WaiterCount > 0) {
                Signal(g_lock.Waiters[0].Event);
                woke = true;
            }
        }
        --g_lock.Recursion;
    }
    if (woke && yield) std::this_thread::yield();
}

}  // namespace

DWORD EngineLockThreadId()
{
    return GetCurrentThreadId();
}

void LockEngine()
{
    DWORD id = EngineLockThreadId();
    Hold hold(g_lock.Guard);
    for (;;) {
        Build();
        if (Admit(id)) return;
        LockEvent* event = QueueEntry(id);
        if (!event) {
            PollFullQueue(hold);
            continue;
        }
        event->Wake.wait(hold, [event] { return event->Signalled != 0; });
        event->Signalled = 0;
    }
}

int LockEngineUnlessQuit(int (*quitRequested)())
{
    DWORD id = EngineLockThreadId();
    Hold hold(g_lock.Guard);
    for (;;) {
        Build();
        if (quitRequested()) {
            LeaveQueue(id);
            return 0;
        }
        if (Admit(id)) return 1;
        LockEvent* event = QueueEntry(id);
        if (!event) {
            PollFullQueue(hold);
            continue;
        }
        while (!event->Signalled && !quitRequested())
            event->Wake.wait_for(hold, std::chrono::milliseconds(1000));
        event->Signalled = 0;
    }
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
    if (g_lock.WaiterCount > 0 || (g_lock.Locked && g_lock.OwnerThreadId != id)) return 0;
    g_lock.Created = 0;
    for (LockWaiter& waiter : g_lock.Waiters) waiter = {0, nullptr};
    delete[] g_lock.Events;
    g_lock.Events = nullptr;
    g_lock.Recursion = 0;
    g_lock.Locked = 0;
    g_lock.OwnerThreadId = kEngineLockNoOwner;
    return 1;
}

EngineLockView ViewEngineLock()
{
    Hold hold(g_lock.Guard);
    EngineLockView view{};
    view.Recursion = g_lock.Recursion;
    view.Locked = g_lock.Locked;
    view.OwnerThreadId = g_lock.OwnerThreadId;
    view.Created = g_lock.Created;
    view.WaiterCount = g_lock.WaiterCount;
    for (int i = 0; i < kEngineLockWaiterMax; ++i) {
        view.WaiterThreadIds[i] = g_lock.Waiters[i].ThreadId;
        view.WaiterEvents[i] = g_lock.Waiters[i].Event ? g_lock.Waiters[i].Event->Serial : 0;
    }
    view.Builds = g_lock.Builds;
    return view;
}
