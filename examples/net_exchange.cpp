// Two copies of this program exchange packets over the loopback interface.
//
//   net_exchange listen PORTFILE   waits for one peer on a port the system
//                                  picks (written to PORTFILE) and answers
//                                  every message with its bytes reversed
//   net_exchange connect PORT      sends messages of growing size to that
//                                  port and checks every answer
//
// Each copy starts the engine (its log goes to AppLog.txt in the working
// directory, so run the two in separate folders) and drives its connection
// from the message pump. A message travels as one packet: a 4-byte
// little-endian length, then the body. The listener ends when its peer
// closes; both end with status 0 when every message and answer arrived
// intact, 1 otherwise, and give up after 20 seconds.
#include "engine/Telva.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const BYTE kLoopback[4] = {127, 0, 0, 1};
constexpr int kTimeLimitMs = 20000;
constexpr int kMessageSizes[] = {0, 1, 3, 100, 1000, 4096, 65536, 300000, 7, 1 << 20};

bool TimedOut(int startMs)
{
    return GetMillisecondCount(0) - startMs > kTimeLimitMs;
}

void PutLength(BYTE* out, int n)
{
    for (int i = 0; i < 4; ++i) out[i] = BYTE(unsigned(n) >> (8 * i));
}

int GetLength(const BYTE* in)
{
    return int(unsigned(in[0]) | unsigned(in[1]) << 8 | unsigned(in[2]) << 16 | unsigned(in[3]) << 24);
}

// Sends one message as one packet.
bool SendMessage(int handle, const std::vector<BYTE>& body)
{
    std::vector<BYTE> packet(4 + body.size());
    PutLength(packet.data(), int(body.size()));
    if (!body.empty()) std::memcpy(packet.data() + 4, body.data(), body.size());
    return SendNetWork(handle, packet.data(), int(packet.size())) == 0;
}

// Takes one whole message when it has arrived: 1 taken, 0 not yet, -1 the
// connection failed.
int TakeMessage(int handle, std::vector<BYTE>& body)
{
    const int waiting = GetNetWorkWaiting(handle);
    if (waiting < 0) return -1;
    if (waiting >= 4) {
        BYTE head[4];
        PeekNetWork(handle, head, 4);
        const int length = GetLength(head);
        if (length < 0) return -1;
        if (waiting - 4 >= length) {
            RecvNetWork(handle, head, 4);
            body.resize(std::size_t(length));
            if (length > 0 && RecvNetWork(handle, body.data(), length) != 0) return -1;
            return 1;
        }
    }
    return 0;
}

std::vector<BYTE> Pattern(int size, int seed)
{
    std::vector<BYTE> bytes(static_cast<std::size_t>(size));
    unsigned x = unsigned(seed) * 2654435761u + 1;
    for (BYTE& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = BYTE(x >> 16);
    }
    return bytes;
}

int Listen(const char* portFile)
{
    if (ListenNetWork(kLoopback, 0) != 0) {
        std::printf("listen: cannot listen on 127.0.0.1\n");
        return 1;
    }
    const int port = GetListenNetWorkPort();
    // Written under another name first, so the peer never reads half a number.
    std::string temporary = std::string(portFile) + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr || std::fprintf(f, "%d\n", port) < 0 || std::fclose(f) != 0 ||
        std::rename(temporary.c_str(), portFile) != 0) {
        std::printf("listen: cannot write %s\n", portFile);
        return 1;
    }
    std::printf("listen: port %d\n", port);
    std::fflush(stdout);

    const int start = GetMillisecondCount(0);
    int peer = -1;
    int answered = 0;
    long long bytes = 0;
    while (ProcessMessage() == 0 && !TimedOut(start)) {
        if (peer == -1) {
            peer = TakeNewNetWork();
            continue;
        }
        // The state first: once it says closed, every message the peer sent
        // is there to be taken before the next ProcessMessage closes the
        // connection.
        const int state = GetNetWorkState(peer);
        std::vector<BYTE> body;
        int got;
        while ((got = TakeMessage(peer, body)) == 1) {
            std::vector<BYTE> answer(body.rbegin(), body.rend());
            if (!SendMessage(peer, answer)) {
                std::printf("listen: sending answer %d failed\n", answered + 1);
                return 1;
            }
            ++answered;
            bytes += long(body.size());
        }
        if (got == -1 || state != 1) break;  // the peer is done
    }
    const bool ok = peer != -1 && !TimedOut(start);
    std::printf("listen: answered %d messages (%lld bytes)%s\n", answered, bytes, ok ? "" : ", gave up");
    StopListenNetWork();
    return ok ? 0 : 1;
}

int Connect(int port)
{
    const int handle = ConnectNetWork(kLoopback, port);
    if (handle == -1) {
        std::printf("connect: no connection to port %d\n", port);
        return 1;
    }
    const int start = GetMillisecondCount(0);
    int exchanged = 0;
    long long bytes = 0;
    for (int size : kMessageSizes) {
        const std::vector<BYTE> sent = Pattern(size, exchanged);
        if (!SendMessage(handle, sent)) {
            std::printf("connect: sending message %d failed\n", exchanged + 1);
            return 1;
        }
        std::vector<BYTE> answer;
        int got = 0;
        while (got == 0 && ProcessMessage() == 0 && !TimedOut(start)) {
            const int state = GetNetWorkState(handle);
            got = TakeMessage(handle, answer);
            if (got == 0 && state != 1) got = -1;  // closed with no answer
        }
        if (got != 1) {
            std::printf("connect: no answer to message %d (%d bytes)\n", exchanged + 1, size);
            return 1;
        }
        if (answer != std::vector<BYTE>(sent.rbegin(), sent.rend())) {
            std::printf("connect: the answer to message %d (%d bytes) is wrong\n", exchanged + 1, size);
            return 1;
        }
        ++exchanged;
        bytes += size;
    }
    CloseNetWork(handle);
    std::printf("connect: exchanged %d messages (%lld bytes), every answer correct\n", exchanged, bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool listen = argc == 3 && std::strcmp(argv[1], "listen") == 0;
    const bool connect = argc == 3 && std::strcmp(argv[1], "connect") == 0;
    if (!listen && !connect) {
        std::printf("usage: net_exchange listen PORTFILE | net_exchange connect PORT\n");
        return 2;
    }
    ChangeWindowMode(1);
    SetMainWindowCaption(listen ? "net_exchange: listening" : "net_exchange: connecting");
    if (InitEngine() == -1) {
        std::printf("The engine could not start; AppLog.txt says why.\n");
        return 1;
    }
    const int status = listen ? Listen(argv[2]) : Connect(std::atoi(argv[2]));
    TermEngine();
    return status;
}
