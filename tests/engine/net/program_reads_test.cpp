// Programs on the public entries reading packet-mode connections from a
// plain-socket peer while the engine runs, its message thread making pump
// passes between the program's calls: what the peer sent before its close or
// before a length it should not have sent, how much the engine holds for a
// reader, and the counts a reader asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Telva.h"
#include "engine/ddraw/headless_engine_fixture.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/net/network.h"
#include "net_fixture.h"

namespace {

using net_test::FillStream;
using net_test::IsStream;

constexpr BYTE kProgramLoopback[4] = {127, 0, 0, 1};

// Sends frames of the test stream (payload lengths given, in order) from a
// thread of its own with blocking writes, then the tail as it stands, and
// then, when told to, ends its sending. A sender still waiting when it is
// destroyed is stopped.
class StreamSender {
public:
    StreamSender(int fd, std::vector<std::size_t> sizes, std::string tail, bool endAfter)
        : fd_(fd), sizes_(std::move(sizes)), tail_(std::move(tail)), endAfter_(endAfter), thread_([this] { Run(); })
    {
    }
    ~StreamSender()
    {
        if (!done_) peer::ShutdownWrite(fd_);
        thread_.join();
    }
    StreamSender(const StreamSender&) = delete;
    StreamSender& operator=(const StreamSender&) = delete;

private:
    void Run()
    {
        std::vector<BYTE> frame;
        std::size_t at = 0;
        for (const std::size_t n : sizes_) {
            frame.resize(4 + n);
            for (int b = 0; b < 4; ++b) frame[static_cast<std::size_t>(b)] = static_cast<BYTE>(n >> (8 * b));
            FillStream(frame.data() + 4, n, at);
            at += n;
            if (!peer::SendAll(fd_, frame.data(), frame.size())) return;
        }
        if (!tail_.empty() && !peer::SendAll(fd_, tail_.data(), tail_.size())) return;
        if (endAfter_) peer::ShutdownWrite(fd_);
        done_ = true;
    }
    int fd_;
    std::vector<std::size_t> sizes_;
    std::string tail_;
    bool endAfter_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The program's side: takes counts with RecvNetWork and checks that they
// continue the stream.
struct ProgramReader {
    explicit ProgramReader(int h) : handle(h) {}
    int handle;
    std::size_t got = 0;
    std::size_t wrong = 0;  // takes that were not the stream's next bytes
    std::vector<BYTE> buffer;

    bool Take(int n)
    {
        if (buffer.size() < static_cast<std::size_t>(n)) buffer.resize(static_cast<std::size_t>(n));
        if (RecvNetWork(handle, buffer.data(), n) != 0) return false;
        if (!IsStream(buffer.data(), static_cast<std::size_t>(n), got)) ++wrong;
        got += static_cast<std::size_t>(n);
        return true;
    }
};

class NetProgram : public HeadlessEngineTest {
protected:
    void SetUp() override
    {
        HeadlessEngineTest::SetUp();
        ChangeWindowMode(1);
        ASSERT_EQ(InitEngine(), 0);
    }
    void TearDown() override
    {
        if (peerFd_ >= 0) peer::Close(peerFd_);
        HeadlessEngineTest::TearDown();
        SetRingBufferLimit(kRingBufferDefaultLimit);
    }
    void Connect()
    {
        handle_ = ConnectNetWork(kProgramLoopback, listener_.port());
        ASSERT_GE(handle_, 0);
        peerFd_ = listener_.Accept();
        ASSERT_GE(peerFd_, 0);
    }
    void ClosePeer()
    {
        peer::Close(peerFd_);
        peerFd_ = -1;
    }
    // The program's passes until cond holds or the real time runs out.
    template <class Cond>
    bool Until(Cond cond, int ms = 20000)
    {
        const long long end = peer::NowMs() + ms;
        while (peer::NowMs() < end) {
            ProcessMessage();
            if (cond()) return true;
            std::this_thread::yield();
        }
        return false;
    }
    // The receive ring, looked at from outside under the engine lock (the
    // message thread's passes touch it too).
    std::size_t RingHeld()
    {
        EngineLockHold hold;
        const NetWorkSlot* s = GetNetWorkSlot(handle_);
        return s == nullptr ? 0 : s->recvRing.held;
    }
    std::size_t RingBlock()
    {
        EngineLockHold hold;
        const NetWorkSlot* s = GetNetWorkSlot(handle_);
        return s == nullptr ? 0 : s->recvRing.capacity;
    }

