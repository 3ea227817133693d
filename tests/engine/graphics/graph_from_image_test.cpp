// Graphs from pictures on a started headless screen: single loads with their
// flags, names and failures, divided pictures cell by cell, derived graphs
// and their sharing of pixel stores, and fills of one cell.
#include <cstdint>
#include <cstring>

#include "engine/ddraw/surface2d.h"
#include "engine/files/file_access.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/surface_list.h"
#include "engine/ddraw/screen.h"
#include "support/image_fixtures.h"

namespace {

using image_fixtures::Bytes;

// Binary mode matters because a text stream on Windows would expand every 0x0A byte of the picture
// data. An existing file of the same name is replaced, so a test can write its picture again after
// each engine start. The stream closes on return, so the file is complete before a load opens it.
void WriteFile(const char* name, const Bytes& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A top-down 24-bit BMP of rgb (3 bytes a pixel, red first).
Bytes Bmp24(int width, int height, const Bytes& rgb)
{
    image_fixtures::BmpSpec spec;
    spec.width = width;
    // A negative height marks the BMP as top-down, which is why the rows below are appended from y
    // = 0 without turning them over.
    spec.height = -height;
    spec.bits = 24;
    const int pitch = image_fixtures::BmpPitch(width, 24);
    for (int y = 0; y < height; ++y) {
        // Each row starts as zeros over the full pitch, which leaves the padding bytes at zero: 13
        // pixels fill 39 bytes and the row ends with one spare byte.
        Bytes row(static_cast<std::size_t>(pitch), 0);
        // BMP stores blue first, so byte c of a pixel comes from channel 2 - c of rgb: c = 0 takes
        // offset 2, the blue.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x * 3 + c)] = rgb[static_cast<std::size_t>((y * width + x) * 3 + 2 - c)];
        spec.rows.insert(spec.rows.end(), row.begin(), row.end());
    }
    return image_fixtures::MakeBmp(spec);
}

// 0x00RRGGBB of pixel (x, y) of rgb, each channel cut to the top bits a
// format of the given widths keeps.
std::uint32_t Expected(const Bytes& rgb, int width, int x, int y, const ColorFormat& cf)
{
    // Shifting down and up again drops the low bits without rescaling: with 5 bits 0xFF becomes
    // 0xF8 and 0x87 becomes 0x80. A channel the format lacks gives 0.
    const auto cut = [](int v, int bits) { return bits == 0 ? 0u : (static_cast<unsigned>(v) >> (8 - bits)) << (8 - bits); };
    const std::size_t at = static_cast<std::size_t>((y * width + x) * 3);
    return cut(rgb[at], cf.RW) << 16 | cut(rgb[at + 1], cf.GW) << 8 | cut(rgb[at + 2], cf.BW);
}

// The graph's pixels as 0x00RRGGBB (each channel's bits at the top of its
// byte), read from its entry at the graph's place in it; cf gets the format.
std::vector<std::uint32_t> GraphPixels(int graph, ColorFormat* format = nullptr)
{
    // Each failure below returns this vector empty. ShowsPictureRect then reports it as a wrong
    // pixel count, so a graph that can't be read does not pass as a match.
    std::vector<std::uint32_t> out;
    const GraphHandleData* g = GetGraphRecord(graph);
    // Only a graph held in a single part is read, because the loops below walk one rectangle of
    // one surface.
    if (g == nullptr || g->PartCount != 1) return out;
    const Surface2D* part = GetSurface2D(g->PartHandles[0]);
    if (part == nullptr) return out;
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* cf = nullptr;
    if (LockSurfaceData(part->SurfaceDataHandle, &pitch, &pixels, 0, nullptr, &cf) != 0) return out;
    // Brings a channel to the same form as Expected: masked, shifted to the bottom, then raised to
    // the top of a byte. In a 5-6-5 format full green is 0x07E0, which becomes 63 and then 0xFC,
    // just what cut gives for 0xFF with 6 bits.
    const auto channel = [](std::uint32_t v, DWORD mask, int shift, int bits) {
        return bits == 0 ? 0u : ((v & mask) >> shift) << (8 - bits);
    };
    for (int y = 0; y < part->Height; ++y) {
        for (int x = 0; x < part->Width; ++x) {
            // The part may be a cell inside a larger shared store, so its offset is added before
            // the pitch and pixel size are applied. A cell at (10, 10) with 4-byte pixels begins
            // at 10 * pitch + 40.
            const BYTE* p = static_cast<const BYTE*>(pixels) + static_cast<std::ptrdiff_t>(part->ImageY + y) * pitch +
                            (part->ImageX + x) * cf->PixelByte;
            std::uint32_t v = 0;
            // Only the pixel's own bytes are copied into the zeroed value, so 2-, 3- and 4-byte
            // formats take one path and no read runs past the last pixel or needs alignment.
            std::memcpy(&v, p, cf->PixelByte);
            out.push_back(channel(v, cf->RM, cf->RL, cf->RW) << 16 | channel(v, cf->GM, cf->GL, cf->GW) << 8 |
                          channel(v, cf->BM, cf->BL, cf->BW));
        }
    }
    // The format is copied by value before the unlock, so the caller does not depend on the
    // pointer the lock handed out.
    if (format != nullptr) *format = *cf;
    UnlockSurfaceData(part->SurfaceDataHandle, nullptr);
    return out;
}

// True when the graph shows the rectangle (x, y, w, h) of the picture.
::testing::AssertionResult ShowsPictureRect(int graph, const Bytes& rgb, int pictureWidth, int x, int y, int w, int h)
{
    ColorFormat cf{};
    const auto got = GraphPixels(graph, &cf);
    // The size is checked before any indexing. It catches an unreadable graph as well as one
    // clipped to the wrong size.
    if (got.size() != static_cast<std::size_t>(w * h))
        return ::testing::AssertionFailure() << "graph " << graph << " has " << got.size() << " pixels";
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (got[static_cast<std::size_t>(j * w + i)] != Expected(rgb, pictureWidth, x + i, y + j, cf))
                return ::testing::AssertionFailure() << "pixel (" << i << ", " << j << ") of graph " << graph;
    return ::testing::AssertionSuccess();
}

// Returns the handle of the pixel store behind the graph's first part, or -1 if there is no graph
// or no part. Two graphs with equal results share one store, provided the result is not -1, which
// two missing graphs would also have in common.
int EntryOf(int graph)
{
    const GraphHandleData* g = GetGraphRecord(graph);
    const Surface2D* part = g != nullptr && g->PartCount > 0 ? GetSurface2D(g->PartHandles[0]) : nullptr;
    return part != nullptr ? part->SurfaceDataHandle : -1;
}

class GraphFromImageTest : public GraphicsTest {};

}  // namespace

TEST_F(GraphFromImageTest, LoadsPicturesWithTheirFlagsNamesAndPixels)
{
    Start();
    // The odd width of 13 makes each 24-bit row need padding, so a loader that ignored the pitch
    // would shift the rows and fail the pixel comparison.
    const Bytes rgb = image_fixtures::TestPictureRgb(13, 7);
    WriteFile("plain.bmp", Bmp24(13, 7, rgb));
    WriteFile("photo.jpg", image_fixtures::MakeJpeg(13, 7, 3, rgb, 100));
    image_fixtures::PngSpec png;
    png.width = 13;
    png.height = 7;
    png.colorType = 6;
    // Colour type 6 is RGBA, so every pixel gets a fourth sample. The alpha is 0x80 throughout
    // while the colours are later expected unchanged, which means that loading must not multiply
    // them by alpha.
    for (std::size_t i = 0; i < rgb.size(); i += 3) png.samples.insert(png.samples.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 0x80});
    WriteFile("alpha.png", image_fixtures::MakePng(png));
    // A picture with an alpha image beside it, and one whose alpha image has
    // another size.
    WriteFile("keyed.bmp", Bmp24(13, 7, rgb));
    // keyed.bmp itself is 24-bit and has no alpha, so the alpha flag expected for it below can
    // come only from this second file.
    WriteFile("keyed_a.bmp", Bmp24(13, 7, Bytes(rgb.size(), 0x40)));
    WriteFile("odd.bmp", Bmp24(13, 7, rgb));
    // One column narrower than odd.bmp: 12 against 13.
    WriteFile("odd_a.bmp", Bmp24(12, 7, Bytes(12 * 7 * 3, 0x40)));

