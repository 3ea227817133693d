#include "engine/net/network.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/frame/base/clock.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/window_mode.h"
#include "engine/net/packet_receive.h"
#include "platform/kernel/codepage.h"

using namespace wsock;

NetWorkState gNetWork;

namespace {

constexpr long kOpenEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;  // 0x33
constexpr long kAcceptedEvents = FD_READ | FD_WRITE | FD_CLOSE;           // 0x23
constexpr const char* kWindowClass = "WinSockProc";

int Now()
{
    return GetMillisecondCountBody(0);
}

int ConnectTimeout()
{
    return gNetWork.connectTimeout == 0 ? 2000 : gNetWork.connectTimeout;
}

int NextCheck()
{
    const int check = gNetWork.checkCounter;
    gNetWork.checkCounter = check >= 2047 ? 0 : check + 1;
    return check;
}

int IndexOf(int handle)
{
    return handle & 0xFFFF;
}

// The record of a handle whose form is right (type, index), in use or not.
NetWorkSlot* SlotOfForm(int handle)
{
    if (handle < 0 || (handle & 0x78000000) != kNetWorkHandleType || IndexOf(handle) >= kNetWorkSlotCount) {
        return nullptr;
    }
    return &gNetWork.slots[IndexOf(handle)];
}

void FreeSlot(NetWorkSlot* s)
{
    TermRingBuffer(&s->recvRing);
    TermRingBuffer(&s->sendRing);
    s->inUse = 0;
    s->connected = 0;
}

// A record taken for a new connection, with the settings of new connections.
void PrepareSlot(NetWorkSlot* s, int connected)
{
    std::memset(s, 0, sizeof *s);
    s->inUse = 1;
    s->connected = connected;
    s->packetMode = gNetWork.rawModeSetting == 0 ? 1 : 0;
    s->autoClose = gNetWork.noAutoCloseSetting == 0 ? 1 : 0;
    s->socket = INVALID_SOCKET;
    InitRingBuffer(&s->recvRing);
    InitRingBuffer(&s->sendRing);
}

void Join(NetWorkSlot* s, int index)
{
    s->check = NextCheck();
    ListAddTail(&gNetWork.listHead, &s->listNode, NetWorkHandleOf(index, s->check), s);
}

int FirstFreeSlot()
{
    for (int i = 0; i < kNetWorkListenSlot; ++i) {
        if (gNetWork.slots[i].inUse == 0) return i;
    }
    return -1;
}

LRESULT NetWorkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        gNetWork.socketWindowDestroyed = 1;
        if (gNetWork.socketWindow == window) gNetWork.socketWindow = nullptr;
        break;
    case kNetWorkSocketMessage:
        return NetWorkSocketEvent(window, message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int ReceiveFrames(int handle, bool pumpFirst);
int SendFrames(int handle, bool pumpFirst);

// Work refused while it was running for the same connection is done now.
void RunPendingWork()
{
    if (gNetWork.pendingMarks == 0) return;
    gNetWork.pendingMarks = 0;
    int waiting = 0;  // work whose outer call still runs: the next pass looks again
    for (int i = 0; i < kNetWorkSlotCount; ++i) {
        NetWorkSlot& s = gNetWork.slots[i];
        if (s.inUse == 0) continue;
        const int h = NetWorkHandleOf(i, s.check);
        if (s.recvPending != 0) {
            if (s.recvBusy == 0) {
                ReceiveFrames(h, false);
            } else {
                ++waiting;
            }
        }
        if (s.sendPending != 0) {
            if (s.sendBusy == 0) {
                SendFrames(h, false);
            } else {
                ++waiting;
            }
        }
    }
    gNetWork.pendingMarks += waiting;
}

// Whether a send error means that nothing more can go on the connection.
// Other errors (no buffer space, an interrupted call, a route missing for
// now) pass, and the send is tried again.
bool SendErrorEndsConnection(int error)
{
    switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAENOTSOCK:
    case WSAETIMEDOUT:
    case WSAENETDOWN:
        return true;
    default:
        return false;
    }
}

// Sends `headerCount` header bytes and then up to `want` bytes from the send
// ring at its read position (two parts when they wrap) in one write; the
// ring gives up the payload bytes that went. The count sent (header bytes
// included), or -1.
int SendWithHeader(NetWorkSlot* s, const BYTE* header, int headerCount, int want)
{
    RingBuffer* r = RingBufferWrapCheck(&s->sendRing);
    WSABUF parts[3];
    DWORD count = 0;
    if (headerCount > 0) {
        parts[count++] = WSABUF{static_cast<DWORD>(headerCount), reinterpret_cast<char*>(const_cast<BYTE*>(header))};
    }
    const std::size_t toEnd = r->capacity - r->readPos;
    const std::size_t first = static_cast<std::size_t>(want) < toEnd ? static_cast<std::size_t>(want) : toEnd;
    if (first > 0) parts[count++] = WSABUF{static_cast<DWORD>(first), reinterpret_cast<char*>(r->data + r->readPos)};
    if (static_cast<std::size_t>(want) > first) {
        parts[count++] = WSABUF{static_cast<DWORD>(static_cast<std::size_t>(want) - first),
                                reinterpret_cast<char*>(r->data)};
    }
    DWORD sent = 0;
    if (WSASend(s->socket, parts, count, &sent, 0, nullptr, nullptr) != 0) {
        const int error = WSAGetLastError();
        if (SendErrorEndsConnection(error)) {
            s->sendFailed = 1;
            // Before the peer's end was seen, this is the connection's end:
            // it shows as failed and takes no more bytes to send.
            if (s->connected != 0 && s->error == 0) {
                NetWorkErrorLog("送信に失敗したため、この接続は使えなくなりました");
                s->error = 1;
            }
        } else if (error != WSAEWOULDBLOCK && s->sendPending == 0) {
            // No write notice follows an error other than a full socket:
            // the pump's next pass tries again.
            s->sendPending = 1;
            ++gNetWork.pendingMarks;
        }
        return -1;
    }
    const int n = static_cast<int>(sent);
    const std::size_t went = n > headerCount ? static_cast<std::size_t>(n - headerCount) : 0;
    r->readPos = (r->readPos + went) % r->capacity;
    r->held -= went;
    return n;
}

int RecvCommon(int handle, void* buffer, int count, int peek)
{
    const char* where = peek ? "in NetWorkRecvToPeek" : "in NetWorkRecv";  // the line end is LogFmtAdd's
    if (count < 0 || gNetWork.started == 0) return -1;
    NetWorkSlot* s = SlotOfForm(handle);
    if (s == nullptr) return -1;
    PumpNetWorkWindow(0);
    if (s->inUse == 0 || s->check != ((handle >> 16) & 0x7FF)) {
        LogFmtAdd("有効なネットワークハンドルではありません %s", where);
        return -1;
    }
    if (s->error != 0) {
        LogFmtAdd("このネットワークハンドルにはエラーが発生しています %s", where);
        return -1;
    }
    // A count not held yet becomes the one the ring's mark follows, so that
    // reading goes on until it has come.
    if (s->packetMode != 0 && AskPacketCount(s, count) != 0) return -1;
    if (ReceiveFrames(handle, false) == -1 && s->recvBusy == 0) return -1;
    if (s->packetMode == 0) {
        return recv(s->socket, static_cast<char*>(buffer), count, peek ? MSG_PEEK : 0);
    }
    if (TakePacketBytes(s, buffer, count, peek) != 0) return -1;
    // A ring that stopped at its mark brings no further read notice: the
    // bytes taken make room, and reading goes on now.
    if (!peek && s->error == 0) ReceiveFrames(handle, false);
    return 0;
}

int OpenCommon(const BYTE address[4], int port, bool share)
{
    if (gNetWork.started == 0) {
        if (IsWindowClosing()) return -1;
        InitNetWork(nullptr);
    }
    if (gNetWork.started == 0 || address == nullptr) return -1;
    PumpNetWorkWindow(0);
    if (port == -1) port = kNetWorkDefaultPort;
    if (port < 0 || port > 65535) return -1;
    const int netPort = htons(static_cast<WORD>(port));
    if (share) {
        for (int i = 0; i < kNetWorkListenSlot; ++i) {
            NetWorkSlot& s = gNetWork.slots[i];
            if (s.inUse && s.connected && s.error == 0 && std::memcmp(s.address, address, 4) == 0 &&
                s.port == netPort) {
                return NetWorkHandleOf(i, s.check);
            }
        }
    }
    const int index = FirstFreeSlot();
    if (index < 0) {
        LogAdd("ソケットに空きがありません\n");
        return -1;
    }
    NetWorkSlot* s = &gNetWork.slots[index];
    PrepareSlot(s, 0);
    std::memcpy(s->address, address, 4);
    s->port = netPort;
    // Not listed yet: the list holds only connections that were made.
    auto fail = [&]() {
        if (s->socket != INVALID_SOCKET) closesocket(s->socket);
        FreeSlot(s);
        return -1;
    };
    s->socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s->socket == INVALID_SOCKET) {
        NetWorkErrorLog("WINSOCK.DLLが動作していません、ソケットの作成に失敗しました");
        return fail();
    }
    if (WSAAsyncSelect(s->socket, gNetWork.socketWindow, kNetWorkSocketMessage, kOpenEvents) != 0) {
        NetWorkErrorLog("WSAAsyncSelectでエラーが発生しました");
        return fail();
    }
    SOCKADDR_IN to{AF_INET, static_cast<WORD>(netPort), 0};
    std::memcpy(&to.sin_addr, address, 4);
    if (connect(s->socket, &to, sizeof to) == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
        NetWorkErrorLog("%d.%d.%d.%d への接続に失敗しました。\n", address[0], address[1], address[2], address[3]);
        return fail();
    }
    // The record must be findable by its socket while FD_CONNECT is awaited.
    const int start = Now();
    while (s->connected == 0 && s->connectError == 0 && Now() - start < ConnectTimeout()) {
        PumpNetWorkWindow(0);
    }
    if (s->connected == 0) {
        WSASetLastError(s->connectError != 0 ? s->connectError : WSAETIMEDOUT);
        NetWorkErrorLog("%d.%d.%d.%d への接続に失敗しました。\n", address[0], address[1], address[2], address[3]);
        return fail();
    }
    Join(s, index);
    return NetWorkHandleOf(index, s->check);
}

}  // namespace

