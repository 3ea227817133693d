// The installed file-access table, its dispatchers and the plain set.
#include "engine/files/file_access.h"

#include <climits>

#include "engine/files/archive_reader.h"
#include "engine/files/files_memory.h"
#include "engine/files/files_settings.h"
#include "platform/kernel/files.h"

namespace {

// The initialisers follow slot order. Close, tell, eof and isReady share one signature, so
// swapping two of them would still compile and misroute calls.
constexpr FileAccessTable kPlainSet = {PlainFileOpen, PlainFileClose,   PlainFileTell,   PlainFileSeek,  PlainFileRead,
                                       PlainFileEof,  PlainFileIsReady, PlainFileSetDir, PlainFileGetDir};
constexpr FileAccessTable kArchiveSet = {ArchFileOpen, ArchFileClose,   ArchFileTell,   ArchFileSeek,  ArchFileRead,
                                         ArchFileEof,  ArchFileIsReady, ArchFileSetDir, ArchFileGetDir};

// Holds the archive-aware set until a table is installed.
FileAccessTable Installed = kArchiveSet;

}  // namespace

const FileAccessTable& GetPlainFileAccessTable() { return kPlainSet; }
const FileAccessTable& GetArchiveFileAccessTable() { return kArchiveSet; }

int SetFileAccessTable(const FileAccessTable* table)
{
    // The slots are copied, so later edits to the caller's table change nothing. Files still open
    // should be closed before a switch, because the dispatchers hand each handle to whichever set
    // is installed at that moment.
    if (table)
        Installed = *table;
    else
        Installed = GetNoArchiveSetting() == 1 ? kPlainSet : kArchiveSet;
    return 0;
}

FileAccessHandle FileAccessOpen(const char* path, int a, int b) { return Installed.open(path, a, b); }
int FileAccessClose(FileAccessHandle file) { return Installed.close(file); }
int FileAccessTell(FileAccessHandle file) { return Installed.tell(file); }
int FileAccessSeek(FileAccessHandle file, int offset, int origin) { return Installed.seek(file, offset, origin); }
int FileAccessRead(void* buffer, unsigned size, unsigned count, FileAccessHandle file)
{
    return Installed.read(buffer, size, count, file);
}
int FileAccessEof(FileAccessHandle file) { return Installed.eof(file); }
int FileAccessIsReady(FileAccessHandle file) { return Installed.isReady(file); }
int FileAccessSetDir(const char* path) { return Installed.setDir(path); }
int FileAccessGetDir(char* buffer) { return Installed.getDir(buffer); }

FileAccessHandle PlainFileOpen(const char* path, int /*a*/, int /*b*/)
{
    if (!path) return 0;
    PlainFile* f = static_cast<PlainFile*>(FILES_ALLOC(sizeof(PlainFile)));
    if (!f) return 0;
    f->handle =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileA reports failure with this value rather than with null, so the record is released
    // here and the caller gets the 0 the table promises.
    if (f->handle == INVALID_HANDLE_VALUE) {
        FreeTrackedBlock(f);
        return 0;
    }
    // Positions and sizes are signed 32-bit: larger files are refused.
    DWORD high = 0;
    // A failed GetFileSize gives 0xFFFFFFFF in the low part, which is above INT_MAX, so the same
    // test turns away both failures and oversized files.
    DWORD low = GetFileSize(f->handle, &high);
    if (high != 0 || low > static_cast<DWORD>(INT_MAX)) {
        CloseHandle(f->handle);
        FreeTrackedBlock(f);
        return 0;
    }
    f->eof = 0;
    f->position = 0;
    f->size = static_cast<int>(low);
    return FromPlainFile(f);
}

int PlainFileClose(FileAccessHandle file)
{
    PlainFile* f = ToPlainFile(file);
    // The handle lives inside the record, so it is closed before the record is freed. The record
    // goes even when closing fails; the handle is dead after either result.
    BOOL closed = CloseHandle(f->handle);
    FreeTrackedBlock(f);
    return closed ? 0 : -1;
}

int PlainFileTell(FileAccessHandle file) { return ToPlainFile(file)->position; }

int PlainFileSeek(FileAccessHandle file, int offset, int origin)
{
    PlainFile* f = ToPlainFile(file);
    long long target = offset;
    if (origin == 1)
        target += f->position;
    else if (origin == 2)
        target += f->size;
    // The 64-bit sum cannot wrap before this check. Going past the end is allowed: size 100,
    // offset 20, origin 2 gives 120, and the next read reports the end. A refused seek leaves
    // position and eof as they were.
    if (target < 0 || target > INT_MAX) return -1;
    if (SetFilePointer(f->handle, static_cast<LONG>(target), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return -1;
    f->position = static_cast<int>(target);
    f->eof = 0;
    return 0;
}

int PlainFileRead(void* buffer, unsigned size, unsigned count, FileAccessHandle file)
{
    PlainFile* f = ToPlainFile(file);
    // Keeps the divisions by size below from dividing by zero.
    if (size == 0) return 0;
    if (f->position >= f->size) {
        f->eof = 1;
        return 0;
    }
    const std::uint64_t left = static_cast<std::uint64_t>(f->size - f->position);
    // Cuts the request to whole elements: with 10 bytes left, size 4 and count 3, 12 exceeds 10
    // and count becomes 2. The last 2 bytes stay unread, and the next read finds no whole element
    // and sets eof. After the cut, size * count fits in 32 bits.
    if (static_cast<std::uint64_t>(size) * count > left) count = static_cast<unsigned>(left / size);
    if (count == 0) {
        f->eof = 1;
        return 0;
    }
    DWORD got = 0;
    BOOL ok = ReadFile(f->handle, buffer, size * count, &got, nullptr);
    // The record follows the system's file position: it moves by what was read.
    f->position += static_cast<int>(got);
    // A failed read gives 0 without setting eof, so callers can tell it from the end through
    // PlainFileEof.
    return ok ? static_cast<int>(got / size) : 0;
}

int PlainFileEof(FileAccessHandle file) { return ToPlainFile(file)->eof ? -1 : 0; }
int PlainFileIsReady(FileAccessHandle /*file*/) { return 1; }
int PlainFileSetDir(const char* path) { return SetCurrentDirectoryA(path) ? 0 : -1; }
int PlainFileGetDir(char* buffer)
{
    // On success n is the length without the terminator; when the buffer is too small it is the
    // room needed. That is why n of MAX_PATH or more means nothing usable was written, though n is
    // still returned.
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, buffer);
    if (n == 0 || n >= MAX_PATH) buffer[0] = 0;  // too long or failed: empty, not stale
    return static_cast<int>(n);
}
