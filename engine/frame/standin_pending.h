// Operations of modules that are being built at the same time as this one,
// declared as those modules give them. Temporary stand-ins for them live in
// standin_pending.cpp; each goes as soon as the real one is in the build.
#pragma once

#include "platform/types.h"

#include <cstdarg>

struct FileAccessTable;
struct HWND__;
using HWND = HWND__*;
struct HDC__;
using HDC = HDC__*;

// Log, tracked heap, clocks, system report, random numbers.
extern char StartDirectory[260];
extern int EngineUpFlag;
int StartLogFile();
int LogAdd(const char* text);
int LogFmtAdd(const char* format, ...) __attribute__((format(printf, 1, 2)));
int MemDump();
int ProbePerformanceCounter();
int LogSystemInfo();
int GetMillisecondCountBody(int useTsc);
int PickRandomNumberBody(int max);

// File access and streams.
int InitArchiveTable();
int TermArchiveTable();
int SetFileAccessTable(const FileAccessTable* table);
int FileAccessGetDir(char* buffer);
int FileAccessSetDir(const char* path);
int InitDataStreamOps();

// Window system.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
void SetPendingDesktopBits(int bits);
