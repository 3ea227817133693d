// Operations of modules that are being built at the same time as this one,
// declared as those modules give them. Temporary stand-ins for them live in
// standin_pending.cpp; each goes as soon as the real one is in the build.
#pragma once

#include "platform/types.h"

struct FileAccessTable;

// File access and streams.
int InitArchiveTable();
int TermArchiveTable();
int SetFileAccessTable(const FileAccessTable* table);
int FileAccessGetDir(char* buffer);
int FileAccessSetDir(const char* path);
int InitDataStreamOps();
