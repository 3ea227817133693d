// A packet-mode reader slower than its peer: it keeps its connection and
// gets every byte in order, while its receive ring stays within its mark
// (TCP holding the peer back), whether the peer is a plain
// socket sending at full speed or the engine's own sender, which then finds
// its queue full for a time. Reads and sends go through the public entries,
// with the pump passes a program's message pump makes in between; the ring
// is looked at from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/Telva.h"
#include "net_fixture.h"

namespace {

// The ThreadSanitizer build moves less: still more than a send queue holds
// (64 MiB).
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kSlowTotal = std::size_t(80) << 20;
#else
constexpr std::size_t kSlowTotal = std::size_t(200) << 20;
#endif
constexpr std::size_t kSlowPacket = std::size_t(1) << 20;
constexpr int kSlowRead = 4096;
// The reader asks for 4 KiB at a time, so the mark is 4 KiB and the slack
// at most, the frames being shorter.
constexpr std::size_t kSlowMark = kSlowRead + kNetWorkRecvSlack;
// Held bytes: the mark and less than a piece of the socket's reads. The
// block: that and the ring's growth step (half as much again, or 1000 bytes
// more).
constexpr std::size_t kSlowHeldMost = kSlowMark + kNetWorkRecvPiece;
constexpr std::size_t kSlowBlockMost = kSlowHeldMost + kSlowHeldMost / 2;

// The stream is its own offsets, one 32-bit word each 4 bytes, so a byte
// lost, doubled or moved shows.
void FillOffsets(BYTE* out, std::size_t count, std::size_t at)
{
    for (std::size_t i = 0; i < count; i += 4) {
        const auto v = static_cast<std::uint32_t>(at + i);
        std::memcpy(out + i, &v, 4);
    }
}

// Sends the stream's first `total` bytes in frames of `frame` bytes (the last
// one what is left), with blocking writes: false when the connection ends
// first.
bool SendOffsetFrames(int fd, std::size_t total, std::size_t frame)
{
    std::vector<BYTE> bytes(4 + frame);
    for (std::size_t at = 0; at < total; at += frame) {
        const std::size_t n = std::min(frame, total - at);
        const auto length = static_cast<std::uint32_t>(n);
        std::memcpy(bytes.data(), &length, 4);
        FillOffsets(bytes.data() + 4, n, at);
        if (!peer::SendAll(fd, bytes.data(), 4 + n)) return false;
    }
    return true;
}

// Takes the stream 4 KiB a call and watches the ring that holds it.
struct SlowTaker {
    SlowTaker(int h, const NetWorkSlot* s) : handle(h), slot(s) {}
    int handle;
    const NetWorkSlot* slot;
    std::size_t got = 0;
    std::size_t wrong = 0;  // 4 KiB reads that were not the next offsets
    std::size_t mostHeld = 0;
    std::size_t mostBlock = 0;
    BYTE buffer[kSlowRead] = {};
    BYTE expected[kSlowRead] = {};

