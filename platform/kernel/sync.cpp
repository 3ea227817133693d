// Threads, events, critical sections, waiting and sleeping.
#include "platform/kernel/sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

#include "platform/host/host.h"
#include "platform/kernel/internal.h"

namespace {

// Waits on `cv` until `ready()`; INFINITE waits without limit.
template <class Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds, Ready ready)
{
    // INFINITE is 0xFFFFFFFF; taken as a number of milliseconds it would end the wait after about
    // 49.7 days.
    if (milliseconds == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    // A poll never sleeps (a timed wait of zero still goes through the
    // scheduler, which on a busy machine takes milliseconds).
    if (milliseconds == 0) return ready();
    // The condition is tested again after each wake-up, so a spurious one does not end the wait.
    // When time runs out, the result is the condition's value at that moment.
    return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

// An event whose signalled flag is guarded by its mutex. A manual-reset event lets every wait
// through until it is reset; an auto-reset event is cleared by the wait that succeeds.
struct Event final : kernel::Object {
    Event(bool manual, bool initial) : Object(kernel::ObjectKind::Event), manualReset(manual), signalled(initial) {}

    bool Waitable() const override { return true; }
    bool Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!WaitFor(cv, lock, milliseconds, [this] { return signalled; })) {
            return false;
        }
        // Still under the lock that saw the signal, so two waiters cannot both take it. Setting
        // the event twice before a wait still lets only one through, since the flag does not
        // count.
        if (!manualReset) {
            signalled = false;
        }
        return true;
    }
    void Set(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        signalled = on;
        if (on) {
            // Wakes all waiters for both kinds of event. With auto-reset the first to get the lock
            // clears the flag, and the others find it false and go on waiting.
            cv.notify_all();
        }
    }

    const bool manualReset;
    bool signalled;
    std::mutex mutex;
    std::condition_variable cv;
};

// The state shared by a thread's handle and the thread itself. RunThread holds its own reference,
// so the object lives until the routine has returned even if the handle is closed earlier. ended
// is never cleared, so later waits succeed at once.
struct Thread final : kernel::Object {
    Thread() : Object(kernel::ObjectKind::Thread) {}

    bool Waitable() const override { return true; }
    bool Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        return WaitFor(cv, lock, milliseconds, [this] { return ended; });
    }

    // start and parameter are set before pthread_create and not changed afterwards, so the new
    // thread reads them without the lock.
    LPTHREAD_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
    DWORD id = 0;
    // started and ended share one condition variable; each waiter tests its own flag, so a wake-up
    // meant for the other does no harm.
    bool started = false;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    std::mutex mutex;
    std::condition_variable cv;
};

// Carries the shared_ptr through the single void pointer of pthread_create. RunThread deletes the
// record; if no thread was created, CreateThread does.
struct ThreadStart {
    std::shared_ptr<Thread> thread;
};

void* RunThread(void* argument)
{
    std::shared_ptr<Thread> thread = std::move(static_cast<ThreadStart*>(argument)->thread);
    delete static_cast<ThreadStart*>(argument);
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        // The id can only be asked for on the thread itself, which is why CreateThread waits for
        // started before it reads the id.
        thread->id = GetCurrentThreadId();
        thread->started = true;
        thread->cv.notify_all();
    }
    // Runs without the lock, so that other threads can poll, wait and read the exit code
    // meanwhile.
    DWORD result = thread->start(thread->parameter);
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        // Set under the same lock as ended, so whoever sees the thread ended also sees its final
        // exit code.
        thread->exitCode = result;
        thread->ended = true;
        thread->cv.notify_all();
    }
    return nullptr;
}

// Null for a handle of another kind too, with the last error already set, so SetEvent and
// ResetEvent just return FALSE.
std::shared_ptr<Event> FindEvent(HANDLE handle)
{
    return kernel::FindHandleOf<Event>(handle, kernel::ObjectKind::Event);
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES* /*security*/, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId)
{
    if (start == nullptr || creationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (HostFaultPoint("CreateThread")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>();
    thread->start = start;
    thread->parameter = parameter;
    // The handle comes first, so a full table fails before any thread runs. In return, a failed
    // pthread_create has to close it again.
    HANDLE handle = kernel::AddHandle(thread);
    if (handle == nullptr) {
        return nullptr;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nothing joins the native thread: its end is reported through the Thread object, and being
    // detached it frees its own resources.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        // pthread_attr_setstacksize refuses a size below the minimum, so small requests are
        // raised: with a minimum of 16384, 4096 becomes 16384.
        SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attributes, stackSize < minimum ? minimum : stackSize);
    }
    auto* startRecord = new ThreadStart{thread};
    pthread_t native;
    int error = pthread_create(&native, &attributes, RunThread, startRecord);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete startRecord;
        CloseHandle(handle);
        // Set after CloseHandle, so that the reason for the failure is the last error the caller
        // sees.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(thread->mutex);
        // Waits only until the id is filled in; by the time this returns, the start routine may be
        // running or even finished.
        thread->cv.wait(lock, [&] { return thread->started; });
        if (threadId != nullptr) {
            *threadId = thread->id;
        }
    }
    return handle;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode)
{
    auto thread = kernel::FindHandleOf<Thread>(handle, kernel::ObjectKind::Thread);
    if (thread == nullptr || exitCode == nullptr) {
        // For a bad handle FindHandleOf has already set the last error; only the null exitCode
        // needs one here.
        return thread == nullptr ? FALSE : kernel::Fail(ERROR_INVALID_PARAMETER);
    }
    // A routine that returns 259 looks as if it were still running, since that is STILL_ACTIVE.
    // Waiting on the handle tells the two apart.
    std::lock_guard<std::mutex> lock(thread->mutex);
    *exitCode = thread->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId()
{
    // Kept per thread, so the system call is made once in each thread that asks.
    thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES* /*security*/, BOOL manualReset, BOOL initialState, const char* name)
{
    if (name != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (HostFaultPoint("CreateEventA")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // BOOL is an integer type, so comparing with FALSE makes any non-zero value count as true.
    HANDLE handle = kernel::AddHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
    if (handle != nullptr) {
        // Clears an older error, so a caller that checks the last error after a successful call is
        // not misled.
        SetLastError(ERROR_SUCCESS);
    }
    return handle;
}

BOOL SetEvent(HANDLE handle)
{
    std::shared_ptr<Event> event = FindEvent(handle);
    if (event == nullptr) {
        return FALSE;
    }
    event->Set(true);
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    std::shared_ptr<Event> event = FindEvent(handle);
    if (event == nullptr) {
        return FALSE;
    }
    event->Set(false);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    // This reference keeps the object alive during the wait, even if another thread closes the
    // handle.
    std::shared_ptr<kernel::Object> object = kernel::FindHandle(handle);
    if (object == nullptr || !object->Waitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void Sleep(DWORD milliseconds)
{
    HostGet().Sleep(milliseconds);
}

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Lets the owner enter again, where a plain mutex could block it for good. Each successful
    // enter needs its own leave before another thread gets in.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_lock(&section->mutex);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    // Also succeeds for the thread that already owns the section, and then needs a matching
    // LeaveCriticalSection too.
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    // No thread may hold the section at this point, and it must be initialised again before
    // further use.
    pthread_mutex_destroy(&section->mutex);
}