    struct Case {
        const char* name;
        int alpha;
        bool exactPixels;
    };
    // The JPEG is excluded from the exact comparison because its compression is lossy. Its size,
    // flags and names are still checked.
    const Case cases[] = {{"plain.bmp", 0, true}, {"photo.jpg", 0, false}, {"alpha.png", 1, true}, {"keyed.bmp", 1, true}};
    char dir[260] = {};
    // The pictures are opened by bare name, so each record's directory is expected to equal this
    // one.
    FileAccessGetDir(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int h = LoadGraphFromFile(c.name);
        ASSERT_NE(h, -1);
        const GraphHandleData* g = GetGraphRecord(h);
        EXPECT_EQ(g->Width, 13);
        EXPECT_EQ(g->Height, 7);
        EXPECT_EQ(g->Flags.AlphaChFlag, c.alpha);
        EXPECT_EQ(g->Flags.Palette, 0);
        EXPECT_STREQ(g->FileName, c.name);
        EXPECT_STREQ(g->Directory, dir);
        EXPECT_EQ(g->SrcX, 0);
        EXPECT_EQ(g->SrcY, 0);
        if (c.exactPixels) {
            EXPECT_TRUE(ShowsPictureRect(h, rgb, 13, 0, 0, 13, 7));
        }
        EXPECT_EQ(DeleteGraphHandle(h, 0), 0);
    }

