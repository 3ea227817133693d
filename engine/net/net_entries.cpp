// The public network and HTTP entries: each holds the engine lock around the
// operation and gives its result unchanged.
#include "engine/Telva.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/net/http.h"
#include "engine/net/network.h"

// Turns calls into work on the connection records in gNetWork or the task table in gHttp, which
// callers name by handle or index. Connecting or listening starts the network when needed, and
// accepted connections queue until TakeNewNetWork hands them out. A connect waits with the lock
// held, up to 2000 ms unless another timeout is set.
int ConnectNetWork(const BYTE address[4], int port)
{
    EngineLockHold lock;
    return OpenNetWorkConnection(address, port);
}

// Port 0 lets the system pick one, which GetListenNetWorkPort then reports. A second listener gets
// -1 until StopListenNetWork.
int ListenNetWork(const BYTE address[4], int port)
{
    EngineLockHold lock;
    return OpenNetWorkListener(address, port);
}

int GetListenNetWorkPort()
{
    EngineLockHold lock;
    return GetNetWorkListenerPort();
}

int StopListenNetWork()
{
    EngineLockHold lock;
    return CloseNetWorkListener();
}

int TakeNewNetWork()
{
    EngineLockHold lock;
    // Accepting happens while socket messages are dispatched, and the take below only reads the
    // queue.
    PumpNetWorkWindow(0);
    return TakeAcceptedNetWork();
}

int CloseNetWork(int handle)
{
    EngineLockHold lock;
    return CloseNetWorkConnection(handle);
}

int GetNetWorkState(int handle)
{
    EngineLockHold lock;
    return GetNetWorkAcceptState(handle);
}

int GetNetWorkWaiting(int handle)
{
    EngineLockHold lock;
    return GetNetWorkDataLength(handle);
}

// In packet mode success is 0, not a byte count; raw mode gives recv's own result.
int RecvNetWork(int handle, void* buffer, int count)
{
    EngineLockHold lock;
    return NetWorkRecv(handle, buffer, count);
}

int PeekNetWork(int handle, void* buffer, int count)
{
    EngineLockHold lock;
    return NetWorkRecvToPeek(handle, buffer, count);
}

int SendNetWork(int handle, const void* bytes, int count)
{
    EngineLockHold lock;
    return NetWorkSend(handle, bytes, count);
}

// Copied into a record when it is prepared, so open connections keep their mode.
int SelectNetWorkPacketMode(int packetMode)
{
    EngineLockHold lock;
    return SetNetWorkPacketMode(packetMode);
}

int SelectNetWorkAutoClose(int autoClose)
{
    EngineLockHold lock;
    return SetNetWorkAutoClose(autoClose);
}

int LookUpHostIPv4(const char* name, BYTE out[4])
{
    EngineLockHold lock;
    return ResolveHostIPv4(name, out);
}

int StartHttpTransfer(int method, const char* url, const char* outputFile, void** memoryBlock, const void* postData,
                      int postSize)
{
    EngineLockHold lock;
    return StartHttpTask(method, url, outputFile, memoryBlock, postData, postSize);
}

int GetHttpTransferState(int transfer, int* result, int* detail, int* contentLength, int* received)
{
    EngineLockHold lock;
    // The range tests must come first, since they guard the index into tasks.
    if (transfer < 0 || transfer >= kHttpTaskMax || gHttp.tasks[transfer] == nullptr) return -1;
    const HttpTask* t = gHttp.tasks[transfer];
    // Callers pass null for values they don't want.
    if (result != nullptr) *result = t->result;
    if (detail != nullptr) *detail = t->detail;
    if (contentLength != nullptr) *contentLength = t->contentLength;
    if (received != nullptr) *received = t->received;
    return 0;
}

int DeleteHttpTransfer(int transfer)
{
    EngineLockHold lock;
    return DeleteHttpTask(transfer);
}

int FreeHttpTransferBlock(void* block)
{
    EngineLockHold lock;
    return FreeHttpBlock(block);
}
