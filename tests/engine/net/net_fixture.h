// The network tests' fixture: the headless host with a clock that moves a
// little on every reading (so that the layer's waits end), the log going to
// the debugger output, and the network and HTTP layers started fresh and
// ended afterwards. Waits for the real peers are bounded in real time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/frame/base/log.h"
#include "loopback_peer.h"
#include "engine/net/http.h"
#include "engine/net/network.h"
#include "platform/host/headless/control.h"

namespace net_test {

// Byte k of a test stream: a run of bytes lost, doubled or moved shows.
inline BYTE StreamByte(std::size_t k)
{
    return static_cast<BYTE>(k * 131 + (k >> 9) + (k >> 17));
}
inline void FillStream(BYTE* out, std::size_t n, std::size_t at)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = StreamByte(at + i);
}
// Whether n bytes are the stream's from offset at.
inline bool IsStream(const BYTE* p, std::size_t n, std::size_t at)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != StreamByte(at + i)) return false;
    return true;
}

// n bytes that repeat only every 256, different for each seed.
inline std::string Pattern(std::size_t n, int seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        HeadlessClockSetTimerStep(100);  // 0.1 ms per reading
        UserWindowFlag = 1;
        InitHttp();
        ASSERT_EQ(InitNetWork(nullptr), 0);
        HeadlessTakeDebugOutput();
    }

    void TearDown() override
    {
        TermHttp();
        TermNetWork();
        SetNetWorkMaxPacketSize(0);
        SetRingBufferLimit(kRingBufferDefaultLimit);
        SetHttpTimeout(30000);
        SetHttpMemoryLimit(kHttpDefaultMemoryLimit);
        UserWindowFlag = 0;
        HeadlessReset();
    }

    // Runs pump passes (as the message pump does) until cond holds or the
    // real time runs out.
    template <class Cond>
    bool PumpUntil(Cond cond, int ms = 5000)
    {
        const long long end = peer::NowMs() + ms;
        while (peer::NowMs() < end) {
            PumpNetWorkWindow(1);
            ProcessHttpTasks();
            if (cond()) return true;
            std::this_thread::yield();
        }
        return false;
    }

    static std::string Log() { return HeadlessTakeDebugOutput(); }

    static constexpr BYTE kLoopback[4] = {127, 0, 0, 1};
};

// A connection of the engine's (handle_) to a peer of our own (peerFd_, its
// end), made by Connect and closed at the end of the test.
class PeerTest : public NetTest {
protected:
    void Connect()
    {
        handle_ = OpenNetWorkConnection(kLoopback, listener_.port());
        ASSERT_GE(handle_, 0);
        peerFd_ = listener_.Accept();
        ASSERT_GE(peerFd_, 0);
    }
    void TearDown() override
    {
        if (peerFd_ >= 0) peer::Close(peerFd_);
        NetTest::TearDown();
    }
    NetWorkSlot& Slot() { return gNetWork.slots[handle_ & 0xFFFF]; }
    peer::Listener listener_;
    int handle_ = -1;
    int peerFd_ = -1;
};

}  // namespace net_test
