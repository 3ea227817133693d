// Last error, the handle table and closing handles.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/internal.h"

namespace {

// Keeps an error code per thread and one process-wide table that maps handle values to shared
// objects. AddHandle enters an object, FindHandle gives out a further reference to it and
// CloseHandle removes the entry, all under the same mutex. The remaining functions turn errno
// values into Windows error codes and copy text out to callers.
thread_local DWORD lastError = 0;

std::mutex tableMutex;

using HandleTable = std::unordered_map<std::uintptr_t, std::shared_ptr<kernel::Object>>;

// Never destroyed: a program may end the engine from a static destructor or
// an atexit handler, and the engine's threads may still run while the
// process exits.
HandleTable& Table()
{
    static HandleTable* const table = new HandleTable();
    return *table;
}
// Handle values grow by 4 and are never reused.
std::uintptr_t nextHandle = 0x100;

}  // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD code)
{
    lastError = code;
}

namespace kernel {

bool Object::Wait(DWORD /*milliseconds*/)
{
    return false;
}

HANDLE AddHandle(std::shared_ptr<Object> object)
{
    std::lock_guard<std::mutex> guard(tableMutex);
    // The counter stops here instead of wrapping, so a closed handle's value can't come to name a
    // newer object.
    if (nextHandle >= 0x7FFFFFF0u) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::uintptr_t value = nextHandle;
    nextHandle += 4;
    Table().emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> FindHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(tableMutex);
    auto found = Table().find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == Table().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The caller gets a reference of its own, so the object stays alive even if another thread
    // closes the handle meanwhile.
    return found->second;
}

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBADF:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool HostCurrentDirectory(std::string* path)
{
    char buffer[4096];
    // A path that doesn't fit in 4096 bytes with its terminator fails too, and *path is then left
    // unchanged.
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        return false;
    }
    path->assign(buffer);
    return true;
}

DWORD CopyOutPath(const std::string& text, DWORD bufferLength, char* buffer)
{
    // The terminator needs room as well: for a 5-character text, a length of 5 copies nothing and
    // returns 6, while a length of 6 copies and returns 5.
    if (buffer == nullptr || bufferLength <= text.size()) {
        return static_cast<DWORD>(text.size() + 1);
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace kernel

BOOL CloseHandle(HANDLE object)
{
    std::shared_ptr<kernel::Object> closing;
    {
        std::lock_guard<std::mutex> guard(tableMutex);
        auto found = Table().find(reinterpret_cast<std::uintptr_t>(object));
        if (found == Table().end()) {
            return kernel::Fail(ERROR_INVALID_HANDLE);
        }
        // Moving the reference out leaves erase an empty pointer to destroy, so no object's
        // destructor runs while the mutex is held.
        closing = std::move(found->second);
        Table().erase(found);
    }
    // The object ends outside the table's lock (a file closes its descriptor).
    closing.reset();
    return TRUE;
}

int lstrlenA(const char* text)
{
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}
