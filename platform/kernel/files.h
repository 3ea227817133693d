// Files, the current directory and temporary files, with Windows paths.
//
// Paths are Shift-JIS texts in Windows form: "C:" names the host's root
// folder (no other drive exists), "\" and "/" both separate names (the second
// byte of a two-byte character is never taken for a separator), "." and ".."
// are resolved by name, and each name is looked up exactly first and then
// without regard to ASCII case, so "C:\GAME\MEDIA.TVA" finds /game/Media.tva.
// Names reach the host as UTF-8. Paths without a drive are relative to the
// current directory (GetCurrentDirectoryA gives it in the same Windows form).
//
// Sharing is enforced between the handles of this process: opening a file
// that is open without the matching FILE_SHARE_* flag fails with
// ERROR_SHARING_VIOLATION, and so does deleting it.
//
// Fault points (headless host): every call below consults the point of its own
// name ("CreateFileA", "ReadFile", "WriteFile", "SetFilePointer",
// "GetFileSize", "DeleteFileA", "GetTempPathA", "GetTempFileNameA",
// "SetCurrentDirectoryA", "GetCurrentDirectoryA") and fails as the system
// would (ERROR_GEN_FAILURE) when it is armed.
#pragma once

#include "platform/kernel/base.h"

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};

// CreateFileA access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Sharing granted to other opens while this handle is open (0: none).
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;         // fails with ERROR_FILE_EXISTS when it exists
constexpr DWORD CREATE_ALWAYS = 2;      // empties an existing file (ERROR_ALREADY_EXISTS set)
constexpr DWORD OPEN_EXISTING = 3;      // fails with ERROR_FILE_NOT_FOUND when missing
constexpr DWORD OPEN_ALWAYS = 4;        // creates when missing (ERROR_ALREADY_EXISTS when it existed)
constexpr DWORD TRUNCATE_EXISTING = 5;  // empties an existing file; needs GENERIC_WRITE
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// SetFilePointer origins and failure value.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Opens or creates a file; INVALID_HANDLE_VALUE on failure (GetLastError
// tells why). Directories cannot be opened. The security attributes, flags
// other than FILE_ATTRIBUTE_NORMAL and the template are ignored.
HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to `bytes` bytes at the file position; *bytesRead (may be null)
// receives the count, 0 at the end. `overlapped` must be null.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytes, DWORD* bytesRead, void* overlapped);

// Writes `bytes` bytes at the file position; *bytesWritten (may be null)
// receives the count.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes, DWORD* bytesWritten, void* overlapped);

// Moves the file position; gives the new position's low 32 bits (the high
// part goes to *distanceHigh when given). A target before the start fails
// with ERROR_NEGATIVE_SEEK and INVALID_SET_FILE_POINTER, leaving the position.
// Without distanceHigh, a target of 4 GiB or more fails (ERROR_INVALID_PARAMETER).
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD origin);

// The file's size: low 32 bits as the result, high 32 bits in *sizeHigh when given.
// INVALID_FILE_SIZE with GetLastError() != 0 on failure.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);

// Deletes a file (not a directory).
BOOL DeleteFileA(const char* path);

// The current directory in Windows form ("C:\work\game", "C:\" at the root).
// With room for it and its terminator, copies it and gives its length;
// otherwise gives the buffer size needed (terminator included) and leaves the
// buffer alone. 0 on failure.
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer);
BOOL SetCurrentDirectoryA(const char* path);

// The temporary folder in Windows form, ending in "\" (the host's TMPDIR, or
// /tmp). Same length rules as GetCurrentDirectoryA.
DWORD GetTempPathA(DWORD bufferLength, char* buffer);

// Makes the name folder + "\" + the first three bytes of prefix + the unique
// number in four upper-case hex digits + ".TMP" into `out` (MAX_PATH bytes).
// With unique 0 it picks a number whose file does not exist yet, creates that
// file empty and gives the number; otherwise it only builds the name and
// gives `unique`. 0 on failure.
UINT GetTempFileNameA(const char* folder, const char* prefix, UINT unique, char* out);
