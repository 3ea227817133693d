// The line every benchmark starts with, printed before main: the build type
// it was built in, that build's optimisation flags, and the level the pixel
// kernels were compiled at (their own where the build's is below -O3:
// cmake/TelvaKernelOptimisation.cmake), so that figures of different builds
// are not taken for one another. bench/CMakeLists.txt gives the three texts.
#include <cstdio>
#include <string>

namespace {

// The last -O option of flags (the one the compiler follows), or "-O0" when
// they have none.
std::string LastLevel(const std::string& flags)
{
    std::string level = "-O0";
    for (std::size_t at = flags.find("-O"); at != std::string::npos; at = flags.find("-O", at + 2)) {
        if (at > 0 && flags[at - 1] != ' ') continue;
        level = flags.substr(at, flags.find(' ', at) - at);
    }
    return level;
}

std::string Trimmed(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

struct BuildLine {
    BuildLine()
    {
        const std::string type = TELVA_BUILD_TYPE, flags = Trimmed(TELVA_BUILD_FLAGS);
        std::printf("build: %s (%s); pixel kernels at %s\n", type.empty() ? "no build type" : type.c_str(),
                    flags.c_str(), LastLevel(flags + " " + TELVA_KERNEL_FLAGS).c_str());
        std::fflush(stdout);
    }
} gBuildLine;

}  // namespace
