// Windows paths to host paths and back, for the platform modules that hand
// files to host libraries (the file calls of files.h use it themselves).
// The rules are those described at the top of files.h.
#pragma once

#include <string>

#include "platform/types.h"

// Maps a Windows path (Shift-JIS) to the absolute host path (UTF-8) it names
// now, looking each name up exactly and then without regard to ASCII case.
// A name that does not exist is kept as written (a file to be created).
// Gives 0, or ERROR_PATH_NOT_FOUND (empty path, another drive, a missing
// folder on the way), ERROR_BAD_NETPATH (network and device paths) or
// ERROR_INVALID_NAME (a name with <>:"|?* or control bytes, or invalid Shift-JIS).
// *parentMissing (may be null) is set when a folder on the way does not exist.
DWORD WinPathToHostPath(const char* winPath, std::string* hostPath, bool* parentMissing = nullptr);

// An absolute host path (UTF-8) in Windows form ("C:\a\b", "C:\" for the
// root), Shift-JIS; false when a name has no Shift-JIS form.
bool HostPathToWinPath(const std::string& hostPath, std::string* winPath);
