// Fuzz target of the score-file reader: any file gives a table of ten
// entries, each either a marker entry or a real one (letters from the name
// set, a score from 0 up), and the table written again reads back as itself
// (a broken entry's marker as the tampered one).
// The game's code runs over the recording stand-in of the engine's entries.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game.h"

namespace {

bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/fuzz_score_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        return std::string(pattern);
    }();
    const std::string path = dir + "/score.dat";
    const std::string again = dir + "/again.dat";
    if (!WriteBytes(path, data, size)) std::abort();

    std::array<RankingEntry, kRankingSize> ranking{};
    if (!ReadScoreFile(path.c_str(), ranking)) std::abort();
    for (const RankingEntry& e : ranking) {
        const bool marker = e.letters[0] == score_file::kMarkerLetter && e.letters[1] == score_file::kMarkerLetter &&
                            e.letters[2] == score_file::kMarkerLetter &&
                            (e.score == score_file::kMarkerBroken || e.score == score_file::kMarkerTampered);
        if (marker) continue;
        if (e.score < 0) std::abort();
        for (int letter : e.letters)
            if (!IsLetterCode(letter)) std::abort();
    }

    if (!WriteScoreFile(again.c_str(), ranking)) std::abort();
    std::array<RankingEntry, kRankingSize> back{};
    if (!ReadScoreFile(again.c_str(), back)) std::abort();
    for (int i = 0; i < kRankingSize; ++i) {
        // A broken entry's marker score fails the modulus when read again:
        // it comes back as the tampered marker, as it always has.
        RankingEntry expected = ranking[i];
        if (expected.score == score_file::kMarkerBroken && expected.letters[0] == score_file::kMarkerLetter &&
            expected.letters[1] == score_file::kMarkerLetter && expected.letters[2] == score_file::kMarkerLetter)
            expected.score = score_file::kMarkerTampered;
        if (back[i] != expected) std::abort();
    }
    return 0;
}
