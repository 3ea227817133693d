// Network throughput over the loopback interface, the engine against plain
// blocking POSIX sockets moving the same bytes in the same run:
//   - packets of 1 KiB and 64 KiB received by an engine connection (driven
//     by its pump) and by a blocking recv loop, from the same blocking
//     sender thread;
//   - the same packets sent by an engine connection and by a blocking send
//     loop, to the same blocking receiver thread (the engine may join queued
//     packets into larger frames);
//   - a 10 MiB HTTP download into memory from a server thread in this
//     program, by an engine transfer and by a plain blocking client.
// Both sides wait alike: the plain side blocks in its socket calls, and the
// engine side, when a pass of the engine found nothing to do (no bytes held,
// or a send queue the socket does not take now), waits for its socket with
// select before the next pass, so that neither spins on a core that the
// other end of its connection needs.
// Eleven rounds, engine and plain runs taking turns, so that a slower spell of
// the machine weighs on both alike; each side's figure is the least of its
// rounds' times per stream (or download).
// The first round warms up first, so that the rings have reached the size
// the stream needs before the timing starts. (A drained ring gives its block
// back in the pump passes that close connections, which only the HTTP runs
// make: the first iteration of a stream run after them grows it again.)
// Ends with one ratio line per pair (engine rate / plain rate).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "engine/frame/base/log.h"
#include "engine/net/http.h"
#include "engine/net/network.h"
#include "loopback_peer.h"

namespace {

const BYTE kLoopback[4] = {127, 0, 0, 1};
constexpr std::size_t kStreamBytes = 8u << 20;  // payload moved per iteration
constexpr std::size_t kHttpBody = 10u << 20;

std::vector<BYTE> Payload(std::size_t n)
{
    std::vector<BYTE> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = BYTE(i * 131 + (i >> 9));
    return v;
}

// The frames of one iteration: packets of `packet` bytes, each behind its
// 4-byte little-endian length.
std::vector<BYTE> Frames(std::size_t packet)
{
    const std::vector<BYTE> body = Payload(packet);
    std::vector<BYTE> out;
    out.reserve((packet + 4) * (kStreamBytes / packet));
    for (std::size_t i = 0; i < kStreamBytes / packet; ++i) {
        for (int b = 0; b < 4; ++b) out.push_back(BYTE(packet >> (8 * b)));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

bool RecvAll(int fd, void* out, std::size_t count)
{
    return peer::RecvAllBlocking(fd, out, count);
}

// Reads frames with blocking reads until they carried `payload` bytes (a
// sender may join queued packets into larger frames).
void DrainFrames(int fd, std::size_t payload)
{
    static std::vector<char> sink(1 << 20);
    while (payload > 0) {
        BYTE head[4];
        if (!RecvAll(fd, head, 4)) return;
        std::size_t length = std::size_t(head[0]) | std::size_t(head[1]) << 8 | std::size_t(head[2]) << 16 |
                             std::size_t(head[3]) << 24;
        payload -= std::min(payload, length);
        while (length > 0) {
            const std::size_t n = std::min(length, sink.size());
            if (!RecvAll(fd, sink.data(), n)) return;
            length -= n;
        }
    }
}

// The connections the stream benchmarks share, made once: an engine
// connection and a plain socket, each with a plain socket at the far end.
struct Links {
    peer::Listener listener;
    int engine = -1;        // engine handle
    int engineFar = -1;     // the plain end facing it
    int plainNear = -1;
    int plainFar = -1;
};

Links& Shared()
{
    static Links* links = [] {
        auto* l = new Links;
        UserWindowFlag = 1;
        InitHttp();
        if (InitNetWork(nullptr) != 0) std::abort();
        l->engine = OpenNetWorkConnection(kLoopback, l->listener.port());
        l->engineFar = l->listener.Accept();
        l->plainNear = peer::Connect(l->listener.port());
        l->plainFar = l->listener.Accept();
        if (l->engine == -1 || l->engineFar < 0 || l->plainNear < 0 || l->plainFar < 0) std::abort();
        // The engine's connect completes in the pump.
        for (int i = 0; i < 100000 && GetNetWorkSlot(l->engine)->connected == 0; ++i) PumpNetWorkWindow(0);
        return l;
    }();
    return *links;
}

// Waits (a second at most) until the engine connection's socket has bytes to
// read or, with `write`, room to send.
void WaitForSocket(int handle, bool write)
{
    const NetWorkSlot* s = GetNetWorkSlot(handle);
    if (s == nullptr) return;
    wsock::fd_set set{1, {s->socket}};
    const wsock::timeval second{1, 0};
    wsock::select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &second);
}

void BM_EngineRecv(benchmark::State& state, std::size_t packet)
{
    Links& l = Shared();
    const std::vector<BYTE> frames = Frames(packet);
    std::vector<BYTE> buffer(16u << 20);  // a turn takes all that is held
    for (auto _ : state) {
        std::thread sender([&] { peer::SendAll(l.engineFar, frames.data(), frames.size()); });
        std::size_t got = 0;
        while (got < kStreamBytes) {
            const int waiting = GetNetWorkDataLength(l.engine);
            if (waiting < 0) std::abort();
            if (waiting == 0) {
                WaitForSocket(l.engine, false);
                continue;
            }
            const int n = std::min(waiting, int(buffer.size()));
            if (NetWorkRecv(l.engine, buffer.data(), n) != 0) std::abort();
            got += std::size_t(n);
        }
        sender.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kStreamBytes));
}

void BM_PlainRecv(benchmark::State& state, std::size_t packet)
{
    Links& l = Shared();
    const std::vector<BYTE> frames = Frames(packet);
    std::vector<BYTE> buffer(packet);
    for (auto _ : state) {
        std::thread sender([&] { peer::SendAll(l.plainFar, frames.data(), frames.size()); });
        for (std::size_t got = 0; got < kStreamBytes; got += packet) {
            BYTE head[4];
            if (!RecvAll(l.plainNear, head, 4) || !RecvAll(l.plainNear, buffer.data(), packet)) std::abort();
        }
        sender.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kStreamBytes));
}

