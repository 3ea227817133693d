// TCP connections named by engine handles, with asynchronous notification to
// a hidden socket window. A connection works raw (reads and writes go
// straight to the socket) or in packet mode, where every send becomes a
// length-prefixed frame (u32 little-endian payload length, then the payload)
// and received payloads are joined in a receive ring, so that a reader gets
// whole byte counts. The layer starts on first use, is advanced by the
// message pump and ends at engine shutdown. Everything runs under the engine
// lock.
#pragma once

#include <cstddef>

#include "engine/frame/base/list_node.h"
#include "engine/net/ring_buffer.h"
#include "platform/winsock/winsock.h"

constexpr int kNetWorkSlotCount = 257;   // 0-255 connections, 256 the listener
constexpr int kNetWorkListenSlot = 256;
constexpr int kNetWorkHandleType = 0x48000000;
constexpr UINT kNetWorkSocketMessage = 0x505;
constexpr int kNetWorkDefaultPort = 10001;
// The largest payload a peer may announce (16 MiB unless set).
constexpr int kNetWorkDefaultMaxPacket = 16 << 20;
// A packet-mode connection's receive ring holds this much beyond the count
// its reader waits for, and less than one piece more: its socket is read in
// pieces of at least that size (engine/net/packet_receive.h has the rules).
constexpr std::size_t kNetWorkRecvSlack = std::size_t(4) << 20;
constexpr std::size_t kNetWorkRecvPiece = std::size_t(256) << 10;
// A ring whose block grew beyond this gives it back once it has drained.
constexpr std::size_t kNetWorkRingKeep = std::size_t(256) << 10;
// Which connections a pump pass closes first (PumpNetWorkWindow).
constexpr int kNetWorkCloseNone = 0;
// Failed ones, and with auto-close those whose end the owner was told of:
// the passes of the program's own ProcessMessage.
constexpr int kNetWorkCloseEnded = 1;
// Failed ones only: every other pass (the message thread's, and those run
// inside other entries).
constexpr int kNetWorkCloseFailed = 2;

struct NetWorkSlot {
    int inUse;
    int error;         // 1: the connection failed; every operation is refused
    int connected;
    int closeNoticed;  // 1: the owner was told the connection is closed
    int packetMode;
    int autoClose;     // 1: the pump may close it once its end was noticed
    int check;         // 0-2047
    wsock::SOCKET socket;
    int recvFrameLeft;     // payload bytes of the incoming frame still to come
    int recvHeaderHave;    // bytes of the incoming length header read so far
    int recvFrameLength;   // the payload length of the incoming (or last) frame
    // The count the last receive or peek that found fewer bytes held asked
    // for, until one gets its count (0: none waits).
    int recvAsked;
    // Why the stream can go no further than the bytes held (a kRecvEnd...
    // value of packet_receive.h), else 0: the connection fails once they
    // have been taken.
    int recvEnd;
    BYTE recvHeader[4];    // those bytes
    RingBuffer recvRing;
    RingBuffer sendRing;
    int sendFrameLeft;     // payload bytes of the outgoing frame still to send
    int sendHeaderUnsent;  // bytes of the outgoing length header still to send
    BYTE sendHeader[4];    // that header
    BYTE address[4];       // the peer's address, network byte order
    int port;              // the peer's port, network byte order
    ListNode listNode;
    // Each connection's receive and send work refuses a nested call made
    // while it pumps; the refused work is marked and done afterwards, as is a
    // send that failed by an error that passes.
    int recvBusy;
    int sendBusy;
    int recvPending;
    int sendPending;
    int connectError;  // the error an FD_CONNECT reported, else 0
    // 1 once a send failed by an error that ends the connection (a reset, an
    // abort): queued bytes can no longer go, and a connection whose peer's
    // end was not seen yet is in error. (The peer's FIN does not end
    // sending; this does. A full socket or another passing error does not.)
    int sendFailed;
};

struct NetWorkState {
    NetWorkSlot slots[kNetWorkSlotCount];
    ListNode listHead;
    ListNode listTail;
    int checkCounter;
    int started;
    HWND parentWindow;
    HWND socketWindow;
    int socketWindowDestroyed;
    int connectTimeout;      // milliseconds; 0 means 2000
    int rawModeSetting;      // 1: new connections are raw
    int noAutoCloseSetting;  // 1: new connections are not closed by the pump
    int maxPacket;           // 0 means kNetWorkDefaultMaxPacket
    // Accepted connections whose handles the owner has not taken yet.
    int accepted[256];
    int acceptedCount;
    // Work refused as nested since the pump last looked (see recvPending).
    int pendingMarks;
};

extern NetWorkState gNetWork;

int InitNetWork(HWND parent);
int TermNetWork();
int OpenNetWorkConnection(const BYTE address[4], int port);
int AcceptNetWork();
int CloseNetWorkConnection(int handle);
int GetNetWorkAcceptState(int handle);
int GetNetWorkDataLength(int handle);
int NetWorkRecv(int handle, void* buffer, int count);
int NetWorkRecvToPeek(int handle, void* buffer, int count);
int NetWorkSend(int handle, const void* bytes, int count);
int SetNetWorkPacketMode(int packetMode);
int GetNetWorkRawMode();
int SetNetWorkAutoClose(int autoClose);
int GetNetWorkNoAutoClose();
// A host name that can go to the resolver and into a request: 1 to 253
// bytes without control characters, spaces or the marks that end the host
// part of an address ('/', '\\', '?', '#', '@', ':'). Anything else (an
// underscore, two-byte characters) is left to the resolver to judge.
bool HostNameFitsRequest(const char* name);
// 0; -1 not found (or not a valid host name); -2 not an IPv4 answer.
int ResolveHostIPv4(const char* name, BYTE out[4]);
// closeEnded: kNetWorkCloseNone, kNetWorkCloseEnded or kNetWorkCloseFailed.
int PumpNetWorkWindow(int closeEnded);
LRESULT NetWorkSocketEvent(HWND window, UINT message, WPARAM socket, LPARAM eventAndError);
int RecvSocket(int handle);
int SendSocket(int handle);
NetWorkSlot* GetNetWorkSlot(int handle);
int NetWorkErrorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The listening socket of record 256: bound to the address (null: every
// address of the machine) and port (0: one the system picks), with FD_ACCEPT
// going to the socket window. 0, or -1.
int OpenNetWorkListener(const BYTE address[4], int port);
// The port the listener is bound to (host byte order), or -1.
int GetNetWorkListenerPort();
int CloseNetWorkListener();
// The handle of the oldest accepted connection not yet taken, or -1.
int TakeAcceptedNetWork();
// The largest payload length a peer's frame may carry; a longer one fails
// the connection. 0 restores the default.
int SetNetWorkMaxPacketSize(int bytes);
// A new raw connection that is never shared with another opener (the HTTP
// transfers use it), or -1.
int OpenNetWorkConnectionFresh(const BYTE address[4], int port);

inline int NetWorkMaxPacket()
{
    return gNetWork.maxPacket == 0 ? kNetWorkDefaultMaxPacket : gNetWork.maxPacket;
}

inline int NetWorkHandleOf(int index, int check)
{
    return index | (check << 16) | kNetWorkHandleType;
}
