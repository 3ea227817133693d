#include "engine/net/packet_receive.h"

#include <cstring>

#include "engine/frame/base/log.h"
#include "engine/net/network.h"

using namespace wsock;

namespace {

// Received bytes are cut into frames from a piece. Every piece is cut whole
// before anything can pump, so the connections share one block.
constexpr int kRecvPiece = static_cast<int>(kNetWorkRecvPiece);
BYTE gRecvPiece[kRecvPiece];
constexpr int kRecvBudget = kRecvPiece;
// The rest of a frame at least this long is read straight into the ring.
constexpr int kRecvDirect = 32 * 1024;
// RecvFrameRest's answer when the next frame's header ended the stream.
constexpr int kRecvEnded = -2;

// The connection fails once the bytes held before its stream's end are taken.
void FailAtStreamEnd(NetWorkSlot* s)
{
    if (s->recvEnd != 0 && s->recvRing.held == 0) s->error = 1;
}

void EndStream(NetWorkSlot* s, int why)
{
    s->recvEnd = why;
    FailAtStreamEnd(s);
}

// Cuts n received bytes into the connection's frames: header bytes gather in
// recvHeader, payload bytes go to the receive ring. 0, or -1 when the stream
// ended at a length out of bounds or at a ring that could not grow (the rest
// of the bytes is dropped: the stream goes no further).
int CutFrames(NetWorkSlot* s, const BYTE* p, int n)
{
    while (n > 0) {
        if (s->recvFrameLeft == 0) {
            const int take = n < 4 - s->recvHeaderHave ? n : 4 - s->recvHeaderHave;
            std::memcpy(s->recvHeader + s->recvHeaderHave, p, static_cast<std::size_t>(take));
            s->recvHeaderHave += take;
            p += take;
            n -= take;
            if (s->recvHeaderHave < 4) break;
            s->recvHeaderHave = 0;
            const BYTE* h = s->recvHeader;
            const DWORD length = static_cast<DWORD>(h[0]) | (static_cast<DWORD>(h[1]) << 8) |
                                 (static_cast<DWORD>(h[2]) << 16) | (static_cast<DWORD>(h[3]) << 24);
            if (length > static_cast<DWORD>(NetWorkMaxPacket())) {
                LogFmtAdd("受信したパケットの長さ %u byte が上限 %d byte を超えています", length, NetWorkMaxPacket());
                EndStream(s, kRecvEndLength);
                return -1;
            }
            s->recvFrameLeft = static_cast<int>(length);
            s->recvFrameLength = static_cast<int>(length);
            continue;
        }
        const int take = n < s->recvFrameLeft ? n : s->recvFrameLeft;
        // The read asked for no more than the room below the mark, so the
        // ring grows within its limit; only memory can run out.
        if (RingBufferAdd(&s->recvRing, p, take) != 0) {
            LogFmtAdd("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)", take);
            EndStream(s, kRecvEndRing);
            return -1;
        }
        s->recvFrameLeft -= take;
        p += take;
        n -= take;
    }
    return 0;
}

// Receives `want` bytes of the current frame's rest straight into the ring's
// free space at its write position (two parts when they wrap; the caller made
// room for them) and, with `header`, the next frame's header behind them, in
// one read. Gives the count received, 0 when nothing came, -1 for an error,
// or kRecvEnded.
int RecvFrameRest(NetWorkSlot* s, std::size_t want, bool header)
{
    RingBuffer* r = RingBufferWrapCheck(&s->recvRing);
    const std::size_t toEnd = r->capacity - r->writePos;
    const std::size_t first = want < toEnd ? want : toEnd;
    BYTE next[4];
    WSABUF parts[3];
    DWORD count = 0;
    parts[count++] = WSABUF{static_cast<DWORD>(first), reinterpret_cast<char*>(r->data + r->writePos)};
    if (want > first) parts[count++] = WSABUF{static_cast<DWORD>(want - first), reinterpret_cast<char*>(r->data)};
    if (header) parts[count++] = WSABUF{sizeof next, reinterpret_cast<char*>(next)};
    DWORD got = 0;
    DWORD flags = 0;
    if (WSARecv(s->socket, parts, count, &got, &flags, nullptr, nullptr) != 0) return -1;
    const std::size_t payload = got < want ? got : want;
    r->writePos = (r->writePos + payload) % r->capacity;
    r->held += payload;
    s->recvFrameLeft -= static_cast<int>(payload);
    if (got > payload && CutFrames(s, next, static_cast<int>(got - payload)) != 0) return kRecvEnded;
    return static_cast<int>(got);
}

}  // namespace