    // The counts are taken after the loop has deleted its graphs, so that the last check of the
    // test can show that none of the refused loads left a record.
    const int graphs = GraphHandleTable.Count();
    const long logLines = static_cast<long>(LogLines().size());
    EXPECT_EQ(LoadGraphFromFile("odd.bmp"), -1);
    // A mismatched alpha image is refused silently, unlike the missing file and the unreadable
    // file below, which each log a line.
    EXPECT_EQ(static_cast<long>(LogLines().size()), logLines);
    EXPECT_EQ(LoadGraphFromFile("missing.bmp"), -1);
    EXPECT_EQ(CountLines("グラフィックファイル missing.bmp がありません"), 1);
    WriteFile("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(LoadGraphFromFile("notes.txt"), -1);
    EXPECT_EQ(CountLines("右記のグラフィックファイルのロードに失敗しました：notes.txt"), 1);
    EXPECT_EQ(GraphHandleTable.Count(), graphs);
}

TEST_F(GraphFromImageTest, DividedPicturesGiveCellsOfThePictureRowByRow)
{
    const Bytes rgb = image_fixtures::TestPictureRgb(30, 20, 7);
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        // The engine is started anew for each depth. TermEngine and ResetWindowState at the end of
        // the pass must both run before the next start.
        Start(0, bits);
        WriteFile("sheet.bmp", Bmp24(30, 20, rgb));
        struct Case {
            const char* name;
            int count, across, down, cellWidth, cellHeight;
            int made;
        };
        const Case cases[] = {
            {"whole grid", 6, 3, 2, 10, 10, 6},
            {"count stops in the middle of a row", 4, 3, 2, 10, 10, 4},
            {"count beyond the grid: no graph past it", 9, 2, 2, 10, 10, 4},
            {"cells past the right and bottom edges are clipped", 4, 2, 2, 16, 12, 4},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const int entries = SurfaceDataTable.Count();
            const int graphs = GraphHandleTable.Count();
            int handles[12];
            // -7 is distinct from the -1 written for an entry without a cell, so the check after
            // the load can tell entries that were set from entries left alone.
            std::fill(std::begin(handles), std::end(handles), -7);
            ASSERT_EQ(LoadDivGraphFromFile("sheet.bmp", c.count, c.across, c.down, c.cellWidth, c.cellHeight, handles), 0);
            // Entries asked for past the grid hold no graph; the rest of the
            // array is the caller's.
            for (int i = c.made; i < 12; ++i) EXPECT_EQ(handles[i], i < c.count ? -1 : -7) << i;
            // The whole is gone; its one store lives on in the cells.
            EXPECT_EQ(GraphHandleTable.Count(), graphs + c.made);
            // However many cells are made, one store is added. Its user count equals the number of
            // cells, so the whole picture's own use must have been given up by now.
            EXPECT_EQ(SurfaceDataTable.Count(), entries + 1);
            const int entry = EntryOf(handles[0]);
            EXPECT_EQ(GetSurfaceRecord(entry)->UserCount, c.made);
            for (int i = 0; i < c.made; ++i) {
                SCOPED_TRACE(i);
                // Cells are numbered along each row first. With 3 across and 10 x 10 cells, i = 4
                // is column 1 of row 1 and starts at (10, 10).
                const int x = i % c.across * c.cellWidth, y = i / c.across * c.cellHeight;
                // A cell is cut at the edge of the 30 x 20 picture. In the 16 x 12 case i = 3
                // starts at (16, 12) and keeps 14 x 8 pixels.
                const int w = std::min(c.cellWidth, 30 - x), h = std::min(c.cellHeight, 20 - y);
                const GraphHandleData* g = GetGraphRecord(handles[i]);
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(EntryOf(handles[i]), entry);
                EXPECT_EQ(g->Width, w);
                EXPECT_EQ(g->Height, h);
                EXPECT_EQ(g->SrcX, x);
                EXPECT_EQ(g->SrcY, y);
                EXPECT_STREQ(g->FileName, "sheet.bmp");
                EXPECT_TRUE(ShowsPictureRect(handles[i], rgb, 30, x, y, w, h));
            }
            // Deleting the last cell must release the shared store, which the entry count below
            // confirms.
            for (int i = 0; i < c.made; ++i) EXPECT_EQ(DeleteGraphHandle(handles[i], 0), 0);
            EXPECT_EQ(SurfaceDataTable.Count(), entries);
            EXPECT_EQ(GraphHandleTable.Count(), graphs);
        }
        TermEngine();
        ResetWindowState();
    }
}

