// Sockets over non-blocking POSIX TCP sockets, with the notification rules of
// winsock.h. One mutex guards the socket table; it is never held while a
// window procedure runs, and only the window system's own mutex is taken
// under it (posting and purging messages).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

// The system's names of these constants are macros; their values are kept
// here so that the names can mean this layer's own constants below.
namespace {
constexpr int kPosixInet = AF_INET;
constexpr int kPosixStream = SOCK_STREAM;
constexpr int kPosixTcp = IPPROTO_TCP;
constexpr int kPosixPeek = MSG_PEEK;
}  // namespace
#undef AF_INET
#undef SOCK_STREAM
#undef IPPROTO_TCP
#undef MSG_PEEK
#undef INADDR_ANY
#undef INADDR_NONE
#undef htons
#undef ntohs
#undef htonl
#undef ntohl

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/host/host.h"
#include "platform/kernel/sync.h"
#include "platform/winsock/winsock.h"

namespace wsock {
namespace {

// Most addresses a host look-up gives (more are left out).
constexpr std::size_t kHostAddressMax = 35;

// State of one open socket. A non-null window means registered, and Poll looks at the socket on
// the thread stored beside it. An armed flag says the matching event may be posted; Poll clears it
// when it finds the event, and the call that re-enables the event sets it again.
struct Sock {
    int fd = -1;
    HWND window = nullptr;
    UINT message = 0;
    long events = 0;
    DWORD thread = 0;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    bool readArmed = false;
    bool writeArmed = false;
    bool acceptArmed = false;
    bool closePosted = false;
    // Poll holds FD_READ back until more bytes than this are waiting. A plain recv or a WSARecv
    // sets it to 0, so that the next waiting byte counts as news.
    int peekMark = 0;  // bytes that were waiting at the last peek
};

// One notification found by Poll, with the window and message copied from the socket so that
// posting needs no second look-up.
struct Note {
    HWND window;
    UINT message;
    SOCKET socket;
    long event;
    int error;
};

// The state shared by all threads. Apart from the atomic counter, the fields are read and written
// under the mutex.
struct Table {
    std::mutex mutex;
    std::map<SOCKET, Sock> sockets;
    // The id the next socket gets. It goes up by one for each registration, so a stale id held by
    // a caller finds nothing instead of somebody else's socket.
    SOCKET next = 0x100;
    // Successful WSAStartup calls not yet matched by WSACleanup. The message hook is installed on
    // the step from 0 to 1 and removed on the step back to 0.
    int starts = 0;
    // Atomic so that Poll can read it without the lock and leave at once when no socket has a
    // window. It must change together with Sock::window, or Poll would skip registered sockets or
    // poll for nothing.
    std::atomic<int> registered{0};  // sockets with a window
    DWORD lookupTimeout = 5000;
    // Poll's lists, kept between calls (the pump polls on every message
    // look-up) and used under the lock.
    std::vector<Note> notes;
    std::vector<SOCKET> ids;
    std::vector<::pollfd> fds;
};

Table& T()
{
    static Table* table = new Table;  // outlives every static destructor
    return *table;
}

// Success does not reset this value: it changes through Fail and WSASetLastError, so it means
// something only right after a call that reported failure.
thread_local int t_lastError = 0;

// Records the error for the calling thread and gives SOCKET_ERROR, so that int functions can fail
// in one statement. Functions that return a SOCKET or a pointer call it for the record and return
// their own failure value.
int Fail(int error)
{
    t_lastError = error;
    return SOCKET_ERROR;
}

// Turns a system errno into this layer's code. Several values fold together: a connect in progress
// reads as WSAEWOULDBLOCK, and a write to a broken pipe reads as a reset. Anything not listed
// becomes WSAEINVAL.
int MapErrno(int e)
{
    switch (e) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label would not compile, hence the
    // preprocessor test around it.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ENOTCONN:
        return WSAENOTCONN;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETRESET:
        return WSAENETRESET;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case EISCONN:
        return WSAEISCONN;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EFAULT:
        return WSAEFAULT;
    case EINTR:
        return WSAEINTR;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case ENOTSOCK:
    case EBADF:
        return WSAENOTSOCK;
    default:
        return WSAEINVAL;
    }
}

// Under the table's mutex.
Sock* Find(SOCKET s)
{
    auto it = T().sockets.find(s);
    return it == T().sockets.end() ? nullptr : &it->second;
}

// Needs the table's mutex. Functions that take a socket id skip this test, because the last
// WSACleanup empties the table and they then fail with WSAENOTSOCK.
bool Started()
{
    return T().starts > 0;
}

::sockaddr_in ToPosix(const SOCKADDR_IN& a)
{
    ::sockaddr_in p{};
    p.sin_family = static_cast<sa_family_t>(kPosixInet);
    // Port and address are in network byte order on both sides, so they are copied without
    // swapping.
    p.sin_port = a.sin_port;
    p.sin_addr.s_addr = a.sin_addr;
    return p;
}

void FromPosix(const ::sockaddr_in& p, SOCKADDR_IN* a)
{
    a->sin_family = AF_INET;
    a->sin_port = p.sin_port;
    a->sin_addr = p.sin_addr.s_addr;
}

// Bytes that can be read now. A failed query counts as 0, which makes Poll post no FD_READ.
int BytesWaiting(int fd)
{
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Reading SO_ERROR also clears it in the system, so a pending error can be fetched once; the
// caller has to use the value it gets.
int SocketError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error;
}

// Enters a descriptor in the table and gives its new id. The table owns the descriptor from here
// until closesocket or the last WSACleanup closes it. The caller holds the mutex.
SOCKET Register(int fd, bool connected)
{
    Sock s;
    s.fd = fd;
    s.connected = connected;
    const SOCKET id = T().next++;
    T().sockets.emplace(id, s);
    return id;
}

// Ends a socket's window registration and removes its notifications still in the queue. Without a
// window it does nothing, so repeated calls keep the registered count right. The descriptor stays
// open, and the caller holds the mutex.
void Unregister(SOCKET id, Sock& s)
{
    if (s.window != nullptr) {
        PurgePostedMessages(s.window, s.message, id);
        s.window = nullptr;
        s.events = 0;
        T().registered.fetch_sub(1);
    }
}

// Turns the readiness of the calling thread's registered sockets into
// notifications, in the order connect, write, read, accept, close.
void Poll()
{
    if (T().registered.load() == 0) {
        return;
    }
    // Just the sockets whose window belongs to this thread are examined; others wait until their
    // own thread retrieves messages.
    const DWORD self = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        std::vector<Note>& notes = T().notes;
        std::vector<SOCKET>& ids = T().ids;
        std::vector<::pollfd>& fds = T().fds;
        notes.clear();
        ids.clear();
        fds.clear();
        // The map runs in rising id order, so notifications of different sockets are queued by id,
        // and those of one socket in the order of the tests below.
        for (auto& [id, s] : T().sockets) {
            if (s.window != nullptr && s.thread == self) {
                ids.push_back(id);
                fds.push_back(::pollfd{s.fd, static_cast<short>(POLLIN | POLLOUT | POLLRDHUP), 0});
            }
        }
        // The time-out of 0 matters twice: this runs inside message retrieval, which must not
        // stall, and it holds the mutex that the other socket calls need.
        if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) {
            return;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            Sock& s = T().sockets[ids[i]];
            const short r = fds[i].revents;
            if (r == 0) {
                continue;
            }
            // Adds a note if the window asked for this event. The callers change the socket's
            // state whether or not it did, so the connection is tracked even for a window that did
            // not ask for FD_CONNECT.
            auto post = [&](long event, int error) {
                if (s.events & event) {
                    notes.push_back(Note{s.window, s.message, ids[i], event, error});
                }
            };
            if (s.connecting) {
                // None of these bits means the connect is still under way; the socket is looked at
                // again in the next poll.
                if ((r & (POLLOUT | POLLERR | POLLHUP)) == 0) {
                    continue;
                }
                s.connecting = false;
                // Writability alone does not tell success from failure, because a refused connect
                // also wakes the poll. The pending error decides.
                const int error = SocketError(s.fd);
                post(FD_CONNECT, error == 0 ? 0 : MapErrno(error));
                if (error != 0) {
                    // After a failed connect the socket is neither connecting nor connected, so
                    // later polls pass over it and it gets no FD_CLOSE.
                    continue;
                }
                s.connected = true;
                // Armed here so that the test further down can post FD_WRITE in the same pass,
                // right behind FD_CONNECT.
                s.writeArmed = true;
            }
            if (s.listening) {
                // A listening socket has no data or close events of its own. Once FD_ACCEPT is
                // posted it stays quiet until accept arms it again, even with more connections
                // waiting.
                if (s.acceptArmed && (r & POLLIN)) {
                    s.acceptArmed = false;
                    post(FD_ACCEPT, 0);
                }
                continue;
            }
            if (!s.connected) {
                continue;
            }
            if (s.writeArmed && (r & POLLOUT)) {
                s.writeArmed = false;
                post(FD_WRITE, 0);
            }
            // At the end of the stream POLLIN is set with 0 bytes waiting, so this posts no
            // FD_READ and leaves the news to FD_CLOSE. After a peek that left 10 bytes waiting, 10
            // bytes stay silent and 12 post FD_READ.
            const int waiting = (r & POLLIN) ? BytesWaiting(s.fd) : 0;
            if (s.readArmed && waiting > s.peekMark) {
                s.readArmed = false;
                post(FD_READ, 0);
            }
            if (!s.closePosted && (r & (POLLRDHUP | POLLHUP | POLLERR))) {
                const int error = (r & POLLERR) ? SocketError(s.fd) : 0;
                // The close condition stays true in every later poll; this flag keeps the window
                // from being told again and again.
                s.closePosted = true;
                post(FD_CLOSE, error == 0 ? 0 : MapErrno(error));
            }
        }
        // Posting happens while the mutex is still held. A closesocket on another thread therefore
        // purges either before these messages are found or after they are queued, and none can
        // slip in behind its purge. For a refused connect lParam is 0x274D0010: error 10061 above
        // event 0x10.
        for (const Note& n : notes) {
            PostMessageA(n.window, n.message, n.socket, MAKELPARAM(static_cast<int>(n.event), n.error));
        }
    }
}

}  // namespace

