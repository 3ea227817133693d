/*
 * Runs HTTP transfers as resumable state machines kept in a table of slots. StartHttpTask
 * connects, builds the request and chooses a file or memory block for the body; nothing is sent
 * until ProcessHttpTasks is called, and repeated calls carry a task through sending, status line,
 * headers and body as far as the connection allows. Progress lives in the task itself, so a step
 * that must wait returns and the next call picks up there. A transfer ends in FinishHttpTask,
 * which releases its connection and file and keeps the first outcome, but the slot stays taken
 * until DeleteHttpTask. The table, the limits and the file read buffer are shared without a lock,
 * so the code counts on one thread.
 */
#include "engine/net/http.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/frame/text/char_input.h"
#include "engine/frame/base/clock.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/base/strings.h"
#include "engine/net/network.h"
#include "platform/kernel/base.h"
#include "platform/kernel/files.h"

// `count` equals the number of non-null entries. AddHttpTask and FreeHttpTaskSlot change both
// together, and the slot search and the early stop in ProcessHttpTasks rely on that.
HttpTaskTable gHttp;

namespace {

// Milliseconds without progress before a task fails. Read at the moment of the check, so a new
// value also applies to running tasks.
int g_timeout = 30000;
// Applies to memory destinations alone: tested when a Content-Length arrives and when a block has
// to grow.
int g_memoryLimit = kHttpDefaultMemoryLimit;

// NetWorkRecvLine peeks 255 bytes at a time, so 254 bytes plus the "\n" is the longest line it can
// recognise.
constexpr int kLineMax = 254;  // bytes of a response line before its "\n"

int Now()
{
    return GetMillisecondCountBody(0);
}

// An index out of range and an empty slot both give null, so callers need a single test.
HttpTask* TaskAt(int slot)
{
    if (slot < 0 || slot >= kHttpTaskMax) return nullptr;
    return gHttp.tasks[slot];
}

// Copies at most `capacity` - 1 bytes; false when the text is longer.
bool CopyBounded(char* out, int capacity, const char* from, std::size_t length)
{
    // An equal length is refused as well, because the terminator needs a byte: 127 characters fit
    // a buffer of 128, 128 do not.
    if (length >= static_cast<std::size_t>(capacity)) return false;
    std::memcpy(out, from, length);
    out[length] = '\0';
    return true;
}

// Scanners use this to step over the second byte of a two-byte character, so that it is not
// compared with a separator.
bool Lead(const char* p)
{
    return IsMultiByteLead(p, CurrentCharacterMode()) != 0;
}

// Sends what is left of the request: true once all of it went.
bool SendRequest(HttpTask* t)
{
    // A send may take part of the text. With 300 bytes to go and 200 accepted, requestSent is 200
    // and the next attempt starts there, in this call or a later one.
    while (t->requestSent < t->requestLength) {
        const int n = NetWorkSend(t->connection, t->request + t->requestSent, t->requestLength - t->requestSent);
        // Zero or less ends the attempt, not the task; a connection that is really gone is noticed
        // by ProcessHttpTask, through its state or the time-out.
        if (n <= 0) return false;
        t->requestSent += n;
        t->lastProgress = Now();
    }
    // Starts once the request text has gone out completely. GET and HEAD leave postSize at 0 and
    // skip it.
    while (t->postSent < t->postSize) {
        const int n = NetWorkSend(t->connection, static_cast<const char*>(t->postData) + t->postSent,
                                  t->postSize - t->postSent);
        if (n <= 0) return false;
        t->postSent += n;
        t->lastProgress = Now();
    }
    return true;
}

// One line of the response into line (256 bytes): 1 taken, 0 none waiting
// yet, -1 the task has been finished (connection lost or line malformed).
int TakeResponseLine(int slot, HttpTask* t, char* line)
{
    // Asked first: once the server has closed, every byte it sent is here.
    const bool closed = GetNetWorkAcceptState(t->connection) == 0;
    const int got = NetWorkRecvLine(t->connection, line);
    // No complete line is normally a reason to wait, but after the close the missing part can no
    // longer come.
    if (got == -1 && closed) {
        FinishHttpTask(slot, 2, kHttpDetailLost);
        return -1;
    }
    if (got == -1) return 0;
    if (got == -2) {
        FinishHttpTask(slot, 2, kHttpDetailBadResponse);
        return -1;
    }
    t->lastProgress = Now();
    return 1;
}

// The status line. 1 when it was 200 and the task goes on, 0 when it must
// wait, -1 when the task has been finished.
int TakeStatus(int slot, HttpTask* t, bool logStatus)
{
    char line[256];
    const int taken = TakeResponseLine(slot, t, line);
    if (taken != 1) return taken;
    // "HTTP/1.0 200 OK" is read from behind its first space. A line without a space gives -1 and
    // fails like any other status that is not 200.
    const int status = ParseNumberAfterSpace(line);
    if (status != 200) {
        if (logStatus) LogFmtAdd("接続に失敗しました (戻り値:%d)", status);
        FinishHttpTask(slot, 2, status == 404 ? kHttpDetailNotFound : kHttpDetailStatus);
        return -1;
    }
    return 1;
}

// One header line: 1 headers ended, 0 one header taken or none waiting (the
// call ends), -1 the task has been finished.
int TakeHeader(int slot, HttpTask* t)
{
    char line[256];
    const int taken = TakeResponseLine(slot, t, line);
    if (taken != 1) return taken;
    // The blank line that ends the headers arrives as "" or as "\r", since NetWorkRecvLine strips
    // the "\n" alone; having no colon is what marks it.
    if (std::strchr(line, ':') == nullptr) return 1;
    if (std::strncmp(line, "Content-Length:", 15) != 0) return 0;
    const int length = ParseContentLength(line);
    // Two different lengths would leave the end of the body undecided, so a contradiction ends the
    // task just as a malformed value does.
    if (length < 0 || (t->contentLength != -1 && t->contentLength != length)) {
        FinishHttpTask(slot, 2, kHttpDetailBadResponse);
        return -1;
    }
    if (t->contentLength == length) return 0;  // the same value again
    t->contentLength = length;
    // With the length known the block gets its full size now and TakeBody never has to grow it. A
    // HEAD has no body to store.
    if (t->destination == 1 && t->method != kHttpHead) {
        // Length 0 still asks for 1 byte, so that an empty body also leaves the caller a block. A
        // length over the limit is handled like a failed allocation.
        void* block = length <= g_memoryLimit ? AllocTrackedBlock(length == 0 ? 1 : length, __FILE__, __LINE__)
                                              : nullptr;
        if (block == nullptr) {
            FinishHttpTask(slot, 2, kHttpDetailNoMemory);
            return -1;
        }
        *t->memorySlot = block;
        t->memoryCapacity = length;
    }
    return 0;
}

// Room for at least `more` bytes after what was received in a memory block
// of a body without a length; false when it cannot grow.
bool GrowBlock(HttpTask* t, int more)
{
    if (t->memoryCapacity - t->received >= more) return true;
    // Doubling keeps the number of copies low: 65536, 131072, 262144 and so on. The sum is done in
    // long long because twice a large capacity would overflow an int before the limit is applied.
    long long want = t->memoryCapacity == 0 ? 65536 : static_cast<long long>(t->memoryCapacity) * 2;
    if (want < static_cast<long long>(t->received) + more) want = static_cast<long long>(t->received) + more;
    if (want > g_memoryLimit) want = g_memoryLimit;
    // Asked again after the cap, which may have pushed the size below what is needed.
    if (want < static_cast<long long>(t->received) + more) return false;
    // The old block is released only after the new one exists; when the allocation fails it stays
    // in *memorySlot for FinishHttpTask to free. The address changes on growth, so the caller must
    // not keep a copy of it while the task runs.
    void* block = AllocTrackedBlock(static_cast<int>(want), __FILE__, __LINE__);
    if (block == nullptr) return false;
    if (*t->memorySlot != nullptr) {
        std::memcpy(block, *t->memorySlot, static_cast<std::size_t>(t->received));
        FreeTrackedBlock(*t->memorySlot);
    }
    *t->memorySlot = block;
    t->memoryCapacity = static_cast<int>(want);
    return true;
}

// The body. 1 complete, 0 wait, -1 the task has been finished. `oneRead`:
// a single read per call while the length is unknown.
int TakeBody(int slot, HttpTask* t, bool oneRead)
{
    // Shared by the tasks that write to files. It holds bytes just from one NetWorkRecv to the
    // WriteFile after it, so nothing carries over between tasks.
    static char area[4096];
    for (;;) {
        // Tested before reading, so a Content-Length of 0 completes without waiting for data.
        if (t->contentLength != -1 && t->received >= t->contentLength) return 1;
        int n = 0;
        if (t->destination == 0) {
            int want = static_cast<int>(sizeof area);
            // Never asks for more than the body has left: with 4096 of 5000 bytes received, the
            // next read wants 904.
            if (t->contentLength != -1 && t->contentLength - t->received < want) want = t->contentLength - t->received;
            n = NetWorkRecv(t->connection, area, want);
            if (n > 0) {
                DWORD written = 0;
                // A short write counts as a failure too, otherwise the file would miss bytes while
                // `received` counted them.
                if (!WriteFile(t->file, area, static_cast<DWORD>(n), &written, nullptr) ||
                    written != static_cast<DWORD>(n)) {
                    LogAdd("ダウンロードしたデータのファイルへの書き込みに失敗しました\n");
                    FinishHttpTask(slot, 2, kHttpDetailWriteFailed);
                    return -1;
                }
            }
        } else {
            int want = 0;
            if (t->contentLength != -1) {
                want = t->contentLength - t->received;
            } else {
                // Makes sure of at least 4096 free bytes; the read below is then offered the whole
                // free part of the block.
                if (!GrowBlock(t, 4096)) {
                    FinishHttpTask(slot, 2, kHttpDetailNoMemory);
                    return -1;
                }
                want = t->memoryCapacity - t->received;
            }
            // The address is taken from *memorySlot on each round because GrowBlock may have
            // replaced the block.
            n = NetWorkRecv(t->connection, static_cast<char*>(*t->memorySlot) + t->received, want);
        }
        if (n < 0) return 0;  // nothing there yet
        if (n == 0) {
            // The server closed: the end of a body without a length.
            if (t->contentLength == -1) return 1;
            // Here the length is known and not reached, so the close cut the body short.
            FinishHttpTask(slot, 2, kHttpDetailLost);
            return -1;
        }
        t->received += n;
        t->lastProgress = Now();
        if (oneRead && t->contentLength == -1) return 0;
    }
}

// GET and POST share their steps; they differ in the log line of a bad
// status and in reading one block per call of a body without a length.
int ProcessGetOrPost(int slot, bool post)
{
    HttpTask* t = TaskAt(slot);
    if (t == nullptr) return -1;
    // Steps follow one another within a call while data is there, so a short response can finish
    // in one pass. The return value 0 covers both waiting and ended; t->result tells them apart.
    for (;;) {
        switch (t->step) {
        case 0:
            if (!SendRequest(t)) return 0;
            t->step = 1;
            break;
        case 1: {
            const int r = TakeStatus(slot, t, !post);
            if (r <= 0) return 0;
            t->step = 2;
            break;
        }
        case 2: {
            const int r = TakeHeader(slot, t);
            if (r <= 0) return 0;
            t->step = 3;
            break;
        }
        case 3: {
            const int r = TakeBody(slot, t, post);
            if (r <= 0) return 0;
            t->step = 4;
            break;
        }
        default:
            // Step 4: the body is complete, and the task ends with result 0 and no detail.
            FinishHttpTask(slot, 0, -1);
            return 0;
        }
    }
}

}  // namespace

