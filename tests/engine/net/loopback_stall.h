// More peers for the network tests, plain POSIX sockets on 127.0.0.1 kept
// apart from the engine's socket layer: a listener whose queue is full, so
// that a further connection attempt gets no answer; a listener on a port of
// our choosing; and the end of one side's sending.
#pragma once

#include <vector>

namespace stall {

// Listens with the shortest queue and fills it with connections of its own.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A listening socket on 127.0.0.1:port, -1 when the port is taken.
int ListenAt(int port);
// A connection accepted on that socket within timeoutMs, or -1.
int AcceptFrom(int listenFd, int timeoutMs = 5000);
// Ends only this side's sending (a FIN); the socket still reads.
void HalfClose(int fd);
void CloseFd(int fd);

}  // namespace stall