int NetWorkErrorLog(const char* format, ...)
{
    const int error = WSAGetLastError();
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogFmtAdd("ネットワークログ。%s[%d]", text, error);
    return -1;
}

int InitNetWork(HWND parent)
{
    if (gNetWork.started != 0) return 0;
    LogAdd("ネットワーク関連を初期化します\n");
    LogIndent();
    WSADATA data;
    if (WSAStartup(0x0101, &data) != 0) {
        LogAdd("WinSock.DLLが導入されていません\n");
        LogUnindent();
        return -1;
    }
    if (data.wVersion != 0x0101) {
        WSACleanup();
        LogAdd("Winsock.DLLのバージョンが違います\n");
        LogUnindent();
        return -1;
    }
    for (int i = 0; i < kNetWorkListenSlot; ++i) gNetWork.slots[i] = NetWorkSlot{};
    gNetWork.started = 1;
    gNetWork.parentWindow = parent;
    InitListHead(&gNetWork.listHead, &gNetWork.listTail);
    gNetWork.acceptedCount = 0;

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &NetWorkWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = kWindowClass;
    if (RegisterClassExA(&wc) == 0) {
        LogAdd("ネットワーク処理用の子ウインドウクラスの登録に失敗しました\n");
        LogUnindent();
        return -1;
    }
    // Without a parent or a main window the socket window is message-only.
    HWND owner = parent != nullptr ? parent : GetMainWindowHwnd();
    if (owner == nullptr) owner = HWND_MESSAGE;
    gNetWork.socketWindow = CreateWindowExA(WS_EX_TRANSPARENT, kWindowClass, kWindowClass, WS_CHILD | WS_MINIMIZE,
                                            0, 0, 0, 0, owner, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (gNetWork.socketWindow == nullptr) {
        LogAdd("ネットワーク処理用の子ウインドウの作成に失敗しました\n");
        LogUnindent();
        return -1;
    }
    gNetWork.socketWindowDestroyed = 0;
    LogUnindent();
    LogAdd("初期化を完了しました \n");
    return 0;
}

int TermNetWork()
{
    if (gNetWork.started == 0) return 0;
    LogAdd("ネットワーク関連の終了処理を行います \n");
    for (int i = 0; i < kNetWorkSlotCount; ++i) {
        if (gNetWork.slots[i].inUse) CloseNetWorkConnection(NetWorkHandleOf(i, gNetWork.slots[i].check));
    }
    if (gNetWork.socketWindow != nullptr) {
        PostMessageA(gNetWork.socketWindow, WM_CLOSE, 0, 0);
        PumpNetWorkWindow(0);
        if (gNetWork.socketWindow != nullptr) DestroyWindow(gNetWork.socketWindow);
    }
    // The class goes too, so that a later start registers it again.
    UnregisterClassA(kWindowClass, GetModuleHandleA(nullptr));
    const int maxPacket = gNetWork.maxPacket;
    std::memset(&gNetWork, 0, sizeof gNetWork);
    gNetWork.maxPacket = maxPacket;
    WSACleanup();
    LogAdd("ネットワーク関連の終了処理は完了しました\n");
    return 0;
}

NetWorkSlot* GetNetWorkSlot(int handle)
{
    NetWorkSlot* s = SlotOfForm(handle);
    if (s == nullptr || s->inUse == 0 || s->check != ((handle >> 16) & 0x7FF)) return nullptr;
    return s;
}

int OpenNetWorkConnection(const BYTE address[4], int port)
{
    return OpenCommon(address, port, true);
}

int OpenNetWorkConnectionFresh(const BYTE address[4], int port)
{
    const int raw = gNetWork.rawModeSetting;
    const int noAuto = gNetWork.noAutoCloseSetting;
    gNetWork.rawModeSetting = 1;
    gNetWork.noAutoCloseSetting = 1;
    const int h = OpenCommon(address, port, false);
    gNetWork.rawModeSetting = raw;
    gNetWork.noAutoCloseSetting = noAuto;
    return h;
}

int AcceptNetWork()
{
    NetWorkSlot* listener = &gNetWork.slots[kNetWorkListenSlot];
    if (gNetWork.started == 0 || listener->inUse == 0) return -1;
    PumpNetWorkWindow(0);
    const int index = FirstFreeSlot();
    if (index < 0 || gNetWork.acceptedCount >= 256) {
        // Taken and closed at once, so that the listener goes on reporting.
        const SOCKET surplus = accept(listener->socket, nullptr, nullptr);
        if (surplus != INVALID_SOCKET) closesocket(surplus);
        LogAdd("空きソケットデータがなかったので accept を拒否しました \n");
        return -1;
    }
    NetWorkSlot* s = &gNetWork.slots[index];
    PrepareSlot(s, 1);
    SOCKADDR_IN from{};
    int length = sizeof from;
    s->socket = accept(listener->socket, &from, &length);
    if (s->socket == INVALID_SOCKET) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) NetWorkErrorLog("acceptに失敗しました");
        FreeSlot(s);
        return -1;
    }
    std::memcpy(s->address, &from.sin_addr, 4);
    s->port = from.sin_port;
    if (WSAAsyncSelect(s->socket, gNetWork.socketWindow, kNetWorkSocketMessage, kAcceptedEvents) != 0) {
        NetWorkErrorLog("WSAAsyncSelectのエラー in AcceptNetWork");
        closesocket(s->socket);
        FreeSlot(s);
        return -1;
    }
    Join(s, index);
    gNetWork.accepted[gNetWork.acceptedCount++] = NetWorkHandleOf(index, s->check);
    return 1;
}

