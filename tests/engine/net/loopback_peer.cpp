/*
 * Gives the network tests the far end of a connection: plain blocking sockets on the loopback
 * address and a small HTTP server. The helpers work on bare descriptors that the caller has to
 * close. The server runs one thread, which accepts a connection, reads and records the request,
 * asks the handler for a reply, sends it, and only then takes the next. Reads with a time limit
 * poll first, so that a silent client can't block them for good.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>
#include <cstring>
#include <mutex>

namespace peer {

long long NowMs()
{
    // The monotonic clock doesn't jump when the system time is set, so deadlines built on it hold.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void SleepMs(int ms)
{
    ::usleep(static_cast<useconds_t>(ms) * 1000);
}

namespace {

// One lock for all servers; it guards requests_, which the server thread fills and the test thread
// copies.
std::mutex g_requestsMutex;

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool WaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // A hang-up or an error also counts as readable; the recv that follows then reports it.
    return ::poll(&p, 1, timeoutMs) > 0;
}

}  // namespace

Listener::Listener()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free one, which getsockname reads back below.
    sockaddr_in a = Loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 300);
    socklen_t l = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
}

Listener::~Listener()
{
    ::close(fd_);
}

int Listener::Accept(int timeoutMs)
{
    if (!WaitReadable(fd_, timeoutMs)) return -1;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    // Small chunks go out at once instead of being gathered into larger packets.
    if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void Close(int fd)
{
    if (fd >= 0) ::close(fd);
}

void Reset(int fd)
{
    // A linger time of 0 makes close send a reset and drop unsent data, instead of the normal end
    // of stream.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

void ShutdownWrite(int fd) { ::shutdown(fd, SHUT_WR); }

bool SendAll(int fd, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const char*>(bytes);
    while (count > 0) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, p, count, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RecvAllBlocking(int fd, void* out, std::size_t count)
{
    auto* p = static_cast<char*>(out);
    while (count > 0) {
        const ssize_t n = ::recv(fd, p, count, 0);
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RecvExact(int fd, void* out, std::size_t count, int timeoutMs)
{
    auto* p = static_cast<char*>(out);
    // One deadline covers the whole count, so a trickle of bytes can't extend it.
    const long long end = NowMs() + timeoutMs;
    while (count > 0) {
        const long long left = end - NowMs();
        if (left <= 0 || !WaitReadable(fd, static_cast<int>(left))) return false;
        const ssize_t n = ::recv(fd, p, count, 0);
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string RecvUntilClosed(int fd, int timeoutMs)
{
    std::string all;
    char buffer[65536];
    const long long end = NowMs() + timeoutMs;
    for (;;) {
        const long long left = end - NowMs();
        // A time-out, a close and an error all return what has come so far.
        if (left <= 0 || !WaitReadable(fd, static_cast<int>(left))) return all;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

bool SeesClose(int fd, int timeoutMs)
{
    char c;
    if (!WaitReadable(fd, timeoutMs)) return false;
    // Peeking leaves the byte in place. Unread data hides a close behind it, so the answer is then
    // false.
    return ::recv(fd, &c, 1, MSG_PEEK) <= 0;
}

std::string Frame(const std::string& payload)
{
    const auto n = static_cast<uint32_t>(payload.size());
    std::string out;
    // The length goes first, lowest byte first: 258 bytes of payload give 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out + payload;
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler))
{
    thread_ = std::thread([this] { Run(); });
}

HttpServer::~HttpServer()
{
    stop_ = true;
    // Joined before held_ is walked, since the thread adds to it.
    thread_.join();
    for (int fd : held_) ::close(fd);
}

std::vector<std::string> HttpServer::requests()
{
    std::lock_guard<std::mutex> lock(g_requestsMutex);
    return requests_;
}

void HttpServer::Run()
{
    while (!stop_) {
        // Short waits let the loop notice stop_ within about 50 ms.
        const int fd = listener_.Accept(50);
        if (fd < 0) continue;
        // The request: up to the blank line (CR LF or LF alone), then a body
        // of the length it names.
        std::string request;
        char c;
        std::size_t bodyAt = std::string::npos;
        while (bodyAt == std::string::npos && RecvExact(fd, &c, 1, 3000)) {
            request.push_back(c);
            if (request.size() >= 2 && request.compare(request.size() - 2, 2, "\n\n") == 0) bodyAt = request.size();
            if (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0) bodyAt = request.size();
        }
        const std::size_t at = request.find("Content-Length: ");
        if (at != std::string::npos && bodyAt != std::string::npos) {
            // 16 is the length of "Content-Length: "; stoul stops at the line end.
            const std::size_t length = std::stoul(request.substr(at + 16));
            std::string body(length, '\0');
            if (length == 0 || RecvExact(fd, body.data(), length, 3000)) request += body;
        }
        {
            // Recorded before the reply is sent, so a client that has its answer finds its request
            // in the list.
            std::lock_guard<std::mutex> lock(g_requestsMutex);
            requests_.push_back(request);
        }
        const Reply reply = handler_(request);
        // An empty reply gives a step of 0, but the loop below then never runs.
        const std::size_t chunk = reply.chunk == 0 ? reply.bytes.size() : reply.chunk;
        for (std::size_t i = 0; i < reply.bytes.size() && !stop_; i += chunk) {
            if (!SendAll(fd, reply.bytes.data() + i, std::min(chunk, reply.bytes.size() - i))) break;
            if (reply.pauseMs > 0) SleepMs(reply.pauseMs);
        }
        // Bounds the wait for closeWhen, so a test that never sets it can't hold the thread for
        // more than 5 seconds.
        const long long holdEnd = NowMs() + 5000;
        while (reply.closeWhen != nullptr && !reply.closeWhen->load() && !stop_ && NowMs() < holdEnd) SleepMs(1);
        if (reply.keepOpen) {
            // Stays open until the server is destroyed.
            held_.push_back(fd);
        } else {
            ::close(fd);
        }
    }
}

}  // namespace peer