void BM_EngineSend(benchmark::State& state, std::size_t packet)
{
    Links& l = Shared();
    const std::vector<BYTE> body = Payload(packet);
    const NetWorkSlot* slot = GetNetWorkSlot(l.engine);
    for (auto _ : state) {
        std::thread receiver([&] { DrainFrames(l.engineFar, kStreamBytes); });
        for (std::size_t sent = 0; sent < kStreamBytes; sent += packet)
            if (NetWorkSend(l.engine, body.data(), int(packet)) != 0) std::abort();
        // What the socket did not take yet waits in the send queue.
        while (RingBufferGetLength(&slot->sendRing) != 0 || slot->sendHeaderUnsent != 0) {
            WaitForSocket(l.engine, true);
            PumpNetWorkWindow(0);
            SendSocket(l.engine);
        }
        receiver.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kStreamBytes));
}

void BM_PlainSend(benchmark::State& state, std::size_t packet)
{
    Links& l = Shared();
    const std::vector<BYTE> body = Payload(packet);
    for (auto _ : state) {
        std::thread receiver([&] { DrainFrames(l.plainFar, kStreamBytes); });
        for (std::size_t sent = 0; sent < kStreamBytes; sent += packet) {
            BYTE head[4];
            for (int b = 0; b < 4; ++b) head[b] = BYTE(packet >> (8 * b));
            if (!peer::SendAll(l.plainNear, head, 4) || !peer::SendAll(l.plainNear, body.data(), packet))
                std::abort();
        }
        receiver.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kStreamBytes));
}

// A one-thread HTTP/1.0 server answering every GET with the same body.
class BodyServer {
public:
    BodyServer() : body_(Payload(kHttpBody))
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~BodyServer()
    {
        stop_ = true;
        thread_.join();
    }
    int port() const { return listener_.port(); }

private:
    void Run()
    {
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kHttpBody) + "\r\n\r\n";
        while (!stop_) {
            const int fd = listener_.Accept(50);
            if (fd < 0) continue;
            std::string request;
            char c;
            while (request.find("\r\n\r\n") == std::string::npos && RecvAll(fd, &c, 1)) request.push_back(c);
            peer::SendAll(fd, head.data(), head.size());
            peer::SendAll(fd, body_.data(), body_.size());
            peer::Close(fd);
        }
    }
    peer::Listener listener_;
    std::vector<BYTE> body_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