int TakeAcceptedNetWork()
{
    while (gNetWork.acceptedCount > 0) {
        const int h = gNetWork.accepted[0];
        --gNetWork.acceptedCount;
        std::memmove(gNetWork.accepted, gNetWork.accepted + 1, sizeof(int) * gNetWork.acceptedCount);
        if (GetNetWorkSlot(h) != nullptr) return h;  // skips one closed meanwhile
    }
    return -1;
}

int OpenNetWorkListener(const BYTE address[4], int port)
{
    if (gNetWork.started == 0) {
        if (IsWindowClosing()) return -1;
        InitNetWork(nullptr);
    }
    NetWorkSlot* s = &gNetWork.slots[kNetWorkListenSlot];
    if (gNetWork.started == 0 || gNetWork.socketWindow == nullptr || s->inUse || port < 0 || port > 65535) {
        return -1;
    }
    PrepareSlot(s, 0);
    s->socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKADDR_IN at{AF_INET, htons(static_cast<WORD>(port)), INADDR_ANY};
    if (address != nullptr) std::memcpy(&at.sin_addr, address, 4);
    if (s->socket == INVALID_SOCKET || bind(s->socket, &at, sizeof at) != 0 || listen(s->socket, 64) != 0 ||
        WSAAsyncSelect(s->socket, gNetWork.socketWindow, kNetWorkSocketMessage, FD_ACCEPT) != 0) {
        NetWorkErrorLog("待ち受けソケットの準備に失敗しました");
        if (s->socket != INVALID_SOCKET) closesocket(s->socket);
        FreeSlot(s);
        return -1;
    }
    std::memcpy(s->address, &at.sin_addr, 4);
    s->port = at.sin_port;
    s->check = NextCheck();
    return 0;
}

