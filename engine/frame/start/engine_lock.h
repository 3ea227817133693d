// EngineLock: the one lock of the engine. Every public entry holds it around
// its body; the message thread holds it around each of its pump passes.
//
// The lock is recursive for its owner and hands itself on strictly first come,
// first served: a thread that has to wait joins the tail of a queue of at most
// 256 waiters, each waiting on the event of the queue entry it occupies. A
// thread arriving while the queue is full polls every millisecond until a place
// is free. The record is built by the first LockEngine and torn down by
// DestroyEngineLock (TermEngine, FatalErrorExit); the next LockEngine builds it
// again.
//
// While nobody waits, a free lock is taken, and released by its owner, with
// one atomic step each; as soon as a thread joins the queue every admission
// and release goes through one guard, as all queue changes do. The waiter to
// wake is chosen and signalled under that guard, only by a release that freed
// the lock (or by a waiter leaving the head of the queue of a free lock), and
// a thread never occupies two queue entries.
#pragma once

#include "platform/types.h"

#include <array>

constexpr int kEngineLockWaiterMax = 256;
constexpr DWORD kEngineLockNoOwner = 0xFFFFFFFF;

// Takes the lock; returns once the calling thread holds it.
void LockEngine();

// Releases one level of the caller's hold; when that frees the lock and
// threads wait, wakes the head of the queue and gives up the time slice.
void UnlockEngine();

// The message thread's way of taking the lock: the admission of LockEngine,
// but while waiting it looks at quitRequested at least every 1000 ms (and at
// once after NudgeEngineLockWaiters). Returns 1 with the lock held, or 0 when
// quitRequested gave non-zero first; the thread then holds no queue entry.
// quitRequested is called under the lock's guard: it must only read a flag.
int LockEngineUnlessQuit(int (*quitRequested)());

// Holds the engine lock for the life of the object (the public entries'
// guard around their bodies).
struct EngineLockHold {
    EngineLockHold() { LockEngine(); }
    ~EngineLockHold() { UnlockEngine(); }
    EngineLockHold(const EngineLockHold&) = delete;
    EngineLockHold& operator=(const EngineLockHold&) = delete;
};

// UnlockEngine without giving up the time slice afterwards.
void UnlockEngineNoYield();

// Removes the calling thread from the waiting queue if it stands in it; a
// head that leaves while the lock is free wakes the next waiter.
void LeaveEngineLockQueue();

// Wakes every waiting thread without handing the lock on, so that waiters of
// LockEngineUnlessQuit look at their quit test at once.
void NudgeEngineLockWaiters();

// Tears the lock down: marks the record not built, its 256 events put away
// (they live for the program's life; the next build resets them).
// The caller may hold the lock (it is then dropped without a release). Nothing
// is torn down while another thread holds the lock or waits for it: the lock
// then stays built and the result is 0. Returns 1 when torn down or already
// not built.
int DestroyEngineLock();

// The calling thread's id as the lock records it (never kEngineLockNoOwner).
DWORD EngineLockThreadId();

// A copy of the lock record, for diagnostics and tests.
struct EngineLockView {
    int Recursion;
    int Locked;
    DWORD OwnerThreadId;
    int Created;
    int WaiterCount;
    std::array<DWORD, kEngineLockWaiterMax> WaiterThreadIds;
    // Serial number of the event each queue entry holds (0 when none).
    std::array<unsigned, kEngineLockWaiterMax> WaiterEvents;
    // Number of times the lock has been built since the program started.
    unsigned Builds;
};
EngineLockView ViewEngineLock();

// What the lock shows without waiting for its guard, for a report on a run
// that went wrong (where a thread may hold the guard for good): the owner's
// fields as they stand, and the queue's length when the guard was free.
struct EngineLockGlance {
    int Locked;
    DWORD OwnerThreadId;
    int Recursion;
    int WaiterCount;  // -1: the guard was held
};
EngineLockGlance GlanceAtEngineLock();
