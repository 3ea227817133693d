// The score file: round trips, the default table, tampered, truncated and
// hostile files, and writes that fail without losing the old file.
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/game/game_fixture.h"

using namespace score_file;

namespace {

// Binary mode gives the bytes as stored, so tests can compare whole files. A file that cannot be
// opened gives an empty string rather than a failure, which is why callers assert the write first.
std::string ReadAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const char* path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // caller reads the file again.
    std::ofstream(path, std::ios::binary) << text;
}

// Stops at the first token that is not a number. The type is wider than int, so edited values can
// be held and changed here without overflow.
std::vector<long long> Ints(const std::string& text)
{
    std::istringstream in(text);
    std::vector<long long> v;
    long long x;
    while (in >> x) v.push_back(x);
    return v;
}

// Puts one blank after each number, the last included, as the writer does. Text appended to the
// result therefore starts a new number.
std::string Join(const std::vector<long long>& v)
{
    std::string s;
    for (long long x : v) s += std::to_string(x) + " ";
    return s;
}

// Both kinds of marker share the same three letters; only the score tells them apart.
RankingEntry Marker(int score)
{
    return {score, {kMarkerLetter, kMarkerLetter, kMarkerLetter}};
}

// Expects true even for damaged content, since a file that opens counts as read and its bad
// entries turn into markers. EXPECT is needed here because ASSERT works only in functions
// returning void.
std::array<RankingEntry, kRankingSize> Read()
{
    std::array<RankingEntry, kRankingSize> r{};
    EXPECT_TRUE(ReadScoreFile("score.dat", r));
    return r;
}

}  // namespace

TEST_F(GameTest, ScoreFileRoundTripsOverManySeeds)
{
    const int codes[27] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N',
                           'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', kLetterDot};
    // A generator of its own with a fixed seed keeps the tables the same on each run and
    // independent of the game's generator, which is reseeded in the loop.
    std::mt19937 tables(7);
    std::set<int> multipliers;
    for (int seed = 0; seed < 300; ++seed) {
        Fake().rng.seed(seed);
        std::array<RankingEntry, kRankingSize> t{};
        for (RankingEntry& e : t) {
            const int kind = int(tables() % 4);
            // Scores are multiples of 10: zero, 2147483640 (the largest one that fits an int), or
            // a random value up to 199999990.
            e.score = kind == 0 ? 0 : kind == 1 ? 2147483640 : int(tables() % 20000000) * 10;
            for (int& l : e.letters) l = codes[tables() % 27];
        }
        ASSERT_TRUE(WriteScoreFile("score.dat", t));
        // Integer i * 6 is the key of entry i, and the key less the offset is the multiplier. The
        // 3000 keys gathered over all seeds must show each value from 2 to 9 and nothing else.
        for (std::size_t i = 0; i < 10; ++i) multipliers.insert(int(Ints(ReadAll("score.dat"))[i * 6]) - kKeyOffset);
        ASSERT_EQ(Read(), t) << "seed " << seed;
    }
    EXPECT_EQ(multipliers, (std::set<int>{2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(GameTest, WriterFormatIsSixIntegersAnEntryEachWithOneBlank)
{
    Fake().randomScript.assign(10, 3);  // multiplier 5
    ASSERT_TRUE(WriteScoreFile("score.dat", DefaultRanking()));
    const std::string text = ReadAll("score.dat");
    // ZZZ with 70000: D = 3 * (90 % 5 + 7) = 21, 70000 = 3333 * 21 + 7
    EXPECT_EQ(text.substr(0, 24), "1005 450 450 450 7 3333 ");
    EXPECT_EQ(Ints(text).size(), 60u);
    EXPECT_EQ(text.back(), ' ');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("score.dat.tmp"));
}

TEST_F(GameTest, NoFileGivesTheDefaultRanking)
{
    // Missing, and a folder in its place: neither can be read as a file.
    for (bool folder : {false, true}) {
        if (folder) std::filesystem::create_directory("score.dat");
        // The array starts zeroed, so the values checked below must come from the failing call
        // itself: 70000 with ZZZ down to 16000 with QQQ.
        std::array<RankingEntry, kRankingSize> r{};
        EXPECT_FALSE(ReadScoreFile("score.dat", r)) << folder;
        for (int rank = 1; rank <= 10; ++rank) {
            EXPECT_EQ(r[rank - 1].score, 70000 - 6000 * (rank - 1)) << folder;
            for (int l : r[rank - 1].letters) EXPECT_EQ(l, 'Z' - (rank - 1)) << folder;
        }
    }
    std::filesystem::remove("score.dat");
}

TEST_F(GameTest, TamperedEntriesBecomeMarkersAlone)
{
    Fake().randomScript.assign(10, 3);  // m = 5, D = 21 for ZZZ (not a multiple of 10)
    const auto table = DefaultRanking();
    ASSERT_TRUE(WriteScoreFile("score.dat", table));
    const std::vector<long long> good = Ints(ReadAll("score.dat"));
    // Each case changes one integer of the first entry: 0 is the key, 1 to 3 the letters, 4 the
    // remainder, 5 the quotient. With m = 5, letter 450 + 5 gives 91, just past 'Z'. Remainder 8
    // gives 70001 and quotient 3334 gives 70021; both still decode but are no multiples of 10,
    // hence the other marker. Remainder 27 is not below the divisor 21, and 3333 - 4000 is
    // negative.
    const struct {
        const char* what;
        int field;
        long long delta;
        int marker;
    } cases[] = {
        {"letter not a multiple", 1, 1, kMarkerBroken},
        {"key gives multiplier 0", 0, -5, kMarkerBroken},
        {"multiplier out of range", 0, 10, kMarkerBroken},
        {"letter not a game code", 2, 5, kMarkerBroken},
        {"remainder +1", 4, 1, kMarkerTampered},
        {"quotient +1", 5, 1, kMarkerTampered},
        {"remainder past the divisor", 4, 20, kMarkerBroken},
        {"negative quotient", 5, -4000, kMarkerBroken},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so damage does not add up.
        std::vector<long long> v = good;
        v[c.field] += c.delta;
        WriteAll("score.dat", Join(v));
        auto r = Read();
        EXPECT_EQ(r[0], Marker(c.marker));
        for (int i = 1; i < 10; ++i) EXPECT_EQ(r[i], table[i]);
    }
}

TEST_F(GameTest, TruncatedAndEmptyFilesGiveMarkers)
{
    ASSERT_TRUE(WriteScoreFile("score.dat", DefaultRanking()));
    std::vector<long long> v = Ints(ReadAll("score.dat"));
    v.resize(33);  // five entries and half of the sixth
    WriteAll("score.dat", Join(v));
    auto r = Read();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i], DefaultRanking()[i]);
    for (int i = 5; i < 10; ++i) EXPECT_EQ(r[i], Marker(kMarkerBroken));
    // An empty file is not a missing one: it gives ten markers, not the default table.
    WriteAll("score.dat", "");
    for (const RankingEntry& e : Read()) EXPECT_EQ(e, Marker(kMarkerBroken));
}