// Gives its error as the return value and leaves the thread's last error alone, unlike the other
// calls here that return an int.
int WSAStartup(WORD versionRequested, WSADATA* data)
{
    if (data == nullptr) {
        return WSAEFAULT;
    }
    if (HostFaultPoint("WSAStartup")) {
        return WSAENETDOWN;
    }
    // The major version is in the low byte and the minor in the high byte: 0x0101 is 1.1, and
    // 0x0002 is 2.0.
    const int major = versionRequested & 0xFF;
    const int minor = versionRequested >> 8;
    if (major < 1 || (major == 1 && minor < 1)) {
        return WSAVERNOTSUPPORTED;
    }
    std::memset(data, 0, sizeof *data);
    data->wHighVersion = 0x0101;
    data->wVersion = (major == 1 && minor == 1) || major > 1 ? 0x0101 : versionRequested;
    if (HostFaultPoint("WSAStartup version")) {
        data->wVersion = 0x0202;
        data->wHighVersion = 0x0202;
    }
    std::strcpy(data->szDescription, "POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    std::lock_guard<std::mutex> lock(T().mutex);
    if (T().starts++ == 0) {
        AddMessageRetrievalHook(&Poll);
    }
    return 0;
}

int WSACleanup()
{
    std::lock_guard<std::mutex> lock(T().mutex);
    if (!Started()) {
        return Fail(WSANOTINITIALISED);
    }
    // Inner starts just count down. The last one removes the hook and closes all sockets still
    // open, so their ids fail with WSAENOTSOCK afterwards.
    if (--T().starts == 0) {
        RemoveMessageRetrievalHook(&Poll);
        for (auto& [id, s] : T().sockets) {
            Unregister(id, s);
            ::close(s.fd);
        }
        T().sockets.clear();
    }
    return 0;
}

int WSAGetLastError()
{
    return t_lastError;
}

void WSASetLastError(int error)
{
    t_lastError = error;
}

SOCKET socket(int family, int type, int protocol)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    if (!Started()) {
        Fail(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    // These names are this namespace's constants, not the system's; the system's own values go
    // into the call below through the kPosix constants.
    if (family != AF_INET || type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP)) {
        Fail(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (HostFaultPoint("socket")) {
        Fail(WSAEMFILE);
        return INVALID_SOCKET;
    }
    // Non-blocking mode is essential here: the calls on the descriptor are made with the table's
    // mutex held, and one that waited would stop the sockets of every thread.
    const int fd = ::socket(kPosixInet, kPosixStream | SOCK_NONBLOCK | SOCK_CLOEXEC, kPosixTcp);
    if (fd < 0) {
        Fail(MapErrno(errno));
        return INVALID_SOCKET;
    }
    // Small packets go out at once instead of waiting for the peer's
    // acknowledgement of the previous ones.
    const int one = 1;
    ::setsockopt(fd, kPosixTcp, TCP_NODELAY, &one, sizeof one);
    return Register(fd, false);
}

int bind(SOCKET id, const SOCKADDR_IN* address, int length)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    if (address == nullptr || length < static_cast<int>(sizeof(SOCKADDR_IN))) {
        return Fail(WSAEFAULT);
    }
    // Has to be set before the bind to have an effect. It lets a port be bound again while old
    // connections on it are still in their closing wait.
    const int one = 1;
    ::setsockopt(s->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const ::sockaddr_in p = ToPosix(*address);
    if (::bind(s->fd, reinterpret_cast<const ::sockaddr*>(&p), sizeof p) != 0) {
        return Fail(MapErrno(errno));
    }
    return 0;
}

int listen(SOCKET id, int backlog)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    if (::listen(s->fd, backlog) != 0) {
        return Fail(MapErrno(errno));
    }
    s->listening = true;
    // Armed at once, so a connection that arrives before the first accept is announced if the
    // socket has a window.
    s->acceptArmed = true;
    return 0;
}

int getsockname(SOCKET id, SOCKADDR_IN* address, int* length)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    // length is both input and output: the caller gives the room it has and gets back the size
    // written.
    if (address == nullptr || length == nullptr || *length < static_cast<int>(sizeof(SOCKADDR_IN))) {
        return Fail(WSAEFAULT);
    }
    ::sockaddr_in p{};
    socklen_t l = sizeof p;
    if (::getsockname(s->fd, reinterpret_cast<::sockaddr*>(&p), &l) != 0) {
        return Fail(MapErrno(errno));
    }
    FromPosix(p, address);
    *length = sizeof(SOCKADDR_IN);
    return 0;
}

SOCKET accept(SOCKET id, SOCKADDR_IN* address, int* length)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        Fail(WSAENOTSOCK);
        return INVALID_SOCKET;
    }
    if (!s->listening) {
        Fail(WSAEINVAL);
        return INVALID_SOCKET;
    }
    // Set before the attempt, so an accept that fails because nothing is waiting re-enables
    // FD_ACCEPT as well.
    s->acceptArmed = true;
    ::sockaddr_in p{};
    socklen_t l = sizeof p;
    const int fd = ::accept4(s->fd, reinterpret_cast<::sockaddr*>(&p), &l, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        Fail(MapErrno(errno));
        return INVALID_SOCKET;
    }
    const int one = 1;
    ::setsockopt(fd, kPosixTcp, TCP_NODELAY, &one, sizeof one);
    // The peer's address is optional. With a null pointer or too little room the connection is
    // still accepted and the caller's variables stay untouched.
    if (address != nullptr && length != nullptr && *length >= static_cast<int>(sizeof(SOCKADDR_IN))) {
        FromPosix(p, address);
        *length = sizeof(SOCKADDR_IN);
    }
    const Sock listener = *s;
    const SOCKET child = Register(fd, true);
    // The new socket carries the listener's registration.
    if (listener.window != nullptr) {
        Sock& c = T().sockets[child];
        c.window = listener.window;
        c.message = listener.message;
        c.events = listener.events;
        c.thread = listener.thread;
        // Both are armed so that data already received, and the first room to send, are announced
        // for the new socket without a call on it.
        c.readArmed = true;
        c.writeArmed = true;
        T().registered.fetch_add(1);
    }
    return child;
}

