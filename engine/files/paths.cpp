// Full paths, path splitting and temporary files.
#include "engine/files/paths.h"

#include <cstring>

#include "engine/files/file_access.h"
#include "engine/frame/base/strings.h"
#include "platform/kernel/files.h"

namespace {

// The cast matters where char is signed: lead bytes would otherwise arrive as negative numbers.
bool IsLead(char c) { return IsSjisLeadByte(static_cast<unsigned char>(c)); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// Position of the last single-byte character of s that is one of the given
// separators, or -1.
int LastSeparator(const char* s, int length, const char* separators)
{
    // The scan must run forward from the start: the second byte of a Shift-JIS character can equal
    // "\", and only by stepping over whole characters is it told from a real separator.
    int last = -1;
    for (int i = 0; i < length;) {
        if (IsLead(s[i]) && i + 1 < length) {
            i += 2;
            continue;
        }
        // strchr also matches the terminator of the separator list, so a zero byte is excluded
        // explicitly.
        if (std::strchr(separators, s[i]) && s[i] != 0) last = i;
        ++i;
    }
    return last;
}

// A path under construction, bounded to kFullPathBytes with its terminator.
struct PathBuilder {
    char* out;
    int length = 0;
    bool overflow = false;

    void Append(const char* s, int n)
    {
        // At most 255 bytes fit beside the terminator. Once a piece is refused, later ones are
        // too, even short ones, so out never holds a path with a middle part missing.
        if (overflow || length + n >= kFullPathBytes) {
            overflow = true;
            return;
        }
        std::memcpy(out + length, s, static_cast<std::size_t>(n));
        length += n;
        out[length] = 0;
    }
    void Cut(int at)
    {
        length = at;
        out[length] = 0;
    }
};

// Shared by CombineFullPath and MakeUpperCaseFullPath: `upper` upper-cases the
// components and a path's own drive letter.
int BuildFullPath(const char* path, char* out, const char* base, bool upper)
{
    PathBuilder b{out};
    out[0] = 0;
    const int baseLength = static_cast<int>(std::strlen(base));
    if (!path) {
        b.Append(base, baseLength);
        return b.overflow ? -1 : 0;
    }
    const char* p = path;
    // A rooted path borrows only the drive of the base: "\data\a.bin" over "C:\Games" gives
    // "C:\data\a.bin". The leading "\" is skipped, or it would count as an empty component.
    if (p[0] == '\\') {
        b.Append(base, baseLength < 2 ? baseLength : 2);
        ++p;
    } else if (p[0] != 0 && !IsLead(p[0]) && p[1] == ':') {
        char drive[2] = {upper ? Upper(p[0]) : p[0], ':'};
        b.Append(drive, 2);
        p += 2;
        if (*p == '\\') ++p;
    } else {
        int n = baseLength;
        // Each component brings its own "\", so a base such as "C:\" is cut to "C:" to avoid a
        // doubled separator.
        if (n > 0 && LastSeparator(base, n, "\\/") == n - 1) --n;
        b.Append(base, n);
    }

    char component[kFullPathBytes];
    int n = 0;
    for (;;) {
        const char c = *p;
        if (c == 0 || c == '\\' || c == '/') {
            if (c == 0) {
                if (n > 0) {
                    b.Append("\\", 1);
                    b.Append(component, n);
                }
                return b.overflow ? -1 : 0;
            }
            if (n == 0) return -1;
            if (n == 1 && component[0] == '.') {
                // dropped
            } else if (n == 2 && component[0] == '.' && component[1] == '.') {
                // Going up from "C:\a\b" cuts at the last "\" and leaves "C:\a". At "C:" the last
                // separator is the colon, so ".." stays at the root.
                int at = LastSeparator(out, b.length, "\\/:");
                if (at >= 0 && out[at] != ':') b.Cut(at);
            } else {
                b.Append("\\", 1);
                b.Append(component, n);
            }
            if (b.overflow) return -1;
            n = 0;
            ++p;
            continue;
        }
        // A two-byte character is copied as a unit, since its second byte may look like a
        // separator or a lower-case letter and must be neither split on nor changed.
        const int width = IsLead(c) && p[1] != 0 ? 2 : 1;
        if (n + width > kFullPathBytes - 1) return -1;
        component[n++] = upper && width == 1 ? Upper(c) : c;
        if (width == 2) component[n++] = p[1];
        p += width;
    }
}

}  // namespace

int CombineFullPath(const char* path, char* out, const char* base)
{
    char current[MAX_PATH];
    if (!base) {
        // Starts as an empty string in case the installed set's getDir writes nothing; the last
        // byte is forced to zero afterwards for the same caution.
        current[0] = 0;
        FileAccessGetDir(current);
        current[MAX_PATH - 1] = 0;
        base = current;
    }
    return BuildFullPath(path, out, base, false);
}

int MakeUpperCaseFullPath(const char* path, char* out)
{
    char current[MAX_PATH];
    current[0] = 0;
    if (GetCurrentDirectoryA(MAX_PATH, current) == 0 || std::strlen(current) >= sizeof current) current[0] = 0;
    // BuildFullPath copies the base as it stands and upper-cases only the path's own parts, so the
    // base is converted first.
    StrUpperSjis(current);
    return BuildFullPath(path, out, current, true);
}

int SplitFilePath(const char* path, char* name, char* folder)
{
    const int length = static_cast<int>(std::strlen(path));
    const int at = LastSeparator(path, length, "\\/:");
    // The count includes the terminator: for "a\b.c" the length is 5 and at is 1, so 4 bytes are
    // copied. With no separator, at is -1 and the whole path is copied. This comes before the
    // folder step, which may overwrite path when both are the same buffer.
    if (name) std::memcpy(name, path + at + 1, static_cast<std::size_t>(length - at));
    if (folder) {
        const int n = at < 0 ? 0 : at;
        std::memmove(folder, path, static_cast<std::size_t>(n));
        folder[n] = 0;
    }
    return 0;
}

HANDLE CreateTempFile(char* out)
{
    char folder[kFullPathBytes];
    DWORD n = GetTempPathA(kFullPathBytes, folder);
    // Leaves room for the "\" that may be added: n is at most 254, putting the terminator at index
    // 255.
    if (n == 0 || n >= static_cast<DWORD>(kFullPathBytes) - 1) return 0;
    if (LastSeparator(folder, static_cast<int>(n), "\\") != static_cast<int>(n) - 1) {
        folder[n] = '\\';
        folder[n + 1] = 0;
    }
    char made[MAX_PATH];
    if (GetTempFileNameA(folder, "tmp", 0, made) == 0) return 0;
    char full[kFullPathBytes];
    int combined = CombineFullPath(made, full, nullptr);
    // GetTempFileNameA has already created the file, and CREATE_NEW below refuses an existing one,
    // so it is removed first. It is also removed when the full path could not be built.
    DeleteFileA(made);
    if (combined != 0) return 0;
    HANDLE h = CreateFileA(full, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    if (out) std::memcpy(out, full, std::strlen(full) + 1);
    return h;
}