int SetHttpTimeout(int milliseconds)
{
    // A refused value leaves the previous setting in force.
    if (milliseconds <= 0) return -1;
    g_timeout = milliseconds;
    return 0;
}

int SetHttpMemoryLimit(int bytes)
{
    if (bytes <= 0) return -1;
    g_memoryLimit = bytes;
    return 0;
}

int InitHttp()
{
    // Clears the table without releasing anything and also empties the proxy settings, so it
    // belongs before the first task and before a proxy is set.
    std::memset(&gHttp, 0, sizeof gHttp);
    return 0;
}

int TermHttp()
{
    return DeleteAllHttpTasks();
}

int AddHttpTask()
{
    if (gHttp.count >= kHttpTaskMax) {
        LogAdd("同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんでした\n");
        return -1;
    }
    // The count test above guarantees a null entry, so the search ends inside the table. The
    // lowest free slot is taken, which means a slot number may name a new task once the old one
    // was deleted.
    int slot = 0;
    while (gHttp.tasks[slot] != nullptr) ++slot;
    // Zeroed memory gives step, received and the sent counters their starting values. The fields
    // that must start at -1 are set by StartHttpTask.
    auto* t = static_cast<HttpTask*>(AllocTrackedBlockZero(sizeof(HttpTask), __FILE__, __LINE__));
    if (t == nullptr) {
        LogAdd("ダウンロード処理用データ領域の確保に失敗しました\n");
        return -1;
    }
    gHttp.tasks[slot] = t;
    ++gHttp.count;
    return slot;
}