    peer::Listener listener_;
    int handle_ = -1;
    int peerFd_ = -1;
};

// A peer sends at full speed and then ends its sending. The program reads
// slowly until GetNetWorkState reports the end, then takes everything that
// waits before its next ProcessMessage, after a pause or in small reads,
// while the message thread makes its passes: every byte comes, in order, and
// that ProcessMessage closes the connection.
TEST_F(NetProgram, EverythingThePeerSentBeforeItsCloseComesToAProgramThatReadsBeforeItsNextPass)
{
#if defined(__SANITIZE_THREAD__)
    constexpr int kSeeds = 4;
#else
    constexpr int kSeeds = 10;
#endif
    struct Mode {
        const char* what;
        int pauseMs;        // before the reads that follow the reported end
        int mostRead;       // the largest count one read takes
        int readsPerPause;  // a pause of 1 ms after so many reads (0: none)
    };
    const Mode modes[] = {
        {"paused once the end is reported", 5, 64 * 1024, 0},
        {"draining in small reads", 0, 2048, 64},
    };
    for (int seed = 0; seed < kSeeds; ++seed) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(mode.what) + ", seed " + std::to_string(seed));
            std::mt19937 random(static_cast<unsigned>(seed * 2 + (&mode - modes)));
            // Frames short and long (the long ones read straight into the
            // ring), now and then an empty one.
            const std::size_t total = (128u << 10) + random() % (4u << 20);
            std::vector<std::size_t> sizes;
            for (std::size_t sum = 0; sum < total;) {
                const unsigned kind = random() % 4;
                std::size_t n = kind == 0   ? random() % 100
                                : kind == 1 ? 1000 + random() % 8000
                                            : 32768 + random() % 200000;
                n = std::min(n, total - sum);
                sizes.push_back(n);
                sum += n;
            }
            Connect();
            ProgramReader reader(handle_);
            int state = 1;
            {
                StreamSender sender(peerFd_, sizes, "", true);
                const long long end = peer::NowMs() + 30000;
                while (peer::NowMs() < end) {
                    ProcessMessage();
                    state = GetNetWorkState(handle_);
                    if (state != 1) break;
                    // A slow reader while the peer sends: a pause now and then
                    // and a little at a time, so that the engine often holds
                    // its mark and the socket the rest.
                    if (random() % 4 == 0) peer::SleepMs(1);
                    for (int budget = static_cast<int>(random() % (512 * 1024)); budget > 0;) {
                        const int waiting = GetNetWorkWaiting(handle_);
                        if (waiting <= 0) break;
                        const int n = std::min({waiting, budget, 1 + static_cast<int>(random() % mode.mostRead)});
                        ASSERT_TRUE(reader.Take(n));
                        budget -= n;
                    }
                }
            }
            ASSERT_EQ(state, 0) << "the peer's end is reported";
            peer::SleepMs(mode.pauseMs);
            int reads = 0;
            for (int waiting; (waiting = GetNetWorkWaiting(handle_)) > 0;) {
                if (!reader.Take(std::min(waiting, 1 + static_cast<int>(random() % mode.mostRead)))) break;
                if (mode.readsPerPause != 0 && ++reads % mode.readsPerPause == 0) peer::SleepMs(1);
            }
            EXPECT_EQ(reader.got, total);
            EXPECT_EQ(reader.wrong, 0u);
            ProcessMessage();
            EXPECT_EQ(GetNetWorkState(handle_), -1) << "closed by the program's pass";
            ClosePeer();
        }
    }
}

