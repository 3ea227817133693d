// Packet-mode flow over real loopback connections: a frame that a short
// write cut goes on by itself, sends made while the socket is full go as one
// frame, a connection nobody answers ends at the time-out, port -1, and a
// peer that ends only its sending.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/base/clock.h"
#include "loopback_stall.h"
#include "net_fixture.h"

namespace {

using net_test::NetTest;
using net_test::Pattern;

// Reads frames on the peer's side until `total` payload bytes have come:
// their lengths and the payloads joined.
struct FrameReader {
    std::vector<std::size_t> lengths;
    std::string payload;
    std::atomic<bool> done{false};
    std::thread thread;

    FrameReader(int fd, std::size_t total)
    {
        thread = std::thread([this, fd, total] {
            while (payload.size() < total) {
                unsigned char head[4];
                if (!peer::RecvExact(fd, head, 4, 20000)) break;
                const std::size_t n = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::size_t>(head[3]) << 24;
                std::string bytes(n, '\0');
                if (n != 0 && !peer::RecvExact(fd, bytes.data(), n, 20000)) break;
                lengths.push_back(n);
                payload += bytes;
            }
            done = true;
        });
    }
    ~FrameReader()
    {
        if (thread.joinable()) thread.join();
    }
};

class NetworkFlow : public net_test::PeerTest {};

// The socket takes part of a large frame: the layer goes on writing until
// the socket refuses, so that the refusal brings the next FD_WRITE. Nothing
// but pump passes follows the send here.
TEST_F(NetworkFlow, AFrameCutByAShortWriteGoesOnByItself)
{
    Connect();
    const std::string big = Pattern(8 << 20, 1);
    FrameReader reader(peerFd_, big.size());
    ASSERT_EQ(NetWorkSend(handle_, big.data(), static_cast<int>(big.size())), 0);
    EXPECT_TRUE(PumpUntil([&] { return reader.done.load(); }, 20000));
    reader.thread.join();
    EXPECT_EQ(reader.lengths, std::vector<std::size_t>{big.size()});
    EXPECT_TRUE(reader.payload == big);
}

// While the socket cannot take more, every send is queued; the next frame
// begins once the current one has gone and carries all that was queued.
TEST_F(NetworkFlow, SendsWhileTheSocketIsFullGoAsOneFrame)
{
    Connect();
    const std::string big = Pattern(8 << 20, 2);  // more than the two socket buffers hold
    ASSERT_EQ(NetWorkSend(handle_, big.data(), static_cast<int>(big.size())), 0);
    ASSERT_GT(RingBufferGetLength(&Slot().sendRing), 0u);  // the socket is full
    for (const char* small : {"abc", "defg", "hi"}) {
        ASSERT_EQ(NetWorkSend(handle_, small, static_cast<int>(std::strlen(small))), 0);
    }
    FrameReader reader(peerFd_, big.size() + 9);
    EXPECT_TRUE(PumpUntil([&] { return reader.done.load(); }, 20000));
    reader.thread.join();
    EXPECT_EQ(reader.lengths, (std::vector<std::size_t>{big.size(), 9}));
    EXPECT_TRUE(reader.payload.substr(0, big.size()) == big);
    EXPECT_EQ(reader.payload.substr(big.size()), "abcdefghi");
}

// A connect that gets no answer is given up after 2000 ms of the engine's
// clock, with the connect failure's log line, and leaves no record.
TEST_F(NetworkFlow, AConnectionNobodyAnswersEndsAtTheTimeOut)
{
    stall::FullListener full;
    Log();
    const int before = GetMillisecondCountBody(0);
    EXPECT_EQ(OpenNetWorkConnection(kLoopback, full.port()), -1);
    const int waited = GetMillisecondCountBody(0) - before;
    EXPECT_GE(waited, 2000);
    EXPECT_LT(waited, 2200);
    const std::string log = Log();
    const std::string line = "ネットワークログ。127.0.0.1 への接続に失敗しました。\r\n[";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;  // once
    for (int i = 0; i < 256; ++i) EXPECT_EQ(gNetWork.slots[i].inUse, 0);
}

TEST_F(NetworkFlow, PortMinusOneIsPort10001)
{
    const int fd = stall::ListenAt(10001);
    if (fd < 0) GTEST_SKIP() << "port 10001 is in use on this machine";
    handle_ = OpenNetWorkConnection(kLoopback, -1);
    peerFd_ = stall::AcceptFrom(fd);
    stall::CloseFd(fd);
    ASSERT_GE(handle_, 0);
    ASSERT_GE(peerFd_, 0);
    EXPECT_EQ(Slot().port & 0xFFFF, (10001 >> 8) | (10001 & 0xFF) << 8);  // network byte order
    // and it carries packets
    ASSERT_EQ(NetWorkSend(handle_, "port", 4), 0);
    char got[8];
    ASSERT_TRUE(peer::RecvExact(peerFd_, got, 8));
    EXPECT_EQ(std::string(got + 4, 4), "port");
}

// A peer that ends only its sending: what it sent before is read whole, the
// end is seen and noticed, and the pump then closes the handle, which the
// peer sees as the end of what it reads.
TEST_F(NetworkFlow, WhatAHalfClosedPeerSentIsReadAndItsEndSeen)
{
    Connect();
    const std::string hello = peer::Frame("hello");
    ASSERT_TRUE(peer::SendAll(peerFd_, hello.data(), hello.size()));
    stall::HalfClose(peerFd_);
    ASSERT_TRUE(PumpUntil([&] { return Slot().connected == 0; }));
    EXPECT_EQ(GetNetWorkDataLength(handle_), 5);
    char got[5];
    ASSERT_EQ(NetWorkRecv(handle_, got, 5), 0);
    EXPECT_EQ(std::string(got, 5), "hello");
    EXPECT_EQ(GetNetWorkAcceptState(handle_), 0);
    PumpNetWorkWindow(1);
    EXPECT_EQ(GetNetWorkSlot(handle_), nullptr);
    EXPECT_TRUE(peer::SeesClose(peerFd_));
}

}  // namespace