TEST_F(GraphFromImageTest, AFailedDivisionUndoesEverythingAndNamesNoOtherGraph)
{
    Start();
    const Bytes rgb = image_fixtures::TestPictureRgb(30, 20, 3);
    WriteFile("sheet.bmp", Bmp24(30, 20, rgb));
    WriteFile("other.bmp", Bmp24(30, 20, rgb));
    const int other = LoadGraphFromFile("other.bmp");
    ASSERT_NE(other, -1);
    // Both baselines include the graph of other.bmp, which has to survive every case unchanged.
    const int graphs = GraphHandleTable.Count();
    const int entries = SurfaceDataTable.Count();
    struct Case {
        const char* name;
        int count, across, down, cellWidth, cellHeight;
        int result;
    };
    // A cell that is merely clipped is accepted, but one without a single pixel fails the whole
    // division. In the first case the cells at x = 0 and 15 fit and the third starts at 30, the
    // picture's width, so the two good ones must be undone. In the second, the cell at y = 20 is
    // the first one outside.
    const Case cases[] = {
        {"third cell starts at the right edge", 3, 3, 1, 15, 20, -1},
        {"second row starts at the bottom edge", 4, 1, 4, 30, 10, -1},
        {"empty cells", 2, 2, 1, 0, 10, -1},
        {"no cells asked for", 0, 2, 1, 10, 10, -1},
        {"a negative count", -1, 2, 1, 10, 10, -1},
        // A grid of no cells makes nothing, and the entries asked for hold
        // no graph.
        {"no columns", 2, 0, 1, 10, 10, 0},
        {"no rows", 2, 2, 0, 10, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The array holds a live graph's handle where the cells would go.
        int handles[4] = {other, other, other, other};
        EXPECT_EQ(LoadDivGraphFromFile("sheet.bmp", c.count, c.across, c.down, c.cellWidth, c.cellHeight, handles),
                  c.result);
        // A failure leaves the array as it was. A result of 0 with an empty grid writes -1 to the
        // first count entries only: for "no columns" the array ends as -1, -1, other, other.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(handles[i], c.result == 0 && i < c.count ? -1 : other) << i;
        EXPECT_EQ(GraphHandleTable.Count(), graphs);
        EXPECT_EQ(SurfaceDataTable.Count(), entries);
        // The division records the sheet's name in its cells. This shows it did not write that
        // name through a handle that was already in the array.
        EXPECT_STREQ(GetGraphRecord(other)->FileName, "other.bmp");
    }
    int handles[2] = {other, other};
    EXPECT_EQ(LoadDivGraphFromFile("missing.bmp", 2, 2, 1, 10, 10, handles), -1);
    EXPECT_EQ(CountLines("右記のグラフィックファイルのロードに失敗しました：missing.bmp"), 1);
    // Six calls in this test return -1 but this line is expected only twice, so not every refusal
    // writes it.
    EXPECT_EQ(CountLines("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage"), 2);
}

TEST_F(GraphFromImageTest, DerivedGraphsShareThePixelsOfTheirPlaceInThePicture)
{
    for (const int soft : {0, 1}) {
        SCOPED_TRACE(soft);
        Start(soft);
        const Bytes rgb = image_fixtures::TestPictureRgb(40, 30, 5);
        WriteFile("big.bmp", Bmp24(40, 30, rgb));
        const int whole = LoadGraphFromFile("big.bmp");
        ASSERT_NE(whole, -1);
        // Counted after the picture is loaded, so an equal count further down shows that the
        // derived graphs added no store of their own.
        const int entries = SurfaceDataTable.Count();
        const int child = DeriveGraph(5, 4, 20, 20, whole);
        ASSERT_NE(child, -1);
        // A graph of a graph of the picture lies where both offsets put it,
        // clipped to its parent.
        const int grandchild = DeriveGraph(10, 6, 30, 30, child);
        ASSERT_NE(grandchild, -1);
        const GraphHandleData* g = GetGraphRecord(grandchild);
        // Offsets add up through the parents: 5 + 10 = 15 across and 4 + 6 = 10 down. The size is
        // what the 20 x 20 child has left past (10, 6), so the requested 30 x 30 becomes 10 x 14.
        EXPECT_EQ(g->SrcX, 15);
        EXPECT_EQ(g->SrcY, 10);
        EXPECT_EQ(g->Width, 10);
        EXPECT_EQ(g->Height, 14);
        EXPECT_STREQ(g->FileName, "big.bmp");
        // The flags are compared as raw bytes, so a derived graph has to take over every flag of
        // the picture.
        EXPECT_EQ(std::memcmp(&g->Flags, &GetGraphRecord(whole)->Flags, sizeof g->Flags), 0);
        EXPECT_TRUE(ShowsPictureRect(child, rgb, 40, 5, 4, 20, 20));
        EXPECT_TRUE(ShowsPictureRect(grandchild, rgb, 40, 15, 10, 10, 14));
        EXPECT_EQ(SurfaceDataTable.Count(), entries);
        // The three users are the whole, the child and the grandchild.
        EXPECT_EQ(GetSurfaceRecord(EntryOf(whole))->UserCount, 3);

        // Rectangles with no pixel of the parent are refused and leave no record.
        const int graphs = GraphHandleTable.Count();
        // The last two start at column 40 and row 30, the first ones past a 40 x 30 picture. The
        // others have a negative origin or a size that is zero or negative.
        const int refused[][4] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 0, 5}, {0, 0, 5, -2}, {40, 0, 5, 5}, {0, 30, 5, 5}};
        for (const auto& r : refused) EXPECT_EQ(DeriveGraph(r[0], r[1], r[2], r[3], whole), -1) << r[0] << "," << r[1];
        EXPECT_EQ(DeriveGraph(0, 0, 5, 5, -1), -1);
        EXPECT_EQ(GraphHandleTable.Count(), graphs);

        // Filling one cell leaves its parent's other pixels alone.
        ASSERT_EQ(FillGraph2D(GetGraphRecord(grandchild), 255, 255, 255, 255), 0);
        ColorFormat cf{};
        // The fill went through the grandchild but the pixels are read through the whole, so the
        // white can show up here only by way of the shared store.
        const auto all = GraphPixels(whole, &cf);
        ASSERT_EQ(all.size(), 40u * 30u);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                // The grandchild's place in the picture: columns 15 to 24 and rows 10 to 23.
                const bool inside = x >= 15 && x < 25 && y >= 10 && y < 24;
                // White is passed as a picture of one pixel so that it is cut to the format's bits
                // like the rest, for example to 0xF8FCF8 in 5-6-5.
                const std::uint32_t want = inside ? Expected(Bytes(3, 0xFF), 1, 0, 0, cf) : Expected(rgb, 40, x, y, cf);
                ASSERT_EQ(all[static_cast<std::size_t>(y * 40 + x)], want) << x << "," << y;
            }
        }
        TermEngine();
        ResetWindowState();
    }
}

