// Running top-level windows, by class name, seen across processes: a process
// that has a window of a class holds an exclusive lock on a file named after
// the class in the user's runtime folder; another process finds the window by
// failing to take that lock. The lock goes with the process, so a crashed
// program leaves nothing behind that blocks the next start.
//
// The folder is $TELVA_RUNTIME_DIR, else $XDG_RUNTIME_DIR/telva, else
// /tmp/telva-<uid>; it must be a real folder of the user's own (not a link),
// or the check is skipped with a message on the error output.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/window/window_internal.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, int> held;  // lower-case class name -> locked file
    bool forced = false;              // headless: on by request of a test
};

Registry& R()
{
    static Registry* const r = new Registry();
    return *r;
}

bool Enabled()
{
    return WindowHost().systemWide || R().forced;
}

bool UsableFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 0022) == 0;
}

std::string Folder()
{
    std::string path;
    if (const char* own = std::getenv("TELVA_RUNTIME_DIR"); own != nullptr && own[0] != '\0') {
        path = own;
    } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        path = std::string(xdg) + "/telva";
    } else {
        path = "/tmp/telva-" + std::to_string(getuid());
    }
    if (!UsableFolder(path)) {
        std::fprintf(stderr, "window system: runtime folder %s is not usable; "
                             "running copies of the program cannot be found\n", path.c_str());
        return {};
    }
    return path;
}

// Class names are any bytes: the file name carries them in hexadecimal, folded
// to lower case as class names compare without case.
std::string LockPath(const std::string& className, std::string* key)
{
    static const char hex[] = "0123456789abcdef";
    std::string name;
    for (unsigned char c : className) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c - 'A' + 'a');
        }
        name += hex[c >> 4];
        name += hex[c & 15];
    }
    *key = name;
    const std::string folder = Folder();
    return folder.empty() ? std::string() : folder + "/window-class-" + name + ".lock";
}

int OpenLockFile(const std::string& path)
{
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

namespace winsys {

bool ClaimClassSystemWide(const std::string& className)
{
    if (!Enabled()) {
        return false;
    }
    std::string key;
    const std::string path = LockPath(className, &key);
    std::lock_guard<std::mutex> lock(R().mutex);
    if (path.empty() || R().held.count(key) != 0) {
        return false;
    }
    const int fd = OpenLockFile(path);
    if (fd < 0) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);  // another copy holds it; that copy stays the one found
        return false;
    }
    R().held[key] = fd;
    return true;
}

void ReleaseClassSystemWide(const std::string& className)
{
    std::string key;
    LockPath(className, &key);
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().held.find(key);
    if (it == R().held.end()) {
        return;
    }
    flock(it->second, LOCK_UN);
    close(it->second);
    R().held.erase(it);
}

bool ClassRunningElsewhere(const std::string& className)
{
    if (!Enabled()) {
        return false;
    }
    std::string key;
    const std::string path = LockPath(className, &key);
    std::lock_guard<std::mutex> lock(R().mutex);
    if (path.empty() || R().held.count(key) != 0) {
        return false;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;  // no copy ever ran here
    }
    const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // closing drops a lock taken just now
    return busy;
}

void ForceSystemWide(bool on)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    R().forced = on;
}

}  // namespace winsys
