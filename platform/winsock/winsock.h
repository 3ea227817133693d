// Sockets with asynchronous notification to a window, over non-blocking POSIX
// TCP sockets (IPv4).
//
// Every socket is non-blocking. WSAAsyncSelect registers a socket with a
// window: its network events are then posted to that window as the given
// message (wParam the socket, lParam the event in the low word and an error
// code in the high word). The events are found by a zero-timeout poll that
// runs inside message retrieval on the thread that owns the window, so no
// thread of its own is needed. Each event is posted at most once until the
// call that re-enables it:
//
//   FD_READ     data waiting            re-enabled by every recv or WSARecv;
//               after a peek only for data that arrives later (a reader
//               waiting for more than is there is not called again for the
//               same bytes)
//   FD_WRITE    room to send, after the connect completed, at registration
//               of a connected socket, or after a send failed WSAEWOULDBLOCK
//                                       re-enabled by that failing send
//   FD_ACCEPT   a connection waiting    re-enabled by accept
//   FD_CONNECT  the connect completed (the error in the high word)
//   FD_CLOSE    once, when the peer's close or a reset is seen; data sent
//               before the close may still wait to be read (FD_READ comes
//               first in the same poll)
//
// Socket ids are never reused, and closing a socket (or cancelling its
// registration) removes its notifications that still wait in the queue.
//
// The names live in namespace wsock so that they never meet the C library's
// socket functions of the same names.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/window/window.h"

namespace wsock {

using SOCKET = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;

constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;
constexpr int MSG_PEEK = 2;
constexpr DWORD INADDR_ANY = 0;
constexpr DWORD INADDR_NONE = 0xFFFFFFFFu;

constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

constexpr WORD WSAGETSELECTEVENT(LPARAM l) { return static_cast<WORD>(l & 0xFFFF); }
constexpr WORD WSAGETSELECTERROR(LPARAM l) { return static_cast<WORD>((l >> 16) & 0xFFFF); }

// Error codes (WSAGetLastError, and the high word of a notification).
constexpr int WSAEINTR = 10004;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_DATA = 11004;

struct WSADATA {
    WORD wVersion;      // the version granted
    WORD wHighVersion;  // the highest version offered
    char szDescription[64];
    char szSystemStatus[64];
};

// An IPv4 address and port, both in network byte order.
struct SOCKADDR_IN {
    short sin_family;
    WORD sin_port;
    DWORD sin_addr;
};

// The answer of a host look-up, valid until the calling thread's next one.
struct HOSTENT {
    const char* h_name;
    short h_addrtype;
    short h_length;
    char** h_addr_list;  // null-terminated list of h_length-byte addresses
};

// Start and end. The granted version is 1.1 (or the one asked for when it is
// lower); a request below 1.1 fails with WSAVERNOTSUPPORTED. Every
// successful start needs its own WSACleanup. The headless host can fail the
// start (fault point "WSAStartup") or grant 2.2 (fault point
// "WSAStartup version").
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
// The last error of the calling thread.
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const SOCKADDR_IN* address, int length);
int listen(SOCKET s, int backlog);
int getsockname(SOCKET s, SOCKADDR_IN* address, int* length);
SOCKET accept(SOCKET s, SOCKADDR_IN* address, int* length);
// Gives SOCKET_ERROR with WSAEWOULDBLOCK while the connection is made;
// FD_CONNECT then tells how it ended.
int connect(SOCKET s, const SOCKADDR_IN* address, int length);
// Sends what fits now (possibly fewer bytes than asked); a count below zero
// is WSAEINVAL.
int send(SOCKET s, const char* bytes, int count, int flags);
// One part of a gathered send.
struct WSABUF {
    DWORD len;
    char* buf;
};
// Sends the parts in order as one stream write (possibly fewer bytes than
// they hold, like send): 0 with the count sent in *sent, or SOCKET_ERROR.
// Only plain calls are offered: flags 0, no overlapped operation and no
// completion routine (otherwise WSAEINVAL); at most 16 parts. The headless
// host can fail a call with WSAENOBUFS (fault point "WSASend") before
// anything goes, or have the stream write itself fail as when the network
// dropped the connection under it ("WSASend network reset").
int WSASend(SOCKET s, const WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, void* overlapped,
            void* completion);
// 0 when the peer has closed; flags 0 or MSG_PEEK.
int recv(SOCKET s, char* buffer, int count, int flags);
// Receives into the parts in order as one stream read, like recv: 0 with the
// count received in *received (0 when the peer has closed), or SOCKET_ERROR.
// Only plain calls, as for WSASend: *flags 0 (left 0), no overlapped
// operation and no completion routine, at most 16 parts.
int WSARecv(SOCKET s, WSABUF* buffers, DWORD count, DWORD* received, DWORD* flags, void* overlapped,
            void* completion);
int closesocket(SOCKET s);
// Registers the socket with the window for the events, or cancels the
// registration when the message or the events are 0.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);

// A set of sockets for select: the first fd_count entries of fd_array (at
// most 64). select leaves in each set the sockets that are ready, in order.
// (Where this namespace is used unqualified, fd_set and timeval meet the C
// library's own: write wsock::fd_set and wsock::timeval.)
struct fd_set {
    unsigned fd_count;
    SOCKET fd_array[64];
};
struct timeval {
    long tv_sec;
    long tv_usec;
};
// Waits until a socket of the sets is ready or the time-out has passed (no
// time-out: as long as it takes; zero: a look without waiting):
//   read    data waiting, the peer's close or a reset seen (recv then tells
//           which), or on a listening socket a connection to accept
//   write   connected with room to send, or a connect that has completed
//   except  a connect that failed
// Gives the count of ready entries over the three sets, 0 after the
// time-out, or SOCKET_ERROR: WSAENOTSOCK for a socket that is not open,
// WSAEINVAL for sets that hold none (or more than 64) or a negative time-out.
// The socket's notices are not changed by it; a socket registered with a
// window still learns of its connect from FD_CONNECT, one that is not is
// connected (or failed) once select has seen it so. nfds is not used.
int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout);

// The address of a dotted text "a.b.c.d" in network byte order, or
// INADDR_NONE for anything else.
DWORD inet_addr(const char* text);
// Looks a host name up through the system's resolver. The resolver runs on
// a thread of its own; a look-up that takes longer than the time-out (5000
// ms unless set) fails with WSATRY_AGAIN. Null when nothing was found.
HOSTENT* gethostbyname(const char* name);
void SetHostLookupTimeout(DWORD milliseconds);

constexpr WORD htons(WORD v) { return static_cast<WORD>((v >> 8) | (v << 8)); }
constexpr WORD ntohs(WORD v) { return htons(v); }
constexpr DWORD htonl(DWORD v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr DWORD ntohl(DWORD v) { return htonl(v); }

// Sockets that are open now (tests).
int OpenSocketCount();

}  // namespace wsock
