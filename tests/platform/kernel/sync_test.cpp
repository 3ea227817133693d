// Threads, events, critical sections.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/host/headless/control.h"
#include "platform/kernel/kernel.h"

namespace {

// Tests threads, events and critical sections through the waits that connect them. Data reaches a
// thread through the pointer given to CreateThread, so each test keeps that struct on its own
// stack until it has waited for the thread to end. The headless host is reset before and after
// each test, so an armed fault does not carry over.
class KernelSync : public ::testing::Test {
protected:
    void SetUp() override { HeadlessReset(); }
    void TearDown() override { HeadlessReset(); }
};

// The test sets go before it starts the thread. The thread writes id, and the test reads it only
// after waiting for the thread, so a plain field is enough.
struct ThreadProbe {
    DWORD id = 0;
    HANDLE go = nullptr;
};

DWORD ProbeThread(void* parameter)
{
    auto* probe = static_cast<ThreadProbe*>(parameter);
    probe->id = GetCurrentThreadId();
    // Holds the thread here until the test signals, so that the test can observe it while it is
    // surely unfinished.
    WaitForSingleObject(probe->go, INFINITE);
    return 42;
}

TEST_F(KernelSync, ThreadRunsAndItsHandleSignalsWhenItEnds)
{
    ThreadProbe probe;
    probe.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(probe.go, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ProbeThread, &probe, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, 0xFFFFFFFFu);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    // A timeout of 0 polls without blocking. The thread cannot have ended, because go is not
    // signalled yet.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    ASSERT_TRUE(SetEvent(probe.go));
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.id, id);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(CloseHandle(probe.go));
    // A closed handle gives a failure, not a timeout, so a caller can tell the two apart.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST_F(KernelSync, EventsWaitPollAndTimeOut)
{
    // The second argument selects manual reset and the third the starting state: this event starts
    // clear, the next one signalled.
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manual, 20), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0) << "manual reset stays signalled";
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT) << "auto reset clears on the wait";

    // Named events are refused outright, not created without their name.
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HeadlessFailCall("CreateEventA", 1);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr);
    CloseHandle(manual);
    CloseHandle(automatic);
}

// value is a plain int, so its correctness rests wholly on section being held around each update.
struct Counter {
    CRITICAL_SECTION section;
    int value = 0;
};

DWORD CountUp(void* parameter)
{
    auto* counter = static_cast<Counter*>(parameter);
    for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&counter->section);
        // Each entry needs its own leave; the section is free for other threads only after the
        // second one.
        EnterCriticalSection(&counter->section);  // recursive for its owner
        // Read and write are kept as separate steps, so that two threads inside at once could lose
        // an update and show in the total.
        int seen = counter->value;
        counter->value = seen + 1;
        LeaveCriticalSection(&counter->section);
        LeaveCriticalSection(&counter->section);
    }
    return 0;
}

TEST_F(KernelSync, CriticalSectionIsRecursiveAndExclusive)
{
    Counter counter;
    InitializeCriticalSection(&counter.section);
    HANDLE threads[3];
    for (HANDLE& thread : threads) {
        thread = CreateThread(nullptr, 0, CountUp, &counter, 0, nullptr);
        ASSERT_NE(thread, nullptr);
    }
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    // Three threads of 20000 rounds give 60000. The section is deleted only after all of them have
    // ended.
    EXPECT_EQ(counter.value, 60000);
    DeleteCriticalSection(&counter.section);
}

TEST_F(KernelSync, ThreadStartCanBeMadeToFail)
{
    HeadlessFailCall("CreateThread", 1);
    // CountUp would dereference this null parameter if it ran, so the call must fail before any
    // thread starts.
    EXPECT_EQ(CreateThread(nullptr, 0, CountUp, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