int GetNetWorkListenerPort()
{
    NetWorkSlot* s = &gNetWork.slots[kNetWorkListenSlot];
    if (gNetWork.started == 0 || s->inUse == 0) return -1;
    SOCKADDR_IN at{};
    int length = sizeof at;
    if (getsockname(s->socket, &at, &length) != 0) return -1;
    return ntohs(at.sin_port);
}

int CloseNetWorkListener()
{
    NetWorkSlot* s = &gNetWork.slots[kNetWorkListenSlot];
    if (gNetWork.started == 0 || s->inUse == 0) return -1;
    return CloseNetWorkConnection(NetWorkHandleOf(kNetWorkListenSlot, s->check));
}

int CloseNetWorkConnection(int handle)
{
    if (gNetWork.started == 0) return -1;
    NetWorkSlot* s = GetNetWorkSlot(handle);
    if (s == nullptr) return -1;
    PumpNetWorkWindow(0);
    if (GetNetWorkSlot(handle) != s) return 0;  // closed by what the pump ran
    // Finish an incoming frame, unless the connection or its stream has ended
    // or the ring holds its mark (nothing more is read then), and send what is
    // queued, unless sending failed: a peer that has only ended its own side
    // (FIN) still takes what we send. A second at most each.
    int start = Now();
    while (s->recvFrameLeft != 0 && s->connected && s->error == 0 && s->recvEnd == 0 &&
           RingBufferGetLength(&s->recvRing) < PacketRecvMark(s) && Now() - start < 1000 &&
           PumpNetWorkWindow(0) == 0) {
        RecvSocket(handle);
    }
    start = Now();
    while (RingBufferGetLength(&s->sendRing) != 0 && s->sendFailed == 0 && s->error == 0 && Now() - start < 1000 &&
           PumpNetWorkWindow(0) == 0) {
        SendSocket(handle);
    }
    if (GetNetWorkSlot(handle) != s) return 0;
    WSAAsyncSelect(s->socket, gNetWork.socketWindow, 0, 0);
    closesocket(s->socket);
    s->socket = INVALID_SOCKET;
    TermRingBuffer(&s->recvRing);
    TermRingBuffer(&s->sendRing);
    s->inUse = 0;
    s->connected = 0;
    s->closeNoticed = 1;
    if (IndexOf(handle) != kNetWorkListenSlot) ListRemove(&s->listNode);
    return 0;
}

