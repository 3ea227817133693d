// Windows paths to host paths: drive, separators, "." and "..", Shift-JIS
// names to UTF-8, and a case-insensitive look-up of each missing name.
#include "platform/kernel/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/kernel/base.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/internal.h"

namespace {

// Meant for a byte that starts a character. The second byte of a Shift-JIS pair may also have the
// value of a backslash, so the path loop steps over pairs before it asks.
bool IsSeparator(unsigned char byte)
{
    return byte == '\\' || byte == '/';
}

bool IsForbiddenNameByte(unsigned char byte)
{
    // strchr also matches the terminator of its string, but byte 0 is already caught by the first
    // test. The colon of a drive is skipped before the names are read, so a colon found here is a
    // stray one, as in "C:a:b".
    return byte < 0x20 || std::strchr("<>:\"|?*", byte) != nullptr;
}

// One name of the path being built. Names marked onHost are used as they are; the others are
// looked up on the host to settle their spelling.
struct Component {
    std::string name;  // UTF-8
    bool onHost;       // already a name of the host (from the current directory)
};

// Folds only A to Z, whatever the locale. In UTF-8 the bytes of other characters are 0x80 or
// above, so those characters must match exactly.
bool EqualIgnoringAsciiCase(const std::string& a, const char* b)
{
    std::size_t length = std::strlen(b);
    if (a.size() != length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The name in `folder` that equals `name` without regard to ASCII case (the
// smallest in byte order when several do); empty when none does.
std::string FindIgnoringCase(const std::string& folder, const std::string& name)
{
    std::string found;
    // The root is held as an empty string while a path is built, so it has to be spelled out here.
    // A folder that cannot be opened counts as having no match.
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (dirent* entry = readdir(dir)) {
        // readdir promises no order, so taking the smallest name keeps the answer stable: of
        // "Readme" and "README" it is "README".
        if (EqualIgnoringAsciiCase(name, entry->d_name) && (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0)) {
            found = entry->d_name;
        }
    }
    closedir(dir);
    return found;
}

// Normalises while collecting: a, ".", b, "..", c leaves a and c. Empty names come from doubled or
// trailing separators, and ".." at the root stays there. As ".." is settled before any look-up, a
// folder that is entered and left again need not exist.
void Push(std::vector<Component>& components, std::string name, bool onHost)
{
    if (name.empty() || name == ".") {
        return;
    }
    if (name == "..") {
        if (!components.empty()) {
            components.pop_back();
        }
        return;
    }
    components.push_back(Component{std::move(name), onHost});
}

}  // namespace

// Works in two passes: first the path is split into components, after those of the current
// directory if it is relative; then they are walked from the root to find each name's spelling on
// the host. *hostPath is written only on success.
DWORD WinPathToHostPath(const char* winPath, std::string* hostPath, bool* parentMissing)
{
    if (parentMissing != nullptr) {
        *parentMissing = false;
    }
    if (winPath == nullptr || winPath[0] == '\0') {
        return ERROR_PATH_NOT_FOUND;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(winPath);
    std::size_t length = std::strlen(winPath);
    std::size_t pos = 0;
    // Setting bit 0x20 folds the letter's case: 'C' is 0x43 and becomes 0x63, 'c'. Drive C is the
    // host's root, and other letters name nothing.
    if (length >= 2 && bytes[1] == ':' && ((bytes[0] | 0x20) >= 'a' && (bytes[0] | 0x20) <= 'z')) {
        if ((bytes[0] | 0x20) != 'c') {
            return ERROR_PATH_NOT_FOUND;
        }
        pos = 2;
    } else if (length >= 2 && IsSeparator(bytes[0]) && IsSeparator(bytes[1])) {
        return ERROR_BAD_NETPATH;
    }
    // "C:\a" and "\a" start at the root. "C:a" has no separator after the drive, so it is taken
    // from the current directory, as is plain "a".
    bool absolute = pos < length && IsSeparator(bytes[pos]);

    std::vector<Component> components;
    if (!absolute) {
        std::string cwd;
        if (!kernel::HostCurrentDirectory(&cwd)) {
            return ERROR_PATH_NOT_FOUND;
        }
        // Starts after the leading '/': "/home/a" gives "home" and "a", and "/" gives no
        // component.
        std::size_t start = 1;
        while (start < cwd.size()) {
            std::size_t end = cwd.find('/', start);
            if (end == std::string::npos) {
                end = cwd.size();
            }
            Push(components, cwd.substr(start, end - start), true);
            start = end + 1;
        }
    }

    std::string name;  // Shift-JIS bytes of the name being collected
    // Ends the current name, at each separator and once more after the loop, because the last name
    // has no separator behind it. Gives 0 or the error to return.
    auto flush = [&]() -> DWORD {
        std::string utf8;
        if (!SjisToUtf8(name, &utf8)) {
            return ERROR_INVALID_NAME;
        }
        Push(components, std::move(utf8), false);
        name.clear();
        return 0;
    };
    for (std::size_t i = pos; i < length; ++i) {
        unsigned char byte = bytes[i];
        // Must come before the other tests: 0x83 0x5C is one character, although 0x5C alone is a
        // backslash. A lead byte at the very end has no partner and makes the name invalid.
        if (IsSjisLeadByte(byte)) {
            if (i + 1 >= length) {
                return ERROR_INVALID_NAME;
            }
            name.push_back(static_cast<char>(byte));
            name.push_back(static_cast<char>(bytes[++i]));
        } else if (IsSeparator(byte)) {
            if (DWORD error = flush()) {
                return error;
            }
        } else if (IsForbiddenNameByte(byte)) {
            return ERROR_INVALID_NAME;
        } else {
            name.push_back(static_cast<char>(byte));
        }
    }
    if (DWORD error = flush()) {
        return error;
    }

    std::string path;
    // Once a folder is missing nothing below it can exist, so the remaining names are added as
    // written, without look-ups.
    bool missing = false;
    for (std::size_t k = 0; k < components.size(); ++k) {
        const Component& component = components[k];
        std::string candidate = path + "/" + component.name;
        struct stat info{};
        // An exact name wins over one that differs in case, and saves reading the folder. lstat
        // does not follow links, so a link whose target is gone still counts as an existing name.
        if (component.onHost || missing || lstat(candidate.c_str(), &info) == 0) {
            path = std::move(candidate);
            continue;
        }
        // From here on the path uses the host's spelling: "DATA" continues as "Data" if that is
        // what the folder holds.
        std::string match = FindIgnoringCase(path, component.name);
        if (!match.empty()) {
            path += '/';
            path += match;
            continue;
        }
        path = std::move(candidate);
        // Only a folder on the way counts. For a, b, new.txt the last name has k = 2, and 3 < 3 is
        // false, so a file yet to be created does not set the flag.
        if (k + 1 < components.size()) {
            missing = true;
        }
    }
    // Happens when no component is left, as for "C:\" or "\a\..".
    if (path.empty()) {
        path.push_back('/');  // the host root
    }
    if (parentMissing != nullptr) {
        *parentMissing = missing;
    }
    *hostPath = std::move(path);
    return 0;
}

bool HostPathToWinPath(const std::string& hostPath, std::string* winPath)
{
    // A backslash inside a host name would read as a separator in the Windows form, so such a path
    // has none.
    if (hostPath.empty() || hostPath[0] != '/' || hostPath.find('\\') != std::string::npos) {
        return false;
    }
    std::string trimmed = hostPath;
    // "/a/b/" ends as "C:\a\b", while a lone "/" is kept and gives "C:\".
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    std::string sjis;
    if (!Utf8ToSjis(trimmed, &sjis)) {
        return false;
    }
    // '/' is never the second byte of a two-byte character, so every '/' is a separator.
    for (char& byte : sjis) {
        if (byte == '/') {
            byte = '\\';
        }
    }
    *winPath = "C:" + sjis;
    return true;
}
