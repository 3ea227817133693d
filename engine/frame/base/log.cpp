#include "engine/frame/base/log.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "engine/frame/base/clock.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/strings.h"
#include "engine/files/file_access.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/files.h"
#include "platform/kernel/system.h"

LogState gLog = {};
char StartDirectory[MAX_PATH] = {};
int UserWindowFlag = 0;

namespace {

constexpr int kLogFixedBuffer = 256;
constexpr int kLogFormatBuffer = 1024;

// The log reaches the start directory through the file-access table. The
// buffer tells what was found, not the count: the archive-aware set answers 0
// whatever the directory is, and both sets leave the buffer empty when the
// directory is unknown (then the log leaves the directory as it found it).
void LogGetDir(char* out)
{
    out[0] = '\0';
    if (FileAccessGetDir(out) < 0) {
        out[0] = '\0';
    }
}

void LogSetDir(const char* path)
{
    if (path[0] != '\0') {
        FileAccessSetDir(path);
    }
}

void WriteBytes(HANDLE file, const char* bytes, std::size_t count)
{
    if (file != INVALID_HANDLE_VALUE && count > 0) {
        DWORD written = 0;
        WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr);
    }
}

// One TAB per level, to the file and to the debugger, in pieces so that any
// level is written whole.
void WriteIndent(HANDLE file, int level)
{
    static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    constexpr int kRun = static_cast<int>(sizeof kTabs) - 1;
    while (level > 0) {
        int n = level < kRun ? level : kRun;
        WriteBytes(file, kTabs, static_cast<std::size_t>(n));
        OutputDebugStringA(kTabs + (kRun - n));
        level -= n;
    }
}

void WriteLogText(const char* text, std::size_t length)
{
    if (UserWindowFlag == 1) {
        OutputDebugStringA(text);
        return;
    }
    if (gLog.LogDisabled == 1 || StartDirectory[0] == '\0') {
        return;
    }
    char saved[MAX_PATH];
    LogGetDir(saved);
    LogSetDir(StartDirectory);

    HANDLE file = CreateFileA(gLog.LogFileName, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        SetFilePointer(file, 0, nullptr, FILE_END);
    }
    if (gLog.LogLineOpen == 0) {
        if (gLog.LogNoTimeStamp != 1) {
            char stamp[16];
            int n = FormatString(stamp, static_cast<int>(sizeof stamp), "%d:",
                                 static_cast<int>(timeGetTime() - gLog.LogStartTime));
            WriteBytes(file, stamp, n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        WriteIndent(file, gLog.LogIndentLevel);
    }
    WriteBytes(file, text, length);
    OutputDebugStringA(text);
    gLog.LogLineOpen = text[length - 1] != '\n' ? 1 : 0;

    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    LogSetDir(saved);
}

} // namespace

std::size_t LogConvertedSize(const char* text)
{
    std::size_t lineFeeds = 0;
    for (const char* p = StrChrSjis(text, '\n'); p != nullptr; p = StrChrSjis(p + 1, '\n')) {
        ++lineFeeds;
    }
    return std::strlen(text) + lineFeeds + 1;
}

int ConvertLogLineEnds(const char* text, char* out)
{
    const char* from = text;
    char* to = out;
    for (const char* lf = StrChrSjis(from, '\n'); lf != nullptr; lf = StrChrSjis(from, '\n')) {
        if (lf != text && lf[-1] == '\r') {
            break;  // the text already has CR LF from here on: leave the rest as it is
        }
        std::size_t n = static_cast<std::size_t>(lf - from);
        std::memcpy(to, from, n);
        to += n;
        *to++ = '\r';
        *to++ = '\n';
        from = lf + 1;
    }
    std::size_t rest = std::strlen(from);
    std::memcpy(to, from, rest + 1);
    to += rest;
    return static_cast<int>(to - out);
}

int StartLogFile()
{
    if (gLog.LogDisabled == 1 || UserWindowFlag == 1) {
        return 1;
    }
    if (gLog.LogDatedFileName == 1) {
        LocalDateTime now;
        GetLocalDateTime(&now);
        const int parts[6] = {now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second};
        char number[INT_TO_STR_RADIX_MAX];
        StrCopyInto(gLog.LogFileName, "AppLog");
        for (int i = 0; i < 6; ++i) {
            if (i > 0) {
                StrAppendInto(gLog.LogFileName, "_");
            }
            StrAppendInto(gLog.LogFileName, IntToStrRadix(parts[i], number, 10));
        }
        StrAppendInto(gLog.LogFileName, ".txt");
    } else {
        StrCopyInto(gLog.LogFileName, "AppLog.txt");
    }

    DeleteFileA(gLog.LogFileName);
    HANDLE file = CreateFileA(gLog.LogFileName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }

    gLog.LogIndentLevel = 0;
    gLog.LogLineOpen = 0;
    gLog.LogStartTime = timeGetTime();
    return 1;
}

int LogAdd(const char* text)
{
    // An empty text has nothing to write and leaves the line as it was.
    if (text == nullptr || text[0] == '\0') {
        return -1;
    }
    char fixed[kLogFixedBuffer];
    char* buffer = fixed;
    void* block = nullptr;
    std::size_t needed = LogConvertedSize(text);
    if (needed > sizeof fixed) {
        block = needed <= static_cast<std::size_t>(INT_MAX - kMemHeaderSize)
                    ? AllocTrackedBlock(static_cast<int>(needed), nullptr, -1)
                    : nullptr;
        buffer = static_cast<char*>(block);
    }
    if (buffer != nullptr) {
        int length = ConvertLogLineEnds(text, buffer);
        WriteLogText(buffer, static_cast<std::size_t>(length));
    } else {
        // No room for the converted text: it is written as it came rather than lost.
        WriteLogText(text, std::strlen(text));
    }
    FreeTrackedBlock(block);
    return -1;
}

int LogFmtAdd(const char* format, ...)
{
    // Room is kept for the LF and the terminator; a longer text is cut short.
    char text[kLogFormatBuffer];
    va_list args;
    va_start(args, format);
    FormatStringV(text, kLogFormatBuffer - 1, format, args);
    va_end(args);
    StrAppendInto(text, "\n");
    return LogAdd(text);
}

int LogFmtText(const char* format, ...)
{
    char text[kLogFormatBuffer];
    va_list args;
    va_start(args, format);
    FormatStringV(text, kLogFormatBuffer, format, args);
    va_end(args);
    return LogAdd(text);
}

int LogIndent()
{
    gLog.LogIndentLevel += 1;
    return 0;
}

int LogUnindent()
{
    if (gLog.LogIndentLevel > 0) {
        gLog.LogIndentLevel -= 1;
    }
    return 0;
}