int GetNetWorkAcceptState(int handle)
{
    if (gNetWork.started == 0) return -1;
    PumpNetWorkWindow(0);
    NetWorkSlot* s = GetNetWorkSlot(handle);
    if (s == nullptr) return -1;
    if (s->error != 0) {
        LogAdd("このネットワークハンドルにはエラーが発生しています in GetNetWorkAcceptStateh\n");
        return -1;
    }
    if (s->connected == 0 && s->closeNoticed == 0) s->closeNoticed = 1;
    return s->connected != 0 ? 1 : 0;
}

int GetNetWorkDataLength(int handle)
{
    if (gNetWork.started == 0) return -1;
    PumpNetWorkWindow(0);
    ReceiveFrames(handle, false);
    SendFrames(handle, false);
    NetWorkSlot* s = GetNetWorkSlot(handle);
    if (s == nullptr) return -1;
    if (s->error != 0) {
        LogAdd("このネットワークハンドルにはエラーが発生しています in GetNetWorkDataLength\n");
        return -1;
    }
    if (s->packetMode != 0) {
        const std::size_t held = RingBufferGetLength(&s->recvRing);
        return held > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(held);
    }
    char byte;
    const int r = NetWorkRecvToPeek(handle, &byte, 1);
    if (r < 0) return r;
    return r > 0 ? 1 : 0;
}

