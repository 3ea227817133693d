// The loader chain, the reading entry points over every kind of input, the
// alpha image, and the hand-over to GDI.
#include "image_test.h"

#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"

using namespace image_test;
using namespace image_fixtures;
using files_test::File;
using files_test::Folder;
using files_test::PackArchive;

namespace {

class ImageChain : public ImageTest {};

// Each fixture is taken by its own loader, and only by it (TGA, having no
// signature, is tried last).
TEST_F(ImageChain, EachFormatReachesItsOwnLoader)
{
    const ImageLoader loaders[] = {LoadBmpImage, LoadJpegImage, LoadPngImage, LoadBgraImage, LoadDdsImage};
    const char* extensions[] = {".bmp", ".jpg", ".png", ".bgra", ".dds"};
    int seen = 0;
    for (const NamedFixture& f : SeedFixtures()) {
        SCOPED_TRACE(f.name);
        GraphImage image;
        ASSERT_EQ(Decode(f.bytes, &image), 0);
        FreeGraphImage(&image);
        for (int i = 0; i < 5; ++i) {
            const bool own = f.name.find(extensions[i]) != std::string::npos;
            EXPECT_EQ(RunLoader(loaders[i], f.bytes, &image), own ? 0 : -1) << extensions[i];
            if (own) {
                FreeGraphImage(&image);
                ++seen;
            }
        }
    }
    EXPECT_GT(seen, 10);
    // Nothing any loader reads, so nothing is left behind either.
    GraphImage image;
    EXPECT_EQ(Decode(Bytes(300, 0), &image), -1);
    EXPECT_EQ(LiveBlocks(), 0);
}

// A TGA whose first bytes happen to read "BM" (identification length 0x42,
// colour-map type 0x4D) is refused by the BMP loader and read as TGA.
TEST_F(ImageChain, TgaThatStartsLikeABitmapReachesTheTgaLoader)
{
    TgaSpec s;
    s.width = 2;
    s.height = 1;
    s.descriptor = 0x20;
    s.id.assign(0x42, 'x');
    s.data = {1, 2, 3, 4, 5, 6};
    Bytes file = MakeTga(s);
    file[1] = 0x4D;
    ASSERT_EQ(file[0], 'B');
    GraphImage image;
    ASSERT_EQ(Decode(file, &image), 0);
    EXPECT_EQ(image.Format.ColorBitDepth, 24);
    EXPECT_EQ(PackedRows(image), (Bytes{1, 2, 3, 4, 5, 6}));
    FreeGraphImage(&image);
}

// A file, a memory block, a stored and a compressed archive member: the same pictures.
TEST_F(ImageChain, EveryInputGivesTheSamePicture)
{
    int n = 0;
    for (const NamedFixture& f : SeedFixtures()) {
        SCOPED_TRACE(f.name);
        // Archives stay open once read: a new pair of names for each picture.
        const std::string stored = "stored" + std::to_string(n), packed = "packed" + std::to_string(n);
        ++n;
        WriteHost("plain/" + f.name, f.bytes);
        WriteHost(stored + ".TVA", PackArchive(Folder("", {File(f.name, f.bytes)}), 2, false));
        WriteHost(packed + ".TVA", PackArchive(Folder("", {File(f.name, f.bytes)}), 2, true));
        GraphImage fromMemory;
        ASSERT_EQ(Decode(f.bytes, &fromMemory), 0);
        for (const std::string& folder : {std::string("plain"), stored, packed}) {
            const std::string path = folder + "\\" + f.name;
            GraphImage fromFile;
            ASSERT_EQ(ReadGraphImage(path.c_str(), nullptr, 0, 0, &fromFile), 0) << path;
            EXPECT_EQ(fromFile.Width, fromMemory.Width);
            EXPECT_EQ(fromFile.Pitch, fromMemory.Pitch);
            EXPECT_EQ(PackedRows(fromFile), PackedRows(fromMemory)) << path;
            FreeGraphImage(&fromFile);
        }
        FreeGraphImage(&fromMemory);
    }
    TermArchiveTable();  // the open archives' own blocks
    EXPECT_EQ(LiveBlocks(), 0);
    InitArchiveTable();
}

// A file no loader accepts is closed once: the next file opened reuses
// nothing of it, and nothing stays allocated.
TEST_F(ImageChain, RefusedFileIsClosedExactlyOnce)
{
    WriteHost("junk.bin", Bytes(100, 0x11));
    WriteHost("ok.bmp", SeedFixtures()[0].bytes);
    GraphImage image;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadGraphImage("junk.bin", nullptr, 0, 0, &image), -1);
        EXPECT_EQ(LiveBlocks(), 0);
    }
    EXPECT_EQ(ReadGraphImage("missing.bmp", nullptr, 0, 0, &image), -1);
    ASSERT_EQ(ReadGraphImage("ok.bmp", nullptr, 0, 0, &image), 0);
    FreeGraphImage(&image);
    EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(ImageChain, AlphaImageNames)
{
    const struct {
        const char* picture;
        const char* alpha;
    } cases[] = {
        {"sprite.png", "sprite_a.png"}, {"media\\title.bmp", "media\\title_a.bmp"},
        {"a.b\\pic", "a_a.b\\pic"},     {"pic", "pic_a"},
        {".x", "_a.x"},
    };
    for (const auto& c : cases) {
        char out[264];
        ASSERT_EQ(MakeAlphaImageName(c.picture, out, sizeof out), 0);
        EXPECT_STREQ(out, c.alpha);
    }
    char small[6];
    EXPECT_EQ(MakeAlphaImageName("abc.d", small, sizeof small), -1);  // needs 8 bytes
}

