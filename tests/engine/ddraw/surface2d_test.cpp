// The 2D surface table on a started headless screen: shared entries and
// their user counts, derived records, image transfers pixel for pixel into
// surfaces and memory images, rectangles split over a graph's parts, screen
// capture against the presented frame, fills and loss checks.
#include <cstring>

#include "engine/ddraw/surface2d.h"
#include "engine/graphics/graphics_fixture.h"

namespace {

// A 24-bit image whose pixel (x, y) is colour (x * 40, y * 60, 200 - x * 20).
struct Rgb24Image {
    // image.Pixels points into bytes, so this object must outlive the use of image; the image of a
    // copy would still point at the source's buffer.
    GraphImage image{};
    std::vector<BYTE> bytes;
    Rgb24Image(int w, int h)
    {
        SetColorFormatRGB24(&image.Format);
        image.Width = w;
        image.Height = h;
        // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and get a pitch of 16,
        // 100 pixels take 300 and need no padding.
        image.Pitch = (w * 3 + 3) / 4 * 4;
        bytes.assign(static_cast<std::size_t>(image.Pitch) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE* p = &bytes[static_cast<std::size_t>(y) * image.Pitch + x * 3];
                // Channels lie blue first, and the casts keep the low 8 bits: in wide images the
                // colours wrap, as at x = 11, where 200 - 220 = -20 is stored as 236.
                p[0] = static_cast<BYTE>(200 - x * 20);  // blue
                p[1] = static_cast<BYTE>(y * 60);
                p[2] = static_cast<BYTE>(x * 40);
            }
        image.Pixels = bytes.data();
    }
};

// The raw pixel (x, y) of a graph's first part, read through its entry.
DWORD GraphPixel(int graph, int x, int y)
{
    GraphHandleData* g = GetGraphRecord(graph);
    Surface2D* p = GetSurface2D(g->PartHandles[0]);
    int pitch = 0;
    void* px = nullptr;
    const ColorFormat* cf = nullptr;
    // A failed lock gives a value wider than 16 bits, so it cannot pass for a pixel of a 16-bit
    // surface.
    if (LockSurfaceData(p->SurfaceDataHandle, &pitch, &px, 0, nullptr, &cf) < 0) return 0xDEADBEEF;
    DWORD v = 0;
    // The part may be a view into shared pixels, so its ImageX and ImageY are added before the
    // address is formed. Only PixelByte bytes are copied; the rest of v stays 0.
    std::memcpy(&v, static_cast<BYTE*>(px) + (p->ImageY + y) * pitch + (p->ImageX + x) * cf->PixelByte, cf->PixelByte);
    UnlockSurfaceData(p->SurfaceDataHandle, nullptr);
    return v & ~cf->NM;
}

DWORD Colour565(int r, int g, int b)
{
    // Low bits are cut off, not rounded: (40, 60, 180) gives 5, 15 and 22, packed as 0x29F6.
    // Channels must be within 0 to 255, or they spill into their neighbours.
    return static_cast<DWORD>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

}  // namespace

TEST_F(GraphicsTest, SharedEntriesLiveUntilTheirLastRecordGoes)
{
    Start();
    const int parent = MakeBlankGraph(32, 16);
    ASSERT_NE(parent, -1);
    // Counted with the parent's surface already made: the views must add none, and the last delete
    // must bring the count one below this.
    const int surfaces = DirectDrawLiveSurfaces();
    GraphHandleData* pg = GetGraphRecord(parent);
    GraphHandleData* cell = nullptr;
    const int child = AllocGraphHandle(8, 8, 0, &cell, 0, 0);
    ASSERT_EQ(CreateDerivedGraphSurface2D(cell, 4, 2, 8, 8, pg), 0);
    GraphHandleData* inner = nullptr;
    const int grandchild = AllocGraphHandle(2, 2, 0, &inner, 0, 0);
    ASSERT_EQ(CreateDerivedGraphSurface2D(inner, 1, 3, 2, 2, cell), 0);
    // A view of a view lies at the sum of both offsets in the shared pixels.
    const Surface2D* innerPart = GetSurface2D(inner->PartHandles[0]);
    EXPECT_EQ(innerPart->ImageX, 5);
    EXPECT_EQ(innerPart->ImageY, 5);
    // The entry number is kept apart because the records that lead to it are deleted below.
    const int entry = innerPart->SurfaceDataHandle;
    EXPECT_EQ(GetSurfaceRecord(entry)->UserCount, 3);
    EXPECT_EQ(DirectDrawLiveSurfaces(), surfaces);

    // The parent goes first, though it made the pixels: the entry has to survive on the
    // grandchild's use alone.
    DeleteGraphHandle(parent, 0);
    DeleteGraphHandle(child, 0);
    ASSERT_NE(GetSurfaceRecord(entry), nullptr);
    EXPECT_EQ(GetSurfaceRecord(entry)->UserCount, 1);
    DeleteGraphHandle(grandchild, 0);
    EXPECT_EQ(GetSurfaceRecord(entry), nullptr);
    EXPECT_EQ(DirectDrawLiveSurfaces(), surfaces - 1);
}

TEST_F(GraphicsTest, ImagesArrive24BitToScreenFormatPixelForPixel)
{
    for (int memImg = 0; memImg < 2; ++memImg) {
        SCOPED_TRACE(memImg ? "memory image" : "plain surface");
        Start();
        SetNewGraphMemImg(memImg);
        const int g = MakeBlankGraph(6, 4);
        ASSERT_NE(g, -1);
        EXPECT_EQ(GetSurfaceRecord(GetSurface2D(GetGraphRecord(g)->PartHandles[0])->SurfaceDataHandle)->Software,
                  memImg);
        // A known black ground lets the check of pixel (0, 0) show that the transfer stayed inside
        // its rectangle.
        ASSERT_EQ(FillGraph2D(GetGraphRecord(g), 0, 0, 0, 255), 0);
        const Rgb24Image src(5, 3);
        const RECT r{1, 1, 5, 3};  // 4 x 2 from (1, 1) to (2, 1) of the graph
        ASSERT_EQ(BltImageRectToGraph2D(nullptr, nullptr, nullptr, &r, 2, 1, GetGraphRecord(g), 0, &src.image,
                                        nullptr),
                  0);
        // Source pixel (1 + x, 1 + y) must arrive at (2 + x, 1 + y). The first is (40, 60, 180),
        // expected as 0x29F6 at (2, 1). No channel of this small image exceeds 255, so no wrapping
        // is needed here.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(GraphPixel(g, 2 + x, 1 + y),
                          Colour565((1 + x) * 40, (1 + y) * 60, 200 - (1 + x) * 20))
                    << x << "," << y;
        EXPECT_EQ(GraphPixel(g, 0, 0), 0u);
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

TEST_F(GraphicsTest, RectanglesAreSplitOverTheGraphsParts)
{
    Start();
    // A 256 x 50 graph held in two parts of 128 columns each.
    GraphHandleData* g = nullptr;
    const int handle = AllocGraphHandle(256, 50, 0, &g, 0, 0);
    // The parts are attached by hand, at graph columns 0 and 128, so the split does not depend on
    // how MakeBlankGraph would divide the width.
    for (int i = 0; i < 2; ++i)
        g->PartHandles[i] = AddSurface2D(128, 50, 128 * i, 0, handle, nullptr, 0, 0, &g->Flags);
    g->PartCount = 2;
    const Rgb24Image src(100, 50);
    struct Case {
        int x;
        int firstPartColumns;  // columns written into the first part, from x
    };
    // From 150 the image covers columns 150 to 249, all in the second part. From 100 it covers 100
    // to 199: 28 columns up to 127 in the first part and 72 in the second.
    for (const Case& c : {Case{150, 0}, Case{100, 28}}) {
        SCOPED_TRACE(c.x);
        // Clears what the previous case wrote, since columns outside the image are expected to be
        // 0.
        FillGraph2D(g, 0, 0, 0, 0);
        const RECT r{0, 0, 100, 50};
        ASSERT_EQ(BltImageRectToGraph2D(nullptr, nullptr, nullptr, &r, c.x, 0, g, 0, &src.image, nullptr), 0);
        for (int part = 0; part < 2; ++part) {
            Surface2D* p = GetSurface2D(g->PartHandles[part]);
            int pitch = 0;
            void* px = nullptr;
            LockSurfaceData(p->SurfaceDataHandle, &pitch, &px, 0, nullptr, nullptr);
            // written counts the columns that c.x places in this part, by arithmetic; the pixels
            // themselves are judged by wrongAt, which keeps the first wrong column or -1.
            int written = 0, wrongAt = -1;
            for (int x = 0; x < 128; ++x) {
                // Part column to image column: in part 1 with c.x = 150, x = 22 is graph column
                // 150 and image column 0.
                const int graphX = 128 * part + x, srcX = graphX - c.x;
                // Row 7 stands for the whole height; the reading assumes 2 bytes per pixel.
                const WORD v = *reinterpret_cast<WORD*>(static_cast<BYTE*>(px) + 7 * pitch + x * 2);
                const bool inside = srcX >= 0 && srcX < 100;
                // The masks repeat the byte wrap of Rgb24Image: srcX = 7 gives red 280, stored as
                // 24, and row 7 gives green 420, stored as 164.
                const WORD want = inside ? static_cast<WORD>(Colour565((srcX * 40) & 0xFF, (7 * 60) & 0xFF,
                                                                       (200 - srcX * 20) & 0xFF))
                                         : 0;
                written += inside;
                if (v != want && wrongAt < 0) wrongAt = x;
            }
            UnlockSurfaceData(p->SurfaceDataHandle, nullptr);
            EXPECT_EQ(wrongAt, -1) << "part " << part;
            EXPECT_EQ(written, part == 0 ? c.firstPartColumns : 100 - c.firstPartColumns);
        }
    }
    DeleteGraphHandle(handle, 0);
}

TEST_F(GraphicsTest, CaptureCopiesWhatTheScreenShows)
{
    Start();
    ASSERT_EQ(SelectDrawTargetBody(-2), 0);
    ASSERT_EQ(PaintBox(10, 20, 110, 70, MakeScreenColorBody(255, 0, 0), 1), 0);
    ASSERT_EQ(PaintBox(30, 40, 60, 50, MakeScreenColorBody(0, 0, 255), 1), 0);
    ASSERT_EQ(PresentScreenBody(), 0);
    const HeadlessFrame frame = HeadlessLastFrame();
    ASSERT_EQ(frame.bits, 16);
    const int g = MakeBlankGraph(120, 80);
    GraphHandleData* rec = GetGraphRecord(g);
    // Taken after the graph exists, so the equal count at the end shows that capturing leaves no
    // extra surface behind.
    const int surfaces = DirectDrawLiveSurfaces();
    EXPECT_EQ(CaptureScreenToGraph(0, 0, 120, 81, rec), -1);    // not the graph's size
    EXPECT_EQ(CaptureScreenToGraph(600, 0, 720, 80, rec), -1);  // beyond the draw screen
    // Had the first refused call copied anything, this pixel would show the red box at screen (15,
    // 25).
    EXPECT_EQ(GraphPixel(g, 15, 25), 0u);
    ASSERT_EQ(CaptureScreenToGraph(5, 10, 125, 90, rec), 0);
    long mismatches = 0;
    // The capture began at screen (5, 10), so graph pixel (0, 0) is compared with frame pixel (5,
    // 10).
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) mismatches += GraphPixel(g, x, y) != frame.At(5 + x, 10 + y);
    EXPECT_EQ(mismatches, 0);
    // Graph (30, 35) is screen (35, 45), inside the blue box. This guards against two equally
    // blank pictures passing the comparison.
    EXPECT_EQ(GraphPixel(g, 30, 35), MakeScreenColorBody(0, 0, 255) & 0xFFFFu);
    EXPECT_EQ(DirectDrawLiveSurfaces(), surfaces);
}

TEST_F(GraphicsTest, FillsAndLossChecksGoOverEveryPart)
{
    Start(1);  // on the software screen graphs are memory images
    const int g = MakeBlankGraph(9, 7);
    GraphHandleData* rec = GetGraphRecord(g);
    ASSERT_EQ(FillGraph2D(rec, 0, 255, 0, 255), 0);
    // The last pixel of the 9 x 7 graph, to show that the fill reaches the far corner.
    EXPECT_EQ(GraphPixel(g, 8, 6), Colour565(0, 255, 0));
    EXPECT_EQ(CheckGraphSurface2DLost(rec), 0);
    TermEngine();
    ResetWindowState();
    gScreenState = ScreenState{};

    Start();
    const int a = MakeBlankGraph(9, 7);
    ASSERT_EQ(FillGraph2D(GetGraphRecord(a), 0, 0, 255, 255), 0);
    EXPECT_EQ(GraphPixel(a, 4, 4), Colour565(0, 0, 255));
    EXPECT_EQ(CheckAllSurface2DLost(), 0);
    // The loss strikes at the lock below, which must then fail instead of handing out pixels.
    HeadlessFailCall("lose surfaces", 1);
    int pitch = 0;
    void* px = nullptr;
    EXPECT_EQ(LockSurfaceData(GetSurface2D(GetGraphRecord(a)->PartHandles[0])->SurfaceDataHandle, &pitch, &px, 0,
                              nullptr, nullptr),
              -1);
    HeadlessClearFaults();
    // Asked before the check over all surfaces, while the loss can still be seen; afterwards that
    // check finds nothing lost.
    EXPECT_EQ(CheckGraphSurface2DLost(GetGraphRecord(a)), -1);
    EXPECT_EQ(CheckAllSurface2DLost(), 0);
    // The restored surface has lost its pixels.
    EXPECT_EQ(GraphPixel(a, 4, 4), 0u);
}
