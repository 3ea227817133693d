// Peers for the network tests: plain POSIX sockets on 127.0.0.1, kept apart
// from the engine's socket layer (whose names would meet the system's).
// Every wait is bounded.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace peer {

long long NowMs();  // a monotonic clock
void SleepMs(int ms);

// A listening socket on 127.0.0.1 at a port the system picks.
class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int port() const { return port_; }
    // A connected socket, or -1 after the time-out.
    int Accept(int timeoutMs = 5000);

private:
    int fd_ = -1;
    int port_ = 0;
};

// A blocking connection to 127.0.0.1:port, or -1.
int Connect(int port);
void Close(int fd);
// Ends the connection with a reset instead of an orderly close.
void Reset(int fd);
// Ends only this side's sending (a FIN); the socket still reads.
void ShutdownWrite(int fd);
bool SendAll(int fd, const void* bytes, std::size_t count);
// Exactly count bytes with blocking reads and no time limit (for the
// benchmarks' plain peers): false when the connection ends first.
bool RecvAllBlocking(int fd, void* out, std::size_t count);
// Waits up to timeoutMs for exactly count bytes.
bool RecvExact(int fd, void* out, std::size_t count, int timeoutMs = 5000);
// Whatever arrives until the peer closes or timeoutMs pass.
std::string RecvUntilClosed(int fd, int timeoutMs = 5000);
// True when the peer closed (reads end) within timeoutMs.
bool SeesClose(int fd, int timeoutMs = 5000);
std::string Frame(const std::string& payload);

// A one-thread HTTP server on 127.0.0.1: for each connection it reads the
// request (up to the blank line, and a body of the Content-Length the
// request names), records it, then writes the response the handler gives in
// chunks of `chunk` bytes (0: all at once), and closes unless keepOpen
// (when told to, with closeWhen).
class HttpServer {
public:
    struct Reply {
        std::string bytes;
        std::size_t chunk = 0;
        bool keepOpen = false;  // hold the connection until the server ends
        int pauseMs = 0;        // between chunks
        // When set: after the last chunk the server waits (5 s at most) for
        // it to turn true before it closes.
        const std::atomic<bool>* closeWhen = nullptr;
    };
    using Handler = std::function<Reply(const std::string& request)>;
    explicit HttpServer(Handler handler);
    ~HttpServer();
    int port() const { return listener_.port(); }
    std::vector<std::string> requests();

private:
    void Run();
    Listener listener_;
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::vector<std::string> requests_;
    std::vector<int> held_;
    std::thread thread_;
    std::atomic<int> lock_{0};
};

}  // namespace peer
