// The hosts built into the program, and the choice among them from TELVA_HOST.
#include "platform/host/host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct HostEntry {
    const char* name;
    const HostOps& (*table)();  // null: named but not built into this program
};

// Every host, the first being the fallback. The SDL host is built when SDL2
// was found at configuration time.
const HostEntry kHosts[] = {
    {"headless", HeadlessHost},
#if defined(TELVA_HOST_SDL)
    {"sdl", SdlHost},
#else
    {"sdl", nullptr},
#endif
};

const HostOps* PickHost()
{
    const char* wanted = std::getenv("TELVA_HOST");
    const bool named = wanted != nullptr && wanted[0] != '\0';
    if (!named) {
        wanted = "sdl";
    }
    for (const HostEntry& entry : kHosts) {
        if (std::strcmp(entry.name, wanted) != 0) {
            continue;
        }
        if (entry.table != nullptr) {
            return &entry.table();
        }
        if (named) {
            std::fprintf(stderr,
                         "TELVA_HOST=%s: this program was built without the %s host (SDL2 was not found when it "
                         "was configured); using the headless host\n",
                         wanted, wanted);
        }
        return &kHosts[0].table();
    }
    std::fprintf(stderr, "TELVA_HOST=%s is not a host (headless or sdl); using %s\n", wanted,
                 kHosts[1].table != nullptr ? "sdl" : "headless");
    return &(kHosts[1].table != nullptr ? kHosts[1] : kHosts[0]).table();
}

}  // namespace

const HostOps& HostGet()
{
    static const HostOps* const host = PickHost();
    // The host's own start runs once, after the table is in place (it may
    // use the host itself).
    static std::atomic<bool> begun{false};
    if (!begun.load(std::memory_order_acquire) && !begun.exchange(true) && host->Begin != nullptr) host->Begin();
    return *host;
}

bool HostIsHeadless()
{
    return &HostGet() == &HeadlessHost();
}
