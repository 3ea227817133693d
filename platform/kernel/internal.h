// Inside the kernel: the handle table and its objects, and shared helpers.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/base.h"

namespace kernel {

enum class ObjectKind { File, Thread, Event };

struct Object {
    explicit Object(ObjectKind objectKind) : kind(objectKind) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Waits until signalled; false when the time ran out. Objects that
    // cannot be waited for are never signalled.
    virtual bool Wait(DWORD milliseconds);
    virtual bool Waitable() const { return false; }

    const ObjectKind kind;
};

// Gives a new handle for the object (null when the table is full).
HANDLE AddHandle(std::shared_ptr<Object> object);
// The object of an open handle of that kind; null with ERROR_INVALID_HANDLE otherwise.
std::shared_ptr<Object> FindHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> FindHandleOf(HANDLE handle, ObjectKind kind)
{
    std::shared_ptr<Object> object = FindHandle(handle);
    if (object == nullptr || object->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// Sets the last error and gives FALSE.
inline BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The Win32 error code for an errno value.
DWORD ErrorFromErrno(int error);

// The host's current directory (absolute, UTF-8).
bool HostCurrentDirectory(std::string* path);

// Copies `text` to a caller's buffer with the length rules of
// GetCurrentDirectoryA: its length when it fits with its terminator, else
// the size needed.
DWORD CopyOutPath(const std::string& text, DWORD bufferLength, char* buffer);

}  // namespace kernel
