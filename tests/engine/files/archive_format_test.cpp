// Name keys, the LZ decoder against hand-made blocks, malformed blocks, and the
// writer's encoder round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/files/archive_format.h"
#include "tools/tva/tva_writer.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes KeyBytes(const char* name)
{
    ArchiveNameKey key;
    EXPECT_EQ(MakeArchiveNameKey(&key, name, nullptr), 0);
    Bytes out(ArchiveNameKeyBytes(key.units));
    StoreArchiveNameKey(key, out.data());
    return out;
}

// An LZ block: the 9-byte header around the given tokens.
Bytes Block(DWORD decoded, BYTE escape, const Bytes& tokens)
{
    Bytes b(9 + tokens.size());
    WriteLe32(b.data(), decoded);
    WriteLe32(b.data() + 4, static_cast<DWORD>(b.size()));
    b[8] = escape;
    std::copy(tokens.begin(), tokens.end(), b.begin() + 9);
    return b;
}

// The block with another size in its header.
Bytes WithBlockSize(Bytes block, DWORD size)
{
    for (int i = 0; i < 4; ++i) block.at(4 + i) = static_cast<BYTE>(size >> (8 * i));
    return block;
}

LONGLONG Decode(const Bytes& block, Bytes* out)
{
    out->assign(ReadLe32(block.data()), 0xCC);
    return DecodeArchiveLz(block.data(), block.size(), out->data(), out->size());
}

}  // namespace

TEST(FilesArchiveKey, MatchesKnownKeys)
{
    struct Case {
        const char* name;
        Bytes key;
    } cases[] = {
        {"a.png", {0x02, 0x00, 0x54, 0x01, 0x41, 0x2E, 0x50, 0x4E, 0x47, 0x00, 0x00, 0x00}},
        {"data", {0x02, 0x00, 0x1A, 0x01, 0x44, 0x41, 0x54, 0x41, 0x00, 0x00, 0x00, 0x00}},
        {"\x83\x5C\x83\x74\x83\x67.bmp",
         {0x03, 0x00, 0xCD, 0x03, 0x83, 0x5C, 0x83, 0x74, 0x83, 0x67, 0x2E, 0x42, 0x4D, 0x50, 0x00, 0x00}},
        {"sub\\x.bmp", {0x01, 0x00, 0xEA, 0x00, 0x53, 0x55, 0x42, 0x00}},
        {"A/b", {0x01, 0x00, 0xB2, 0x00, 0x41, 0x2F, 0x42, 0x00}},   // "/" is an ordinary byte
        {"\x83", {0x01, 0x00, 0x83, 0x00, 0x83, 0x00, 0x00, 0x00}},  // a lone lead byte ends the name
    };
    for (const Case& c : cases) EXPECT_EQ(KeyBytes(c.name), c.key) << c.name;
}

TEST(FilesArchiveKey, MatchingIgnoresAsciiCaseOnlyAndLengthIsBounded)
{
    ArchiveNameKey key;
    int length = 0;
    ASSERT_EQ(MakeArchiveNameKey(&key, "Pic.Png\\rest", &length), 0);
    EXPECT_EQ(length, 7);
    EXPECT_TRUE(ArchiveNameKeyMatches(key, KeyBytes("PIC.PNG").data()));
    EXPECT_FALSE(ArchiveNameKeyMatches(key, KeyBytes("PIC.PNH").data()));
    // The trail byte of a two-byte character is not case-folded.
    ASSERT_EQ(MakeArchiveNameKey(&key, "\x82\x61", nullptr), 0);
    EXPECT_FALSE(ArchiveNameKeyMatches(key, KeyBytes("\x82\x41").data()));

    std::string longest(255, 'x'), tooLong(256, 'x');
    EXPECT_EQ(MakeArchiveNameKey(&key, longest.c_str(), &length), 0);
    EXPECT_EQ(key.units, 64);
    EXPECT_EQ(MakeArchiveNameKey(&key, tooLong.c_str(), &length), -1);
    EXPECT_EQ(length, 256);
}

