// Threads, events, critical sections and waiting.
//
// - CreateThread starts a thread at once (no suspended start) and gives its
//   handle; waiting on the handle returns when the thread has ended.
// - Events are unnamed, manual-reset or auto-reset, created signalled or not.
// - WaitForSingleObject waits on a thread or an event: 0 polls, INFINITE
//   waits without limit, other values wait that many milliseconds of real
//   time (waits are synchronisation, not pacing; the headless clock does not
//   drive them).
// - Critical sections are recursive for their owner thread.
// - Thread ids are the host's ids: never 0 and never 0xFFFFFFFF.
//
// Fault points (headless host): "CreateThread" and "CreateEventA" make those
// calls fail (null handle, ERROR_NOT_ENOUGH_MEMORY).
#pragma once

#include <pthread.h>

#include "platform/kernel/base.h"
#include "platform/kernel/files.h"

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD STILL_ACTIVE = 259;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Starts `start(parameter)` on a new thread. stackSize 0 is the default
// stack; creationFlags must be 0. *threadId (may be null) receives the new
// thread's id. Null on failure.
HANDLE CreateThread(SECURITY_ATTRIBUTES* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);

// The ending thread's result (the start routine's value), or STILL_ACTIVE.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

DWORD GetCurrentThreadId();

// name must be null (named events are not offered; ERROR_INVALID_PARAMETER).
HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0 when the object is signalled (an auto-reset event is reset
// by the wait that sees it), WAIT_TIMEOUT when the time ran out, WAIT_FAILED
// for a handle that is not a thread or an event.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

// Gives up the processor for at least `milliseconds` (0: to other ready
// threads). Runs through the host: on the headless host it follows the
// virtual clock's sleep rule (platform/host/headless/control.h).
void Sleep(DWORD milliseconds);

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
