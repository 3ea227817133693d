// The generated media: made the same byte for byte on every run, under the
// names and sizes the game loads, each file what its name says, and the
// pictures keyed on exact black.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened yields an empty vector rather than an error, so callers check the
// size before they index, and two missing files would compare equal.
Bytes Load(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Little-endian, as BMP, WAVE and icon fields are: bytes 36 10 (hex) give 0x1036. The at() calls
// throw on a short file, which fails the test instead of reading past the end.
unsigned U16(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
unsigned U32(const Bytes& b, std::size_t at) { return U16(b, at) | (U16(b, at + 2) << 16); }
// Big-endian, for the chunk lengths of MIDI files.
unsigned BE32(const Bytes& b, std::size_t at)
{
    return (b.at(at) << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) | b.at(at + 3);
}

// On a 16-bit screen a pixel keys out when it loses every set bit.
bool KeysOut(int r, int g, int b) { return r < 8 && g < 4 && b < 8; }

// The program runs once for the whole suite, into the folders "a" and "b". The tests look at "a"
// through Media(), and "b" serves only for the comparison of the two runs.
class MediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/volkiran-media-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* run : {"a", "b"}) {
            std::string cmd = std::string(VOLKIRAN_MEDIA_PROGRAM) + " " + (root_ / run).string();
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }
    static fs::path Media(const char* name) { return root_ / "a" / name; }
    static fs::path root_;
};
fs::path MediaTest::root_;

// The complete output of a plain run. A file added to or dropped from the program's output must be
// changed here too, as the count is compared as well as the names.
const char* const kFiles[] = {"title3.jpg",  "time.bmp",     "score.bmp",   "level.bmp",   "exit.bmp",   "mycha2.bmp",
                              "friend2.bmp", "friend3.bmp",  "friend5.bmp", "teki.bmp",    "se-024.mp3", "se-065.mp3",
                              "se-013.mp3",  "soft-m02.mp3", "clear2.mp3",  "loop3.mp3",   "se-001.mp3", "bigshot1.wav",
                              "decide2.wav", "sinpi.wav",    "lum-n11.mid", "lum-n13.mid", "lum-n03.mid"};

}  // namespace

TEST_F(MediaTest, EveryFileIsMadeAndTheSameOnEveryRun)
{
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(root_ / "a")) {
        ++count;
        EXPECT_EQ(e.path().filename().string().find("_a."), std::string::npos) << e.path();
    }
    // The right count, together with every listed name being found non-empty below, means that the
    // folder holds exactly these files and no extra one.
    EXPECT_EQ(count, std::size(kFiles));
    for (const char* f : kFiles) {
        Bytes a = Load(root_ / "a" / f);
        // Needed beside the comparison: a file missing from both runs would load as two equal
        // empty vectors.
        EXPECT_FALSE(a.empty()) << f;
        EXPECT_EQ(a, Load(root_ / "b" / f)) << f;
    }
}

TEST_F(MediaTest, TitleIsAJpegWithAnExactBlackWindow)
{
    Bytes data = Load(Media("title3.jpg"));
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), data.size());
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    // Factors of 1 x 1 mean that no colour channel is stored at reduced resolution. Shared chroma
    // samples would let colour bleed over the edge of the black window.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cinfo.comp_info[c].h_samp_factor * cinfo.comp_info[c].v_samp_factor, 1);
    // Takes effect only between reading the header and starting the decompression.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    ASSERT_EQ(cinfo.output_width, 640u);
    ASSERT_EQ(cinfo.output_height, 480u);
    std::vector<unsigned char> rgb(640 * 480 * 3);
    while (cinfo.output_scanline < 480) {
        JSAMPROW row = &rgb[cinfo.output_scanline * 640 * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    int wrongInside = 0, keyedOutside = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const unsigned char* p = &rgb[(y * 640 + x) * 3];
            // The window is half-open, 456 x 304 pixels: x 112 to 567 and y 56 to 359.
            const bool inside = x >= 112 && x < 568 && y >= 56 && y < 360;
            if (inside && (p[0] | p[1] | p[2]) != 0) ++wrongInside;
            // Outside, a dark pixel such as (7, 3, 7) would turn transparent along with the
            // window, while (8, 0, 0) keeps a bit and stays.
            if (!inside && KeysOut(p[0], p[1], p[2])) ++keyedOutside;
        }
    }
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(keyedOutside, 0);
}

