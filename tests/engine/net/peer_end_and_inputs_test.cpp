// What a connection does once its peer has ended its side or gone, and the
// inputs the layer refuses or hands on: null buffers, host names, a body
// file that cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/Telva.h"
#include "engine/frame/base/clock.h"
#include "net_fixture.h"

namespace {

using net_test::NetTest;

std::string Pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + i / 4093) & 0xFF);
    return s;
}

// The payloads of a stream of frames, joined; a cut last frame gives only
// what came of it.
std::string Payloads(const std::string& got)
{
    std::string payload;
    for (std::size_t at = 0; at + 4 <= got.size();) {
        const std::size_t n = static_cast<BYTE>(got[at]) | static_cast<BYTE>(got[at + 1]) << 8 |
                              static_cast<BYTE>(got[at + 2]) << 16 |
                              static_cast<std::size_t>(static_cast<BYTE>(got[at + 3])) << 24;
        payload += got.substr(at + 4, n);
        at += 4 + n;
    }
    return payload;
}

class PeerEnd : public net_test::PeerTest {
protected:
    // Pumps until the engine has seen the peer's end of the connection.
    void SeeThePeersEnd()
    {
        const long long end = peer::NowMs() + 5000;
        while (Slot().connected != 0 && peer::NowMs() < end) {
            PumpNetWorkWindow(0);
            std::this_thread::yield();
        }
        ASSERT_EQ(Slot().connected, 0);
    }
};

TEST_F(PeerEnd, AHalfClosedPeerStillGetsEverythingQueuedBeforeTheClose)
{
    // The close's second of sending is a million clock readings: far more
    // than the peer needs to read everything.
    HeadlessClockSetTimerStep(1);
    Connect();
    // More than the sockets buffer between them while the peer reads nothing.
    const std::string big = Pattern(8 << 20);
    ASSERT_EQ(NetWorkSend(handle_, big.data(), static_cast<int>(big.size())), 0);
    peer::ShutdownWrite(peerFd_);
    SeeThePeersEnd();
    ASSERT_GT(RingBufferGetLength(&Slot().sendRing), 0u);
    // The peer reads only once the close has tried to send (its sends are
    // counted, none fails), so that what is still queued goes through the
    // close itself or not at all.
    HeadlessFailCall("WSASend", 1 << 30);
    std::string got;
    std::thread reader([&] {
        const long long end = peer::NowMs() + 3000;
        while (HeadlessFaultCalls("WSASend") < 20 && peer::NowMs() < end) peer::SleepMs(1);
        got = peer::RecvUntilClosed(peerFd_, 10000);
    });
    EXPECT_EQ(CloseNetWorkConnection(handle_), 0);
    reader.join();
    const std::string payload = Payloads(got);
    EXPECT_EQ(payload.size(), big.size());
    EXPECT_TRUE(payload == big);
}

TEST_F(PeerEnd, ASendThatFailsForAPassingReasonIsTriedAgain)
{
    Connect();
    // No buffer space for one send: the pump's next pass sends the frame...
    HeadlessFailCall("WSASend", 1);
    ASSERT_EQ(NetWorkSend(handle_, "first", 5), 0);
    EXPECT_EQ(HeadlessFaultCalls("WSASend"), 1);
    EXPECT_TRUE(PumpUntil([&] { return RingBufferGetLength(&Slot().sendRing) == 0; }, 2000));
    std::string got(9, '\0');
    ASSERT_TRUE(peer::RecvExact(peerFd_, got.data(), got.size(), 2000));
    EXPECT_EQ(got, peer::Frame("first"));
    // ...and a close straight after such a failure still sends what is queued.
    HeadlessFailCall("WSASend", 1);
    ASSERT_EQ(NetWorkSend(handle_, "second", 6), 0);
    EXPECT_EQ(HeadlessFaultCalls("WSASend"), 1);
    EXPECT_EQ(CloseNetWorkConnection(handle_), 0);
    EXPECT_EQ(peer::RecvUntilClosed(peerFd_, 2000), peer::Frame("second"));
}

