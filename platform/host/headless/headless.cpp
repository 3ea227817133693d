// The headless host: a virtual clock, captured debugger output and made-up
// system records, all under one lock.
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/host/headless/present.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/window_events.h"
#include "platform/host/host.h"
#include "platform/kernel/system.h"
#include "platform/host/headless/audio.h"
#include "platform/host/headless/replay.h"

namespace {

constexpr std::size_t kDebugCaptureLimit = 16u << 20;
// How long a sleep of a thread other than the clock's owner lasts at most.
constexpr DWORD kOtherThreadSleepCap = 20;

struct HeadlessState {
    // Until a test takes control (HeadlessReset), the virtual clock follows
    // the real one and Sleep really sleeps, so that a program run on the
    // headless host (TELVA_HOST=headless) behaves like one on a real host.
    bool freeRunning = false;
    ULONGLONG now = 0;  // microseconds
    ULONGLONG timerStep = 0;
    ULONGLONG counterStep = 0;
    ULONGLONG tscStep = 0;
    bool sleepAdvancesByRequest = false;
    ULONGLONG sleepStep = 0;
    DWORD realSleepCap = 1;
    LONGLONG counterFrequency = 10000000;
    LONGLONG tscFrequency = 3000000000LL;
    UINT timerMinPeriod = 1;
    bool localTimeSet = false;
    SYSTEMTIME localTime{};
    bool cpuSet = false;
    HeadlessCpu cpu{};
    bool versionSet = false;
    OSVERSIONINFOA version{};
    bool memorySet = false;
    MEMORYSTATUS memory{};
    // With an owner, only its readings and sleeps move the clock, and its
    // sleeps under the real sleep cap do not give up the processor; other
    // threads read the clock as it stands and sleep for real.
    bool ownerOnly = false;
    std::thread::id owner;
    ULONGLONG sleeps = 0;  // sleeps that moved the clock
};

// The state has nothing to destroy, and the captured debugger output lives
// in a string that is never destroyed: the engine may be ended from a static
// destructor or an atexit handler, after exit has destroyed ordinary statics.
static_assert(std::is_trivially_destructible_v<HeadlessState>);

std::mutex stateMutex;
HeadlessState state = [] {
    HeadlessState initial;
    initial.freeRunning = true;
    return initial;
}();

// The captured debugger output (under the lock).
std::string& DebugOutput()
{
    static std::string* const output = new std::string();
    return *output;
}

// Brings a free-running clock up to the real time (called under the lock).
void FollowRealClock()
{
    if (state.freeRunning) {
        static const LONGLONG start = HostRealPerfCounter();
        LONGLONG elapsed = HostRealPerfCounter() - start;
        state.now = static_cast<ULONGLONG>(elapsed) * 1000000u / static_cast<ULONGLONG>(HostRealPerfFrequency());
    }
}

// Whether the calling thread's readings and sleeps move the clock (called
// under the lock).
bool Moves()
{
    return !state.ownerOnly || std::this_thread::get_id() == state.owner;
}

// time * rate / 1000000 without overflow for any time and rate.
LONGLONG Scale(ULONGLONG microseconds, LONGLONG perSecond)
{
    if (perSecond <= 0) {
        return 0;
    }
    unsigned __int128 product = static_cast<unsigned __int128>(microseconds) * static_cast<ULONGLONG>(perSecond);
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(product / 1000000u));
}

// One read of a clock: the reading in microseconds of virtual time, after
// which the time moves on by the clock's step (when reads move it). The
// audio output hears of the new time outside the lock, from the threads that
// move the clock only: with an owner, the sound it hears is pulled on its own
// thread, never at a moment another thread picks.
template <typename Reading>
auto ReadClock(Reading reading, ULONGLONG HeadlessState::* step)
{
    decltype(reading(ULONGLONG{})) value{};
    ULONGLONG now = 0;
    bool moves = false;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        FollowRealClock();
        value = reading(state.now);
        moves = Moves();
        if (moves) state.now += state.*step;
        now = state.now;
    }
    if (moves) HeadlessAudioClockMoved(now);
    return value;
}

DWORD TimerRead()
{
    return ReadClock([](ULONGLONG now) { return static_cast<DWORD>(now / 1000u); }, &HeadlessState::timerStep);
}