int connect(SOCKET id, const SOCKADDR_IN* address, int length)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    if (address == nullptr || length < static_cast<int>(sizeof(SOCKADDR_IN))) {
        return Fail(WSAEFAULT);
    }
    if (s->connected) {
        return Fail(WSAEISCONN);
    }
    if (s->connecting) {
        return Fail(WSAEALREADY);
    }
    const ::sockaddr_in p = ToPosix(*address);
    // Even an immediate success is reported as WSAEWOULDBLOCK, so callers have one path to handle.
    // The socket counts as connecting until Poll, or select for a socket without a window, sees
    // the result.
    if (::connect(s->fd, reinterpret_cast<const ::sockaddr*>(&p), sizeof p) == 0) {
        // Completed at once: FD_CONNECT still comes from the next poll.
        s->connecting = true;
        return Fail(WSAEWOULDBLOCK);
    }
    const int e = errno;
    if (e == EINPROGRESS) {
        s->connecting = true;
    }
    return Fail(MapErrno(e));
}

int send(SOCKET id, const char* bytes, int count, int /*flags*/)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    if (count < 0 || (bytes == nullptr && count > 0)) {
        return Fail(count < 0 ? WSAEINVAL : WSAEFAULT);
    }
    if (!s->connected) {
        // A connect may have ended in the system already, but until Poll or select has noted it
        // the caller is told to try again later.
        return Fail(s->connecting ? WSAEWOULDBLOCK : WSAENOTCONN);
    }
    // MSG_NOSIGNAL keeps a write to a closed connection from raising SIGPIPE, which by default
    // ends the process. It fails with EPIPE instead, and MapErrno makes that WSAECONNRESET.
    const ssize_t n = ::send(s->fd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL);
    if (n < 0) {
        const int error = MapErrno(errno);
        if (error == WSAEWOULDBLOCK) {
            // A partial send does not arm FD_WRITE. A caller that waits for that event has to go
            // on sending until it gets WSAEWOULDBLOCK.
            s->writeArmed = true;
        }
        return Fail(error);
    }
    return static_cast<int>(n);
}