// A reset by the network ends the connection, whether the send that meets it
// is the program's own or the pump's next try: the connection shows as
// failed, that send and every later one give -1, nothing is tried again
// (neither by the pump's passes nor by the close) and nothing reaches the
// peer; the pump closes the connection.
TEST_F(PeerEnd, ASendRefusedByANetworkResetFailsTheConnection)
{
    struct Case {
        const char* name;
        bool passingFailureFirst;  // the send is queued, the pump's try meets the reset
        int sendResult;
    } cases[] = {
        {"the program's send", false, -1},
        {"the pump's try", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handle_ = ConnectNetWork(kLoopback, listener_.port());
        ASSERT_GE(handle_, 0);
        peerFd_ = listener_.Accept();
        ASSERT_GE(peerFd_, 0);
        if (c.passingFailureFirst) HeadlessFailCall("WSASend", 1);
        HeadlessFailCall("WSASend network reset", 1);
        EXPECT_EQ(SendNetWork(handle_, "first", 5), c.sendResult);
        PumpNetWorkWindow(0);
        EXPECT_EQ(HeadlessFaultCalls("WSASend network reset"), 1);
        EXPECT_EQ(GetNetWorkState(handle_), -1);
        EXPECT_EQ(SendNetWork(handle_, "second", 6), -1);
        for (int i = 0; i < 20; ++i) PumpNetWorkWindow(1);
        EXPECT_EQ(GetNetWorkState(handle_), -1);
        EXPECT_EQ(SendNetWork(handle_, "third", 5), -1);
        EXPECT_EQ(CloseNetWork(handle_), -1) << "closed by the pump";
        EXPECT_EQ(HeadlessFaultCalls("WSASend network reset"), 1) << "sent once only";
        EXPECT_EQ(peer::RecvUntilClosed(peerFd_, 2000), "");
        peer::Close(peerFd_);
        peerFd_ = -1;
        HeadlessClearFaults();
    }
}

TEST_F(PeerEnd, AClosingConnectionStopsSendingAtTheFirstFailedSend)
{
    HeadlessClockSetTimerStep(10);
    Connect();
    const std::string big = Pattern(8 << 20);
    ASSERT_EQ(NetWorkSend(handle_, big.data(), static_cast<int>(big.size())), 0);
    peer::Reset(peerFd_);
    peerFd_ = -1;
    SeeThePeersEnd();
    // The queued bytes cannot go: the close gives up at once instead of
    // trying for its whole second.
    const int before = GetMillisecondCountBody(0);
    EXPECT_EQ(CloseNetWorkConnection(handle_), 0);
    EXPECT_LT(GetMillisecondCountBody(0) - before, 500);
}

TEST_F(PeerEnd, NullBuffersArePacketModeRefusalsThatKeepWhatIsHeld)
{
    Connect();
    const std::string frame = peer::Frame("abcd");
    ASSERT_TRUE(peer::SendAll(peerFd_, frame.data(), frame.size()));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkWaiting(handle_) == 4; }));
    EXPECT_EQ(RecvNetWork(handle_, nullptr, 4), -1);
    EXPECT_EQ(PeekNetWork(handle_, nullptr, 2), -1);
    EXPECT_EQ(SendNetWork(handle_, nullptr, 4), -1);
    EXPECT_EQ(GetNetWorkWaiting(handle_), 4);
    EXPECT_EQ(RingBufferGetLength(&Slot().sendRing), 0u);
    char got[4] = {};
    EXPECT_EQ(RecvNetWork(handle_, got, 4), 0);
    EXPECT_EQ(std::string(got, 4), "abcd");
}

TEST_F(PeerEnd, HostNamesGoToTheResolverUnlessTheyCouldChangeTheRequest)
{
    // Every look-up fails here at once; the count says which names were asked.
    HeadlessFailCall("gethostbyname", 1, -1);
    BYTE out[4] = {};
    struct Case {
        const char* name;
        bool asked;
    } cases[] = {
        {"my_host.example", true},
        {"\x96\xbc\x91\x4f.example", true},  // a two-byte name
        {"\x83\x5c\x83\x74\x83\x67", true},  // second bytes that read as '\' alone
        {"a\r\nb", false},
        {"bad host", false},
        {"x/y", false},
        {"user@host", false},
        {"host:80", false},
        {"tab\there", false},
    };
    for (const Case& c : cases) {
        int before = HeadlessFaultCalls("gethostbyname");
        EXPECT_EQ(ResolveHostIPv4(c.name, out), -1) << c.name;
        EXPECT_EQ(HeadlessFaultCalls("gethostbyname") - before, c.asked ? 1 : 0) << c.name;
        // A transfer's host is judged the same way (where the address's own
        // marks do not cut the name first).
        if (std::strpbrk(c.name, "/@:") != nullptr) continue;
        const std::string url = std::string("http://") + c.name + "/file";
        void* block = nullptr;
        before = HeadlessFaultCalls("gethostbyname");
        EXPECT_EQ(StartHttpTask(kHttpGet, url.c_str(), nullptr, &block, nullptr, 0), -1) << c.name;
        EXPECT_EQ(HeadlessFaultCalls("gethostbyname") - before, c.asked ? 1 : 0) << c.name;
    }
}

class BodyFile : public NetTest {};

TEST_F(BodyFile, ABodyThatCannotBeWrittenFailsAsAWriteFailure)
{
    const std::string body(10000, 'b');
    peer::HttpServer server([&](const std::string&) {
        return peer::HttpServer::Reply{"HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + body, 0};
    });
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "telva_body_file";
    std::filesystem::create_directories(dir);
    std::string file = "C:" + (dir / "body.bin").string();
    for (char& ch : file)
        if (ch == '/') ch = '\\';
    HeadlessFailCall("WriteFile", 1, -1);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/body.bin";
    const int transfer = StartHttpTransfer(0, url.c_str(), file.c_str(), nullptr, nullptr, 0);
    ASSERT_GE(transfer, 0);
    int result = -1;
    int detail = -1;
    ASSERT_TRUE(PumpUntil([&] {
        GetHttpTransferState(transfer, &result, &detail, nullptr, nullptr);
        return result != -1;
    }));
    HeadlessClearFaults();
    EXPECT_EQ(result, 2);
    EXPECT_EQ(detail, kHttpDetailWriteFailed);
    EXPECT_NE(Log().find("ダウンロードしたデータのファイルへの書き込みに失敗しました"), std::string::npos);
    DeleteHttpTransfer(transfer);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