std::size_t PacketRecvMark(const NetWorkSlot* s)
{
    std::size_t mark = static_cast<std::size_t>(s->recvAsked) + kNetWorkRecvSlack;
    const auto frame = static_cast<std::size_t>(s->recvFrameLength);
    if (s->recvFrameLeft > 0 && frame > mark) mark = frame;
    const std::size_t limit = GetRingBufferLimit();
    return mark < limit ? mark : limit;
}

int ReadPacketSocket(NetWorkSlot* s)
{
    if (s->recvEnd != 0) {
        FailAtStreamEnd(s);
        return 0;
    }
    // An empty ring takes the next bytes at the start of its block, so that a
    // stream that its reader keeps up with stays in the same few pages.
    RingBuffer* ring = &s->recvRing;
    if (ring->held == 0) ring->readPos = ring->writePos = 0;
    // Many small frames cost one read of a piece; the rest of a long frame is
    // read straight into the ring, and after a long frame only the next header
    // is read, so that the frame it starts can go straight in if it is long
    // too.
    int total = 0;
    for (;;) {
        const std::size_t mark = PacketRecvMark(s);
        if (ring->held >= mark) break;
        const std::size_t room = mark - ring->held;
        // At least a piece, within the ring's limit (which the mark is within).
        std::size_t most = room < kNetWorkRecvPiece ? kNetWorkRecvPiece : room;
        const std::size_t free = GetRingBufferLimit() - ring->held;
        if (most > free) most = free;
        int got;
        std::size_t asked;
        const bool longFrames = s->recvFrameLength >= kRecvDirect;
        if (longFrames && s->recvFrameLeft > 0) {
            const auto left = static_cast<std::size_t>(s->recvFrameLeft);
            const std::size_t want = left < most ? left : most;
            // The next header comes along only when the frame ends below the
            // mark.
            const bool header = left < room;
            if (RingBufferReserve(ring, want) != 0) {
                LogFmtAdd("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                          static_cast<int>(want));
                EndStream(s, kRecvEndRing);
                break;
            }
            asked = want + (header ? 4 : 0);
            got = RecvFrameRest(s, want, header);
        } else {
            asked = longFrames                 ? static_cast<std::size_t>(4 - s->recvHeaderHave)
                    : most < kNetWorkRecvPiece ? most
                                               : kNetWorkRecvPiece;
            got = recv(s->socket, reinterpret_cast<char*>(gRecvPiece), static_cast<int>(asked), 0);
            if (got > 0 && CutFrames(s, gRecvPiece, got) != 0) break;
        }
        if (got <= 0) break;  // kRecvEnded too
        total += got;
        // A short read found the socket empty: what comes later brings the
        // next read notice. Past the budget only a connection whose peer has
        // ended (a socket holding all that will ever come) reads on while
        // nothing is held.
        if (static_cast<std::size_t>(got) < asked || (total >= kRecvBudget && (ring->held != 0 || s->connected)) ||
            PumpNetWorkWindow(kNetWorkCloseNone) != 0) {
            break;
        }
    }
    return 0;
}

int AskPacketCount(NetWorkSlot* s, int count)
{
    if (static_cast<std::size_t>(count) > GetRingBufferLimit()) return -1;
    if (RingBufferGetLength(&s->recvRing) < static_cast<std::size_t>(count)) s->recvAsked = count;
    return 0;
}

int TakePacketBytes(NetWorkSlot* s, void* buffer, int count, int peek)
{
    if (RingBufferGet(&s->recvRing, buffer, count, peek) != 0) return -1;
    s->recvAsked = 0;
    FailAtStreamEnd(s);
    return 0;
}

bool PumpClosesConnection(const NetWorkSlot* s, int closeEnded)
{
    if (s->error != 0) return closeEnded != kNetWorkCloseNone;
    return closeEnded == kNetWorkCloseEnded && s->connected == 0 && s->closeNoticed == 1 && s->autoClose == 1;
}

void GiveBackDrainedRings(NetWorkSlot* s)
{
    if (s->recvBusy == 0) RingBufferShrink(&s->recvRing, kNetWorkRingKeep);
    if (s->sendBusy == 0) RingBufferShrink(&s->sendRing, kNetWorkRingKeep);
}