TEST(FilesArchiveLz, DecodesHandMadeBlocks)
{
    struct Case {
        const char* what;
        Bytes block;
        Bytes expect;
    } cases[] = {
        {"abcabcabc",
         {0x09, 0, 0, 0, 0x0F, 0, 0, 0, 0xFE, 0x61, 0x62, 0x63, 0xFE, 0x10, 0x02},
         {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
        {"escaped escape byte", Block(4, 0x10, {0x41, 0x10, 0x10, 0x42, 0x43}), {0x41, 0x10, 0x42, 0x43}},
        // K = 0x10 (length 6, distance field 0) is written as 0x11 when E = 0x10.
        {"code above the escape", Block(7, 0x10, {'z', 0x10, 0x11, 0x00}), Bytes(7, 'z')},
        // K & 4 with X = 3: length (0 | 3 << 5) + 4 = 100.
        {"length byte", Block(101, 0xFF, {'q', 0xFF, 0x04, 0x03, 0x00}), Bytes(101, 'q')},
        {"distance 1, length 5", Block(6, 0xFF, {'z', 0xFF, 0x08, 0x00}), Bytes(6, 'z')},
        {"two-byte distance", Block(6, 0xFF, {'a', 'b', 0xFF, 0x01, 0x01, 0x00}), {'a', 'b', 'a', 'b', 'a', 'b'}},
        {"three-byte distance",
         Block(6, 0xFF, {'a', 'b', 0xFF, 0x02, 0x01, 0x00, 0x00}),
         {'a', 'b', 'a', 'b', 'a', 'b'}},
        // Kind 3 repeats the previous reference's distance plus one: first
        // distance 2 ("xy" -> "xyxy..."), then 3.
        {"repeat distance",
         Block(11, 0xFF, {'x', 'y', 0xFF, 0x00, 0x01, 'z', 0xFF, 0x03}),
         {'x', 'y', 'x', 'y', 'x', 'y', 'z', 'x', 'y', 'z', 'x'}},
        {"empty", Block(0, 0x00, {}), {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(Decode(c.block, &out), static_cast<LONGLONG>(c.expect.size())) << c.what;
        EXPECT_EQ(out, c.expect) << c.what;
    }
    // A size query needs no output.
    EXPECT_EQ(DecodeArchiveLz(cases[0].block.data(), cases[0].block.size(), nullptr, 0), 9);
}

TEST(FilesArchiveLz, RefusesMalformedBlocks)
{
    Bytes good = Block(6, 0xFF, {'a', 'b', 0xFF, 0x01, 0x01, 0x00});
    const Bytes oversized = WithBlockSize(good, static_cast<DWORD>(good.size() + 1));
    const Bytes undersized = WithBlockSize(good, 8);
    struct Case {
        const char* what;
        Bytes block;
    } cases[] = {
        {"block size beyond the bytes given", oversized},
        {"block size below its header", undersized},
        {"escape cut off", Block(2, 0xFF, {'a', 0xFF})},
        {"length byte cut off", Block(40, 0xFF, {'a', 0xFF, 0x04})},
        {"distance cut off", Block(7, 0xFF, {'a', 'b', 0xFF, 0x01, 0x01})},
        {"distance before the start", Block(5, 0xFF, {'a', 0xFF, 0x00, 0x01})},
        {"reference at the start", Block(4, 0xFF, {0xFF, 0x00, 0x00})},
        {"copy past the decoded size", Block(5, 0xFF, {'a', 0xFF, 0x08, 0x00})},
        {"literal past the decoded size", Block(1, 0xFF, {'a', 'b'})},
        {"escaped byte past the decoded size", Block(1, 0xFF, {'a', 0xFF, 0xFF})},
        {"output short of the decoded size", Block(3, 0xFF, {'a', 'b'})},
        {"repeat distance with no reference before", Block(5, 0xFF, {'a', 0xFF, 0x03})},
        {"repeat distance reaching before the start", Block(8, 0xFF, {'a', 0xFF, 0x00, 0x00, 0xFF, 0x03})},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(Decode(c.block, &out), -1) << c.what;
    }
    Bytes out(7);
    EXPECT_EQ(DecodeArchiveLz(good.data(), good.size(), out.data(), out.size()), -1) << "output size differs";
    EXPECT_EQ(DecodeArchiveLz(good.data(), 8, out.data(), 6), -1) << "header cut off";
}

namespace {

// Tokens of a block made by hand with the escape 0xFF, beside the bytes they
// decode to, written by a byte-at-a-time model of the format.
struct HandBlock {
    Bytes tokens, expect;
    void Literals(int n, std::mt19937& rng)
    {
        for (int i = 0; i < n; ++i) {
            const BYTE b = static_cast<BYTE>(rng() % 255);  // never the escape
            tokens.push_back(b);
            expect.push_back(b);
        }
    }
    // A copy with a one-byte distance field, or in the repeat form (whose
    // distance, one past the reference before, is given for the model).
    void Copy(std::size_t length, std::size_t distance, bool repeat = false)
    {
        const std::size_t low = (length - 4) & 31;
        const bool lengthByte = length - 4 > 31;
        tokens.push_back(0xFF);
        tokens.push_back(static_cast<BYTE>(low << 3 | (lengthByte ? 4 : 0) | (repeat ? 3 : 0)));
        if (lengthByte) tokens.push_back(static_cast<BYTE>((length - 4) >> 5));
        if (!repeat) tokens.push_back(static_cast<BYTE>(distance - 1));
        for (std::size_t i = 0; i < length; ++i) expect.push_back(expect[expect.size() - distance]);
    }
    // The escape byte itself, escaped.
    void Escaped()
    {
        tokens.push_back(0xFF);
        tokens.push_back(0xFF);
        expect.push_back(0xFF);
    }
    Bytes Make(DWORD decoded) const { return Block(decoded, 0xFF, tokens); }
};

}  // namespace

// Copies of every short distance and of lengths around the word sizes, far
// from the block's ends (where the decoder moves whole words), and the
// malformed references there.
TEST(FilesArchiveLz, CopiesOfEveryShortDistanceAwayFromTheEnds)
{
    std::mt19937 rng(3);
    HandBlock h;
    h.Literals(64, rng);
    for (std::size_t distance = 1; distance <= 40; ++distance) {
        for (std::size_t length : {4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 33, 35, 36, 100, 1000}) {
            h.Copy(length, distance);
            h.Literals(static_cast<int>(rng() % 4), rng);
        }
        h.Copy(20, distance + 1, true);  // the repeat form: one past the distance before
    }
    h.Literals(64, rng);
    Bytes out;
    const Bytes block = h.Make(static_cast<DWORD>(h.expect.size()));
    EXPECT_EQ(Decode(block, &out), static_cast<LONGLONG>(h.expect.size()));
    EXPECT_EQ(out, h.expect);

    struct Case {
        const char* what;
        std::size_t length, distance;
        bool repeat;
        DWORD room;  // decoded bytes after the 64 literals: the rest of the block's
    } cases[] = {
        {"distance before the start", 8, 65, false, 8 + 64},
        {"repeat distance with no reference before", 8, 0, true, 8 + 64},
        {"copy past the decoded size", 100, 10, false, 60},
    };
    for (const Case& c : cases) {
        HandBlock bad;
        bad.Literals(64, rng);
        bad.tokens.push_back(0xFF);
        const std::size_t low = (c.length - 4) & 31;
        bad.tokens.push_back(static_cast<BYTE>(low << 3 | (c.length - 4 > 31 ? 4 : 0) | (c.repeat ? 3 : 0)));
        if (c.length - 4 > 31) bad.tokens.push_back(static_cast<BYTE>((c.length - 4) >> 5));
        if (!c.repeat) bad.tokens.push_back(static_cast<BYTE>(c.distance - 1));
        bad.Literals(64, rng);
        EXPECT_EQ(Decode(bad.Make(64 + c.room), &out), -1) << c.what;
    }
}

// Tokens whose other bytes equal the escape (an escaped escape, a length
// byte and a distance of 0xFF) are no token starts of their own, wherever
// they fall among the decoder's scans of the input.
TEST(FilesArchiveLz, EscapeBytesInsideTokensAtEveryOffset)
{
    std::mt19937 rng(5);
    HandBlock h;
    h.Literals(300, rng);
    for (int shift = 0; shift < 80; ++shift) {
        h.Literals(shift % 7, rng);
        h.Escaped();
        h.Copy(4 + (0xFF << 5), 256);  // length byte and distance byte both 0xFF
        h.Literals(1 + shift % 3, rng);
        h.Escaped();
        h.Escaped();
        h.Copy(5, 256);
    }
    h.Literals(100, rng);
    Bytes out;
    const Bytes block = h.Make(static_cast<DWORD>(h.expect.size()));
    EXPECT_EQ(Decode(block, &out), static_cast<LONGLONG>(h.expect.size()));
    EXPECT_EQ(out, h.expect);
}

namespace {

Bytes GameLikeData(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes d;
    d.reserve(n);
    while (d.size() < n) {
        switch (rng() % 4) {
        case 0:  // noise
            for (int i = 0; i < 200; ++i) d.push_back(static_cast<BYTE>(rng()));
            break;
        case 1:  // a long run
            d.insert(d.end(), 3000 + rng() % 9000, static_cast<BYTE>(rng()));
            break;
        case 2: {  // a repeat from far back
            if (d.size() > 70000) {
                std::size_t from = d.size() - 70000 + rng() % 1000;
                for (int i = 0; i < 300; ++i) d.push_back(d[from + i]);
            }
            break;
        }
        default:  // short periodic pattern
            for (int i = 0; i < 100; ++i) d.push_back(static_cast<BYTE>("abcde"[i % 5]));
        }
    }
    d.resize(n);
    return d;
}

}  // namespace

TEST(FilesArchiveLz, EncoderRoundTripsRandomAndRepetitiveData)
{
    std::mt19937 rng(7);
    Bytes random(5000);
    for (BYTE& b : random) b = static_cast<BYTE>(rng());
    Bytes allE(20000, 0x42);
    struct Case {
        const char* what;
        Bytes data;
        int escape;
    } cases[] = {
        {"random", random, -1},
        {"random, frequent escape", random, random[0]},
        {"one byte value, which is the escape", allE, 0x42},
        {"game-like", GameLikeData(400000, 1), -1},
        {"tiny", {1, 2, 3}, -1},
    };
    for (const Case& c : cases) {
        Bytes block = tva::EncodeArchiveLz(c.data.data(), c.data.size(), 32, c.escape);
        Bytes out(c.data.size());
        EXPECT_EQ(DecodeArchiveLz(block.data(), block.size(), out.data(), out.size()),
                  static_cast<LONGLONG>(c.data.size()))
            << c.what;
        EXPECT_EQ(out, c.data) << c.what;
    }
}
