#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/headless/control.h"
#include "platform/winsock/winsock.h"
#include "platform/window/window.h"

namespace {

using namespace wsock;

// Serves both as the message given to WSAAsyncSelect and as both ends of the PeekMessageA filter,
// so other messages to the window are never taken for notices.
constexpr UINT kNotice = WM_USER + 5;

// Default handling is enough: the tests take the notices straight from the queue and never
// dispatch them here.
LRESULT QuietProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// A message-only window for the notices, a listener and a connected pair,
// all on 127.0.0.1.
class Winsock : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        WSADATA data;
        // The low byte is the major version and the high byte the minor one, so this asks for
        // Winsock 1.1 and expects exactly that back.
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
        ASSERT_EQ(data.wVersion, 0x0101);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = QuietProc;
        wc.lpszClassName = "SocketNotices";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        window_ = CreateWindowExA(0, "SocketNotices", "", WS_CHILD, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(window_, nullptr);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Port 0 lets the system choose a free port, so runs side by side do not collide.
        // getsockname below reads the chosen port back, and only then is the address fit to
        // connect to.
        SOCKADDR_IN at{AF_INET, 0, inet_addr("127.0.0.1")};
        ASSERT_EQ(bind(listener_, &at, sizeof at), 0);
        // The backlog lets a connect complete before anyone calls accept, which is why the tests
        // can wait for the client's side first.
        ASSERT_EQ(listen(listener_, 8), 0);
        int length = sizeof at;
        ASSERT_EQ(getsockname(listener_, &at, &length), 0);
        address_ = at;
    }
    void TearDown() override
    {
        // The window goes before its class, as a class with a living window cannot be
        // unregistered.
        DestroyWindow(window_);
        UnregisterClassA("SocketNotices", nullptr);
        WSACleanup();
        EXPECT_EQ(OpenSocketCount(), 0);
        HeadlessReset();
    }
    // The notices waiting now (each retrieval polls the sockets first).
    std::vector<MSG> Notices()
    {
        // Empties the queue of notices in their order, those of every socket: what a caller does
        // not look at is gone for the next one.
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageA(&m, window_, kNotice, kNotice, PM_REMOVE)) out.push_back(m);
        return out;
    }
    // A notice carries its socket in wParam and the event in the low word of lParam. The error in
    // the high word is not looked at.
    std::vector<long> EventsOf(SOCKET s, const std::vector<MSG>& notices)
    {
        std::vector<long> out;
        for (const MSG& m : notices)
            if (m.wParam == s) out.push_back(WSAGETSELECTEVENT(m.lParam));
        return out;
    }
    // Polls until the socket has a notice (or a bound of passes).
    std::vector<long> WaitEvents(SOCKET s)
    {
        // Returns what the first successful pass found, without waiting for later events. The
        // bound counts passes, not time, and the empty result after it makes the caller's
        // comparison fail.
        for (int i = 0; i < 200000; ++i) {
            auto e = EventsOf(s, Notices());
            if (!e.empty()) return e;
        }
        return {};
    }
    SOCKET Accepted()
    {
        // Tries again after any failure of accept, so a lasting error also ends as INVALID_SOCKET
        // once the passes are used up.
        for (int i = 0; i < 200000; ++i) {
            const SOCKET a = accept(listener_, nullptr, nullptr);
            if (a != INVALID_SOCKET) return a;
        }
        return INVALID_SOCKET;
    }
    HWND window_ = nullptr;
    SOCKET listener_ = INVALID_SOCKET;
    // The listener's address with the port the system chose, ready to pass to connect.
    SOCKADDR_IN address_{};
};

