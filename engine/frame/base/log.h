// The engine log: "AppLog.txt" in the start directory, written one text at a
// time. Each line starts with the milliseconds since the log started and ":",
// then one TAB per nesting level; LF becomes CR LF. Every text also goes to the
// debugger output (without the stamp). Texts are Shift-JIS bytes.
#pragma once

#include <cstddef>

#include "platform/kernel/base.h"

struct LogState {
    char LogFileName[256]; // file name without a directory
    DWORD LogStartTime;    // multimedia-timer reading the stamps count from
    int LogIndentLevel;    // TABs at the start of each new line
    int LogLineOpen;       // 1: the last text did not end its line
    // Settings (kept when the window state is cleared).
    int LogDisabled;       // 1: no log at all
    int LogDatedFileName;  // 1: the file name carries the start-up date and time
    int LogNoTimeStamp;    // 1: lines start without the stamp
};

extern LogState gLog;

// Read by the log, owned by start-up and the main window: the directory the
// engine started in (empty until start-up has read it; the log is silent until
// then) and the flag of a window the program made itself (the log then goes to
// the debugger output only).
extern char StartDirectory[MAX_PATH];
extern int UserWindowFlag;

int StartLogFile();
int LogAdd(const char* text);
int LogFmtAdd(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats like LogFmtAdd but adds no line end: the line stays open and the
// next text continues it.
int LogFmtText(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogIndent();
int LogUnindent();

// Writes `text` to `out` with LF turned into CR LF, up to the first LF that
// already follows a CR; gives the length written (without the terminator).
// `out` needs LogConvertedSize(text) bytes.
int ConvertLogLineEnds(const char* text, char* out);
// Bytes the converted text and its terminator need.
std::size_t LogConvertedSize(const char* text);