int FreeHttpTaskSlot(int slot)
{
    // Frees the record alone. Connection, file and POST copy must have been released by
    // FinishHttpTask before, since their handles are lost with it.
    HttpTask* t = TaskAt(slot);
    if (t == nullptr) return 0;
    FreeTrackedBlock(t);
    gHttp.tasks[slot] = nullptr;
    --gHttp.count;
    return 0;
}

int FinishHttpTask(int slot, int result, int detail)
{
    // May be called again on an ended task: what was released is cleared, and an outcome once set
    // is not replaced.
    HttpTask* t = TaskAt(slot);
    if (t == nullptr) return -1;
    if (t->connection != -1) {
        CloseNetWorkConnection(t->connection);
        t->connection = -1;
    }
    if (t->postData != nullptr) {
        FreeTrackedBlock(t->postData);
        t->postData = nullptr;
    }
    if (t->file != nullptr && t->file != INVALID_HANDLE_VALUE) {
        CloseHandle(t->file);
    }
    t->file = nullptr;
    // The first outcome stands, so the 0 that DeleteHttpTask passes does not turn a failed task
    // into a finished one.
    if (t->result == -1) t->result = result;
    if (t->detail == -1) t->detail = detail;
    // After a failure the block is freed and the caller's pointer cleared. With result 0 the block
    // stays with the caller; that includes a running task that is deleted, whose partly filled
    // block is then the caller's to free.
    if (t->result != 0 && t->memorySlot != nullptr) {
        if (*t->memorySlot != nullptr) FreeTrackedBlock(*t->memorySlot);
        *t->memorySlot = nullptr;
    }
    // The caller's variable is its own again: deleting the ended task later
    // must not reach it (it may be gone, or hold another block by then).
    t->memorySlot = nullptr;
    return 0;
}