BodyServer& Server()
{
    static BodyServer* server = new BodyServer;
    return *server;
}

void BM_EngineHttp(benchmark::State& state)
{
    Shared();
    const std::string url = "http://127.0.0.1:" + std::to_string(Server().port()) + "/body.bin";
    for (auto _ : state) {
        void* block = nullptr;
        const int slot = StartHttpTask(kHttpGet, url.c_str(), nullptr, &block, nullptr, 0);
        if (slot < 0) std::abort();
        const HttpTask* task = gHttp.tasks[slot];
        for (;;) {
            PumpNetWorkWindow(1);
            ProcessHttpTasks();
            if (task->result != -1) break;
            // A pass reads all that is there; the request may still wait to go.
            WaitForSocket(task->connection, task->step == 0);
        }
        if (gHttp.tasks[slot]->result != 0 || gHttp.tasks[slot]->received != int(kHttpBody)) std::abort();
        DeleteHttpTask(slot);
        FreeHttpBlock(block);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kHttpBody));
}

void BM_PlainHttp(benchmark::State& state)
{
    const int port = Server().port();
    const std::string request = "GET /body.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    for (auto _ : state) {
        const int fd = peer::Connect(port);
        if (fd < 0 || !peer::SendAll(fd, request.data(), request.size())) std::abort();
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && RecvAll(fd, &c, 1)) head.push_back(c);
        const std::size_t at = head.find("Content-Length: ");
        if (at == std::string::npos) std::abort();
        const std::size_t length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
        void* block = std::malloc(length);
        if (block == nullptr || !RecvAll(fd, block, length)) std::abort();
        benchmark::DoNotOptimize(block);
        std::free(block);
        peer::Close(fd);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kHttpBody));
}

}  // namespace

int main(int argc, char** argv)
{
    // The headless host: no window, a clock that follows the real one.
    setenv("TELVA_HOST", "headless", 1);
    const struct {
        const char* pair;
        const char* engine;
        const char* plain;
        void (*engineRun)(benchmark::State&, std::size_t);
        void (*plainRun)(benchmark::State&, std::size_t);
        std::size_t packet;
    } pairs[] = {
        {"recv-1KiB/posix", "EngineRecv/1024", "PlainRecv/1024", BM_EngineRecv, BM_PlainRecv, 1024},
        {"recv-64KiB/posix", "EngineRecv/65536", "PlainRecv/65536", BM_EngineRecv, BM_PlainRecv, 65536},
        {"send-1KiB/posix", "EngineSend/1024", "PlainSend/1024", BM_EngineSend, BM_PlainSend, 1024},
        {"send-64KiB/posix", "EngineSend/65536", "PlainSend/65536", BM_EngineSend, BM_PlainSend, 65536},
        {"http-10MiB/posix", "EngineHttp", "PlainHttp", nullptr, nullptr, 0},
    };
    constexpr int kRounds = 11;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& p : pairs) {
            for (const bool engine : {true, false}) {
                const std::string name = std::string(engine ? p.engine : p.plain) + "/round:" + std::to_string(round);
                benchmark::internal::Benchmark* b =
                    p.engineRun == nullptr
                        ? benchmark::RegisterBenchmark(name.c_str(), engine ? BM_EngineHttp : BM_PlainHttp)
                        : benchmark::RegisterBenchmark(name.c_str(), engine ? p.engineRun : p.plainRun, p.packet);
                b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
                if (round == 0) b->MinWarmUpTime(0.3);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::RealTime, bench::RunKey::Full);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The least time of a side over its rounds.
    const auto least = [&](const std::string& side) {
        double best = 0;
        for (const auto& [name, time] : reporter.Figures())
            if (name.rfind(side + "/round:", 0) == 0 && (best == 0 || time < best)) best = time;
        return best;
    };
    for (const auto& p : pairs) bench::PrintRatioOf(p.pair, least(p.plain), least(p.engine), 0.5);
    benchmark::Shutdown();
    return 0;
}