LONGLONG CounterRead()
{
    return ReadClock([](ULONGLONG now) { return Scale(now, state.counterFrequency); }, &HeadlessState::counterStep);
}

LONGLONG CounterFrequency()
{
    std::lock_guard<std::mutex> guard(stateMutex);
    return state.counterFrequency;
}

LONGLONG TscRead()
{
    return ReadClock([](ULONGLONG now) { return Scale(now, state.tscFrequency); }, &HeadlessState::tscStep);
}

UINT MinPeriod()
{
    std::lock_guard<std::mutex> guard(stateMutex);
    return state.timerMinPeriod;
}

void SleepVirtual(DWORD milliseconds)
{
    DWORD real = 0;
    ULONGLONG now = 0;
    bool yield = true;
    bool moves = false;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        moves = Moves();
        if (!moves) {
            real = std::min<DWORD>(milliseconds, kOtherThreadSleepCap);
        } else {
            yield = !state.ownerOnly;
            ++state.sleeps;
            if (state.sleepAdvancesByRequest) {
                state.now += static_cast<ULONGLONG>(milliseconds) * 1000u;
            }
            state.now += state.sleepStep;
            real = state.freeRunning || milliseconds < state.realSleepCap ? milliseconds : state.realSleepCap;
        }
        now = state.now;
    }
    if (moves) HeadlessAudioClockMoved(now);
    if (real == 0) {
        if (yield) sched_yield();
    } else {
        HostRealSleep(real);
    }
}

void LocalTimeVirtual(WORD fields[8])
{
    std::unique_lock<std::mutex> guard(stateMutex);
    if (!state.localTimeSet) {
        guard.unlock();
        HostRealLocalTime(fields);
        return;
    }
    const SYSTEMTIME& fixed = state.localTime;
    const WORD values[8] = {fixed.wYear, fixed.wMonth, fixed.wDayOfWeek, fixed.wDay,
                            fixed.wHour, fixed.wMinute, fixed.wSecond, fixed.wMilliseconds};
    std::memcpy(fields, values, sizeof values);
}

void DebugCapture(const char* text)
{
    if (text == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        // Kept up to a bound, so that a long run that never takes it stays small.
        std::size_t room = kDebugCaptureLimit - std::min(DebugOutput().size(), kDebugCaptureLimit);
        DebugOutput().append(text, std::min(std::strlen(text), room));
    }
    HostRealDebugOutput(text);
}

bool CpuOverride(HostCpu* out)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    if (state.cpuSet) {
        *out = state.cpu;
    }
    return state.cpuSet;
}

bool VersionOverride(OSVERSIONINFOA* out)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    if (state.versionSet) {
        *out = state.version;
    }
    return state.versionSet;
}

bool MemoryOverride(MEMORYSTATUS* out)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    if (state.memorySet) {
        *out = state.memory;
    }
    return state.memorySet;
}

}  // namespace

const HostOps& HeadlessHost()
{
    static const HostOps host = {
        .name = "headless",
        .TimerMilliseconds = TimerRead,
        .PerfCounter = CounterRead,
        .PerfFrequency = CounterFrequency,
        .TimeStampCounter = TscRead,
        .TimerMinPeriod = MinPeriod,
        .Sleep = SleepVirtual,
        .LocalTime = LocalTimeVirtual,
        .DebugOutput = DebugCapture,
        .window = &HeadlessWindowHostOps(),
        .MadeUpCpu = CpuOverride,
        .MadeUpVersion = VersionOverride,
        .MadeUpMemory = MemoryOverride,
        .input = &kHeadlessInputOps,
        .present = &HeadlessPresentHostOps(),
        .audio = &kHeadlessAudioOps,
        .TraceWanted = HeadlessTraceWanted,
        .TraceLine = HeadlessTraceLine,
        .Begin = HeadlessReplayStart,
    };
    return host;
}

void HeadlessReset()
{
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        state = HeadlessState{};
        std::string().swap(DebugOutput());
    }
    HeadlessClearFaults();
    HeadlessPresentReset();
    HeadlessInputReset();
    SetExitProcessHook(nullptr);
    HeadlessAudioReset();
}

ULONGLONG HeadlessClockMicroseconds()
{
    std::lock_guard<std::mutex> guard(stateMutex);
    FollowRealClock();
    return state.now;
}