int DeleteHttpTask(int slot)
{
    if (TaskAt(slot) == nullptr) return -1;
    // Has to come before the slot is freed, because it works on the record.
    FinishHttpTask(slot, 0, -1);
    return FreeHttpTaskSlot(slot);
}

int DeleteAllHttpTasks()
{
    for (int i = 0; i < kHttpTaskMax; ++i) {
        if (gHttp.tasks[i] != nullptr) DeleteHttpTask(i);
    }
    return 0;
}

int ProcessHttpTasks()
{
    // Ends the scan once the live tasks were met. Processing finishes tasks but frees no slot, so
    // `count` holds still during the loop.
    int seen = 0;
    for (int i = 0; i < kHttpTaskMax && seen < gHttp.count; ++i) {
        if (gHttp.tasks[i] == nullptr) continue;
        ++seen;
        ProcessHttpTask(i);
    }
    return 0;
}

int ProcessHttpTask(int slot)
{
    HttpTask* t = TaskAt(slot);
    if (t == nullptr) return -1;
    // An ended task is left alone until it is deleted, so its result can still be read.
    if (t->result != -1) return 0;
    // The state is asked before the length: if the connection was already closed, the length then
    // covers everything that is still to be read.
    const int state = GetNetWorkAcceptState(t->connection);
    const int waiting = GetNetWorkDataLength(t->connection);
    if (state == 0 && waiting == 0) {
        // Closed with nothing left to read: the step decides, so that a body
        // without a length that ends at the close counts as complete.
        if (t->step == 3 && t->contentLength == -1 && t->method != kHttpHead) {
            FinishHttpTask(slot, 0, -1);
        } else {
            FinishHttpTask(slot, 2, kHttpDetailLost);
        }
        return 0;
    }
    switch (t->method) {
    case kHttpGet:
        ProcessHttpGet(slot);
        break;
    case kHttpPost:
        ProcessHttpPost(slot);
        break;
    default:
        ProcessHttpHead(slot);
        break;
    }
    // Checked after the step, so bytes moved in this very pass count as progress. At the default,
    // a pause of 30000 ms still passes and 30001 fails. The record is still valid here even if the
    // step ended the task.
    if (t->result == -1 && Now() - t->lastProgress > g_timeout) {
        LogFmtAdd("ダウンロード先ホスト %s からの応答がありません", t->host);
        FinishHttpTask(slot, 2, kHttpDetailTimedOut);
    }
    return 0;
}