// A broken marker does not survive a save as it is: it comes back with the tampered score. The
// second save shows that this form is stable.
TEST_F(GameTest, MarkerWrittenAndReadBackCarriesTheSecondScore)
{
    auto table = DefaultRanking();
    table[3] = Marker(kMarkerBroken);
    ASSERT_TRUE(WriteScoreFile("score.dat", table));
    auto r = Read();
    EXPECT_EQ(r[3], Marker(kMarkerTampered));
    ASSERT_TRUE(WriteScoreFile("score.dat", r));
    EXPECT_EQ(Read()[3], Marker(kMarkerTampered));
}

TEST_F(GameTest, HostileFilesNeitherCrashNorDecode)
{
    ASSERT_TRUE(WriteScoreFile("score.dat", DefaultRanking()));
    const std::vector<long long> good = Ints(ReadAll("score.dat"));
    // The nine good entries follow each damaged first one, to show how far the damage spreads.
    // Text that does not parse as an int costs the whole table, as the reader does not pick up
    // again behind it. Six readable integers with bad values cost only their own entry.
    const std::string rest = Join(std::vector<long long>(good.begin() + 6, good.end()));
    // Key 999 gives multiplier -1, and INT_MIN / -1 does not fit an int. Key 1002 gives multiplier
    // 2: -130 decodes to -65, which is no letter, while 130 is 'A' with divisor 3 * (65 % 2 + 7) =
    // 24, so a quotient of 2147483647 overflows the score. The binary case passes its length
    // because the zero byte would otherwise end the string.
    const struct {
        const char* what;
        std::string text;
        int intactFrom;  // entries from this one on decode (10: none)
    } cases[] = {
        {"word", "hello " + rest, 10},
        {"too large", "99999999999 " + rest, 10},
        {"too long", std::string(200, '7') + " " + rest, 10},
        {"INT_MIN with multiplier -1", "999 -2147483648 -2147483648 -2147483648 0 0 " + rest, 1},
        {"negative letters", "1002 -130 -130 -130 0 0 " + rest, 1},
        {"score overflowing int", "1002 130 130 130 0 2147483647 " + rest, 1},
        {"half a number", "1002 13x0 130 130 0 0 " + rest, 10},
        {"binary bytes", std::string("\x01\xff\x00\x80", 4) + rest, 10},
        {"extra integers", Join(good) + "1 2 3 4 5 6 7", 0},
    };
    const auto table = DefaultRanking();
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll("score.dat", c.text);
        auto r = Read();
        for (int i = 0; i < 10; ++i) {
            if (i >= c.intactFrom)
                EXPECT_EQ(r[i], table[i]) << i;
            else
                EXPECT_EQ(r[i], Marker(kMarkerBroken)) << i;
        }
        // whatever was read can be written again
        EXPECT_TRUE(WriteScoreFile("score.dat", r));
    }
}