int NetWorkRecv(int handle, void* buffer, int count)
{
    return RecvCommon(handle, buffer, count, 0);
}

int NetWorkRecvToPeek(int handle, void* buffer, int count)
{
    return RecvCommon(handle, buffer, count, 1);
}

int NetWorkSend(int handle, const void* bytes, int count)
{
    if (count < 0 || gNetWork.started == 0) return -1;
    NetWorkSlot* s = SlotOfForm(handle);
    if (s == nullptr) return -1;
    PumpNetWorkWindow(0);
    if (s->inUse == 0 || s->check != ((handle >> 16) & 0x7FF)) {
        LogAdd("有効なネットワークハンドルではありません in NetWorkSend\n");
        return -1;
    }
    if (s->error != 0) {
        LogAdd("このネットワークハンドルにはエラーが発生しています in NetWorkSend\n");
        return -1;
    }
    if (s->connected == 0) return -1;
    // Queued bytes go first (the pump above already ran, so an empty queue
    // needs no call).
    if (s->packetMode == 0 || RingBufferGetLength(&s->sendRing) != 0 || s->sendHeaderUnsent != 0) {
        SendFrames(handle, false);
    }
    if (s->packetMode == 0) {
        return send(s->socket, static_cast<const char*>(bytes), count, 0);
    }
    // Sending what was queued may have failed the connection just now.
    if (s->error != 0) return -1;
    if (RingBufferAdd(&s->sendRing, bytes, count) != 0) {
        LogFmtAdd("送信データ %d byte の追加に失敗しました in NewWorkSend", count);
        return -1;
    }
    SendFrames(handle, false);
    // A connection that failed while these bytes went cannot carry them.
    return s->error != 0 ? -1 : 0;
}

int RecvSocket(int handle)
{
    return ReceiveFrames(handle, true);
}

int SendSocket(int handle)
{
    return SendFrames(handle, true);
}