// A length beyond the largest packet, after valid packets that the engine
// has read ahead: every byte before it comes, a count reaching past them
// waits as any count does, and the connection fails once the program has
// taken them all (a pass of any kind then closes it).
TEST_F(NetProgram, EveryPacketBeforeAHostileLengthComesAndTheConnectionFailsThere)
{
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;
        DWORD length;
    };
    const Case cases[] = {
        {"after small frames", std::vector<std::size_t>(2000, 500), 0xFFFFFFFFu},
        {"behind a long frame", {std::size_t(3) << 20}, (16u << 20) + 1},
    };
    // One case (its assertions end that case only).
    const auto run = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        std::size_t valid = 0;
        for (const std::size_t n : c.sizes) valid += n;
        std::string tail;
        for (int b = 0; b < 4; ++b) tail.push_back(static_cast<char>(c.length >> (8 * b)));
        tail += std::string(64, 'x');
        Connect();
        HeadlessTakeDebugOutput();
        StreamSender sender(peerFd_, c.sizes, tail, false);
        // The program only runs its passes until everything before the bad
        // length waits.
        int waiting = 0;
        EXPECT_TRUE(Until([&] {
            waiting = GetNetWorkWaiting(handle_);
            return waiting < 0 || waiting == static_cast<int>(valid);
        }));
        ASSERT_EQ(waiting, static_cast<int>(valid));
        std::vector<BYTE> beyond(valid + 1);
        EXPECT_EQ(PeekNetWork(handle_, beyond.data(), static_cast<int>(valid + 1)), -1);
        peer::SleepMs(5);  // the message thread's passes
        EXPECT_EQ(GetNetWorkState(handle_), 1);
        ProgramReader reader(handle_);
        while (reader.got < valid && reader.Take(static_cast<int>(std::min<std::size_t>(4096, valid - reader.got)))) {
        }
        EXPECT_EQ(reader.got, valid);
        EXPECT_EQ(reader.wrong, 0u);
        EXPECT_EQ(GetNetWorkWaiting(handle_), -1);
        EXPECT_NE(HeadlessTakeDebugOutput().find("上限"), std::string::npos);
        EXPECT_TRUE(peer::SeesClose(peerFd_));
        EXPECT_EQ(GetNetWorkState(handle_), -1);
        ClosePeer();
    };
    for (const Case& c : cases) run(c);
}

// Two frames longer than the slack, then short ones: whatever the program
// takes, the engine holds one long frame's length (never a next frame beneath
// the last one), and once only short frames are left the slack, each with
// less than a piece of its reads more. Once the program has taken
// everything, the connection's ring gives its block back.
TEST_F(NetProgram, AConnectionHoldsOneLongFrameAtMostAndGivesBackItsRingOnceDrained)
{
    constexpr std::size_t kLong = std::size_t(6) << 20;
    constexpr std::size_t kShort = std::size_t(100) << 10;
    std::vector<std::size_t> sizes(2, kLong);
    sizes.resize(2 + 80, kShort);
    const std::size_t total = 2 * kLong + 80 * kShort;
    Connect();
    StreamSender sender(peerFd_, sizes, "", false);
    ProgramReader reader(handle_);
    ASSERT_TRUE(Until([&] { return GetNetWorkWaiting(handle_) >= static_cast<int>(kLong); }));
    int mostLong = 0;   // while bytes of the long frames wait
    int mostShort = 0;  // afterwards
    const int takes[] = {1 << 20, 2 << 20, 3 << 20, 1 << 20, 4 << 20};
    for (int i = 0; reader.got < total; ++i) {
        const int n = static_cast<int>(std::min<std::size_t>(takes[i % 5], total - reader.got));
        ASSERT_TRUE(Until([&] { return GetNetWorkWaiting(handle_) >= n; }));
        ASSERT_TRUE(reader.Take(n));
        for (int pass = 0; pass < 20; ++pass) {
            ProcessMessage();
            const int waiting = GetNetWorkWaiting(handle_);
            int& most = reader.got < 2 * kLong ? mostLong : mostShort;
            most = std::max(most, waiting);
            peer::SleepMs(1);
        }
    }
    EXPECT_LE(mostLong, static_cast<int>(kLong + kNetWorkRecvPiece));
    EXPECT_LE(mostShort, static_cast<int>(kNetWorkRecvSlack + kNetWorkRecvPiece));
    EXPECT_EQ(reader.got, total);
    EXPECT_EQ(reader.wrong, 0u);
    ProcessMessage();
    EXPECT_LE(RingBlock(), kNetWorkRingKeep);
}