int ProcessHttpGet(int slot)
{
    return ProcessGetOrPost(slot, false);
}

int ProcessHttpPost(int slot)
{
    return ProcessGetOrPost(slot, true);
}

int ProcessHttpHead(int slot)
{
    HttpTask* t = TaskAt(slot);
    if (t == nullptr) return -1;
    switch (t->step) {
    case 0:
        if (!SendRequest(t)) return 0;
        t->step = 1;
        [[fallthrough]];
    case 1:
        if (TakeStatus(slot, t, false) <= 0) return 0;
        t->step = 2;
        [[fallthrough]];
    case 2: {
        const int r = TakeHeader(slot, t);
        if (r < 0) return 0;
        // A HEAD is done as soon as the length is known; the remaining headers are not read. The
        // value stays in contentLength for the caller.
        if (t->contentLength != -1) {
            t->step = 3;
            FinishHttpTask(slot, 0, -1);
        }
        return 0;
    }
    default:
        FinishHttpTask(slot, 0, -1);
        return 0;
    }
}

int NetWorkRecvLine(int connection, char* out)
{
    char peek[256];
    // Peeks first and consumes only a whole line, so a half-arrived line stays queued and is seen
    // complete on a later call.
    const int n = NetWorkRecvToPeek(connection, peek, 255);
    if (n <= 0) return -1;
    for (int i = 0; i < n; ++i) {
        if (peek[i] == '\n') {
            std::memcpy(out, peek, static_cast<std::size_t>(i));
            out[i] = '\0';
            // Takes the line and its "\n" off the connection; a "\r" before it remains at the end
            // of `out`.
            NetWorkRecv(connection, peek, i + 1);
            return 0;
        }
        // Skips the second byte of a two-byte character, except where it is a "\n", which still
        // ends the line.
        if (Lead(peek + i) && i + 1 < n && peek[i + 1] != '\n') ++i;
    }
    // 255 bytes without a "\n" cannot become a valid line; with 254 or fewer the rest may still
    // arrive.
    return n > kLineMax ? -2 : -1;
}

int ParseNumberAfterSpace(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ' ') return ScanDecimal(p + 1);
        if (Lead(p) && p[1] != '\0') ++p;
    }
    return -1;
}

int ParseContentLength(const char* line)
{
    if (std::strncmp(line, "Content-Length:", 15) != 0) return -1;
    const char* p = line + 15;
    while (*p == ' ' || *p == '\t') ++p;
    // Requires a digit, so an empty value and a signed one such as "-5" are refused.
    if (*p < '0' || *p > '9') return -1;
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // Tested after each digit, which keeps the sum from overflowing however many digits
        // follow. The largest value accepted is 2147483646.
        if (value > INT_MAX - 1) return -1;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    // Blanks and a "\r" may follow the digits: "Content-Length: 512\r" gives 512, while "12 34"
    // gives -1.
    return *p == '\0' ? static_cast<int>(value) : -1;
}

