// The file-access table: the nine file operations through which the engine
// reads every file, the dispatchers that call the installed set, and the plain
// set over the system's files.
#pragma once

#include <cstdint>

#include "platform/types.h"

// An open file of the installed set; 0 means failure. The plain set gives the
// address of its PlainFile record, the archive-aware set its open-file slot
// number with the top four bits of the low 32 set. A handle is meaningful only
// to the set that made it.
using FileAccessHandle = std::uintptr_t;

// Nine slots in this order; a caller may install a table of its own.
struct FileAccessTable {
    FileAccessHandle (*open)(const char* path, int a, int b);
    int (*close)(FileAccessHandle file);
    int (*tell)(FileAccessHandle file);
    int (*seek)(FileAccessHandle file, int offset, int origin);  // origin 0 start, 1 current, 2 end
    int (*read)(void* buffer, unsigned size, unsigned count, FileAccessHandle file);
    int (*eof)(FileAccessHandle file);      // -1 at the end, else 0
    int (*isReady)(FileAccessHandle file);  // 1
    int (*setDir)(const char* path);
    int (*getDir)(char* buffer);
};

// With a table, copies its slots into the installed one. With null, installs
// the plain set when the no-archive setting is 1, else the archive-aware set.
// Gives 0.
int SetFileAccessTable(const FileAccessTable* table);

FileAccessHandle FileAccessOpen(const char* path, int a, int b);
int FileAccessClose(FileAccessHandle file);
int FileAccessTell(FileAccessHandle file);
int FileAccessSeek(FileAccessHandle file, int offset, int origin);
int FileAccessRead(void* buffer, unsigned size, unsigned count, FileAccessHandle file);
int FileAccessEof(FileAccessHandle file);
int FileAccessIsReady(FileAccessHandle file);
int FileAccessSetDir(const char* path);  // 0, or -1 when the folder cannot be entered
int FileAccessGetDir(char* buffer);      // buffer of at least MAX_PATH bytes

// One open system file of the plain set (tracked heap).
struct PlainFile {
    HANDLE handle;
    int eof;       // 1 after a read found no whole element left; 0 after a seek
    int position;  // bytes from the start
    int size;      // taken once at open
};

// The plain set: whole elements only, the end reported by the read after the
// last one. Files of 4 GiB or more are refused at open.
FileAccessHandle PlainFileOpen(const char* path, int a, int b);
int PlainFileClose(FileAccessHandle file);
int PlainFileTell(FileAccessHandle file);
int PlainFileSeek(FileAccessHandle file, int offset, int origin);
int PlainFileRead(void* buffer, unsigned size, unsigned count, FileAccessHandle file);
int PlainFileEof(FileAccessHandle file);
int PlainFileIsReady(FileAccessHandle file);
int PlainFileSetDir(const char* path);
int PlainFileGetDir(char* buffer);  // buffer of at least MAX_PATH bytes

// The two complete sets, for installing or for tests.
const FileAccessTable& GetPlainFileAccessTable();
const FileAccessTable& GetArchiveFileAccessTable();

inline PlainFile* ToPlainFile(FileAccessHandle file) { return reinterpret_cast<PlainFile*>(file); }
inline FileAccessHandle FromPlainFile(PlainFile* file) { return reinterpret_cast<FileAccessHandle>(file); }
