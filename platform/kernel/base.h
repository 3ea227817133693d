// Kernel basics shared by every kernel call: the calling thread's last error
// code and the error values the calls set, closing any kernel object (file,
// thread, event), the path length limit and the byte length of a text.
//
// Kernel objects are handed out as HANDLE values from one table; a closed
// handle is never handed out again, so a stale handle fails cleanly with
// ERROR_INVALID_HANDLE instead of reaching another object.
#pragma once

#include "platform/types.h"

constexpr DWORD MAX_PATH = 260;

// Error codes left by the kernel calls (GetLastError).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_GEN_FAILURE = 31;

// The calling thread's last error: set by a failing call (and by a few
// successful ones, as noted there).
DWORD GetLastError();
void SetLastError(DWORD code);

// Closes a file, thread or event handle. FALSE (ERROR_INVALID_HANDLE) for a
// handle that is not open. A thread keeps running when its handle is closed.
BOOL CloseHandle(HANDLE object);

// Length in bytes of a zero-terminated text; 0 for null.
int lstrlenA(const char* text);