TEST_F(ImageChain, AlphaImageResults)
{
    const Bytes picture = SeedFixtures()[0].bytes;  // a BMP
    const Bytes alpha = MakeBgra(1, 1, {1, 2, 3, 4}, false);
    WriteHost("media/pic.bmp", picture);
    WriteHost("media/lone.bmp", picture);
    WriteHost("media/pic_a.bmp", alpha);  // any format the chain reads
    GraphImage image, alphaImage;
    std::memset(&alphaImage, 0, sizeof alphaImage);
    EXPECT_EQ(ReadGraphImageWithAlpha("media\\pic.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alphaImage), 0);
    EXPECT_EQ(alphaImage.Format.ColorBitDepth, 32);
    FreeGraphImage(&image);
    FreeGraphImage(&alphaImage);
    EXPECT_EQ(ReadGraphImageWithAlpha("media\\lone.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alphaImage), 1);
    FreeGraphImage(&image);
    // From memory: with an alpha block both, without one the picture alone.
    EXPECT_EQ(ReadGraphImageWithAlpha(nullptr, picture.data(), static_cast<int>(picture.size()), 1, alpha.data(),
                                      static_cast<int>(alpha.size()), 1, &image, &alphaImage),
              0);
    FreeGraphImage(&image);
    FreeGraphImage(&alphaImage);
    EXPECT_EQ(ReadGraphImageWithAlpha(nullptr, picture.data(), static_cast<int>(picture.size()), 1, nullptr, 0, 1,
                                      &image, &alphaImage),
              1);
    FreeGraphImage(&image);
    // A damaged alpha block leaves the picture valid.
    const Bytes junk(10, 0);
    EXPECT_EQ(ReadGraphImageWithAlpha(nullptr, picture.data(), static_cast<int>(picture.size()), 1, junk.data(),
                                      10, 1, &image, &alphaImage),
              1);
    FreeGraphImage(&image);
    EXPECT_EQ(ReadGraphImageWithAlpha("media\\none.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alphaImage), -1);
    EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(ImageChain, DibHandOver)
{
    struct Case {
        const char* name;
        Bytes file;
        int result;  // of the conversion: 0 shared rows, 1 new rows
    };
    auto bmp24 = [](int width) {
        BmpSpec s;
        s.width = width;
        s.height = -2;
        s.rows.assign(static_cast<std::size_t>(BmpPitch(width, 24)) * 2, 0);
        for (std::size_t i = 0; i < s.rows.size(); ++i) s.rows[i] = static_cast<std::uint8_t>(i * 11);
        return MakeBmp(s);
    };
    PngSpec palette;
    palette.width = 3;
    palette.height = 2;
    palette.colorType = 3;
    palette.palette = {0x102030, 0x405060};
    palette.samples = {0, 1, 0, 1, 1, 0};
    PngSpec rgba;
    rgba.width = 3;
    rgba.height = 2;
    rgba.colorType = 6;
    rgba.samples.assign(24, 0x40);
    TgaSpec t;
    t.width = 3;
    t.height = 2;
    t.data = TestPictureRgb(3, 2);
    const Bytes tga24 = MakeTga(t);
    const Case cases[] = {
        {"24-bit width 4", bmp24(4), 0},
        {"24-bit width 3", tga24, 1},
        {"8-bit palette", MakePng(palette), 1},
        {"32-bit", MakePng(rgba), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        ASSERT_EQ(Decode(c.file, &image), 0);
        BITMAPINFOHEADER header;
        void* bits = nullptr;
        ASSERT_EQ(ConvertGraphImageToDib24(&image, &header, &bits), c.result);
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, image.Width);
        EXPECT_EQ(header.biHeight, -image.Height);
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(bits == image.Pixels, c.result == 0);
        const int pitch = (image.Width * 3 + 3) & ~3;
        for (int y = 0; y < image.Height; ++y) {
            for (int x = 0; x < image.Width; ++x) {
                const BYTE* p = static_cast<const BYTE*>(bits) + y * pitch + x * 3;
                const unsigned want = static_cast<unsigned>(GetGraphImagePixel(&image, x, y)) & 0xFFFFFF;
                if (image.Format.ColorBitDepth == 8) {
                    const unsigned entry = image.Format.Palette[PixelAt(image, x, y)[0]];
                    EXPECT_EQ(static_cast<unsigned>(p[0] | p[1] << 8 | p[2] << 16), entry);
                } else {
                    EXPECT_EQ(static_cast<unsigned>(p[0] | p[1] << 8 | p[2] << 16), want);
                }
            }
        }
        if (c.result == 1) FreeTrackedBlock(bits);
        const int width = image.Width, height = image.Height;
        FreeGraphImage(&image);

        // The GDI bitmap of the same file holds the same rows.
        HBITMAP dib = CreateDIBGraph(nullptr, c.file.data(), static_cast<int>(c.file.size()), 1);
        ASSERT_NE(dib, nullptr);
        BITMAP described{};
        ASSERT_NE(GetObjectA(dib, sizeof described, &described), 0);
        EXPECT_EQ(described.bmBitsPixel, 24);
        EXPECT_EQ(described.bmWidth, width);
        EXPECT_EQ(described.bmHeight, height);
        DeleteObject(dib);
    }
    EXPECT_EQ(LiveBlocks(), 0);
    EXPECT_EQ(LiveBitmapCount(), 0);
}

// A section GDI refuses, and one it makes without telling where its bits
// lie, each give no bitmap and a line of their own.
TEST_F(ImageChain, RefusedDibSectionsGiveNoBitmap)
{
    const Bytes file = MakeBgra(2, 2, Bytes(16, 0x40), false);
    FileAccessGetDir(StartDirectory);  // the log writes from here on
    StartLogFile();
    const struct {
        const char* point;
        const char* line;
    } cases[] = {{"CreateDIBSection", "ＤＩＢの作成に失敗しました3"}, {"CreateDIBSection bits", "ＤＩＢの作成に失敗しました2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        HeadlessTakeDebugOutput();
        HeadlessFailCall(c.point, 1);
        EXPECT_EQ(CreateDIBGraph(nullptr, file.data(), static_cast<int>(file.size()), 1), nullptr);
        EXPECT_NE(HeadlessTakeDebugOutput().find(c.line), std::string::npos);
        EXPECT_EQ(LiveBitmapCount(), 0);
    }
    StartDirectory[0] = '\0';
    EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(ImageChain, MirrorAndPixelReadOut)
{
    GraphImage image;
    ASSERT_EQ(Decode(MakeBgra(3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false), &image), 0);
    EXPECT_EQ(static_cast<unsigned>(GetGraphImagePixel(&image, 0, 0)), 0x04030201u);
    EXPECT_EQ(GetGraphImagePixel(&image, 3, 0), 0);  // outside
    EXPECT_EQ(GetGraphImagePixel(&image, 0, -1), 0);
    ASSERT_EQ(MirrorGraphImage(&image), 0);
    EXPECT_EQ(PackedRows(image), (Bytes{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}));
    FreeGraphImage(&image);
    EXPECT_EQ(MirrorGraphImage(&image), -1);  // empty
    // Narrow channels keep their width, top bit placed: 5 bits of red at bit 23.
    DdsSpec s;
    s.width = 1;
    s.height = 1;
    s.bits = 16;
    s.masks[0] = 0xF800;
    s.masks[1] = 0x7E0;
    s.masks[2] = 0x1F;
    s.masks[3] = 0;
    s.data = {0xFF, 0xFF};
    ASSERT_EQ(Decode(MakeDds(s), &image), 0);
    EXPECT_EQ(static_cast<unsigned>(GetGraphImagePixel(&image, 0, 0)), 0xF8FCF8u);
    FreeGraphImage(&image);
}

}  // namespace
