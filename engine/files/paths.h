// Path services of the file layer. Paths are Windows paths in Shift-JIS:
// drive letters, "\" or "/" separators, two-byte characters kept whole.
#pragma once

#include "platform/types.h"

constexpr int kFullPathBytes = 256;  // room of a full path, terminator included

// Makes an absolute path from path and a base folder (null: the current
// directory through the file-access table) into out (kFullPathBytes). "." and
// ".." are resolved, "/" becomes "\", case is kept. A null path copies the
// base. Gives 0, or -1 for an empty component or a result that does not fit.
int CombineFullPath(const char* path, char* out, const char* base);

// The archive reader's form: the base is the process's current directory, and
// the result is upper-cased (a-z only, two-byte characters untouched).
int MakeUpperCaseFullPath(const char* path, char* out);

// Splits at the last "\", "/" or ":": name gets what follows it (the whole
// path when there is none), folder what precedes it. Either may be null; each
// needs room for the path's length. Gives 0.
int SplitFilePath(const char* path, char* name, char* folder);

// Creates a new empty file in the temporary folder, open for writing only,
// with a name beginning "tmp". Gives its handle, or 0 on failure; its full
// path goes to out (kFullPathBytes) when given.
HANDLE CreateTempFile(char* out);
