// The score file: the ranking as plain text, ten entries of six integers.
//
// Each entry is stored under a per-entry multiplier m drawn at random:
//   key = m + offset, the three letters times m, and the score as the
//   remainder and quotient by the divisor D = sum(letter % m + addend).
// The reader checks every number: anything that does not decode becomes the
// marker entry with the "broken" score, and a score that decodes but is not
// a multiple of the modulus the marker with the "tampered" score. Writing
// goes to a temporary file in the same folder that replaces the old file
// only when every byte reached it; where the folder takes no new file, the
// file itself is emptied and written in place.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/Telva.h"
#include "game/game.h"

using namespace score_file;

namespace {

RankingEntry Marker(int score)
{
    RankingEntry e;
    e.score = score;
    for (int& letter : e.letters) letter = kMarkerLetter;
    return e;
}

// Reads the next white-space separated token as an int. False at the end of
// the file, and for a token that is not a whole decimal int: the reader then
// stops, as a formatted read would.
bool ReadInt(std::FILE* f, int& value)
{
    int c;
    do {
        c = std::fgetc(f);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    char token[32];
    std::size_t n = 0;
    bool tooLong = false;
    while (c != EOF && !std::isspace(c)) {
        if (n + 1 < sizeof token)
            token[n++] = char(c);
        else
            tooLong = true;
        c = std::fgetc(f);
    }
    token[n] = 0;
    if (tooLong) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(token, &end, 10);
    if (end == token || *end != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    value = int(v);
    return true;
}

RankingEntry Decode(const int fields[6])
{
    const long long m = (long long)fields[0] - kKeyOffset;
    if (m < kMultiplierBase || m > kMultiplierBase + kMultiplierSpan) return Marker(kMarkerBroken);
    RankingEntry e;
    long long divisor = 0;
    for (int i = 0; i < 3; ++i) {
        const int stored = fields[1 + i];
        if (stored % m != 0) return Marker(kMarkerBroken);
        const long long letter = stored / m;
        if (!IsLetterCode(int(letter))) return Marker(kMarkerBroken);
        e.letters[i] = int(letter);
        divisor += letter % m + kDivisorAddend;
    }
    const long long remainder = fields[4];
    const long long quotient = fields[5];
    if (remainder < 0 || remainder >= divisor || quotient < 0) return Marker(kMarkerBroken);
    const long long score = quotient * divisor + remainder;
    if (score > INT32_MAX) return Marker(kMarkerBroken);
    if (score % kModulus != 0) return Marker(kMarkerTampered);
    e.score = int(score);
    return e;
}

}  // namespace

std::array<RankingEntry, kRankingSize> DefaultRanking()
{
    std::array<RankingEntry, kRankingSize> ranking{};
    for (int r = 1; r <= kRankingSize; ++r) {
        ranking[r - 1].score = 70000 - 6000 * (r - 1);
        for (int& letter : ranking[r - 1].letters) letter = 'Z' - (r - 1);
    }
    return ranking;
}

bool ReadScoreFile(const char* path, std::array<RankingEntry, kRankingSize>& ranking)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        ranking = DefaultRanking();
        return false;
    }
    bool readable = true;
    for (RankingEntry& entry : ranking) {
        int fields[6];
        int got = 0;
        while (readable && got < 6) {
            if (ReadInt(f, fields[got]))
                ++got;
            else
                readable = false;
        }
        entry = got == 6 ? Decode(fields) : Marker(kMarkerBroken);
    }
    // A name that opens but cannot be read as a file (a folder, a read
    // error) is no score file: the default ranking, as when it is missing.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        ranking = DefaultRanking();
        return false;
    }
    return true;
}

bool WriteScoreFile(const char* path, const std::array<RankingEntry, kRankingSize>& ranking)
{
    const std::string temp = std::string(path) + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    // No temporary file (a folder the player may not write to can still
    // hold a score file that can be written): the file is written in place.
    const bool inPlace = f == nullptr;
    if (inPlace) f = std::fopen(path, "w+");
    if (!f) return false;
    bool ok = true;
    for (const RankingEntry& entry : ranking) {
        const int m = PickRandomNumber(kMultiplierSpan) + kMultiplierBase;
        long long divisor = 0;
        for (int letter : entry.letters) divisor += letter % m + kDivisorAddend;
        // Letters are the game's codes and scores are not negative, so the
        // divisor is positive; anything else would be a fault of the game.
        if (divisor <= 0 || entry.score < 0) {
            ok = false;
            break;
        }
        const long long quotient = entry.score / divisor;
        const long long remainder = entry.score % divisor;
        if (std::fprintf(f, "%d %d %d %d %lld %lld ", m + kKeyOffset, entry.letters[0] * m, entry.letters[1] * m,
                         entry.letters[2] * m, remainder, quotient) < 0) {
            ok = false;
            break;
        }
    }
    if (std::fflush(f) != 0 || std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (inPlace) return ok;
    if (ok && std::rename(temp.c_str(), path) != 0) ok = false;
    if (!ok) std::remove(temp.c_str());
    return ok;
}