TEST_F(GraphFromImageTest, BlackInALoadedPictureIsTransparentInBothDepths)
{
    // A 16 x 8 sheet of two cells: red with a black square, green with a
    // black bar along its top.
    Bytes rgb(16 * 8 * 3, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // The square covers columns and rows 2 to 4 of the left cell, and the bar covers rows
            // 0 and 1 of the right cell. The different shapes reveal a cell drawn with the other's
            // transparency.
            const bool black = x < 8 ? (x >= 2 && x < 5 && y >= 2 && y < 5) : y < 2;
            if (black) continue;
            // Left pixels set the red byte and right pixels the green one. Blue stays 0
            // everywhere, so the check below can recognise black from red and green alone.
            rgb[static_cast<std::size_t>((y * 16 + x) * 3 + (x < 8 ? 0 : 1))] = 0xFF;
        }
    for (const int bits : {16, 32}) {
        for (const int soft : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, software screen " << soft);
            Start(soft, bits);
            SetVSyncWait(0);
            WriteFile("sheet.bmp", Bmp24(16, 8, rgb));
            const int whole = LoadGraphFromFile("sheet.bmp");
            int cells[2] = {-1, -1};
            ASSERT_EQ(LoadDivGraphFromFile("sheet.bmp", 2, 2, 1, 8, 8, cells), 0);
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            const int white = MakeScreenColor(255, 255, 255);
            // The ground is white so that a skipped black pixel shows white while a copied one
            // shows 0.
            ASSERT_EQ(PaintBox(0, 0, 200, 100, white, 1), 0);
            // The last argument decides about black: with 1 it is left out, with 0 on the next
            // line it is drawn.
            ASSERT_EQ(BlitGraph(10, 10, whole, 1), 0);
            ASSERT_EQ(BlitGraph(10, 30, whole, 0), 0);
            // Each cell is drawn alone, the green one first at the red one's place.
            ASSERT_EQ(BlitGraph(40, 10, cells[1], 1), 0);
            ASSERT_EQ(BlitGraph(60, 10, cells[0], 1), 0);
            ASSERT_EQ(PresentScreen(), 0);
            const HeadlessFrame f = HeadlessLastFrame();
            ASSERT_EQ(f.bits, bits);
            // The frame's pixels as 0xRRGGBB with five bits a channel, the
            // precision both depths keep.
            const auto top5 = [](DWORD v, DWORD mask) {
                // This return is also what lets the search below end, since it runs down until it
                // meets a set bit of the mask.
                if (mask == 0) return 0u;
                int high = 31;
                while ((mask >> high & 1) == 0) --high;
                const DWORD c = v & mask;
                // Moves the channel's highest bit to bit 7 and keeps five bits. For a green mask
                // of 0x07E0 the highest bit is 10, so full green goes right by 3 to 0xFC and is
                // cut to 0xF8. For a blue mask of 0x001F it is 4, so full blue goes left by 3,
                // also to 0xF8.
                return static_cast<unsigned>((high >= 7 ? c >> (high - 7) : c << (7 - high)) & 0xF8);
            };
            const auto at = [&](int x, int y) {
                const DWORD v = f.At(x, y);
                return top5(v, f.redMask) << 16 | top5(v, f.greenMask) << 8 | top5(v, f.blueMask);
            };
            // The expected colours are already in the five-bit form that at returns, hence 0xF8
            // and not 0xFF.
            const DWORD w = 0xF8F8F8, red = 0xF80000, green = 0x00F800;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) {
                    const std::size_t i = static_cast<std::size_t>((y * 16 + x) * 3);
                    const bool black = rgb[i] == 0 && rgb[i + 1] == 0;
                    const DWORD colour = rgb[i] != 0 ? red : green;
                    ASSERT_EQ(at(10 + x, 10 + y), black ? w : colour) << "keyed " << x << "," << y;
                    ASSERT_EQ(at(10 + x, 30 + y), black ? 0u : colour) << "unkeyed " << x << "," << y;
                    // Maps a sheet column to where its cell was drawn: red columns start at 60 and
                    // green ones at 40, so x = 9 is found at 41.
                    const int cx = x < 8 ? 60 + x : 40 + x - 8;
                    ASSERT_EQ(at(cx, 10 + y), black ? w : colour) << "cell " << x << "," << y;
                }
            // Nothing of the other cell beside either cell.
            for (int y = 10; y < 18; ++y) {
                // Columns 48 and 68 are the first past each 8-pixel cell. Drawn one column too
                // wide, the red cell would show the green cell's first column at 68.
                EXPECT_EQ(at(48, y), w);
                EXPECT_EQ(at(68, y), w);
            }
            TermEngine();
            ResetWindowState();
        }
    }
}