void HeadlessClockWaitUntil(ULONGLONG microseconds)
{
    ULONGLONG realWait = 0;
    bool moves = false;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        FollowRealClock();
        if (state.now >= microseconds) {
            return;
        }
        moves = Moves();
        if (state.freeRunning) {
            realWait = microseconds - state.now;
        } else {
            state.now = microseconds;
        }
    }
    if (realWait > 0) {
        timespec ts{static_cast<time_t>(realWait / 1000000u), static_cast<long>(realWait % 1000000u) * 1000};
        nanosleep(&ts, nullptr);
    }
    if (moves) HeadlessAudioClockMoved(HeadlessClockMicroseconds());
}

void HeadlessClockStepIfStopped(ULONGLONG microseconds)
{
    ULONGLONG now = 0;
    bool moves = false;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        if (state.freeRunning) {
            return;
        }
        moves = Moves();
        state.now += microseconds;
        now = state.now;
    }
    if (moves) HeadlessAudioClockMoved(now);
}

void HeadlessClockSet(ULONGLONG microseconds)
{
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        state.now = microseconds;
    }
    HeadlessAudioClockMoved(microseconds);
}

void HeadlessClockAdvance(ULONGLONG microseconds)
{
    ULONGLONG now = 0;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        state.now += microseconds;
        now = state.now;
    }
    HeadlessAudioClockMoved(now);
}

ULONGLONG HeadlessClockNow()
{
    std::lock_guard<std::mutex> guard(stateMutex);
    return state.now;
}

void HeadlessClockOwnThread()
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.ownerOnly = true;
    state.owner = std::this_thread::get_id();
}

void HeadlessClockSetTimerStep(ULONGLONG microsecondsPerRead)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.timerStep = microsecondsPerRead;
}

void HeadlessClockSetCounterStep(ULONGLONG microsecondsPerRead)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.counterStep = microsecondsPerRead;
}

void HeadlessClockSetTscStep(ULONGLONG microsecondsPerRead)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.tscStep = microsecondsPerRead;
}

void HeadlessClockSetSleepRule(bool advanceByRequest, ULONGLONG stepMicroseconds)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.sleepAdvancesByRequest = advanceByRequest;
    state.sleepStep = stepMicroseconds;
}

ULONGLONG HeadlessClockSleeps()
{
    std::lock_guard<std::mutex> guard(stateMutex);
    return state.sleeps;
}

void HeadlessSetRealSleepCap(DWORD milliseconds)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.realSleepCap = milliseconds;
}

void HeadlessClockUseReplayRules()
{
    HeadlessClockSetSleepRule(true, 0);
    HeadlessClockSetTimerStep(1);
    HeadlessClockSetCounterStep(1);
    HeadlessClockSetTscStep(1);
    HeadlessSetRealSleepCap(0);
    HeadlessClockOwnThread();
}

void HeadlessSetCounterFrequency(LONGLONG countsPerSecond)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.counterFrequency = countsPerSecond < 0 ? 0 : countsPerSecond;
}

void HeadlessSetTscFrequency(LONGLONG ticksPerSecond)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.tscFrequency = ticksPerSecond < 0 ? 0 : ticksPerSecond;
}

void HeadlessSetTimerMinPeriod(UINT milliseconds)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.timerMinPeriod = milliseconds;
}

void HeadlessSetLocalTime(const SYSTEMTIME* time)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.localTimeSet = time != nullptr && time->wYear != 0;
    if (state.localTimeSet) {
        state.localTime = *time;
    }
}

std::string HeadlessTakeDebugOutput()
{
    std::lock_guard<std::mutex> guard(stateMutex);
    std::string taken;
    taken.swap(DebugOutput());
    return taken;
}

void HeadlessSetCpu(const HeadlessCpu* cpu)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.cpuSet = cpu != nullptr;
    if (cpu != nullptr) {
        state.cpu = *cpu;
    }
}

void HeadlessSetVersion(const OSVERSIONINFOA* version)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.versionSet = version != nullptr;
    if (version != nullptr) {
        state.version = *version;
    }
}

void HeadlessSetMemoryStatus(const MEMORYSTATUS* status)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    state.memorySet = status != nullptr;
    if (status != nullptr) {
        state.memory = *status;
    }
}

namespace {

void ThrowExit(UINT code)
{
    throw HeadlessExit{code};
}

}  // namespace

void HeadlessThrowOnExit()
{
    SetExitProcessHook(ThrowExit);
}