// The counts a program asks for, the ring limited to 8 MiB and the peer
// sending frames of 1 MiB at full speed: a large count asked for once, then
// small ones taken; counts as large as the ring holds, again and again; a
// count beyond the ring, which can never come. After the first ask the
// program does other things for a while, so that the engine reads as far as
// it may. Each call gets what it asks for or -1, and the connection stays up.
TEST_F(NetProgram, CountsUpToTheRingsLimitComeAndOneBeyondItIsRefusedAlone)
{
    constexpr std::size_t kLimit = std::size_t(8) << 20;
#if defined(__SANITIZE_THREAD__)
    constexpr std::size_t kScale = 2;
#else
    constexpr std::size_t kScale = 3;
#endif
    struct Case {
        const char* what;
        int first;  // asked for once first (0: nothing)
        bool firstPeeks;
        int each;  // then taken again and again
        std::size_t total;
    };
    const Case cases[] = {
        {"a large peek, then small reads", 6 << 20, true, 256 << 10, kScale * (4u << 20)},
        {"reads as large as the ring holds", 0, false, static_cast<int>(kLimit), kScale * kLimit},
        {"a count beyond the ring, then small reads", static_cast<int>(kLimit) + 1, false, 256 << 10,
         kScale * (4u << 20)},
    };
    SetRingBufferLimit(kLimit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect();
        StreamSender sender(peerFd_, std::vector<std::size_t>(c.total >> 20, std::size_t(1) << 20), "", false);
        ProgramReader reader(handle_);
        if (c.first != 0) {
            std::vector<BYTE> out(static_cast<std::size_t>(c.first));
            const int r =
                c.firstPeeks ? PeekNetWork(handle_, out.data(), c.first) : RecvNetWork(handle_, out.data(), c.first);
            if (!c.firstPeeks) {
                EXPECT_EQ(r, -1);
            }
            EXPECT_EQ(GetNetWorkState(handle_), 1);
        }
        // The program does something else for a while: the engine reads as
        // far as the count asked for lets it.
        for (int i = 0; i < 30; ++i) {
            ProcessMessage();
            peer::SleepMs(1);
        }
        const long long end = peer::NowMs() + 30000;
        while (reader.got < c.total && peer::NowMs() < end) {
            ProcessMessage();
            if (!reader.Take(c.each) && GetNetWorkState(handle_) != 1) break;
        }
        EXPECT_EQ(reader.got, c.total);
        EXPECT_EQ(reader.wrong, 0u);
        EXPECT_EQ(GetNetWorkState(handle_), 1);
        ClosePeer();
        CloseNetWork(handle_);
    }
}

// A program that takes bytes and then only runs its passes: the take itself
// reads on, so that the ring is back at its mark without another receive (a
// ring that stopped at its mark gets no further read notice).
TEST_F(NetProgram, TakingBytesReadsOnWithoutAnotherReceive)
{
    Connect();
    StreamSender sender(peerFd_, std::vector<std::size_t>(8, std::size_t(1) << 20), "", false);
    ProgramReader reader(handle_);
    ASSERT_TRUE(Until([&] { return GetNetWorkWaiting(handle_) >= static_cast<int>(kNetWorkRecvSlack); }));
    for (int i = 0; i < 10; ++i) {
        ProcessMessage();
        peer::SleepMs(1);
    }
    ASSERT_TRUE(reader.Take(1 << 20));
    for (int i = 0; i < 10; ++i) {
        ProcessMessage();
        peer::SleepMs(1);
    }
    EXPECT_GE(RingHeld(), kNetWorkRecvSlack);
}

}  // namespace