TEST_F(MediaTest, PicturesAre24BitBmpsKeyedOnExactBlack)
{
    const struct {
        const char* name;
        int w, h;
    } cases[] = {{"time.bmp", 96, 32},    {"score.bmp", 64, 24},    {"level.bmp", 32, 24},
                 {"exit.bmp", 60, 60},    {"mycha2.bmp", 96, 32},   {"friend2.bmp", 96, 32},
                 {"friend3.bmp", 96, 32}, {"friend5.bmp", 120, 40}, {"teki.bmp", 96, 32}};
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = Load(Media(c.name));
        ASSERT_GE(b.size(), 54u);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(U32(b, 14), 40u);
        EXPECT_EQ(int(U32(b, 18)), c.w);
        EXPECT_EQ(int(U32(b, 22)), c.h);
        EXPECT_EQ(U16(b, 28), 24u);
        EXPECT_EQ(U32(b, 30), 0u);
        // BMP rows are padded to a multiple of 4 bytes. A width of 60 gives 180 bytes, which the
        // rounding leaves at 180.
        const unsigned stride = (unsigned(c.w) * 3 + 3) & ~3u;
        ASSERT_EQ(b.size(), 54 + stride * c.h);
        int nearBlack = 0, shown = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Rows are stored bottom-up, which does not matter to the counts. Pixels are
                // stored blue, green, red, hence the reversed arguments to KeysOut.
                const unsigned char* p = &b[54 + y * stride + x * 3];
                const bool black = (p[0] | p[1] | p[2]) == 0;
                if (!black && KeysOut(p[2], p[1], p[0])) ++nearBlack;
                if (!black) ++shown;
            }
        EXPECT_EQ(nearBlack, 0);
        EXPECT_GT(shown, c.w * c.h / 10);
    }
    // Each cell of a sheet holds a figure.
    Bytes sheet = Load(Media("friend5.bmp"));
    for (int cell = 0; cell < 3; ++cell) {
        // A row of this 120-pixel sheet is 360 bytes. For cell 1 the pixel is x 60 in stored row
        // 20, at byte 54 + 7200 + 180 = 7434.
        const unsigned char* centre = &sheet[54 + 20 * 360 + (cell * 40 + 20) * 3];
        EXPECT_NE(centre[0] | centre[1] | centre[2], 0) << cell;
    }
}

TEST_F(MediaTest, EffectsAreMp3AndWaveAsNamed)
{
    for (const char* f :
         {"se-024.mp3", "se-065.mp3", "se-013.mp3", "soft-m02.mp3", "clear2.mp3", "loop3.mp3", "se-001.mp3"}) {
        Bytes b = Load(Media(f));
        ASSERT_GE(b.size(), 4u) << f;
        // MPEG-1 layer III frame header, no tag before it
        EXPECT_EQ(b[0], 0xFF) << f;
        // The mask drops the lowest bit, which only tells whether a checksum follows, so both 0xFA
        // and 0xFB pass.
        EXPECT_EQ(b[1] & 0xFE, 0xFA) << f;
    }
    for (const char* f : {"bigshot1.wav", "decide2.wav", "sinpi.wav"}) {
        SCOPED_TRACE(f);
        Bytes b = Load(Media(f));
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(U32(b, 4), b.size() - 8);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        const unsigned tag = U16(b, 20);
        // Tag 1 is plain PCM and 0x11 is IMA ADPCM.
        EXPECT_EQ(tag, std::string(f) == "sinpi.wav" ? 0x11u : 1u);
        // Length in hundredths of a second, data bytes over bytes per second: 22050 bytes at 44100
        // a second give 50. Offset 40 holds the data size only after a 16-byte format chunk; the
        // ADPCM one is longer, so that file is left out.
        const unsigned seconds100 = std::string(f) == "sinpi.wav" ? 0 : 100 * U32(b, 40) / U32(b, 28);
        if (tag == 1) {
            EXPECT_GE(seconds100, 30u);
            EXPECT_LE(seconds100, 250u);
        }
    }
}