int SplitUrl(const char* url, char* host, char* path, char* file, int* port)
{
    const char* start = std::strstr(url, "//");
    if (start == nullptr) return -1;
    start += 2;
    const char* slash = nullptr;
    for (const char* p = start; *p != '\0'; ++p) {
        if (*p == '/') {
            slash = p;
            break;
        }
        if (Lead(p) && p[1] != '\0') ++p;
    }
    const char* hostEnd = slash != nullptr ? slash : start + std::strlen(start);
    const char* pathText = slash != nullptr ? slash : "/";
    // Searched in the host part alone, so a colon in the path is not taken for a port.
    const char* colon = static_cast<const char*>(std::memchr(start, ':', static_cast<std::size_t>(hostEnd - start)));
    int portValue = -1;
    if (colon != nullptr) {
        long long v = 0;
        bool digits = false;
        for (const char* p = colon + 1; p < hostEnd && *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + (*p - '0');
            digits = true;
            if (v > 65535) return -1;
        }
        // -1 stands for no port given, also for a bare ":" or a 0; ResolveHttpTarget turns it into
        // 80 for direct connections.
        portValue = digits && v > 0 ? static_cast<int>(v) : -1;
        hostEnd = colon;
    }
    // Both parts are checked in local copies first, so a refused URL leaves the outputs untouched.
    char hostCopy[128];
    char pathCopy[256];
    if (!CopyBounded(hostCopy, sizeof hostCopy, start, static_cast<std::size_t>(hostEnd - start)) ||
        !CopyBounded(pathCopy, sizeof pathCopy, pathText, std::strlen(pathText))) {
        return -1;
    }
    const char* lastSlash = std::strrchr(pathCopy, '/');
    const char* fileName = lastSlash != nullptr && lastSlash[1] != '\0' ? lastSlash + 1 : "index.htm";
    if (host != nullptr) std::strcpy(host, hostCopy);
    if (path != nullptr) std::strcpy(path, pathCopy);
    if (file != nullptr) std::strcpy(file, fileName);
    if (port != nullptr) *port = portValue;
    return 0;
}

int PercentEncodeUrl(char* text, int capacity)
{
    static const char kHex[] = "0123456789ABCDEF";
    const std::size_t length = std::strlen(text);
    char out[1024];
    std::size_t o = 0;
    auto escape = [&](unsigned char c) {
        out[o++] = '%';
        out[o++] = kHex[c >> 4];
        out[o++] = kHex[c & 15];
    };
    for (std::size_t i = 0; i < length; ++i) {
        // One round writes at most 6 bytes, two escapes for a two-byte character, so this margin
        // keeps `out` from overrunning.
        if (o + 7 >= sizeof out) return -1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ') {
            out[o++] = '+';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::strchr("._-*/:%", c) != nullptr) {
            // "%" is among the characters kept, so text that is already encoded, such as "%20",
            // does not become "%2520".
            out[o++] = static_cast<char>(c);
        } else if (Lead(text + i) && i + 1 < length) {
            // Both bytes are escaped together, even when the second one is an ASCII letter: a
            // two-byte character 0x83 0x41 becomes "%83%41".
            escape(c);
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            escape(c);  // also a lead byte at the very end, on its own
        }
    }
    if (o >= static_cast<std::size_t>(capacity)) return -1;
    std::memcpy(text, out, o);
    text[o] = '\0';
    return static_cast<int>(o);
}

