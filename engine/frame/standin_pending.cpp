// Temporary stand-ins for operations of modules being built at the same time
// (see standin_pending.h). Each records its call and does the least it can.
#include "engine/frame/standin_pending.h"

#include "engine/frame/standin_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

char StartDirectory[260] = {};
int EngineUpFlag = 0;

namespace {
int g_desktopBits = 32;
}

int StartLogFile() { StandinRecord("StartLogFile()"); return 1; }

int LogAdd(const char* text)
{
    StandinRecord("LogAdd(%s)", text);
    return -1;
}

int LogFmtAdd(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    StandinRecord("LogAdd(%s\n)", text);
    return -1;
}

int MemDump() { StandinRecord("MemDump()"); return -1; }
int ProbePerformanceCounter() { StandinRecord("ProbePerformanceCounter()"); return 0; }
int LogSystemInfo() { StandinRecord("LogSystemInfo()"); return 0; }
int GetMillisecondCountBody(int useTsc) { StandinRecord("GetMillisecondCountBody(%d)", useTsc); return 0; }
int PickRandomNumberBody(int max) { StandinRecord("PickRandomNumberBody(%d)", max); return 0; }

int InitArchiveTable() { StandinRecord("InitArchiveTable()"); return 0; }
int TermArchiveTable() { StandinRecord("TermArchiveTable()"); return 0; }
int SetFileAccessTable(const FileAccessTable* table)
{
    StandinRecord("SetFileAccessTable(%s)", table ? "table" : "null");
    return 0;
}
int FileAccessGetDir(char* buffer)
{
    StandinRecord("FileAccessGetDir()");
    if (!getcwd(buffer, 260)) buffer[0] = '\0';
    return 0;
}
int FileAccessSetDir(const char* path)
{
    StandinRecord("FileAccessSetDir()");
    return chdir(path) == 0;
}
int InitDataStreamOps() { StandinRecord("InitDataStreamOps()"); return 0; }

HDC GetDC(HWND) { return reinterpret_cast<HDC>(1); }
int ReleaseDC(HWND, HDC) { return 1; }
int GetDeviceCaps(HDC, int index) { return index == PLANES ? 1 : g_desktopBits; }
void SetPendingDesktopBits(int bits) { g_desktopBits = bits; }