TEST_F(GameTest, FailedWritesKeepTheOldFile)
{
    ASSERT_TRUE(WriteScoreFile("score.dat", DefaultRanking()));
    const std::string before = ReadAll("score.dat");
    auto other = DefaultRanking();
    // A changed table, so that any part of it reaching the old file would show in the byte
    // comparison.
    other[0].score = 99990;
    // Every write to the temporary file fails (no space left).
    std::filesystem::create_symlink("/dev/full", "score.dat.tmp");
    EXPECT_FALSE(WriteScoreFile("score.dat", other));
    EXPECT_EQ(ReadAll("score.dat"), before);
    // symlink_status looks at the link itself instead of following it to /dev/full, so this checks
    // that the failed write removed the temporary name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("score.dat.tmp")));
    // The target is a folder: nothing replaces it, nothing is left behind.
    std::filesystem::create_directory("sub");
    std::filesystem::create_directory("sub/score.dat");
    EXPECT_FALSE(WriteScoreFile("sub/score.dat", other));
    EXPECT_TRUE(std::filesystem::is_directory("sub/score.dat"));
    EXPECT_FALSE(std::filesystem::exists("sub/score.dat.tmp"));
    // A folder that is not there.
    EXPECT_FALSE(WriteScoreFile("missing/score.dat", other));
}

// Where no temporary file can be made beside it, a score file that can be
// written is written in place: in a folder without write permission (root
// may write there all the same), and where the temporary name is a folder,
// which stops every user.
TEST_F(GameTest, FolderThatTakesNoNewFileGetsTheFileWrittenInPlace)
{
    auto other = DefaultRanking();
    // Still a multiple of 10, and 'N' is a game letter, so the entry must read back unchanged.
    other[0].score = 99990;
    other[0].letters[0] = 'N';
    for (bool lockedFolder : {true, false}) {
        SCOPED_TRACE(lockedFolder ? "folder without write permission" : "temporary name taken by a folder");
        const std::filesystem::path folder = lockedFolder ? "locked" : "taken";
        std::filesystem::create_directory(folder);
        const std::string path = (folder / "score.dat").string();
        // The file has to exist before the folder is locked, since writing in place needs a file
        // that is already there.
        ASSERT_TRUE(WriteScoreFile(path.c_str(), DefaultRanking()));
        using std::filesystem::perms;
        // Read and execute permission still let the file be found and opened; only adding or
        // renaming names in the folder is refused.
        if (lockedFolder)
            std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec);
        else
            std::filesystem::create_directory(path + ".tmp");
        EXPECT_TRUE(WriteScoreFile(path.c_str(), other));
        std::array<RankingEntry, kRankingSize> r{};
        EXPECT_TRUE(ReadScoreFile(path.c_str(), r));
        EXPECT_EQ(r, other);
        // The folder that blocks the temporary name must still be there; in the locked case no
        // temporary file may remain.
        EXPECT_EQ(std::filesystem::exists(path + ".tmp"), !lockedFolder);
        // Without write permission restored, the files inside could not be deleted afterwards.
        std::filesystem::permissions(folder, perms::owner_all);
    }
}

TEST_F(GameTest, RankingStateWritesTheFileAndKeepsTheTableWhenItCannot)
{
    g.ranking = DefaultRanking();
    // Differs from the default 70000, so falling back to the default table after the failed write
    // would be noticed.
    g.ranking[0].score = 123450;
    g.nameCursor = kNameDone;
    g.gameState = kStateRanking;
    std::filesystem::create_directory("score.dat");  // cannot be replaced
    RunRankingState(g);
    EXPECT_EQ(g.gameState, kStateTitle);
    EXPECT_EQ(g.ranking[0].score, 123450);
    EXPECT_EQ(Fake().keyWaits, 1);
    std::filesystem::remove("score.dat");
    // The first run moved on to the title, so the state must be set again. The second run then
    // saves the table that was kept in memory.
    g.gameState = kStateRanking;
    RunRankingState(g);
    EXPECT_EQ(Read(), g.ranking);
    // One stop for each run, so the failed write did not skip it.
    EXPECT_EQ(Fake().Of("stop").size(), 2u);
    EXPECT_EQ(Fake().Of("stop")[0].a, g.sounds.ranking);
}