int ResolveHttpTarget(const char* url, int useProxy, char* host, char* path, char* file, int* port)
{
    // An empty host marks that the proxy branch was not taken; the test further down depends on
    // it.
    host[0] = '\0';
    if (useProxy == 1 && gHttp.proxyHost[0] != '\0') {
        char h[128];
        char p[256];
        int q = -1;
        if (SplitUrl(url, h, p, file, &q) != 0 || PercentEncodeUrl(p, sizeof p) < 0) return -1;
        char full[512];
        const int n = q != -1 ? std::snprintf(full, sizeof full, "http://%s:%d%s", h, q, p)
                              : std::snprintf(full, sizeof full, "http://%s%s", h, p);
        // The full URL has to fit the 256 bytes of `path`, terminator included, and the proxy name
        // the 128 bytes of `host`.
        if (n < 0 || n >= 256 || std::strlen(gHttp.proxyHost) >= 128) return -1;
        std::strcpy(path, full);
        std::strcpy(host, gHttp.proxyHost);
        *port = gHttp.proxyPort;
    }
    // Through a proxy the request names the full URL while host and port are those of the proxy,
    // so the direct split below must not run.
    if (host[0] != '\0') return 0;
    if (SplitUrl(url, host, path, file, port) != 0) return -1;
    if (*port == -1) *port = 80;
    return PercentEncodeUrl(path, 256) < 0 ? -1 : 0;
}

int ConnectHttp(const char* url, int useProxy, BYTE* address, char* host, char* path, char* file, int* port)
{
    // Works in local buffers and copies them out after the connection is open, so a failed call
    // leaves the outputs as they were.
    char h[128];
    char p[256];
    char f[256];
    int q = -1;
    if (ResolveHttpTarget(url, useProxy, h, p, f, &q) != 0) {
        LogFmtAdd("ＵＲＬ %s の解析に失敗しました", url);
        return -1;
    }
    // The host goes into the request: a name that could change it is not taken.
    const bool plain = HostNameFitsRequest(h);
    BYTE a[4];
    if (!plain || ResolveHostIPv4(h, a) < 0) {
        LogFmtAdd("ダウンロード先ホスト %s が見つかりませんでした", plain ? h : "(不正な名前)");
        return -1;
    }
    const int connection = OpenNetWorkConnectionFresh(a, q);
    if (connection == -1) {
        LogFmtAdd("ダウンロード先ホスト %s への接続に失敗しました", h);
        return -1;
    }
    if (address != nullptr) std::memcpy(address, a, 4);
    if (host != nullptr) std::strcpy(host, h);
    if (path != nullptr) std::strcpy(path, p);
    if (file != nullptr) std::strcpy(file, f);
    if (port != nullptr) *port = q;
    return connection;
}