    // One call: true when 4 KiB came.
    bool Take()
    {
        const bool came = RecvNetWork(handle, buffer, kSlowRead) == 0;
        if (came) {
            FillOffsets(expected, kSlowRead, got);
            if (std::memcmp(buffer, expected, kSlowRead) != 0) ++wrong;
            got += kSlowRead;
        }
        mostHeld = std::max(mostHeld, slot->recvRing.held);
        mostBlock = std::max(mostBlock, slot->recvRing.capacity);
        return came;
    }
};

// A plain peer sending the stream in frames of 1 MiB with blocking writes,
// as fast as its socket takes them. Ended early, it stops the writes that
// wait.
class FullSpeedSender {
public:
    explicit FullSpeedSender(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~FullSpeedSender()
    {
        if (!sentAll) peer::ShutdownWrite(fd_);
        thread_.join();
    }

private:
    void Run() { sentAll = SendOffsetFrames(fd_, kSlowTotal, kSlowPacket); }
    std::atomic<bool> sentAll{false};
    int fd_;
    std::thread thread_;
};

class SlowReader : public net_test::PeerTest {};

TEST_F(SlowReader, KeepsItsConnectionWithAPeerAtFullSpeed)
{
    Connect();
    FullSpeedSender sender(peerFd_);
    SlowTaker taker(handle_, &Slot());

    // Before anything is asked for, the ring fills to its mark (the slack)
    // and the socket is then left alone: the pump's passes find no notice
    // waiting (none is posted again and again), and the ring stays where it
    // stopped.
    ASSERT_TRUE(PumpUntil([&] { return Slot().recvRing.held >= kNetWorkRecvSlack; }, 20000));
    for (int i = 0; i < 50; ++i) PumpNetWorkWindow(1);
    const std::size_t held = Slot().recvRing.held;
    MSG notice;
    EXPECT_FALSE(PeekMessageA(&notice, gNetWork.socketWindow, kNetWorkSocketMessage, kNetWorkSocketMessage,
                              PM_NOREMOVE));
    EXPECT_LE(held, kSlowHeldMost);
    for (int i = 0; i < 50; ++i) PumpNetWorkWindow(1);
    EXPECT_EQ(Slot().recvRing.held, held);

    // Every take may read on; the pump runs between takes, as a program's
    // message pump does.
    const long long end = peer::NowMs() + 120000;
    while (taker.got < kSlowTotal && peer::NowMs() < end) {
        PumpNetWorkWindow(1);
        if (!taker.Take()) {
            if (GetNetWorkState(handle_) != 1) break;
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(taker.got, kSlowTotal);
    EXPECT_EQ(taker.wrong, 0u);
    EXPECT_EQ(GetNetWorkState(handle_), 1);
    EXPECT_LE(taker.mostHeld, kSlowHeldMost);
    EXPECT_LE(taker.mostBlock, kSlowBlockMost);
}

// A count asked for beyond the slack comes all the same: the ring's mark
// follows what a receive or peek waits for, and is never less than the frame
// coming in, for a program that waits for a whole packet to be held; the ring
// holds no more than the larger of the two.
TEST_F(SlowReader, ACountBeyondTheSlackComesWhenAskedForOrAWholeFrame)
{
    constexpr std::size_t kAsked = 10 << 20;
    struct Case {
        const char* what;
        std::size_t frame;
        bool (*wait)(int handle, BYTE* into);  // true once the count has come
    };
    const Case cases[] = {
        {"a receive", kSlowPacket,
         [](int h, BYTE* into) { return RecvNetWork(h, into, static_cast<int>(kAsked)) == 0; }},
        {"a peek", kSlowPacket,
         [](int h, BYTE* into) { return PeekNetWork(h, into, static_cast<int>(kAsked)) == 0; }},
        {"one frame, waited for", kAsked,
         [](int h, BYTE* into) {
             return GetNetWorkWaiting(h) == static_cast<int>(kAsked) &&
                    RecvNetWork(h, into, static_cast<int>(kAsked)) == 0;
         }},
    };
    std::vector<BYTE> got(kAsked);
    std::vector<BYTE> expected(kAsked);
    FillOffsets(expected.data(), kAsked, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect();
        std::thread sender([&] { SendOffsetFrames(peerFd_, kAsked + c.frame, c.frame); });
        const bool came = PumpUntil([&] { return c.wait(handle_, got.data()); }, 20000);
        const std::size_t held = Slot().recvRing.held;
        peer::ShutdownWrite(peerFd_);  // a sender still held back
        sender.join();
        ASSERT_TRUE(came);
        EXPECT_TRUE(got == expected);
        EXPECT_LE(held, std::max(kAsked + kNetWorkRecvSlack, c.frame) + kNetWorkRecvPiece);
        peer::Close(peerFd_);
        peerFd_ = -1;
        CloseNetWork(handle_);
    }
}

// The peer sends a little more than the ring's mark and ends its side
// before anything is taken: the close is reported while the rest waits in
// the socket (the ring stops at its mark), and it comes as the program takes
// what waits; the pump then closes the connection.
TEST_F(SlowReader, WhatWaitsInTheSocketAtThePeersCloseStillComes)
{
    Connect();
    constexpr std::size_t kTotal = kNetWorkRecvSlack + 16 * 1024;
    std::thread sender([&] {
        SendOffsetFrames(peerFd_, kTotal, kSlowPacket);
        peer::ShutdownWrite(peerFd_);
    });
    const bool closed = PumpUntil([&] { return GetNetWorkState(handle_) == 0; }, 20000);
    if (!closed) peer::ShutdownWrite(peerFd_);  // a sender held back for good
    sender.join();
    ASSERT_TRUE(closed);
    EXPECT_LT(Slot().recvRing.held, kTotal);  // the rest is in the socket
    std::vector<BYTE> got;
    for (int n; (n = GetNetWorkWaiting(handle_)) > 0;) {
        const std::size_t at = got.size();
        got.resize(at + static_cast<std::size_t>(n));
        ASSERT_EQ(RecvNetWork(handle_, got.data() + at, n), 0);
    }
    std::vector<BYTE> expected(kTotal);
    FillOffsets(expected.data(), kTotal, 0);
    EXPECT_EQ(got.size(), kTotal);
    EXPECT_TRUE(got == expected);
    PumpNetWorkWindow(1);
    EXPECT_EQ(GetNetWorkState(handle_), -1);
}

// The engine at both ends, in packets of 1 MiB: the sender offers a packet
// on every pass and is refused (-1) while its queue is full, the connection
// staying usable; the same packet goes on a later try.
TEST_F(SlowReader, KeepsItsConnectionWithTheEnginesOwnSender)
{
    SetNetWorkMaxPacketSize(static_cast<int>(kSlowPacket));
    ASSERT_EQ(ListenNetWork(kLoopback, 0), 0);
    const int sending = ConnectNetWork(kLoopback, GetListenNetWorkPort());
    ASSERT_GE(sending, 0);
    int taking = -1;
    ASSERT_TRUE(PumpUntil([&] { return (taking = TakeNewNetWork()) != -1; }));
    SlowTaker taker(taking, GetNetWorkSlot(taking));
    std::vector<BYTE> packet(kSlowPacket);
    std::size_t sent = 0;
    int refused = 0;
    int goneAfterRefusal = 0;
    bool lastRefused = false;
    const long long end = peer::NowMs() + 120000;
    while (taker.got < kSlowTotal && peer::NowMs() < end) {
        PumpNetWorkWindow(1);
        if (sent < kSlowTotal) {
            if (!lastRefused) FillOffsets(packet.data(), kSlowPacket, sent);
            if (SendNetWork(sending, packet.data(), static_cast<int>(kSlowPacket)) == 0) {
                sent += kSlowPacket;
                if (lastRefused) ++goneAfterRefusal;
                lastRefused = false;
            } else {
                ++refused;
                lastRefused = true;
                ASSERT_EQ(GetNetWorkState(sending), 1);
            }
        }
        if (!taker.Take() && GetNetWorkState(taking) != 1) break;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(goneAfterRefusal, 0);
    EXPECT_EQ(taker.got, kSlowTotal);
    EXPECT_EQ(taker.wrong, 0u);
    EXPECT_EQ(GetNetWorkState(taking), 1);
    EXPECT_LE(taker.mostHeld, kSlowHeldMost);
    EXPECT_LE(taker.mostBlock, kSlowBlockMost);
}

}  // namespace