// A cell of a divided picture as draw screen: a clear and a box touch that
// cell alone, at the cell's own coordinates, on surfaces, on memory images
// under the DirectDraw screen and on the software screen.
TEST_F(GraphFromImageTest, ACellAsDrawScreenIsClearedAndDrawnOnAlone)
{
    Bytes rgb(64 * 16 * 3, 0);
    // Starting at 1 and stepping by 3 sets just the green bytes, which makes the whole sheet pure
    // green.
    for (std::size_t i = 1; i < rgb.size(); i += 3) rgb[i] = 0xFF;
    struct Screen {
        const char* name;
        int soft, memImg;
    };
    for (const Screen& s : {Screen{"surfaces", 0, 0}, Screen{"memory images", 0, 1}, Screen{"software screen", 1, 0}}) {
        SCOPED_TRACE(s.name);
        Start(s.soft);
        SetVSyncWait(0);
        // Set before the load, because it decides how the graphs made afterwards are stored.
        SetNewGraphMemImg(s.memImg);
        WriteFile("sheet.bmp", Bmp24(64, 16, rgb));
        int cells[4] = {-1, -1, -1, -1};
        ASSERT_EQ(LoadDivGraphFromFile("sheet.bmp", 4, 4, 1, 16, 16, cells), 0);
        // Makes sure the pass really runs on the intended kind of store: software for the memory
        // images and the software screen, not for surfaces.
        ASSERT_EQ(GetSurfaceRecord(EntryOf(cells[3]))->Software, s.soft | s.memImg);
        const int green = MakeScreenColor(0, 255, 0), white = MakeScreenColor(255, 255, 255),
                  red = MakeScreenColor(255, 0, 0);
        ASSERT_EQ(SelectDrawTarget(cells[3]), 0);
        // The clear runs while cell 3 is the target and has to stop at its edges, although all
        // four cells lie in one store.
        ASSERT_EQ(ClearScreen(), 0);
        ASSERT_EQ(PaintBox(4, 4, 12, 12, white, 1), 0);
        ASSERT_EQ(SelectDrawTarget(cells[1]), 0);
        // This box starts at (0, 0) of cell 1, which is column 16 of the sheet. If the cell's
        // offset were ignored it would land in cell 0 instead.
        ASSERT_EQ(PaintBox(0, 0, 4, 4, red, 1), 0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        ClearScreen();
        // The cells are drawn 20 apart, unkeyed, so that the black left by the clear in cell 3 is
        // copied too.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(BlitGraph(20 * i, 10, cells[i], 0), 0);
        ASSERT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        for (int i = 0; i < 4; ++i) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    // Green is the default and stays the expectation for cells 0 and 2. They lie
                    // beside the cells drawn on, so a clear or box that spilled over would be
                    // noticed there.
                    int want = green;
                    if (i == 1 && x < 4 && y < 4) want = red;
                    // The box's right and bottom edges are exclusive: from (4, 4) to (12, 12) it
                    // covers 4 to 11 both ways. The rest of the cell is 0 from the clear.
                    if (i == 3) want = x >= 4 && x < 12 && y >= 4 && y < 12 ? white : 0;
                    ASSERT_EQ(f.At(20 * i + x, 10 + y), static_cast<DWORD>(want)) << "cell " << i << " " << x << "," << y;
                }
            }
        }
        TermEngine();
        ResetWindowState();
    }
}