namespace {

// RecvSocket and SendSocket, with or without the pump pass they begin with:
// the entries that have just run a pass of their own skip it, as it would
// look at every socket again to find at most what came in the moment
// between.
int ReceiveFrames(int handle, bool pumpFirst)
{
    if (gNetWork.started == 0) return -1;
    NetWorkSlot* s = SlotOfForm(handle);
    if (s == nullptr) return -1;
    if (s->recvBusy != 0) {
        s->recvPending = 1;
        ++gNetWork.pendingMarks;
        return -1;
    }
    s->recvBusy = 1;
    s->recvPending = 0;
    if (pumpFirst) PumpNetWorkWindow(0);
    if (s->inUse == 0 || s->check != ((handle >> 16) & 0x7FF)) {
        LogAdd("有効なネットワークハンドルではありません in RecvSocket\n");
        s->recvBusy = 0;
        return -1;
    }
    if (s->error != 0) {
        LogAdd("このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
        s->recvBusy = 0;
        return -1;
    }
    if (s->packetMode == 0) {
        s->recvBusy = 0;
        return 0;
    }
    ReadPacketSocket(s);
    s->recvBusy = 0;
    return 0;
}

int SendFrames(int handle, bool pumpFirst)
{
    if (gNetWork.started == 0) return -1;
    NetWorkSlot* s = SlotOfForm(handle);
    if (s == nullptr) return -1;
    if (s->sendBusy != 0) {
        s->sendPending = 1;
        ++gNetWork.pendingMarks;
        return -1;
    }
    s->sendBusy = 1;
    s->sendPending = 0;
    if (pumpFirst) PumpNetWorkWindow(0);
    if (s->inUse == 0 || s->check != ((handle >> 16) & 0x7FF)) {
        LogAdd("有効なネットワークハンドルではありません in SendSocket\n");
        s->sendBusy = 0;
        return -1;
    }
    if (s->error != 0) {
        LogAdd("このネットワークハンドルにはエラーが発生しています in SendSocket\n");
        s->sendBusy = 0;
        return -1;
    }
    // Not ended by the peer's FIN (connected 0): queued bytes still go until
    // a send fails.
    while (s->packetMode != 0 && s->sendFailed == 0 && RingBufferGetLength(&s->sendRing) != 0) {
        int headerCount = s->sendHeaderUnsent;
        const bool newFrame = headerCount == 0 && s->sendFrameLeft == 0;
        if (newFrame) {
            // A frame carries what is queued now, up to the largest payload a
            // peer accepts; the receiver keeps no frame boundaries.
            const std::size_t held = RingBufferGetLength(&s->sendRing);
            const int most = NetWorkMaxPacket();
            const int frame = held > static_cast<std::size_t>(most) ? most : static_cast<int>(held);
            const auto v = static_cast<DWORD>(frame);
            s->sendHeader[0] = static_cast<BYTE>(v);
            s->sendHeader[1] = static_cast<BYTE>(v >> 8);
            s->sendHeader[2] = static_cast<BYTE>(v >> 16);
            s->sendHeader[3] = static_cast<BYTE>(v >> 24);
            s->sendFrameLeft = frame;
            headerCount = 4;
        }
        // What is left of the header goes in one write with the payload.
        const int n = SendWithHeader(s, s->sendHeader + 4 - headerCount, headerCount, s->sendFrameLeft);
        if (n < 0) {
            if (newFrame) s->sendFrameLeft = 0;
            break;
        }
        if (n < headerCount) {
            s->sendHeaderUnsent = headerCount - n;
            break;
        }
        s->sendHeaderUnsent = 0;
        s->sendFrameLeft -= n - headerCount;
        if (n == 0 || RingBufferGetLength(&s->sendRing) == 0) break;
        // Go on until the socket refuses more: only a refused send brings the
        // next FD_WRITE.
        if (PumpNetWorkWindow(0) != 0) break;
    }
    s->sendBusy = 0;
    return 0;
}

}  // namespace

int PumpNetWorkWindow(int closeEnded)
{
    if (gNetWork.started == 0 || gNetWork.socketWindow == nullptr) return 0;
    if (closeEnded == kNetWorkCloseEnded || closeEnded == kNetWorkCloseFailed) {
        for (ListNode* n = gNetWork.listHead.next; n != nullptr && n->next != nullptr;) {
            ListNode* next = n->next;  // the node goes when its handle closes
            auto* s = static_cast<NetWorkSlot*>(n->data);
            if (s->inUse && PumpClosesConnection(s, closeEnded)) {
                CloseNetWorkConnection(n->value);
            } else if (s->inUse) {
                GiveBackDrainedRings(s);
            }
            n = next;
        }
    }
    // Bounded, so that notifications posted while dispatching cannot keep
    // one pass going.
    MSG m;
    for (int n = 0; n < 1024 && gNetWork.socketWindow != nullptr &&
                    PeekMessageA(&m, gNetWork.socketWindow, 0, 0, PM_REMOVE);
         ++n) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    RunPendingWork();
    return 0;
}

LRESULT NetWorkSocketEvent(HWND /*window*/, UINT /*message*/, WPARAM socketId, LPARAM eventAndError)
{
    const auto socketValue = static_cast<SOCKET>(socketId);
    int index = kNetWorkListenSlot;
    for (int i = 0; i < kNetWorkListenSlot; ++i) {
        if (gNetWork.slots[i].inUse && gNetWork.slots[i].socket == socketValue) {
            index = i;
            break;
        }
    }
    NetWorkSlot* s = &gNetWork.slots[index];
    if (index == kNetWorkListenSlot && (s->inUse == 0 || s->socket != socketValue)) {
        return 1;  // a socket no record holds any more
    }
    const int h = NetWorkHandleOf(index, s->check);
    const int error = WSAGETSELECTERROR(eventAndError);
    switch (WSAGETSELECTEVENT(eventAndError)) {
    case FD_READ:
        RecvSocket(h);
        break;
    case FD_WRITE:
        SendSocket(h);
        break;
    case FD_ACCEPT:
        return AcceptNetWork();
    case FD_CONNECT:
        if (error == 0) {
            s->connected = 1;
        } else {
            s->connectError = error;  // the open gives up at once
        }
        break;
    case FD_CLOSE:
        s->connected = 0;
        s->closeNoticed = 0;
        break;
    default:
        break;
    }
    return 1;
}

int SetNetWorkPacketMode(int packetMode)
{
    gNetWork.rawModeSetting = packetMode == 0 ? 1 : 0;
    return 0;
}

int GetNetWorkRawMode()
{
    return gNetWork.rawModeSetting;
}

int SetNetWorkAutoClose(int autoClose)
{
    gNetWork.noAutoCloseSetting = autoClose == 0 ? 1 : 0;
    return 0;
}

int GetNetWorkNoAutoClose()
{
    return gNetWork.noAutoCloseSetting;
}

int SetNetWorkMaxPacketSize(int bytes)
{
    if (bytes < 0) return -1;
    gNetWork.maxPacket = bytes;
    return 0;
}

bool HostNameFitsRequest(const char* name)
{
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > 253) return false;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto c = static_cast<BYTE>(*p);
        // The second byte of a two-byte character is never taken for a mark.
        if (IsSjisLeadByte(c) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (c <= 0x20 || c == 0x7F || std::strchr("/\\?#@:", c) != nullptr) return false;
    }
    return true;
}

int ResolveHostIPv4(const char* name, BYTE out[4])
{
    if (gNetWork.started == 0) {
        if (IsWindowClosing()) return -1;
        InitNetWork(nullptr);
    }
    if (gNetWork.started == 0 || name == nullptr || out == nullptr) return -1;
    // A dotted address is used as it stands.
    const DWORD dotted = inet_addr(name);
    if (dotted != INADDR_NONE) {
        std::memcpy(out, &dotted, 4);
        return 0;
    }
    if (!HostNameFitsRequest(name)) return -1;
    HOSTENT* host = gethostbyname(name);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) return -1;
    if (host->h_addrtype != AF_INET || host->h_length != 4) return -2;
    std::memcpy(out, host->h_addr_list[0], 4);
    return 0;
}
