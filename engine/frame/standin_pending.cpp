// Temporary stand-ins for operations of modules being built at the same time
// (see standin_pending.h). Each records its call and does the least it can.
#include "engine/frame/standin_pending.h"

#include "engine/frame/standin_trace.h"
#include "platform/kernel/files.h"

int InitArchiveTable()
{
    StandinRecord("InitArchiveTable()");
    return 0;
}

int TermArchiveTable()
{
    StandinRecord("TermArchiveTable()");
    return 0;
}

int SetFileAccessTable(const FileAccessTable* table)
{
    StandinRecord("SetFileAccessTable(%s)", table ? "table" : "null");
    return 0;
}

int FileAccessGetDir(char* buffer)
{
    StandinRecord("FileAccessGetDir()");
    return static_cast<int>(GetCurrentDirectoryA(MAX_PATH, buffer));
}

int FileAccessSetDir(const char* path)
{
    StandinRecord("FileAccessSetDir()");
    return SetCurrentDirectoryA(path);
}

int InitDataStreamOps()
{
    StandinRecord("InitDataStreamOps()");
    return 0;
}