// An 8-bit desktop runs the window on the DirectDraw path with the screen
// palette; pictures reach their graphs through GDI, each colour taken to its
// nearest palette entry, and a drawn graph shows those entries.
TEST_F(GraphFromImageTest, PicturesLoadOnAnEightBitScreenAsPaletteEntries)
{
    Start(0, 8);
    // These two checks establish that the screen really is a palette screen. Without that the
    // index comparisons below would have no meaning.
    ASSERT_EQ(gScreenState.ScreenBits, 8);
    ASSERT_NE(gScreenState.Palette, nullptr);
    // Black, white and mid grey are entries 0, 255 and 160 of the start palette.
    const BYTE shades[3] = {0x00, 0xFF, 0x80};
    const BYTE entries[3] = {0, 255, 160};
    Bytes rgb;
    // The shade follows (x + y) % 3, so neighbours differ both along and down, and a shifted row
    // or column gives wrong entries. Three equal bytes make each pixel a grey.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) rgb.insert(rgb.end(), 3, shades[(x + y) % 3]);
    WriteFile("shades.bmp", Bmp24(6, 4, rgb));
    const int graph = LoadGraphFromFile("shades.bmp");
    ASSERT_NE(graph, -1);
    const GraphHandleData* g = GetGraphRecord(graph);
    const Surface2D* part = GetSurface2D(g->PartHandles[0]);
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(LockSurfaceData(part->SurfaceDataHandle, &pitch, &pixels, 0, nullptr, nullptr), 0);
    int wrong = 0;
    // The store holds one byte a pixel, an index into the palette. Mismatches are counted rather
    // than asserted one by one, so the unlock is reached whatever the pixels hold.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            wrong += static_cast<const BYTE*>(pixels)[y * pitch + x] != entries[(x + y) % 3];
    UnlockSurfaceData(part->SurfaceDataHandle, nullptr);
    EXPECT_EQ(wrong, 0);

    SelectDrawTarget(-2);
    ClearScreen();
    ASSERT_EQ(BlitGraph(20, 10, graph, 0), 0);
    SetVSyncWait(0);
    ASSERT_EQ(PresentScreen(), 0);
    const HeadlessFrame f = HeadlessLastFrame();
    ASSERT_EQ(f.bits, 8);
    wrong = 0;
    // In an 8-bit frame At yields the palette index, so the same entries are expected on the
    // screen as in the graph's store.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) wrong += f.At(20 + x, 10 + y) != entries[(x + y) % 3];
    EXPECT_EQ(wrong, 0);
}