namespace {

// The buffers of a gathered send or scattered receive as the system's parts
// (at most 16): 0, or the error a buffer without memory (WSAEFAULT) or a
// total beyond the int range (WSAEINVAL) gives.
int GatherBuffers(const WSABUF* buffers, DWORD count, ::iovec* parts)
{
    std::size_t total = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (buffers[i].buf == nullptr && buffers[i].len > 0) {
            return WSAEFAULT;
        }
        parts[i] = ::iovec{buffers[i].buf, buffers[i].len};
        total += buffers[i].len;
    }
    return total > 0x7FFFFFFF ? WSAEINVAL : 0;
}

}  // namespace

int WSASend(SOCKET id, const WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, void* overlapped,
            void* completion)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    if (flags != 0 || overlapped != nullptr || completion != nullptr || count > 16) {
        return Fail(WSAEINVAL);
    }
    if (sent == nullptr || (buffers == nullptr && count > 0)) {
        return Fail(WSAEFAULT);
    }
    if (!s->connected) {
        return Fail(s->connecting ? WSAEWOULDBLOCK : WSAENOTCONN);
    }
    if (HostFaultPoint("WSASend")) {
        return Fail(WSAENOBUFS);
    }
    ::iovec parts[16];
    if (const int error = GatherBuffers(buffers, count, parts); error != 0) {
        return Fail(error);
    }
    ::msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    const ssize_t n =
        HostFaultPoint("WSASend network reset") ? (errno = ENETRESET, -1) : ::sendmsg(s->fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
        const int error = MapErrno(errno);
        if (error == WSAEWOULDBLOCK) {
            s->writeArmed = true;
        }
        return Fail(error);
    }
    *sent = static_cast<DWORD>(n);
    return 0;
}

