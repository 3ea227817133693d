// Fuzz target of the packet framing: the input (after one control byte) is
// what a peer sends on a packet-mode connection, then the peer closes. The
// bytes a reader gets must be every payload byte of the peer's frames, in
// order, up to the first frame whose length is out of bounds (which fails the
// connection once the bytes before it have been taken), or to the end.
// The control byte picks the largest packet allowed and how many bytes each
// read takes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/frame/base/log.h"
#include "engine/net/network.h"
#include "loopback_peer.h"

namespace {

const BYTE kLoopback[4] = {127, 0, 0, 1};

peer::Listener* StartOnce()
{
    static peer::Listener* listener = [] {
        // The headless host: no window, a clock that follows the real one.
        setenv("TELVA_HOST", "headless", 1);
        UserWindowFlag = 1;
        if (InitNetWork(nullptr) != 0) std::abort();
        return new peer::Listener;
    }();
    return listener;
}

// The payload bytes the stream carries, and whether a frame's length is out
// of bounds.
std::vector<BYTE> Payloads(const BYTE* data, std::size_t size, std::uint32_t maxPacket, bool* refused)
{
    std::vector<BYTE> out;
    *refused = false;
    std::size_t at = 0;
    while (size - at >= 4) {
        const std::uint32_t length = std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
                                     std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24;
        at += 4;
        if (length > maxPacket) {
            *refused = true;
            break;
        }
        const std::size_t take = std::min<std::size_t>(length, size - at);
        out.insert(out.end(), data + at, data + at + take);
        at += take;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    peer::Listener* listener = StartOnce();
    static const int kMaxPackets[4] = {0, 1, 16, 300};
    const int maxPacket = kMaxPackets[data[0] & 3];
    const int readSize = 1 + (data[0] >> 2);
    SetNetWorkMaxPacketSize(maxPacket);
    const BYTE* stream = data + 1;
    const std::size_t streamSize = size - 1;

    const int handle = OpenNetWorkConnection(kLoopback, listener->port());
    if (handle == -1) std::abort();
    const int fd = listener->Accept();
    if (fd < 0) std::abort();
    if (!peer::SendAll(fd, stream, streamSize)) std::abort();
    peer::Close(fd);

    bool refused = false;
    const std::vector<BYTE> expected =
        Payloads(stream, streamSize, maxPacket == 0 ? kNetWorkDefaultMaxPacket : std::uint32_t(maxPacket), &refused);
    std::vector<BYTE> got;
    std::vector<BYTE> buffer(static_cast<std::size_t>(readSize));
    bool failed = false;
    int quiet = 0;
    const long long end = peer::NowMs() + 5000;
    while (quiet < 4 && peer::NowMs() < end) {
        const int waiting = GetNetWorkDataLength(handle);
        if (waiting < 0) {
            failed = true;
            break;
        }
        if (waiting > 0) {
            const int n = std::min(waiting, readSize);
            if (NetWorkRecv(handle, buffer.data(), n) != 0) std::abort();
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
            quiet = 0;
        } else if (GetNetWorkSlot(handle) == nullptr || GetNetWorkSlot(handle)->connected == 0) {
            ++quiet;
        }
    }
    // Every payload byte before a refused frame (or all of them) arrived,
    // and the connection failed exactly when a frame was refused.
    if (got != expected) std::abort();
    if (failed != refused) std::abort();
    CloseNetWorkConnection(handle);
    return 0;
}
