// Dropped-file lists.
#include "platform/window/drop.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Holds the file names of each drop under a numeric id that travels as the HDROP. DropEventFiles
// stores a list and posts its id, the receiver reads it with DragQueryFileA, and DragFinish erases
// it. One mutex guards the map and the id counter.
struct Drops {
    std::mutex mutex;
    std::map<std::uintptr_t, std::vector<std::string>> drops;
    std::uintptr_t next = 0x70000;
};

Drops& D()
{
    static Drops* const d = new Drops();
    return *d;
}

}  // namespace

UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size)
{
    std::lock_guard<std::mutex> lock(D().mutex);
    auto it = D().drops.find(reinterpret_cast<std::uintptr_t>(drop));
    if (it == D().drops.end()) {
        return 0;
    }
    const std::vector<std::string>& names = it->second;
    if (index == DROP_QUERY_COUNT) {
        return static_cast<UINT>(names.size());
    }
    if (index >= names.size()) {
        return 0;
    }
    const std::string& name = names[index];
    if (buffer == nullptr) {
        return static_cast<UINT>(name.size());
    }
    // Must come before the subtraction below, where an unsigned size of 0 would wrap round.
    if (size == 0) {
        return 0;
    }
    // Leaves room for the terminator: a 10-byte name in a 4-byte buffer gives 3 bytes, and 3 is
    // returned.
    const std::size_t n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop)
{
    std::lock_guard<std::mutex> lock(D().mutex);
    D().drops.erase(reinterpret_cast<std::uintptr_t>(drop));
}

void DropEventFiles(HWND window, const char* const* paths, int count)
{
    if (!IsWindow(window) || count <= 0) {
        return;
    }
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.emplace_back(paths[i] == nullptr ? "" : paths[i]);
    }
    std::uintptr_t id = 0;
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        id = D().next;
        D().next += 4;
        D().drops[id] = std::move(names);
    }
    // If the post fails, no receiver will finish the drop, so it is freed here. DragFinish takes
    // the mutex itself, hence the closed block above.
    if (!PostMessageA(window, WM_DROPFILES, id, 0)) {
        DragFinish(reinterpret_cast<HDROP>(id));
    }
}

int LiveDropCount()
{
    std::lock_guard<std::mutex> lock(D().mutex);
    return static_cast<int>(D().drops.size());
}

void DropsReset()
{
    // The id counter keeps running, so ids from before the reset stay unknown.
    std::lock_guard<std::mutex> lock(D().mutex);
    D().drops.clear();
}