int recv(SOCKET id, char* buffer, int count, int flags)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    if (count < 0 || (buffer == nullptr && count > 0) || (flags & ~MSG_PEEK) != 0) {
        return Fail(count < 0 || flags != 0 ? WSAEINVAL : WSAEFAULT);
    }
    if (!s->connected) {
        return Fail(WSAENOTCONN);
    }
    // Armed before the read and whatever its outcome, so a recv that finds nothing also re-enables
    // FD_READ.
    s->readArmed = true;
    const ssize_t n = ::recv(s->fd, buffer, static_cast<size_t>(count), (flags & MSG_PEEK) ? kPosixPeek : 0);
    // A peek leaves its bytes in place, so the mark records how many are there now. A real read
    // resets it, and whatever it left unread is announced again.
    s->peekMark = (flags & MSG_PEEK) ? BytesWaiting(s->fd) : 0;
    if (n < 0) {
        return Fail(MapErrno(errno));
    }
    return static_cast<int>(n);
}

int WSARecv(SOCKET id, WSABUF* buffers, DWORD count, DWORD* received, DWORD* flags, void* overlapped,
            void* completion)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    if (received == nullptr || flags == nullptr || (buffers == nullptr && count > 0)) {
        return Fail(WSAEFAULT);
    }
    if (*flags != 0 || overlapped != nullptr || completion != nullptr || count > 16) {
        return Fail(WSAEINVAL);
    }
    ::iovec parts[16];
    if (const int error = GatherBuffers(buffers, count, parts); error != 0) {
        return Fail(error);
    }
    if (!s->connected) {
        return Fail(WSAENOTCONN);
    }
    // The same re-enabling as in recv. There is no peek here, so the mark goes to 0.
    s->readArmed = true;
    s->peekMark = 0;
    const ssize_t n = ::readv(s->fd, parts, static_cast<int>(count));
    if (n < 0) {
        return Fail(MapErrno(errno));
    }
    *received = static_cast<DWORD>(n);
    return 0;
}