TEST_F(MediaTest, TunesAreStandardMidiFilesOfThirtyToNinetySeconds)
{
    for (const char* f : {"lum-n11.mid", "lum-n13.mid", "lum-n03.mid"}) {
        SCOPED_TRACE(f);
        Bytes b = Load(Media(f));
        ASSERT_GE(b.size(), 22u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MThd");
        const unsigned division = (b[12] << 8) | b[13];
        EXPECT_EQ(std::string(b.begin() + 14, b.begin() + 18), "MTrk");
        // 14 bytes of file header and 8 of track header come first. The equality below demands a
        // single track that runs to the end of the file.
        const std::size_t end = 22 + BE32(b, 18);
        ASSERT_EQ(end, b.size());
        // Walk the track: sum delta times, take the tempo, find the end.
        std::size_t at = 22;
        unsigned long long ticks = 0;
        // The MIDI default of 500000 microseconds a quarter note, which holds until a tempo event
        // replaces it.
        unsigned tempo = 500000;
        bool ended = false;
        int notes = 0;
        while (at < end && !ended) {
            unsigned delta = 0;
            // Delta times carry 7 bits a byte, high bit set while more follow: 81 48 (hex) gives 1
            // x 128 + 72 = 200 ticks.
            do delta = (delta << 7) | (b[at] & 0x7F);
            while (b[at++] & 0x80);
            ticks += delta;
            // Each event must carry its own status byte; the walk does not handle running status.
            const unsigned char status = b[at++];
            if (status == 0xFF) {
                const unsigned char type = b[at++];
                // Read as a single byte, so meta events have to stay under 128 bytes.
                const unsigned len = b[at++];
                if (type == 0x51) tempo = (b[at] << 16) | (b[at + 1] << 8) | b[at + 2];
                if (type == 0x2F) ended = true;
                at += len;
            } else if ((status & 0xF0) == 0xC0) {
                at += 1;
            } else {
                if ((status & 0xF0) == 0x90) ++notes;
                at += 2;
            }
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(at, end);
        EXPECT_GT(notes, 100);
        // Ticks over division are quarter notes: 48000 ticks at 480 and the default tempo are 100
        // quarters, or 50 seconds. The last tempo read is applied to the whole tune.
        const double seconds = double(ticks) / division * tempo / 1e6;
        EXPECT_GE(seconds, 30.0);
        EXPECT_LE(seconds, 90.0);
    }
}

// The program's icon: an icon file of one 32 x 32 picture of 32 bits, clear
// round the figure (alpha 0 and the mask bit set together), opaque inside.
TEST_F(MediaTest, TheIconIsOne32BitPictureClearAtItsCorners)
{
    // A folder of its own keeps the icon out of the file count of "a", whatever the order of the
    // tests. Nothing here creates it, so the program has to.
    const fs::path file = root_ / "icon" / "volkiran.ico";
    const std::string cmd = std::string(VOLKIRAN_MEDIA_PROGRAM) + " --icon " + file.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes b = Load(file);
    ASSERT_GE(b.size(), 22u + 40u);
    EXPECT_EQ(U16(b, 0), 0u);
    EXPECT_EQ(U16(b, 2), 1u);
    ASSERT_EQ(U16(b, 4), 1u);
    EXPECT_EQ(b[6], 32);
    EXPECT_EQ(b[7], 32);
    EXPECT_EQ(U16(b, 12), 32u);
    const unsigned at = U32(b, 18);
    // The 6-byte icon header and one 16-byte directory entry come first, so the picture starts
    // right after them.
    ASSERT_EQ(at, 22u);
    ASSERT_EQ(U32(b, 14), b.size() - at);
    EXPECT_EQ(U32(b, at + 4), 32u);
    EXPECT_EQ(U32(b, at + 8), 64u);  // the colour rows and the mask rows
    EXPECT_EQ(U16(b, at + 14), 32u);
    ASSERT_EQ(b.size(), at + 40 + 32 * 32 * 4 + 32 * 4);
    int clear = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool alpha0 = b[at + 40 + (y * 32 + x) * 4 + 3] == 0;
            // The mask has one bit a pixel, leftmost highest, in 4-byte rows: x 10 is bit 0x20 of
            // byte 1. It shares the row order of the colours, so the same y serves both.
            const bool masked = (b[at + 40 + 32 * 32 * 4 + y * 4 + x / 8] & (0x80 >> (x % 8))) != 0;
            EXPECT_EQ(alpha0, masked) << x << "," << y;
            clear += alpha0 ? 1 : 0;
        }
    for (int corner : {0, 31, 31 * 32, 32 * 32 - 1}) EXPECT_EQ(b[at + 40 + corner * 4 + 3], 0) << corner;
    EXPECT_EQ(b[at + 40 + (16 * 32 + 16) * 4 + 3], 255);
    EXPECT_GT(clear, 0);
    // At most 340 of the 1024 pixels may be clear, so the figure fills about two thirds or more.
    EXPECT_LT(clear, 32 * 32 / 3);
}
