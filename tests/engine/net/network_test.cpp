/*
 * Drives the engine's network layer over real loopback connections, mostly in packet mode, where a
 * payload travels behind a four-byte little-endian length. Typically a test writes bytes on the
 * peer's plain socket, runs pump passes until the layer has moved them into the connection's
 * receive ring, and compares what NetWorkRecv hands out; sends are read back on the peer. A test
 * that closes peerFd_ itself sets it to -1, so that TearDown does not close the descriptor again.
 * Some tests read or set the fields of gNetWork's slots, or make system calls fail, to reach
 * states that ordinary traffic would not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/base/clock.h"
#include "net_fixture.h"

namespace {

using net_test::NetTest;
using net_test::Pattern;

class Network : public net_test::PeerTest {
protected:
    // Takes exactly n bytes of the engine's receive side.
    std::string EngineRecv(int n)
    {
        std::string out(static_cast<std::size_t>(n), '\0');
        // In packet mode NetWorkRecv returns 0 only when all n bytes are there and takes nothing
        // otherwise, so it can be retried after each pump pass. Raw mode returns a byte count
        // instead, so this helper does not suit it.
        EXPECT_TRUE(PumpUntil([&] { return NetWorkRecv(handle_, out.data(), n) == 0; })) << n;
        return out;
    }
};

TEST_F(Network, PacketsSplitAndMergedAtEveryByteBoundaryBothWays)
{
    Connect();
    // Two frames in one stream, cut at every byte: the reader sees the payloads joined.
    const std::string a = Pattern(7, 1);
    const std::string b = Pattern(300, 2);
    const std::string stream = peer::Frame(a) + peer::Frame("") + peer::Frame(b);
    // The stream is 11 + 4 + 304 = 319 bytes, so there are 320 rounds, and the first and last send
    // one empty half. All rounds share one connection: a byte lost or left over in one round would
    // spoil the next.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(peer::SendAll(peerFd_, stream.data(), cut));
        // Gives the layer a chance to read the first part by itself, so that it has to keep a
        // partial header or payload between reads.
        PumpNetWorkWindow(0);
        ASSERT_TRUE(peer::SendAll(peerFd_, stream.data() + cut, stream.size() - cut));
        ASSERT_EQ(EngineRecv(static_cast<int>(a.size() + b.size())), a + b);
    }
    // The engine's sends arrive as frames, whatever their sizes.
    for (std::size_t n : {1u, 3u, 4u, 5u, 1000u, 70000u}) {
        const std::string payload = Pattern(n, static_cast<int>(n));
        ASSERT_EQ(NetWorkSend(handle_, payload.data(), static_cast<int>(n)), 0);
        std::string got;
        // Nothing here assumes one frame per send: frames are read and joined until n payload
        // bytes have come, with a pump pass before each to push out what is still queued.
        while (got.size() < n) {
            PumpNetWorkWindow(0);
            BYTE header[4];
            ASSERT_TRUE(peer::RecvExact(peerFd_, header, 4)) << n;
            // The top byte is widened before the shift, since shifting it by 24 as an int could
            // run into the sign bit.
            const std::size_t length = header[0] | header[1] << 8 | header[2] << 16 | std::size_t(header[3]) << 24;
            std::string part(length, '\0');
            ASSERT_TRUE(peer::RecvExact(peerFd_, part.data(), length)) << n;
            got += part;
        }
        EXPECT_EQ(got, payload) << n;
    }
}

// Frames long enough to be read straight into the ring, among short and
// empty ones, arriving cut at and around every header, inside the payloads
// and at random, taken in reads that leave the ring empty, nearly full or
// wrapped: the reader gets the payloads joined, in order.
TEST_F(Network, LongAndShortFramesCutAnywhereArriveWhole)
{
    Connect();
    std::mt19937 random(53);
    const std::size_t sizes[] = {0, 1, 3, 1000, 32767, 32768, 32769, 40000, 65536, 100000};
    std::string stream;
    std::string payloads;
    std::vector<std::size_t> cuts;
    for (int i = 0; i < 60; ++i) {
        // Even frames have exactly a listed size, which puts some right at 32768 and one byte to
        // either side; odd frames get 0 to 4 bytes more.
        const std::size_t length = sizes[random() % std::size(sizes)] + (i % 2 == 0 ? 0 : random() % 5);
        std::string payload(length, '\0');
        for (char& c : payload) c = static_cast<char>(random());
        if (i < 20) {
            // Offsets 0 to 5 cut before the header, at each place inside it, right after it and
            // one byte further on; the next line adds a cut in the middle of the payload.
            for (std::size_t d = 0; d <= 5; ++d) cuts.push_back(stream.size() + d);
            cuts.push_back(stream.size() + 4 + length / 2);
        }
        stream += peer::Frame(payload);
        payloads += payload;
    }
    for (std::size_t at = cuts.back(); at < stream.size(); at += 1 + random() % 150000) cuts.push_back(at);
    cuts.push_back(stream.size());
    // The cuts must ascend, because the send length cuts[i] - sent is unsigned and would wrap.
    // They are not made in order: a frame with a one-byte payload adds offsets 0 to 5 and then 4
    // again, and the next frame starts at 5.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    while (cuts.back() > stream.size()) cuts.pop_back();

    std::string got;
    // Asks for no more than is held, since a larger read would be refused whole. The test for n <=
    // 0 covers both an empty ring and an error return.
    const auto take = [&](int most) {
        const int held = GetNetWorkDataLength(handle_);
        const int n = held < most ? held : most;
        if (n <= 0) return;
        std::string part(static_cast<std::size_t>(n), '\0');
        ASSERT_EQ(NetWorkRecv(handle_, part.data(), n), 0);
        got += part;
    };
    const int reads[] = {0x7FFFFFFF, 7777, 1, 50000};
    std::size_t sent = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        ASSERT_TRUE(peer::SendAll(peerFd_, stream.data() + sent, cuts[i] - sent));
        sent = cuts[i];
        take(reads[random() % std::size(reads)]);
    }
    // The loop above takes only part of what has come, so the rest is drained here. The size is
    // compared again afterwards because this condition would also accept too many bytes.
    EXPECT_TRUE(PumpUntil([&] {
        take(0x7FFFFFFF);
        return got.size() >= payloads.size();
    }));
    EXPECT_EQ(got.size(), payloads.size());
    EXPECT_TRUE(got == payloads);
}

// The rest of a long frame goes straight into the ring with the next
// header behind it: here around the ring's end, and with the next header
// cut after two bytes.
TEST_F(Network, ALongFrameWrapsAroundTheRingAndCarriesPartOfTheNextHeader)
{
    Connect();
    std::mt19937 random(12);
    std::string frames[5];
    std::string payloads[5];
    const std::size_t lengths[5] = {40000, 40000, 35000, 33000, 36000};
    for (int i = 0; i < 5; ++i) {
        payloads[i].resize(lengths[i]);
        for (char& c : payloads[i]) c = static_cast<char>(random());
        frames[i] = peer::Frame(payloads[i]);
    }
    const auto send = [&](const std::string& bytes) {
        ASSERT_TRUE(peer::SendAll(peerFd_, bytes.data(), bytes.size()));
    };
    const auto held = [&](std::size_t n) {
        return PumpUntil([&] { return GetNetWorkDataLength(handle_) == static_cast<int>(n); });
    };
    send(frames[0]);
    EXPECT_TRUE(EngineRecv(40000) == payloads[0]);
    // Noted after the first long frame, so that any growth it caused is not mistaken for growth
    // later on.
    const std::size_t capacity = Slot().recvRing.capacity;
    send(frames[1]);
    // Ten bytes stay behind on purpose: they keep the ring from becoming empty, so the next frame
    // is written after them.
    EXPECT_TRUE(EngineRecv(39990) == payloads[1].substr(0, 39990));
    // The third frame's payload starts 10 bytes before the ring's end.
    send(frames[2].substr(0, 104));
    // 104 bytes are the header and 100 payload bytes; with the 10 left over, 110 are held.
    ASSERT_TRUE(held(110));
    send(frames[2].substr(104) + frames[3].substr(0, 2));
    // 10 + 35000 bytes are held. The two header bytes that came along are not payload and must not
    // be counted.
    ASSERT_TRUE(held(35010));
    // A ring that had grown could have taken the frame without going around its end, and the test
    // would miss its case.
    EXPECT_EQ(Slot().recvRing.capacity, capacity);
    EXPECT_LT(Slot().recvRing.writePos, Slot().recvRing.readPos);  // it went around
    EXPECT_TRUE(EngineRecv(35010) == payloads[1].substr(39990) + payloads[2]);
    // Sends the other two header bytes first, so the length comes out right only if the layer kept
    // the earlier two.
    send(frames[3].substr(2) + frames[4]);
    EXPECT_TRUE(EngineRecv(69000) == payloads[3] + payloads[4]);
}

// The rest of a long frame, read straight into the ring, comes in pieces
// that only the socket's notices bring in: each read of the rest makes the
// socket report the next piece.
TEST_F(Network, ALongFrameComingInPiecesIsReadByThePumpAlone)
{
    Connect();
    const std::string first = Pattern(40000, 10);
    const std::string second = Pattern(100000, 11);
    const std::string stream = peer::Frame(first) + peer::Frame(second);
    const auto held = [&](std::size_t n) {
        // Looks at the ring's own count rather than calling the layer, so that nothing but the
        // pump passes can bring bytes in.
        return PumpUntil([&] { return Slot().recvRing.held == n; });
    };
    // The first piece holds both headers, the whole first payload and 30000 bytes of the second.
    // With the 8 header bytes taken off, the ring holds 70000, then 100000, then 140000.
    const std::size_t pieces[] = {8 + 40000 + 30000, 30000, 40000};
    std::size_t sent = 0;
    for (const std::size_t n : pieces) {
        ASSERT_TRUE(peer::SendAll(peerFd_, stream.data() + sent, n));
        sent += n;
        ASSERT_TRUE(held(sent - 8)) << sent;
    }
    EXPECT_TRUE(EngineRecv(140000) == first + second);
}

TEST_F(Network, AReadWaitsForTheWholeCount)
{
    Connect();
    const std::string ten = Pattern(10, 3);
    ASSERT_TRUE(peer::SendAll(peerFd_, peer::Frame(ten.substr(0, 6)).data(), 10));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle_) == 6; }));
    char out[10];
    // Only 6 of the 10 bytes are there. The read must fail without taking them, which the
    // unchanged length on the next line shows.
    EXPECT_EQ(NetWorkRecv(handle_, out, 10), -1);
    EXPECT_EQ(GetNetWorkDataLength(handle_), 6);
    ASSERT_TRUE(peer::SendAll(peerFd_, peer::Frame(ten.substr(6)).data(), 8));
    EXPECT_EQ(EngineRecv(10), ten);
    // Negative counts are refused by all three calls, although the connection is in order.
    EXPECT_EQ(NetWorkRecv(handle_, out, -1), -1);
    EXPECT_EQ(NetWorkSend(handle_, out, -1), -1);
    EXPECT_EQ(NetWorkRecvToPeek(handle_, out, -3), -1);
}

TEST_F(Network, ASecondOpenToTheSamePeerSharesTheConnection)
{
    Connect();
    EXPECT_EQ(OpenNetWorkConnection(kLoopback, listener_.port()), handle_);
    const int fresh = OpenNetWorkConnectionFresh(kLoopback, listener_.port());
    EXPECT_GE(fresh, 0);
    EXPECT_NE(fresh, handle_);
    // Connect already accepted the first connection and the shared open made none, so the one
    // waiting here belongs to the fresh handle.
    peer::Close(listener_.Accept());
}

TEST_F(Network, RawModeGivesTheSocketsOwnCounts)
{
    // The mode is fixed for a connection when it opens: it is switched back right after Connect,
    // yet the connection goes on without frames.
    SetNetWorkPacketMode(0);
    Connect();
    SetNetWorkPacketMode(1);
    EXPECT_EQ(GetNetWorkDataLength(handle_), -1);  // nothing yet
    ASSERT_EQ(NetWorkSend(handle_, "ping", 4), 4);
    char got[4];
    ASSERT_TRUE(peer::RecvExact(peerFd_, got, 4));
    EXPECT_EQ(std::string(got, 4), "ping");
    ASSERT_TRUE(peer::SendAll(peerFd_, "pong", 4));
    // In raw mode the length is a state, not a count: 1 with four bytes waiting, -1 when there is
    // nothing yet, and 0 once the peer has closed.
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle_) == 1; }));
    EXPECT_EQ(NetWorkRecv(handle_, got, 4), 4);
    peer::Close(peerFd_);
    peerFd_ = -1;
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle_) == 0; }));
}

TEST_F(Network, APeerClosingMidPacketLeavesWhatCameAndTheHandleIsClosedOnceNoticed)
{
    Connect();
    // 44 bytes are the header and 40 of the 100 payload bytes it promises.
    std::string partial = peer::Frame(Pattern(100, 4)).substr(0, 44);
    ASSERT_TRUE(peer::SendAll(peerFd_, partial.data(), partial.size()));
    peer::Close(peerFd_);
    peerFd_ = -1;
    // Reads the field directly, because asking for the accept state would already count as
    // noticing the end.
    ASSERT_TRUE(PumpUntil([&] { return gNetWork.slots[handle_ & 0xFFFF].connected == 0; }));
    EXPECT_EQ(GetNetWorkDataLength(handle_), 40);
    EXPECT_EQ(GetNetWorkAcceptState(handle_), 0);  // now noticed
    // The pump closes a lost connection only after its end has been reported to the caller; until
    // then the handle stays valid and the 40 bytes can be read.
    PumpNetWorkWindow(1);
    EXPECT_EQ(GetNetWorkSlot(handle_), nullptr);
    EXPECT_EQ(GetNetWorkAcceptState(handle_), -1);
}

TEST_F(Network, WithoutAutoCloseAClosedHandleStays)
{
    // Like the packet mode, this setting is taken over when the connection opens, so it can be put
    // back before the peer closes.
    SetNetWorkAutoClose(0);
    Connect();
    SetNetWorkAutoClose(1);
    peer::Close(peerFd_);
    peerFd_ = -1;
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle_) == 0; }));
    // With auto-close on, this pass would have closed the handle, as the end has been noticed.
    // Here the caller has to close it, and a second close is refused.
    PumpNetWorkWindow(1);
    EXPECT_NE(GetNetWorkSlot(handle_), nullptr);
    EXPECT_EQ(CloseNetWorkConnection(handle_), 0);
    EXPECT_EQ(CloseNetWorkConnection(handle_), -1);
}

// A length out of bounds fails the connection, at once when nothing is held,
// and once the bytes before it have been taken when its header is read in one
// go with the rest of a long frame.
TEST_F(Network, HostileLengthsFailTheConnection)
{
    // A length to put in a frame header and the packet limit in force; a maxPacket of 0 selects
    // the default limit of 16 MiB.
    struct Case {
        const char* what;
        DWORD length;
        int maxPacket;
    };
    const Case cases[] = {
        {"all bits", 0xFFFFFFFFu, 0},
        {"top bit", 0x80000000u, 0},
        {"just above the default", (16u << 20) + 1, 0},
        {"above a set maximum", 50001, 50000},
    };
    const std::string longFrame = peer::Frame(Pattern(40000, 9));
    for (const Case& c : cases) {
        for (const bool behindALongFrame : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (behindALongFrame ? ", behind a long frame" : ""));
            SetNetWorkMaxPacketSize(c.maxPacket);
            Connect();
            std::string bytes;
            if (behindALongFrame) {
                // The first long frame makes the rest of the next one go
                // straight into the ring, with the header behind it.
                ASSERT_TRUE(peer::SendAll(peerFd_, longFrame.data(), longFrame.size()));
                ASSERT_TRUE(PumpUntil([&] { return Slot().recvRing.held == 40000; }));
                bytes = longFrame;
            }
            // Appends only a header, lowest byte first: 50001 is 0xC351 and goes out as 51 C3 00
            // 00. No payload follows, so the length alone must end the connection.
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(c.length >> (8 * b)));
            ASSERT_TRUE(peer::SendAll(peerFd_, bytes.data(), bytes.size()));
            if (behindALongFrame) {
                // The bad length stops the receiving at once, but error stays 0 while good bytes
                // are held, so that they can still be taken.
                ASSERT_TRUE(PumpUntil([&] { return Slot().recvEnd != 0; }));
                EXPECT_EQ(Slot().error, 0);
                // Takes both 40000-byte payloads and compares the second; substr(4) drops the
                // frame's header.
                EXPECT_EQ(EngineRecv(80000).substr(40000), longFrame.substr(4));
            }
            ASSERT_TRUE(PumpUntil([&] { return GetNetWorkSlot(handle_) == nullptr; }));
            EXPECT_TRUE(peer::SeesClose(peerFd_));
            EXPECT_NE(Log().find("上限"), std::string::npos);
            peer::Close(peerFd_);
            peerFd_ = -1;
        }
    }
    // The largest allowed length still passes.
    SetNetWorkMaxPacketSize(1000);
    Connect();
    const std::string payload = Pattern(1000, 5);
    ASSERT_TRUE(peer::SendAll(peerFd_, peer::Frame(payload).data(), 1004));
    EXPECT_EQ(EngineRecv(1000), payload);
}

// A receive ring that cannot grow for what came ends the stream there: the
// bytes held before it are still taken, then the connection fails and the
// pump closes it; the layer goes on.
TEST_F(Network, ARingThatCannotGrowFailsTheConnectionOnceWhatItHeldIsTaken)
{
    Connect();
    const std::string first = Pattern(100, 6);
    ASSERT_TRUE(peer::SendAll(peerFd_, peer::Frame(first).data(), 104));
    ASSERT_TRUE(PumpUntil([&] { return Slot().recvRing.held == 100; }));
    // Set only after the connection and its first frame are in place, so that the failure hits the
    // growth needed for the 100000-byte frame.
    HeadlessFailCall("HeapAlloc", 1, -1);
    const std::string second = peer::Frame(Pattern(100000, 7));
    ASSERT_TRUE(peer::SendAll(peerFd_, second.data(), second.size()));
    ASSERT_TRUE(PumpUntil([&] { return Slot().recvEnd != 0; }));
    HeadlessClearFaults();
    EXPECT_NE(Log().find("リングバッファのリサイズに失敗しました"), std::string::npos);
    // The connection still counts as connected while the 100 bytes wait; only after they are taken
    // does the length turn to -1.
    EXPECT_EQ(GetNetWorkAcceptState(handle_), 1);
    EXPECT_EQ(EngineRecv(100), first);
    EXPECT_EQ(GetNetWorkDataLength(handle_), -1);
    EXPECT_TRUE(PumpUntil([&] { return GetNetWorkSlot(handle_) == nullptr; }));
    peer::Close(peerFd_);
    peerFd_ = -1;
    Connect();
    ASSERT_TRUE(peer::SendAll(peerFd_, peer::Frame("ok").data(), 6));
    EXPECT_EQ(EngineRecv(2), "ok");
}

TEST_F(Network, ManyConnectionsAtOnceThroughTheListener)
{
    ASSERT_EQ(OpenNetWorkListener(kLoopback, 0), 0);
    const int port = GetNetWorkListenerPort();
    ASSERT_GT(port, 0);
    constexpr int kPeers = 64;
    std::vector<int> fds;
    // No pump pass runs in this loop, so the connections wait in the listening socket's queue
    // until the engine accepts them below.
    for (int i = 0; i < kPeers; ++i) fds.push_back(peer::Connect(port));
    std::vector<int> handles;
    ASSERT_TRUE(PumpUntil([&] {
        // One pass may accept several connections, so the handles are taken until -1 says that
        // none is left.
        for (int h; (h = TakeAcceptedNetWork()) != -1;) handles.push_back(h);
        return handles.size() == kPeers;
    }));
    for (int i = 0; i < kPeers; ++i) {
        const std::string text = "peer " + std::to_string(i);
        ASSERT_TRUE(peer::SendAll(fds[i], peer::Frame(text).data(), text.size() + 4));
    }
    // Echo every message back, uppercased, on the connection it came from.
    int echoed = 0;
    // Keeps each connection to one echo. The order of handles need not match that of fds: an
    // answer goes back on its own handle, and each peer checks for its own number.
    std::vector<bool> done(kPeers);
    ASSERT_TRUE(PumpUntil([&] {
        for (int k = 0; k < kPeers; ++k) {
            const int n = GetNetWorkDataLength(handles[k]);
            if (done[k] || n <= 0) continue;
            std::string got(static_cast<std::size_t>(n), '\0');
            if (NetWorkRecv(handles[k], got.data(), n) != 0) continue;
            for (char& ch : got) ch = static_cast<char>(toupper(ch));
            NetWorkSend(handles[k], got.data(), n);
            done[k] = true;
            ++echoed;
        }
        return echoed == kPeers;
    }));
    for (int i = 0; i < kPeers; ++i) {
        std::string expected = "PEER " + std::to_string(i);
        std::string got(expected.size() + 4, '\0');
        ASSERT_TRUE(peer::RecvExact(fds[i], got.data(), got.size()));
        EXPECT_EQ(got.substr(4), expected);
        peer::Close(fds[i]);
    }
}

TEST_F(Network, ASurplusConnectionIsClosedAndTheListenerGoesOn)
{
    ASSERT_EQ(OpenNetWorkListener(kLoopback, 0), 0);
    const int port = GetNetWorkListenerPort();
    // Every connection record taken.
    for (int i = 0; i < 256; ++i) gNetWork.slots[i].inUse = 1;
    const int surplus = peer::Connect(port);
    // The condition never holds; this just runs pump passes for 100 ms of real time, in which the
    // layer can take and refuse the connection.
    PumpUntil([] { return false; }, 100);
    for (int i = 0; i < 256; ++i) gNetWork.slots[i].inUse = 0;
    EXPECT_TRUE(peer::SeesClose(surplus));
    EXPECT_NE(Log().find("accept を拒否しました"), std::string::npos);
    peer::Close(surplus);
    const int next = peer::Connect(port);
    int h = -1;
    EXPECT_TRUE(PumpUntil([&] { return (h = TakeAcceptedNetWork()) != -1; }));
    peer::Close(next);
}

TEST_F(Network, EachConnectionRefusesOnlyItsOwnNestedWorkAndCatchesUpAfterwards)
{
    Connect();
    const int first = handle_;
    const int firstPeer = peerFd_;
    // A second listener is needed because another open to the first one's port would return the
    // same handle.
    peer::Listener other;
    handle_ = OpenNetWorkConnection(kLoopback, other.port());
    ASSERT_GE(handle_, 0);
    peerFd_ = other.Accept();
    NetWorkSlot* a = GetNetWorkSlot(first);
    a->recvBusy = 1;  // as while its own receive pumps
    ASSERT_TRUE(peer::SendAll(firstPeer, peer::Frame("to a").data(), 8));
    ASSERT_TRUE(peer::SendAll(peerFd_, peer::Frame("to b").data(), 8));
    EXPECT_EQ(EngineRecv(4), "to b");
    // The notice for the busy connection is not lost: recvPending records it while its ring stays
    // empty.
    EXPECT_TRUE(PumpUntil([&] { return a->recvPending == 1; }));
    EXPECT_EQ(RingBufferGetLength(&a->recvRing), 0u);
    a->recvBusy = 0;
    // No new bytes are sent, so this single pass can fill the ring only by acting on the recorded
    // notice.
    PumpNetWorkWindow(0);  // the refused work is done now
    EXPECT_EQ(RingBufferGetLength(&a->recvRing), 4u);
    // peerFd_ now belongs to the second connection, and TearDown closes only that one.
    peer::Close(firstPeer);
}

TEST_F(Network, ReceiveRefusalsLogOneLineEach)
{
    Connect();
    char byte = 0;
    // Empties the log, since the comparisons below expect exactly one line each.
    Log();
    gNetWork.slots[handle_ & 0xFFFF].error = 1;  // as after a hostile length
    EXPECT_EQ(NetWorkRecv(handle_, &byte, 1), -1);
    EXPECT_EQ(Log(), "このネットワークハンドルにはエラーが発生しています in NetWorkRecv\r\n");
    EXPECT_EQ(NetWorkRecvToPeek(handle_, &byte, 1), -1);
    EXPECT_EQ(Log(), "このネットワークハンドルにはエラーが発生しています in NetWorkRecvToPeek\r\n");
    // Cleared so that the close takes the ordinary path; after it the same handle is refused as
    // invalid, with a different message.
    gNetWork.slots[handle_ & 0xFFFF].error = 0;
    ASSERT_EQ(CloseNetWorkConnection(handle_), 0);
    Log();
    EXPECT_EQ(NetWorkRecv(handle_, &byte, 1), -1);
    EXPECT_EQ(Log(), "有効なネットワークハンドルではありません in NetWorkRecv\r\n");
    EXPECT_EQ(NetWorkRecvToPeek(handle_, &byte, 1), -1);
    EXPECT_EQ(Log(), "有効なネットワークハンドルではありません in NetWorkRecvToPeek\r\n");
}

TEST_F(Network, ClosingSendsWhatIsQueuedFirst)
{
    // A tenth of the fixture's step, so that a wait measured on this clock spans ten times as many
    // readings while the reader empties the socket.
    HeadlessClockSetTimerStep(10);
    Connect();
    const std::string big = Pattern(4 << 20, 7);
    ASSERT_EQ(NetWorkSend(handle_, big.data(), static_cast<int>(big.size())), 0);
    std::string got;
    // The close keeps this thread busy until the queue is sent, and 4 MiB may not fit in the
    // socket buffers, so another thread has to read meanwhile.
    std::thread reader([&] { got = peer::RecvUntilClosed(peerFd_, 10000); });
    EXPECT_EQ(CloseNetWorkConnection(handle_), 0);
    reader.join();
    // Frames of whatever size; their payloads joined are the bytes sent.
    std::string payload;
    for (std::size_t at = 0; at + 4 <= got.size();) {
        const std::size_t n = static_cast<BYTE>(got[at]) | static_cast<BYTE>(got[at + 1]) << 8 |
                              static_cast<BYTE>(got[at + 2]) << 16 | static_cast<std::size_t>(static_cast<BYTE>(got[at + 3])) << 24;
        payload += got.substr(at + 4, n);
        at += 4 + n;
    }
    EXPECT_EQ(payload.size(), big.size());
    EXPECT_TRUE(payload == big);
}

TEST_F(Network, ARefusedConnectionFailsAtOnce)
{
    int port = 0;
    {
        // The listener is destroyed at the end of this block, which leaves a port that was valid a
        // moment ago and has no one listening.
        peer::Listener gone;
        port = gone.port();
    }
    const int before = GetMillisecondCountBody(0);
    EXPECT_EQ(OpenNetWorkConnection(kLoopback, port), -1);
    // Staying under 2000 ms shows that the refusal itself ended the attempt and not the connect
    // time-out.
    EXPECT_LT(GetMillisecondCountBody(0) - before, 2000);
    const std::string log = Log();
    // 10061 is Winsock's WSAECONNREFUSED.
    EXPECT_NE(log.find("127.0.0.1 への接続に失敗しました。\r\n[10061]"), std::string::npos) << log;
    // The record is free again.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(gNetWork.slots[i].inUse, 0);
}

TEST_F(Network, HostLookUp)
{
    BYTE out[4] = {};
    EXPECT_EQ(ResolveHostIPv4("127.0.0.1", out), 0);
    EXPECT_EQ(std::memcmp(out, kLoopback, 4), 0);
    EXPECT_EQ(ResolveHostIPv4("10.20.30.40", out), 0);  // used as it stands, no look-up
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[3], 40);
    EXPECT_EQ(ResolveHostIPv4("localhost", out), 0);
    EXPECT_EQ(out[0], 127);
    // These are turned down as host names; one has a line break in it and others a space or a
    // slash.
    for (const char* bad : {"", "bad host", "a\r\nb", "x/y"}) {
        EXPECT_EQ(ResolveHostIPv4(bad, out), -1) << bad;
    }
    // Makes the system's look-up fail, which must come back as -1 for a name that was found just
    // before.
    HeadlessFailCall("gethostbyname", 1);
    EXPECT_EQ(ResolveHostIPv4("localhost", out), -1);
}

TEST_F(Network, StartUpFailuresLeaveTheLayerUnstartedUntilTheNextTry)
{
    // The fixture has already started the layer, so it is ended first to make InitNetWork go
    // through start-up again.
    TermNetWork();
    HeadlessFailCall("WSAStartup", 1);
    EXPECT_EQ(InitNetWork(nullptr), -1);
    EXPECT_EQ(gNetWork.started, 0);
    EXPECT_NE(Log().find("WinSock.DLLが導入されていません"), std::string::npos);
    HeadlessFailCall("WSAStartup version", 1);
    EXPECT_EQ(InitNetWork(nullptr), -1);
    EXPECT_NE(Log().find("Winsock.DLLのバージョンが違います"), std::string::npos);
    EXPECT_EQ(InitNetWork(nullptr), 0);
    EXPECT_EQ(TermNetWork(), 0);
    EXPECT_EQ(TermNetWork(), 0);  // never started: nothing to do
    // A connection starts the layer itself, and the end closes everything.
    Connect();
    // The fixture's TearDown ends the layer once more, which does no harm, as the repeated call
    // above shows.
    EXPECT_EQ(TermNetWork(), 0);
    EXPECT_TRUE(peer::SeesClose(peerFd_));
    EXPECT_EQ(wsock::OpenSocketCount(), 0);
}

}  // namespace