int closesocket(SOCKET id)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    // The registration goes first, so that no queued message names a closed socket. The erase
    // comes last because s points into the table.
    Unregister(id, *s);
    ::close(s->fd);
    T().sockets.erase(id);
    return 0;
}

int WSAAsyncSelect(SOCKET id, HWND window, UINT message, long events)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    Sock* s = Find(id);
    if (s == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    // A new registration replaces the old one completely, with its queued notifications. As this
    // comes before the window is checked, a call that fails below leaves the socket unregistered.
    Unregister(id, *s);
    if (message == 0 || events == 0) {
        return 0;
    }
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (window == nullptr || thread == 0) {
        return Fail(WSAEINVAL);
    }
    s->window = window;
    s->message = message;
    s->events = events;
    s->thread = thread;
    s->readArmed = true;
    s->acceptArmed = true;
    // A socket still connecting is not armed yet; Poll does that when the connect completes.
    s->writeArmed = s->connected;
    // A new registration is told of a close even if an earlier one was told already.
    s->closePosted = false;
    T().registered.fetch_add(1);
    return 0;
}

namespace {

// Whether a socket select looks at is ready for what its set asks (0 read,
// 1 write, 2 except), by the poll's answer. Under the table's mutex.
bool ReadyFor(int kind, short r, Sock& s)
{
    const bool failed = (r & (POLLERR | POLLHUP)) != 0;
    if (s.connecting) {
        // While connecting, a socket is never readable; it is writable with POLLOUT and no failure
        // bit, and exceptional with a failure bit. A refused connect thus shows up in the except
        // set and not in the write set.
        if (kind == 0 || (kind == 1 ? (r & POLLOUT) == 0 || failed : !failed)) {
            return false;
        }
        // Without a window nothing else tells that the connect ended.
        if (s.window == nullptr) {
            s.connecting = false;
            s.connected = kind == 1;
        }
        return true;
    }
    if (kind == 0) {
        return s.listening ? (r & POLLIN) != 0 : s.connected && (r & (POLLIN | POLLRDHUP | POLLERR | POLLHUP)) != 0;
    }
    // The except set reports failed connects alone, so kind 2 gives false once a socket is no
    // longer connecting.
    return kind == 1 && s.connected && (r & (POLLOUT | POLLERR | POLLHUP)) != 0;
}

}  // namespace

