// Linked into every test program that runs the engine or the platform layer:
// started without TELVA_HOST, a test program runs on the headless host, as it
// does under ctest, instead of looking for a display. A host named in the
// environment is kept.
#include <cstdlib>

namespace {

__attribute__((constructor(101))) void PickHeadlessHostByDefault()
{
    setenv("TELVA_HOST", "headless", 0);
}

}  // namespace
