// Files on the host behind Windows paths, with sharing between this
// process's handles, the current directory and temporary names.
#include "platform/kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/host/host.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/paths.h"

namespace {

using FileId = std::pair<dev_t, ino_t>;

// Carries out the Windows file calls on POSIX descriptors. A path goes through MapPath to a host
// path; CreateFileA opens it, checks it against the handles this process already has on the same
// file, and records the new one in the table Shares() gives. Reads, writes and seeks find the File
// behind the handle and take its position lock, and the File's destructor removes the record and
// closes the descriptor. CreateFileA and DeleteFileA hold the table's lock from the check to the
// change, so neither can slip in between.
struct OpenEntry {
    DWORD access;
    DWORD share;
};

// Open handles by file, for the sharing rules, under one mutex. Never
// destroyed: a handle still open at exit is closed when the kernel's handle
// table goes, and that may come after this file's statics are gone.
struct ShareTable {
    std::mutex mutex;
    // Holds one entry per open File, keyed by device and inode so that two spellings of a path or
    // two hard links count as the same file.
    std::map<FileId, std::vector<std::pair<const void*, OpenEntry>>> files;
};

ShareTable& Shares()
{
    static ShareTable* const shares = new ShareTable();
    return *shares;
}

// The rule works both ways: each earlier handle must share what the new open wants, and the new
// open must share what each earlier handle has. An earlier GENERIC_READ handle with share 0 blocks
// a second reader even if that one offers FILE_SHARE_READ. The caller must hold the table's mutex.
bool SharingAllows(const FileId& id, DWORD access, DWORD share)
{
    auto found = Shares().files.find(id);
    if (found == Shares().files.end()) {
        return true;
    }
    for (const auto& [owner, entry] : found->second) {
        if (((access & GENERIC_READ) && !(entry.share & FILE_SHARE_READ)) ||
            ((access & GENERIC_WRITE) && !(entry.share & FILE_SHARE_WRITE)) ||
            ((entry.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
            ((entry.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE))) {
            return false;
        }
    }
    return true;
}

// An open descriptor with the rights it was asked for. It lives as long as a shared_ptr to it
// does, so a handle closed during another thread's read does not pull the descriptor from under
// that read.
struct File final : kernel::Object {
    File(int descriptor, FileId fileId, DWORD accessRights)
        : Object(kernel::ObjectKind::File), fd(descriptor), id(fileId), access(accessRights)
    {
    }
    // The record goes before the descriptor is closed. While the descriptor is open its inode
    // number cannot pass to a new file; closing first could let a new file match the old record.
    ~File() override
    {
        {
            std::lock_guard<std::mutex> guard(Shares().mutex);
            auto found = Shares().files.find(id);
            if (found != Shares().files.end()) {
                auto& entries = found->second;
                for (auto it = entries.begin(); it != entries.end(); ++it) {
                    if (it->first == this) {
                        entries.erase(it);
                        break;
                    }
                }
                if (entries.empty()) {
                    Shares().files.erase(found);
                }
            }
        }
        close(fd);
    }

    const int fd;
    const FileId id;
    const DWORD access;
    std::mutex positionMutex;  // one read, write or seek at a time
};

std::shared_ptr<File> FindFile(HANDLE handle)
{
    return kernel::FindHandleOf<File>(handle, kernel::ObjectKind::File);
}

// Maps the path; on failure sets the last error.
bool MapPath(const char* path, std::string* host, bool* parentMissing)
{
    DWORD error = WinPathToHostPath(path, host, parentMissing);
    if (error != 0) {
        SetLastError(error);
        return false;
    }
    return true;
}

// ENOENT alone does not say whether the file or its folder is missing; parentMissing, filled in
// while the path was mapped, decides.
DWORD OpenError(int error, bool parentMissing)
{
    if (error == ENOENT && parentMissing) {
        return ERROR_PATH_NOT_FOUND;
    }
    return kernel::ErrorFromErrno(error);
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* /*security*/,
                   DWORD disposition, DWORD /*attributes*/, HANDLE /*templateFile*/)
{
    if (HostFaultPoint("CreateFileA")) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string host;
    bool parentMissing = false;
    if (!MapPath(path, &host, &parentMissing)) {
        return INVALID_HANDLE_VALUE;
    }
    int mode = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
        mode |= O_RDWR;
    } else if (access & GENERIC_WRITE) {
        mode |= O_WRONLY;
    } else {
        mode |= O_RDONLY;
    }

    // Held through the sharing check and the new record, so two threads opening the same file
    // cannot both pass before either is recorded.
    std::unique_lock<std::mutex> guard(Shares().mutex);
    int fd = -1;
    bool existed = true;
    if (disposition == CREATE_NEW) {
        fd = open(host.c_str(), mode | O_CREAT | O_EXCL, 0666);
        existed = false;
    } else {
        // Opened without O_TRUNC, because a file must not be emptied before the sharing check has
        // allowed it.
        fd = open(host.c_str(), mode);
        if (fd < 0 && errno == ENOENT && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) {
            // O_EXCL makes success proof that this call created the file, so existed can be false
            // and the sharing check and truncation below are skipped.
            fd = open(host.c_str(), mode | O_CREAT | O_EXCL, 0666);
            existed = false;
        }
    }
    if (fd < 0) {
        SetLastError(OpenError(errno, parentMissing));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info{};
    // POSIX lets a directory be opened for reading, so it has to be turned away here.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    FileId id{info.st_dev, info.st_ino};
    if (existed && !SharingAllows(id, access, shareMode)) {
        close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        SetLastError(kernel::ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<File>(fd, id, access);
    Shares().files[id].emplace_back(file.get(), OpenEntry{access, shareMode});
    // Must come before AddHandle: if that fails, returning drops the local File, whose destructor
    // takes this same mutex and would wait for itself.
    guard.unlock();
    HANDLE handle = kernel::AddHandle(file);
    if (handle == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS and OPEN_ALWAYS succeed either way, so the last error is how the caller learns
    // that the file was already there.
    bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD bytes, DWORD* bytesRead, void* overlapped)
{
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (HostFaultPoint("ReadFile")) {
        return kernel::Fail(ERROR_READ_FAULT);
    }
    std::shared_ptr<File> file = FindFile(handle);
    if (file == nullptr) {
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && bytes > 0)) {
        return kernel::Fail(ERROR_INVALID_PARAMETER);
    }
    if (!(file->access & GENERIC_READ)) {
        return kernel::Fail(ERROR_ACCESS_DENIED);
    }
    // One lock over the whole loop keeps the pieces of a transfer together when threads share a
    // handle.
    std::lock_guard<std::mutex> guard(file->positionMutex);
    DWORD done = 0;
    // read may give less than asked, so the loop goes on until the request is met or the file
    // ends. With 100 bytes asked and 60 left, one pass gives 60, the next 0, and the call succeeds
    // with 60.
    while (done < bytes) {
        ssize_t got = read(file->fd, static_cast<char*>(buffer) + done, bytes - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            if (bytesRead != nullptr) {
                *bytesRead = done;
            }
            return kernel::Fail(kernel::ErrorFromErrno(errno));
        }
        if (got == 0) {
            break;
        }
        done += static_cast<DWORD>(got);
    }
    if (bytesRead != nullptr) {
        *bytesRead = done;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD bytes, DWORD* bytesWritten, void* overlapped)
{
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    if (HostFaultPoint("WriteFile")) {
        return kernel::Fail(ERROR_WRITE_FAULT);
    }
    std::shared_ptr<File> file = FindFile(handle);
    if (file == nullptr) {
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && bytes > 0)) {
        return kernel::Fail(ERROR_INVALID_PARAMETER);
    }
    if (!(file->access & GENERIC_WRITE)) {
        return kernel::Fail(ERROR_ACCESS_DENIED);
    }
    std::lock_guard<std::mutex> guard(file->positionMutex);
    DWORD done = 0;
    while (done < bytes) {
        ssize_t put = write(file->fd, static_cast<const char*>(buffer) + done, bytes - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing would repeat for ever, so 0 ends the call as a full disk;
        // errno says nothing in that case.
        if (put <= 0) {
            if (bytesWritten != nullptr) {
                *bytesWritten = done;
            }
            return kernel::Fail(put < 0 ? kernel::ErrorFromErrno(errno) : ERROR_DISK_FULL);
        }
        done += static_cast<DWORD>(put);
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = done;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD origin)
{
    if (HostFaultPoint("SetFilePointer")) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_SET_FILE_POINTER;
    }
    std::shared_ptr<File> file = FindFile(handle);
    if (file == nullptr) {
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part, the two halves form one signed 64-bit distance, and the casts to DWORD
    // keep a negative low half from spreading its sign over the high one. High -1 with low -16
    // means 16 back, whereas high 0 with low -16 means 4294967280 forward.
    LONGLONG move = distanceHigh != nullptr
                        ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                static_cast<DWORD>(distance))
                        : static_cast<LONGLONG>(distance);
    std::lock_guard<std::mutex> guard(file->positionMutex);
    LONGLONG base = 0;
    if (origin == FILE_CURRENT) {
        base = lseek(file->fd, 0, SEEK_CUR);
    } else if (origin == FILE_END) {
        struct stat info{};
        base = fstat(file->fd, &info) == 0 ? static_cast<LONGLONG>(info.st_size) : -1;
    } else if (origin != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastError(kernel::ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    LONGLONG target = base + move;
    // Checked before lseek moves anything, so the position stays. A target past the end is allowed
    // and does not lengthen the file by itself.
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the limit is 0xFFFFFFFE, so a successful result can never equal
    // INVALID_SET_FILE_POINTER.
    if (distanceHigh == nullptr && target > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(kernel::ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(target) >> 32);
    }
    // A low part that reads as the failure value is told apart by the last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<ULONGLONG>(target));
}

DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh)
{
    if (HostFaultPoint("GetFileSize")) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_FILE_SIZE;
    }
    std::shared_ptr<File> file = FindFile(handle);
    struct stat info{};
    if (file == nullptr || fstat(file->fd, &info) != 0) {
        if (file != nullptr) {
            SetLastError(kernel::ErrorFromErrno(errno));
        }
        return INVALID_FILE_SIZE;
    }
    ULONGLONG size = static_cast<ULONGLONG>(info.st_size);
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    }
    // A size such as 0x1FFFFFFFF has the same low half as INVALID_FILE_SIZE; a last error of 0
    // marks it as real.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL DeleteFileA(const char* path)
{
    if (HostFaultPoint("DeleteFileA")) {
        return kernel::Fail(ERROR_ACCESS_DENIED);
    }
    std::string host;
    bool parentMissing = false;
    if (!MapPath(path, &host, &parentMissing)) {
        return FALSE;
    }
    // Keeps CreateFileA from recording a new handle between the sharing check and unlink.
    std::lock_guard<std::mutex> guard(Shares().mutex);
    struct stat info{};
    if (lstat(host.c_str(), &info) != 0) {
        return kernel::Fail(OpenError(errno, parentMissing));
    }
    if (S_ISDIR(info.st_mode)) {
        return kernel::Fail(ERROR_ACCESS_DENIED);
    }
    auto found = Shares().files.find(FileId{info.st_dev, info.st_ino});
    if (found != Shares().files.end()) {
        for (const auto& [owner, entry] : found->second) {
            // One handle opened without FILE_SHARE_DELETE is enough to refuse. If all of them
            // allow it, the name goes at once and the open descriptors stay usable.
            if (!(entry.share & FILE_SHARE_DELETE)) {
                return kernel::Fail(ERROR_SHARING_VIOLATION);
            }
        }
    }
    if (unlink(host.c_str()) != 0) {
        return kernel::Fail(kernel::ErrorFromErrno(errno));
    }
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer)
{
    if (HostFaultPoint("GetCurrentDirectoryA")) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    std::string host;
    std::string win;
    if (!kernel::HostCurrentDirectory(&host)) {
        SetLastError(kernel::ErrorFromErrno(errno));
        return 0;
    }
    if (!HostPathToWinPath(host, &win)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    return kernel::CopyOutPath(win, bufferLength, buffer);
}

BOOL SetCurrentDirectoryA(const char* path)
{
    if (HostFaultPoint("SetCurrentDirectoryA")) {
        return kernel::Fail(ERROR_GEN_FAILURE);
    }
    std::string host;
    bool parentMissing = false;
    if (!MapPath(path, &host, &parentMissing)) {
        return FALSE;
    }
    if (chdir(host.c_str()) != 0) {
        DWORD error = kernel::ErrorFromErrno(errno);
        return kernel::Fail(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    }
    return TRUE;
}

DWORD GetTempPathA(DWORD bufferLength, char* buffer)
{
    if (HostFaultPoint("GetTempPathA")) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    const char* folder = std::getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative gives way to /tmp; whether the folder exists is
    // not checked.
    std::string host = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    std::string win;
    if (!HostPathToWinPath(host, &win)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (win.size() > 3) {
        win += '\\';  // the root "C:\" already ends in one
    }
    return kernel::CopyOutPath(win, bufferLength, buffer);
}

UINT GetTempFileNameA(const char* folder, const char* prefix, UINT unique, char* out)
{
    if (HostFaultPoint("GetTempFileNameA")) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    if (folder == nullptr || out == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string base = folder;
    // Appends "\" unless the folder already ends in a separator (a trailing
    // 0x5C that is the second byte of a character is not one).
    bool endsInSeparator = false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(base[i]);
        endsInSeparator = byte == '\\' || byte == '/';
        // The pair 0x83 0x5C ends in the byte of "\" but is one character, so a folder ending in
        // it still gets a separator. A lead byte in last place has no partner and counts as an
        // ordinary byte.
        if (IsSjisLeadByte(byte) && i + 1 < base.size()) {
            ++i;
            endsInSeparator = false;
        }
    }
    if (!base.empty() && !endsInSeparator) {
        base += '\\';
    }
    std::string prefixText;
    // At most three bytes of the prefix, never half a two-byte character.
    for (int i = 0; prefix != nullptr && prefix[i] != '\0';) {
        int width = IsSjisLeadByte(static_cast<BYTE>(prefix[i])) && prefix[i + 1] != '\0' ? 2 : 1;
        // With "ab" followed by a two-byte character, i is 2 and 2 + 2 exceeds 3, so only "ab" is
        // used.
        if (i + width > 3) {
            break;
        }
        prefixText.append(prefix + i, width);
        i += width;
    }
    // Only the low 16 bits of the number take part: "C:\tmp", "abc" and 0x1A2B give
    // "C:\tmp\abc1A2B.TMP".
    auto build = [&](UINT number) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%X", number & 0xFFFFu);
        return base + prefixText + digits + ".TMP";
    };
    if (unique != 0) {
        std::string name = build(unique);
        // The output holds MAX_PATH bytes including the terminator, so a name may have at most
        // 259.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
        std::memcpy(out, name.c_str(), name.size() + 1);
        return unique & 0xFFFFu;
    }
    // Shared by the threads and started from the process id, so processes running side by side
    // tend to begin at different numbers.
    static std::atomic<UINT> counter{static_cast<UINT>(getpid()) * 2654435761u};
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        UINT number = (counter.fetch_add(1) & 0xFFFFu);
        // 0 is the failure result, so it cannot be handed out as a number.
        if (number == 0) {
            continue;
        }
        std::string name = build(number);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
        // CREATE_NEW makes testing for the name and claiming it one step, so another process
        // cannot take it in between.
        HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            std::memcpy(out, name.c_str(), name.size() + 1);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        // Only a taken name is worth another try; a missing folder would fail for each number
        // alike. The error from CreateFileA is left for the caller.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