int select(int /*nfds*/, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout)
{
    fd_set* const sets[3] = {readSet, writeSet, exceptSet};
    const short asked[3] = {POLLIN | POLLRDHUP, POLLOUT, 0};  // errors and hang-ups always come
    struct Entry {
        int kind;
        SOCKET id;
    };
    // Parallel lists, one element per set entry, in the order read, write, except. A socket in two
    // sets has two elements. The write-back at the end relies on this order.
    std::vector<Entry> entries;
    std::vector<::pollfd> fds;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        if (!Started()) {
            return Fail(WSANOTINITIALISED);
        }
        for (int kind = 0; kind < 3; ++kind) {
            const fd_set* set = sets[kind];
            if (set == nullptr) {
                continue;
            }
            if (set->fd_count > sizeof set->fd_array / sizeof set->fd_array[0]) {
                return Fail(WSAEINVAL);
            }
            for (unsigned i = 0; i < set->fd_count; ++i) {
                const Sock* s = Find(set->fd_array[i]);
                if (s == nullptr) {
                    return Fail(WSAENOTSOCK);
                }
                entries.push_back(Entry{kind, set->fd_array[i]});
                fds.push_back(::pollfd{s->fd, asked[kind], 0});
            }
        }
    }
    if (fds.empty() || (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0))) {
        return Fail(WSAEINVAL);
    }
    using Clock = std::chrono::steady_clock;
    // A time-out beyond what poll can wait for at once is as long as it takes.
    const bool bounded = timeout != nullptr && timeout->tv_sec < 2000000 && timeout->tv_usec < 2000000000000L;
    const Clock::time_point end = bounded ? Clock::now() + std::chrono::seconds(timeout->tv_sec) +
                                                std::chrono::microseconds(timeout->tv_usec)
                                          : Clock::time_point::max();
    std::vector<char> ready(entries.size());
    for (;;) {
        int wait = -1;
        if (bounded) {
            // Rounded up, because 0.4 ms cut down to 0 would count as the time-out and end the
            // wait early.
            const long long left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            wait = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 0x7FFFFFFF));
        }
        // Waits without the mutex, so other threads can use and close sockets meanwhile. That is
        // why each id is looked up again afterwards.
        const int n = ::poll(fds.data(), fds.size(), wait);
        if (n < 0 && errno != EINTR) {
            return Fail(MapErrno(errno));
        }
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(T().mutex);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // After an interrupted wait the revents fields are not used; every entry counts as
                // not ready and the loop goes on with the time that is left.
                const short r = n > 0 ? fds[i].revents : 0;
                Sock* s = Find(entries[i].id);
                ready[i] = r != 0 && s != nullptr && ReadyFor(entries[i].kind, r, *s);
                count += ready[i];
                // Woken for nothing its set asks (a hang-up before a connect,
                // a socket closed meanwhile): not looked at again.
                if (r != 0 && !ready[i]) fds[i].fd = -1;
            }
        }
        // A wait of 0 is the last look. When a longer wait runs out, the loop comes round once
        // more with nothing left and ends here.
        if (count > 0 || wait == 0) {
            // Each set keeps what is ready, in order: nothing after the time-out.
            std::size_t i = 0;
            for (fd_set* set : sets) {
                if (set == nullptr) {
                    continue;
                }
                unsigned kept = 0;
                for (unsigned k = 0; k < set->fd_count; ++k, ++i) {
                    // Entries move down within the same array. kept never gets ahead of k, and the
                    // id comes from entries, so nothing is lost by overwriting.
                    if (ready[i]) set->fd_array[kept++] = entries[i].id;
                }
                set->fd_count = kept;
            }
            return count;
        }
    }
}