int StartHttpTask(int method, const char* url, const char* outputFile, void** memorySlot, const void* postData,
                  int postSize)
{
    if (url == nullptr || method < kHttpGet || method > kHttpHead || (outputFile == nullptr && memorySlot == nullptr) ||
        postSize < 0 || (postSize > 0 && postData == nullptr)) {
        return -1;
    }
    const int slot = AddHttpTask();
    if (slot < 0) return -1;
    HttpTask* t = gHttp.tasks[slot];
    t->method = method;
    // Must be set before the first refuse(): in the zeroed record a connection of 0 would look
    // open to FinishHttpTask, and a result of 0 would look finished.
    t->connection = -1;
    t->result = -1;
    t->detail = -1;
    t->contentLength = -1;
    t->lastProgress = Now();
    // Releases what was acquired so far, then the record; the caller gets -1 and never learns the
    // slot number.
    auto refuse = [&]() {
        FinishHttpTask(slot, 2, kHttpDetailNone);
        FreeHttpTaskSlot(slot);
        return -1;
    };
    int n = 0;
    char host[128];
    char path[256];
    int port = 80;
    // The 0 means that a task started here connects directly, whatever proxy is set in gHttp.
    t->connection = ConnectHttp(url, 0, nullptr, host, path, nullptr, &port);
    if (t->connection == -1) return refuse();
    std::strcpy(t->host, host);
    std::strcpy(t->path, path);
    t->port = port;
    if (method == kHttpGet) {
        n = std::snprintf(t->request, sizeof t->request, "GET %s HTTP/1.0\r\nHost: %s:%d\r\nConnection: close\r\n\r\n",
                          t->path, t->host, t->port);
    } else if (method == kHttpPost) {
        n = std::snprintf(t->request, 256, "POST %s HTTP/1.0\nHost: %s:%d\nContent-Length: %d\n\n", t->path,
                          t->host, t->port, postSize);
    } else {
        n = std::snprintf(t->request, 256, "HEAD %s HTTP/1.0\n\n", t->path);
    }
    // snprintf returns the length it needed, so a value equal to the size already means the text
    // was cut: a GET may have 511 bytes, a POST or HEAD 255.
    if (n < 0 || n >= (method == kHttpGet ? static_cast<int>(sizeof t->request) : 256)) {
        LogFmtAdd("ＵＲＬ %s が長すぎます", url);
        return refuse();
    }
    t->requestLength = n;
    if (method == kHttpPost && postSize > 0) {
        // The task sends from its own copy over later passes, so the caller may release its data
        // once this call returns.
        t->postData = AllocTrackedBlock(postSize, __FILE__, __LINE__);
        if (t->postData == nullptr) {
            LogAdd("ダウンロード処理用データ領域の確保に失敗しました\n");
            return refuse();
        }
        std::memcpy(t->postData, postData, static_cast<std::size_t>(postSize));
        t->postSize = postSize;
    }
    if (outputFile != nullptr) {
        t->destination = 0;
        // Opened last, because CREATE_ALWAYS empties an existing file: a bad URL or a failed
        // connection leaves it untouched. Share mode 0 keeps others from opening it while the task
        // runs.
        t->file = CreateFileA(outputFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (t->file == INVALID_HANDLE_VALUE) {
            t->file = nullptr;
            LogFmtAdd("ダウンロード先ファイル %s を開けませんでした", outputFile);
            return refuse();
        }
    } else {
        t->destination = 1;
        // Stored after everything that can refuse, so a refused start does not touch the caller's
        // pointer. The variable must stay alive until the task ends, since the block's address is
        // written through it.
        t->memorySlot = memorySlot;
        *memorySlot = nullptr;
    }
    return slot;
}

int FreeHttpBlock(void* block)
{
    // The heap gives non-zero for a released block; the entry's callers get
    // the engine's 0 for success (nothing to free is no failure).
    if (block == nullptr) return 0;
    return FreeTrackedBlock(block) != 0 ? 0 : -1;
}

char FormatByteSize(int bytes, char* out)
{
    const double v = bytes;
    char unit = 'k';
    double shown = v / 1024.0;
    // The unit changes at 0.8 of the next one: 838860 bytes give "819.2" with 'k', 838861 give
    // "0.8" with 'M'. The number goes to `out`, the unit letter is returned.
    if (v > 858993459.2) {
        unit = 'G';
        shown = v / 1073741824.0;
    } else if (v > 838860.8) {
        unit = 'M';
        shown = v / 1048576.0;
    }
    // (Formatted apart and copied once: formatted in place and then read,
    // out gets a null branch from the undefined-behaviour sanitizer's
    // checks, which GCC 12's format check reports as a null destination.)
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", shown);
    // A small negative count such as -10 rounds to "-0.0"; the sign is dropped.
    std::strcpy(out, std::strcmp(text, "-0.0") == 0 ? "0.0" : text);
    return unit;
}

int FormatDuration(int milliseconds, char* out)
{
    out[0] = '\0';
    int left = milliseconds;
    const int days = left / 86400000;
    left %= 86400000;
    const int hours = left / 3600000;
    left %= 3600000;
    char* p = out;
    // Each part is appended where the last one ended. Small units are left out beside large ones:
    // 65000 ms gives "1分 5秒", 3725000 ms gives "1時間 2分 " without seconds, and from one day on the
    // minutes go too.
    if (days > 0) p += std::sprintf(p, "%d日 ", days);
    if (hours > 0) p += std::sprintf(p, "%d時間 ", hours);
    if (left >= 60000 && days == 0) p += std::sprintf(p, "%d分 ", left / 60000);
    left %= 60000;
    // Without days and hours the seconds are written even when 0, so a duration under one second
    // gives "0秒" instead of an empty text.
    if (days == 0 && hours == 0) std::sprintf(p, "%d秒", left / 1000);
    return 0;
}
