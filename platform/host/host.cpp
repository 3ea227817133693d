// Picks the host at first use from TELVA_HOST.
#include "platform/host/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/headless/state.h"

namespace {

const HostOps* PickHost()
{
    const char* wanted = std::getenv("TELVA_HOST");
    if (wanted == nullptr || wanted[0] == '\0') {
        wanted = "sdl";
    }
    if (std::strcmp(wanted, "headless") == 0) {
        return &HeadlessHostOps();
    }
    if (std::strcmp(wanted, "sdl") != 0) {
        std::fprintf(stderr, "TELVA_HOST=%s is not a host (headless or sdl); using sdl\n", wanted);
    }
    if (TelvaSdlHost != nullptr) {
        if (const HostOps* sdl = TelvaSdlHost()) {
            return sdl;
        }
    }
    return &HeadlessHostOps();
}

}  // namespace

const HostOps& HostGet()
{
    static const HostOps* const host = PickHost();
    return *host;
}

bool HostIsHeadless()
{
    return &HostGet() == &HeadlessHostOps();
}
