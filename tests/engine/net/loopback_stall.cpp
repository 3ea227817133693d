/*
 * Puts loopback ports into chosen states with raw POSIX sockets. FullListener spends its short
 * accept queue on connections of its own, so a later attempt hangs instead of being accepted or
 * refused; the free functions open, accept from and half-close sockets that the caller owns and
 * must close.
 */
#include "loopback_stall.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stall {

namespace {

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

FullListener::FullListener()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = LoopbackAddress(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 0);
    socklen_t l = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
    // The bind asked for port 0, so the number the system chose is known only from getsockname.
    port_ = ntohs(a.sin_port);
    // The first connection fills the queue (nobody accepts it); the next ones
    // wait unanswered, as any other attempt will.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because a blocking connect to a full queue would hang the constructor; the
        // polls bound the wait instead.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in to = LoopbackAddress(port_);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, i == 0 ? 1000 : 50);
        fillers_.push_back(fd);
    }
}

FullListener::~FullListener()
{
    for (int fd : fillers_) ::close(fd);
    ::close(fd_);
}

int ListenAt(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the bind succeed while old connections on this port are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = LoopbackAddress(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int AcceptFrom(int listenFd, int timeoutMs)
{
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

void HalfClose(int fd)
{
    ::shutdown(fd, SHUT_WR);
}

void CloseFd(int fd)
{
    if (fd >= 0) ::close(fd);
}

}  // namespace stall