TEST_F(Winsock, NoticesFollowTheReEnablingRules)
{
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Asked for before the connect so that its completion is reported. It also makes the socket
    // non-blocking, hence the WSAEWOULDBLOCK below.
    ASSERT_EQ(WSAAsyncSelect(client, window_, kNotice, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    ASSERT_EQ(connect(client, &address_, sizeof address_), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // Both events must come from the same pass, the connect before the write.
    EXPECT_EQ(WaitEvents(client), (std::vector<long>{FD_CONNECT, FD_WRITE}));
    const SOCKET server = Accepted();
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_EQ(send(server, "abcdef", 6, 0), 6);
    EXPECT_EQ(WaitEvents(client), (std::vector<long>{FD_READ}));
    EXPECT_TRUE(EventsOf(client, Notices()).empty());  // not again before a recv
    char got[6];
    // Two of the six bytes are taken and four stay. The recv re-enables the notice, and as data is
    // already there the next look finds it without waiting.
    ASSERT_EQ(recv(client, got, 2, 0), 2);
    EXPECT_EQ(EventsOf(client, Notices()), (std::vector<long>{FD_READ}));  // data remains
    // The peek leaves "cdef" in place, yet no notice follows until "g" arrives. That makes five
    // bytes, which the recv of 5 below drains, so the next notice can only come from new data.
    ASSERT_EQ(recv(client, got, 4, MSG_PEEK), 4);
    EXPECT_TRUE(EventsOf(client, Notices()).empty());  // a peek waits for more
    ASSERT_EQ(send(server, "g", 1, 0), 1);
    EXPECT_EQ(WaitEvents(client), (std::vector<long>{FD_READ}));
    ASSERT_EQ(recv(client, got, 5, 0), 5);
    // A gathering receive re-enables the notice as a recv does.
    ASSERT_EQ(send(server, "hijk", 4, 0), 4);
    EXPECT_EQ(WaitEvents(client), (std::vector<long>{FD_READ}));
    // One byte of "hijk" is taken and three stay, so a notice must follow at once. The second
    // receive, of 3, then empties the socket.
    WSABUF part{1, got};
    DWORD received = 0;
    DWORD flags = 0;
    ASSERT_EQ(WSARecv(client, &part, 1, &received, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(EventsOf(client, Notices()), (std::vector<long>{FD_READ}));  // data remains
    part.len = 3;
    ASSERT_EQ(WSARecv(client, &part, 1, &received, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(received, 3u);
    ASSERT_EQ(send(server, "l", 1, 0), 1);
    EXPECT_EQ(WaitEvents(client), (std::vector<long>{FD_READ}));
    // The last byte is taken before the server closes, so that FD_CLOSE is the only event left to
    // report.
    ASSERT_EQ(recv(client, got, 1, 0), 1);
    ASSERT_EQ(closesocket(server), 0);
    EXPECT_EQ(WaitEvents(client), (std::vector<long>{FD_CLOSE}));
    EXPECT_TRUE(EventsOf(client, Notices()).empty());  // once
    // After the peer's close a recv gives 0, the end of the stream, and not an error.
    EXPECT_EQ(recv(client, got, 1, 0), 0);
    // The socket is still open on this side, so the refusal is for the negative length alone.
    EXPECT_EQ(send(client, "x", -1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(closesocket(client), 0);
    EXPECT_EQ(closesocket(client), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    closesocket(listener_);
}

TEST_F(Winsock, AClosedSocketsWaitingNoticesGoAndItsIdIsNotReused)
{
    ASSERT_EQ(WSAAsyncSelect(listener_, window_, kNotice, FD_ACCEPT), 0);
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The result is not checked, since only the listener's notice matters here. The client asked
    // for no notices, so none of its own can be in the queue.
    connect(client, &address_, sizeof address_);
    // Poll without taking: the accept notice waits in the queue.
    MSG m;
    bool waiting = false;
    for (int i = 0; i < 200000 && !waiting; ++i) waiting = PeekMessageA(&m, window_, kNotice, kNotice, PM_NOREMOVE);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(m.wParam, listener_);
    EXPECT_EQ(WSAGETSELECTEVENT(m.lParam), FD_ACCEPT);
    const SOCKET old = listener_;
    ASSERT_EQ(closesocket(listener_), 0);
    // The notice seen just above was left in the queue and must leave it with the socket, or the
    // program would be told of a socket it has closed.
    EXPECT_FALSE(PeekMessageA(&m, window_, kNotice, kNotice, PM_NOREMOVE));
    // Made right after the close, when a reused id would be likeliest. A new socket under the old
    // id could be given events meant for the old one.
    const SOCKET next = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(next, old);
    closesocket(next);
    closesocket(client);
}

TEST_F(Winsock, DottedAddressesOnly)
{
    EXPECT_EQ(inet_addr("127.0.0.1"), htonl(0x7F000001));
    // Too few parts, too many, a part over 255, a trailing space, letters and an empty part are
    // each refused. The three-part short form, which the classic inet_addr accepts, is refused
    // too.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "a.b.c.d", "1..2.3"})
        EXPECT_EQ(inet_addr(bad), INADDR_NONE) << bad;
    closesocket(listener_);
}

}  // namespace

TEST_F(Winsock, GatheredSendAndReceiveTakeThePartsInOrder)
{
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(WSAAsyncSelect(client, window_, kNotice, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    ASSERT_EQ(connect(client, &address_, sizeof address_), SOCKET_ERROR);
    ASSERT_EQ(WaitEvents(client), (std::vector<long>{FD_CONNECT, FD_WRITE}));
    const SOCKET server = Accepted();
    ASSERT_NE(server, INVALID_SOCKET);
    char head[] = "ab", empty[] = "", tail[] = "cdef";
    // The empty part in the middle must add nothing and must not end the gathering: 2 + 0 + 4
    // gives the 6 bytes checked below.
    const WSABUF parts[] = {{2, head}, {0, empty}, {4, tail}};
    DWORD sent = 0;
    ASSERT_EQ(WSASend(client, parts, 3, &sent, 0, nullptr, nullptr), 0);
    EXPECT_EQ(sent, 6u);
    char got[7] = {};
    int have = 0;
    // TCP keeps no message borders, so the six bytes may come in pieces, each placed after the
    // last. The seventh byte of got stays zero and ends the string.
    for (int i = 0; i < 200000 && have < 6; ++i) {
        const int n = recv(server, got + have, 6 - have, 0);
        if (n > 0) have += n;
    }
    EXPECT_STREQ(got, "abcdef");
    ASSERT_EQ(send(server, "ghijk", 5, 0), 5);
    char first[2], second[8] = {};
    // Five bytes are spread over room for ten: "gh" fills the first part, the empty one is passed
    // over and "ijk" goes into the last. Since second starts zeroed it ends as a string, while
    // first needs its length given.
    WSABUF into[] = {{2, first}, {0, empty}, {8, second}};
    DWORD received = 0;
    DWORD flags = 0;
    for (int i = 0; i < 200000 && received == 0; ++i) {
        ASSERT_TRUE(WSARecv(client, into, 3, &received, &flags, nullptr, nullptr) == 0 ||
                    WSAGetLastError() == WSAEWOULDBLOCK);
    }
    EXPECT_EQ(received, 5u);
    EXPECT_EQ(std::string(first, 2) + second, "ghijk");

    // Only plain calls: no flags, no overlapped operation, a bounded count.
    const struct {
        // Each row breaks one rule and keeps the others, so the error tells which check refused
        // it. The arrays hold three parts only, so a count of 17 has to be refused before the
        // parts are read.
        DWORD count;
        DWORD flags;
        // The address of sent stands in here merely as a pointer that is not null.
        void* overlapped;
        DWORD* sent;
        int error;
    } refused[] = {
        {3, 1, nullptr, &sent, WSAEINVAL},
        {3, 0, &sent, &sent, WSAEINVAL},
        {17, 0, nullptr, &sent, WSAEINVAL},
        {3, 0, nullptr, nullptr, WSAEFAULT},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(WSASend(client, parts, r.count, r.sent, r.flags, r.overlapped, nullptr), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), r.error);
    }
    for (const auto& r : refused) {
        // WSARecv takes its flags by pointer, so the row's value is copied to a variable it can
        // write. The row's sent pointer serves as the received count.
        flags = r.flags;
        EXPECT_EQ(WSARecv(client, into, r.count, r.sent, &flags, r.overlapped, nullptr), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), r.error);
    }
    EXPECT_EQ(WSASend(0x7777, parts, 3, &sent, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    flags = 0;
    EXPECT_EQ(WSARecv(0x7777, into, 3, &received, &flags, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    closesocket(server);
    closesocket(client);
    closesocket(listener_);
}

namespace {

// Reads the monotonic clock, which setting the system time does not move. Only differences between
// two calls mean anything.
double Seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

// select waits for what each set asks and leaves in it what is ready: a
// connection to accept, a connect that completed, bytes sent from another
// thread, the peer's close; a look without waiting finds nothing.
TEST_F(Winsock, SelectWaitsForWhatEachSetAsks)
{
    // The upper bound of a wait, not a pause: select returns as soon as something is ready. The
    // wsock prefix keeps these types apart from the system's own of the same names.
    const wsock::timeval longWait{5, 0};
    const wsock::timeval noWait{0, 0};
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);  // no window: select alone tells
    ASSERT_EQ(connect(client, &address_, sizeof address_), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // A set is a count followed by its sockets. select overwrites it with the ready ones, so each
    // call below is given freshly filled sets.
    wsock::fd_set listening{1, {listener_}};
    EXPECT_EQ(select(0, &listening, nullptr, nullptr, &longWait), 1);
    wsock::fd_set connected{1, {client}};
    wsock::fd_set failed{1, {client}};
    // The client is in both sets so that either outcome ends the wait. The result counts ready
    // sockets over all sets: one in connected, none in failed.
    EXPECT_EQ(select(0, nullptr, &connected, &failed, &longWait), 1);
    EXPECT_EQ(connected.fd_count, 1u);
    EXPECT_EQ(failed.fd_count, 0u);
    const SOCKET server = Accepted();
    ASSERT_NE(server, INVALID_SOCKET);

    wsock::fd_set quiet{2, {client, server}};
    EXPECT_EQ(select(0, &quiet, nullptr, nullptr, &noWait), 0);
    EXPECT_EQ(quiet.fd_count, 0u);
    std::thread later([&] {
        // The pause of 50 ms gives the main thread time to be inside select before the bytes are
        // sent.
        const timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        send(client, "abc", 3, 0);
    });
    wsock::fd_set waiting{2, {client, server}};
    wsock::fd_set room{1, {server}};
    const double start = Seconds();
    EXPECT_EQ(select(0, &waiting, nullptr, nullptr, &longWait), 1);
    // Well below the five seconds of longWait, so select was woken by the bytes and did not merely
    // run out of time.
    EXPECT_LT(Seconds() - start, 4.0);
    later.join();
    ASSERT_EQ(waiting.fd_count, 1u);
    EXPECT_EQ(waiting.fd_array[0], server);
    EXPECT_EQ(select(0, nullptr, &room, nullptr, &noWait), 1);
    char got[3];
    // Drains "abc", so that the next time the server shows as readable it can only be for the
    // close.
    EXPECT_EQ(recv(server, got, 3, 0), 3);

    ASSERT_EQ(closesocket(client), 0);
    wsock::fd_set closing{1, {server}};
    EXPECT_EQ(select(0, &closing, nullptr, nullptr, &longWait), 1);
    EXPECT_EQ(recv(server, got, 1, 0), 0);

    // A connect that fails shows in the third set.
    const SOCKET unused = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKADDR_IN nobody{AF_INET, 0, inet_addr("127.0.0.1")};
    // Holding the port bound keeps any other program from listening on it, so a connect to it is
    // refused.
    ASSERT_EQ(bind(unused, &nobody, sizeof nobody), 0);  // bound, never listening
    int length = sizeof nobody;
    ASSERT_EQ(getsockname(unused, &nobody, &length), 0);
    const SOCKET refused = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // A refusal on loopback may come later, seen through select, or at once from connect itself;
    // both are accepted.
    if (connect(refused, &nobody, sizeof nobody) == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        wsock::fd_set sent{1, {refused}};
        wsock::fd_set lost{1, {refused}};
        EXPECT_EQ(select(0, nullptr, &sent, &lost, &longWait), 1);
        EXPECT_EQ(sent.fd_count, 0u);
        EXPECT_EQ(lost.fd_count, 1u);
    } else {
        EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    }

    wsock::fd_set unknown{1, {0x7777}};
    EXPECT_EQ(select(0, &unknown, nullptr, nullptr, &noWait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    wsock::fd_set none{0, {}};
    // One more than the 64 sockets a Winsock set holds by default, so the count must be refused
    // before the array is walked.
    wsock::fd_set tooMany{65, {}};
    // A live socket, so that only the negative wait can be the reason for the refusal.
    wsock::fd_set one{1, {server}};
    const wsock::timeval negative{-1, 0};
    for (const auto& [set, wait] :
         {std::pair{&none, &noWait}, std::pair{&tooMany, &noWait}, std::pair{&one, &negative}}) {
        EXPECT_EQ(select(0, set, nullptr, nullptr, wait), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    }
    closesocket(refused);
    closesocket(unused);
    closesocket(server);
    closesocket(listener_);
}