DWORD inet_addr(const char* text)
{
    if (text == nullptr) {
        return INADDR_NONE;
    }
    // Exactly four decimal parts of 0-255, nothing else.
    DWORD value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9') {
            return INADDR_NONE;
        }
        int n = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (*p++ - '0');
            // Checked digit by digit, so n stays small however long the text is. Leading zeros are
            // read as decimal: "010" is 10.
            if (++digits > 3 || n > 255) {
                return INADDR_NONE;
            }
        }
        value |= static_cast<DWORD>(n) << (8 * part);  // network order in memory
        if (part < 3) {
            if (*p++ != '.') {
                return INADDR_NONE;
            }
        }
    }
    return *p == '\0' ? value : INADDR_NONE;
}

void SetHostLookupTimeout(DWORD milliseconds)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    T().lookupTimeout = milliseconds;
}

HOSTENT* gethostbyname(const char* name)
{
    DWORD timeout = 0;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        if (!Started()) {
            Fail(WSANOTINITIALISED);
            return nullptr;
        }
        // Copied out so that the mutex is free during the look-up; a later change of the time-out
        // does not affect a wait already begun.
        timeout = T().lookupTimeout;
    }
    // 255 characters and the terminator exactly fill the 256 bytes of the answer's name.
    if (name == nullptr || *name == '\0' || std::strlen(name) > 255) {
        Fail(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    if (HostFaultPoint("gethostbyname")) {
        Fail(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    // The resolver may take as long as it likes on its own thread; the caller
    // waits at most the time-out and leaves a late answer to that thread.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int result = 0;
        std::vector<DWORD> addresses;
    };
    // Shared between caller and resolver thread. Whichever finishes last frees it, so a late
    // answer still has a valid place to go. The name is copied into the thread for the same
    // reason.
    auto job = std::make_shared<Lookup>();
    try {
        std::thread([job, host = std::string(name)] {
            ::addrinfo hints{};
            hints.ai_family = kPosixInet;
            // Without a socket type the resolver would list each address once per type.
            hints.ai_socktype = kPosixStream;
            ::addrinfo* list = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
            std::vector<DWORD> found;
            if (rc == 0) {
                for (::addrinfo* a = list; a != nullptr; a = a->ai_next) {
                    if (a->ai_family == kPosixInet && a->ai_addrlen >= sizeof(::sockaddr_in)) {
                        found.push_back(reinterpret_cast<::sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
                    }
                }
                ::freeaddrinfo(list);
            }
            std::lock_guard<std::mutex> lock(job->mutex);
            job->result = rc;
            job->addresses = std::move(found);
            job->finished = true;
            job->done.notify_all();
        }).detach();
    } catch (...) {
        Fail(WSATRY_AGAIN);
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(job->mutex);
    // The predicate covers an answer that came before the wait began as well as wake-ups without
    // cause.
    if (!job->done.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return job->finished; })) {
        Fail(WSATRY_AGAIN);
        return nullptr;
    }
    if (job->result != 0 || job->addresses.empty()) {
        Fail(job->result == EAI_AGAIN ? WSATRY_AGAIN : WSAHOST_NOT_FOUND);
        return nullptr;
    }
    // The answer lives in the calling thread's own record until its next
    // look-up. The record has nothing to destroy, so it serves a look-up
    // made while the process exits too.
    struct Answer {
        char name[256];
        DWORD addresses[kHostAddressMax];
        char* list[kHostAddressMax + 1];
        HOSTENT entry;
    };
    thread_local Answer t_answer;
    static_assert(std::is_trivially_destructible_v<Answer>);
    Answer& a = t_answer;
    std::memcpy(a.name, name, std::strlen(name) + 1);
    const std::size_t count = std::min<std::size_t>(job->addresses.size(), kHostAddressMax);
    for (std::size_t i = 0; i < count; ++i) {
        a.addresses[i] = job->addresses[i];
        // The list points into this same record, so the record must stay where it is; copying it
        // would leave pointers to the old one.
        a.list[i] = reinterpret_cast<char*>(&a.addresses[i]);
    }
    a.list[count] = nullptr;
    a.entry = HOSTENT{a.name, AF_INET, 4, a.list};
    return &a.entry;
}

int OpenSocketCount()
{
    std::lock_guard<std::mutex> lock(T().mutex);
    return static_cast<int>(T().sockets.size());
}

}  // namespace wsock
