// The archive-aware file-access set: a path is looked up inside an archive
// named after one of its leading folders, shortest first, before it is opened
// as a plain file. Open archives are cached with reference counts; compressed
// members are decoded whole when they are opened.
#pragma once

#include <cstdint>

#include "engine/files/archive_format.h"
#include "engine/files/file_access.h"
#include "engine/files/paths.h"

constexpr int kMaxOpenFiles = 512;
constexpr int kMaxCachedArchives = 512;
// Full paths and archive names, terminator included: the room of a full path.
constexpr int kArchivePathBytes = kFullPathBytes;
constexpr FileAccessHandle kArchiveHandleBits = 0xF0000000u;

// The reading state of one archive.
struct ArchiveState {
    ArchiveHeader header;
    FileAccessHandle file;      // the archive's PlainFile
    BYTE* dirBlock;             // the whole directory block, inverted back (owned)
    const BYTE* fileTable;      // inside dirBlock
    const BYTE* folderTable;    // inside dirBlock: the root's record
    const BYTE* nameKeys;       // base of all name-key offsets (dirBlock)
    const BYTE* currentFolder;  // a record of the folder table
    DWORD fileSize;             // bytes in the archive file
};

struct ArchiveCacheEntry {
    int refCount;
    ArchiveState state;
    char name[kArchivePathBytes];  // upper-case full path of the archive file
};

// The reading state of one open member.
struct ArchiveMember {
    ArchiveState* state;
    const BYTE* entry;  // its ArchiveFileEntry inside the directory block
    BYTE* decoded;      // compressed members: the whole decoded data (owned)
    int eof;
    int position;
};

struct OpenFileSlot {
    int inArchive;
    FileAccessHandle plainFile;
    int archiveIndex;
    ArchiveMember member;
};

int InitArchiveTable();
int TermArchiveTable();

FileAccessHandle ArchFileOpen(const char* path, int a, int b);
int ArchFileClose(FileAccessHandle file);
int ArchFileTell(FileAccessHandle file);
int ArchFileSeek(FileAccessHandle file, int offset, int origin);
int ArchFileRead(void* buffer, unsigned size, unsigned count, FileAccessHandle file);
int ArchFileEof(FileAccessHandle file);
int ArchFileIsReady(FileAccessHandle file);
int ArchFileSetDir(const char* path);
int ArchFileGetDir(char* buffer);  // buffer of at least 256 bytes

// Archive cache.
int OpenArchive(const char* name, int hint);  // cache index, or -1
int ReleaseArchive(int index);
void CloseUnreferencedArchives();
// Number of archives cached now (for the engine's end report and tests).
int CachedArchiveCount();

// Archive state. LoadArchiveState refuses (-1) a file that is not an archive
// this reader knows, or whose header places the directory block or its tables
// outside the file.
int LoadArchiveState(ArchiveState* state, const char* name);
void FreeArchiveState(ArchiveState* state);
void ClearArchiveState(ArchiveState* state);
void CloseArchiveState(ArchiveState* state);

// Lookup inside an archive.
int EnterArchiveSubDir(ArchiveState* state, const ArchiveNameKey& key);
int ChangeArchiveDir(ArchiveState* state, const char* path, ArchiveNameKey* keyOut);
const BYTE* FindArchiveEntry(ArchiveState* state, const char* path);

// Reads n bytes of the archive file and inverts them; gives the bytes read.
int ReadArchiveBytes(void* address, unsigned n, FileAccessHandle file);

// Members.
int OpenArchiveMember(ArchiveMember* member, ArchiveState* state, const char* path);
void CloseArchiveMember(ArchiveMember* member);
int ReadArchiveMember(ArchiveMember* member, void* buffer, std::uint64_t n);
int SeekArchiveMember(ArchiveMember* member, int offset, int origin);
int TellArchiveMember(ArchiveMember* member);
int EofArchiveMember(ArchiveMember* member);
