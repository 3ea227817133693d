// The HTTP/1.0 client: up to 100 transfers (GET, POST, HEAD) side by side,
// each advanced by one step on every pass of the message pump over a raw
// connection of its own. A GET or POST delivers the body into a file or a
// memory block; a HEAD finds the Content-Length. A task is named by its slot
// index (0-99).
#pragma once

#include "platform/types.h"

constexpr int kHttpTaskMax = 100;

enum HttpMethod { kHttpGet = 0, kHttpPost = 1, kHttpHead = 2 };

// Outcome of a failed task (detail).
constexpr int kHttpDetailNone = -1;
constexpr int kHttpDetailStatus = 0;       // the server answered another status than 200
constexpr int kHttpDetailNotFound = 1;     // it answered 404
constexpr int kHttpDetailNoMemory = 2;     // the body could not be stored
constexpr int kHttpDetailLost = 3;         // the connection closed before the end
constexpr int kHttpDetailTimedOut = 4;     // nothing moved for the time-out
constexpr int kHttpDetailBadResponse = 5;  // a malformed, over-long or contradictory response
constexpr int kHttpDetailWriteFailed = 6;  // the body could not be written to its file

// The largest body a memory destination takes unless set (64 MiB).
constexpr int kHttpDefaultMemoryLimit = 64 << 20;

struct HttpTask {
    int method;
    int step;
    int result;  // -1 running, 0 finished, 2 failed
    int detail;
    int connection;   // raw network handle, -1 once closed
    int destination;  // 0 file, 1 memory
    HANDLE file;
    void** memorySlot;
    int contentLength;  // -1 until the header was seen
    int received;
    char host[128];
    char path[256];
    void* postData;
    int postSize;
    int port;
    // The request waiting to go out (text, then the POST body) and how much
    // of it went.
    char request[512];
    int requestLength;
    int requestSent;
    int postSent;
    int memoryCapacity;  // size of the block a body without a length grows in
    int lastProgress;    // millisecond count when bytes last moved
};

struct HttpTaskTable {
    HttpTask* tasks[kHttpTaskMax];
    int count;
    char proxyHost[256];  // empty: no proxy
    int proxyPort;
};

extern HttpTaskTable gHttp;

int InitHttp();
int TermHttp();
int AddHttpTask();
int FreeHttpTaskSlot(int slot);
int FinishHttpTask(int slot, int result, int detail);
int DeleteHttpTask(int slot);
int DeleteAllHttpTasks();
int ProcessHttpTasks();
int ProcessHttpTask(int slot);
int ProcessHttpGet(int slot);
int ProcessHttpPost(int slot);
int ProcessHttpHead(int slot);
// Outputs may be null; host needs 128 bytes, path 256, file 256.
int ConnectHttp(const char* url, int useProxy, BYTE* address, char* host, char* path, char* file, int* port);
int ResolveHttpTarget(const char* url, int useProxy, char* host, char* path, char* file, int* port);
// Outputs may be null; host needs 128 bytes, path 256, file 256. -1 without
// "//", for a host or path too long for them, or a port above 65535.
int SplitUrl(const char* url, char* host, char* path, char* file, int* port);
// Encodes text in place, in a buffer of `capacity` bytes: the encoded
// length, or -1 (text unchanged) when it would not fit.
int PercentEncodeUrl(char* text, int capacity);
// 0 when a whole line was taken into out (256 bytes), -1 when none is there
// yet, -2 when the waiting line is longer than a line may be (254 bytes).
int NetWorkRecvLine(int connection, char* out);
int ParseNumberAfterSpace(const char* text);
char FormatByteSize(int bytes, char* out);
int FormatDuration(int milliseconds, char* out);

// Starts a transfer of the URL: the body goes to the file (created or
// emptied) when outputFile is given, else into a memory block whose address
// is stored through memorySlot (free it with FreeHttpBlock; a failed task
// frees it and clears the pointer). A POST takes a copy of its body. The
// slot, or -1 (with a log line).
int StartHttpTask(int method, const char* url, const char* outputFile, void** memorySlot, const void* postData,
                  int postSize);
// Frees a block a transfer filled: 0 (also for null), or -1.
int FreeHttpBlock(void* block);
// A header line with Content-Length: the value, or -1 when it is malformed
// or beyond the limit. Only the exact spelling counts.
int ParseContentLength(const char* line);
// The time-out after which a task whose bytes stopped moving fails (30000
// ms unless set), and the largest body a memory destination takes
// (kHttpDefaultMemoryLimit unless set).
int SetHttpTimeout(int milliseconds);
int SetHttpMemoryLimit(int bytes);
