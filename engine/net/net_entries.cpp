// The public network and HTTP entries: each holds the engine lock around the
// operation and gives its result unchanged.
#include "engine/Telva.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/net/http.h"
#include "engine/net/network.h"

namespace {

struct Locked {
    Locked() { LockEngine(); }
    ~Locked() { UnlockEngine(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

}  // namespace

int ConnectNetWork(const BYTE address[4], int port)
{
    Locked lock;
    return OpenNetWorkConnection(address, port);
}

int ListenNetWork(const BYTE address[4], int port)
{
    Locked lock;
    return OpenNetWorkListener(address, port);
}

int GetListenNetWorkPort()
{
    Locked lock;
    return GetNetWorkListenerPort();
}

int StopListenNetWork()
{
    Locked lock;
    return CloseNetWorkListener();
}

int TakeNewNetWork()
{
    Locked lock;
    PumpNetWorkWindow(0);
    return TakeAcceptedNetWork();
}

int CloseNetWork(int handle)
{
    Locked lock;
    return CloseNetWorkConnection(handle);
}

int GetNetWorkState(int handle)
{
    Locked lock;
    return GetNetWorkAcceptState(handle);
}

int GetNetWorkWaiting(int handle)
{
    Locked lock;
    return GetNetWorkDataLength(handle);
}

int RecvNetWork(int handle, void* buffer, int count)
{
    Locked lock;
    return NetWorkRecv(handle, buffer, count);
}

int PeekNetWork(int handle, void* buffer, int count)
{
    Locked lock;
    return NetWorkRecvToPeek(handle, buffer, count);
}

int SendNetWork(int handle, const void* bytes, int count)
{
    Locked lock;
    return NetWorkSend(handle, bytes, count);
}

int SelectNetWorkPacketMode(int packetMode)
{
    Locked lock;
    return SetNetWorkPacketMode(packetMode);
}

int SelectNetWorkAutoClose(int autoClose)
{
    Locked lock;
    return SetNetWorkAutoClose(autoClose);
}

int LookUpHostIPv4(const char* name, BYTE out[4])
{
    Locked lock;
    return ResolveHostIPv4(name, out);
}

int StartHttpTransfer(int method, const char* url, const char* outputFile, void** memoryBlock, const void* postData,
                      int postSize)
{
    Locked lock;
    return StartHttpTask(method, url, outputFile, memoryBlock, postData, postSize);
}

int GetHttpTransferState(int transfer, int* result, int* detail, int* contentLength, int* received)
{
    Locked lock;
    if (transfer < 0 || transfer >= kHttpTaskMax || gHttp.tasks[transfer] == nullptr) return -1;
    const HttpTask* t = gHttp.tasks[transfer];
    if (result != nullptr) *result = t->result;
    if (detail != nullptr) *detail = t->detail;
    if (contentLength != nullptr) *contentLength = t->contentLength;
    if (received != nullptr) *received = t->received;
    return 0;
}

int DeleteHttpTransfer(int transfer)
{
    Locked lock;
    return DeleteHttpTask(transfer);
}

int FreeHttpTransferBlock(void* block)
{
    Locked lock;
    return FreeHttpBlock(block);
}
