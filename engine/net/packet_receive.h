// The receive side of a packet-mode connection: the frames cut from what its
// socket gives, what its receive ring holds, when the socket is read, what a
// receive or peek takes, and when the pump closes a connection.
//
// Rules:
// - Framing: the peer's stream is frames, each a 4-byte little-endian length
//   and that many payload bytes. Header bytes gather in the record
//   (recvHeader); payload bytes go to the receive ring as they come, frame
//   after frame, without their boundaries, so that a reader takes any count
//   across frames or within one.
// - What is held: the ring stops at its mark, kNetWorkRecvSlack (4 MiB)
//   beyond the count a reader waits for, or the length of the frame coming in
//   when that is more, cut down to the ring's limit (64 MiB unless set); it
//   holds less than one piece (kNetWorkRecvPiece, 256 KiB) beyond its mark,
//   and never more than its limit. The count waited for is the one of the
//   last receive or peek that found fewer bytes held; the first receive or
//   peek that gets its count clears it. A count beyond the ring's limit can
//   never be held: its call gives -1 and leaves the mark and the connection
//   as they were.
// - When the socket is read: by the receive work (RecvSocket: on a read
//   notice, and from every receive entry and the data-length query) while the
//   ring is below its mark, each read asking for the room left below it, or
//   for a piece when the room is smaller (so that a reader taking little at a
//   time does not cost a read each time), and never beyond the ring's limit;
//   TCP holds the peer back beyond that. A socket left alone at the mark
//   brings no further read notice: a take reads on at once. One call stops
//   once it has read a piece's worth (the bytes left bring the next notice),
//   except that with nothing held and the peer's end seen it reads on until
//   the socket is empty, so that once the state query has given 0 a data
//   length of 0 means that nothing waits in the socket either. The rest of a
//   frame of 32 KiB or more goes straight into the ring's free space, with
//   the next header when the frame ends below the mark.
// - The stream's end inside the engine: a length beyond the largest packet, or
//   a ring that cannot grow for what came, is as far as the stream goes.
//   Nothing more is read; the bytes held before it are taken as any others,
//   and the connection fails (its error set, every entry then refusing it)
//   once they have all been taken.
// - When a handle closes: a pump pass with kNetWorkCloseEnded (the passes of
//   the program's own ProcessMessage) closes the failed connections and, with
//   auto-close, those whose end the owner was told of (the state query gave
//   0); a pass with kNetWorkCloseFailed (every other one: the message
//   thread's, those inside other entries) closes failed connections only. So
//   once the state query has given 0, everything the peer sent waits in the
//   ring or the socket until the program's next ProcessMessage, and reading
//   until the data length is 0 gets all of it.
// - Rings given back: the passes that close give back the block of a ring
//   (received or queued to send) that grew beyond kNetWorkRingKeep, once it
//   holds at most half of that.
#pragma once

#include <cstddef>

struct NetWorkSlot;

// NetWorkSlot::recvEnd: why the stream goes no further.
constexpr int kRecvEndLength = 1;  // a length beyond the largest packet
constexpr int kRecvEndRing = 2;    // the ring could not grow

// The receive ring's mark.
std::size_t PacketRecvMark(const NetWorkSlot* s);
// Reads the socket while the ring is below its mark, cutting frames. 0.
int ReadPacketSocket(NetWorkSlot* s);
// Before a receive or peek of count bytes reads the socket: 0, or -1 for a
// count the ring can never hold.
int AskPacketCount(NetWorkSlot* s, int count);
// A receive (or, with peek, a copy) of count bytes from the ring: 0, or -1
// when fewer are held.
int TakePacketBytes(NetWorkSlot* s, void* buffer, int count, int peek);
// Whether a pump pass of that kind (kNetWorkCloseEnded, kNetWorkCloseFailed)
// closes the connection.
bool PumpClosesConnection(const NetWorkSlot* s, int closeEnded);
// Gives back the blocks of the connection's rings that have drained.
void GiveBackDrainedRings(NetWorkSlot* s);
