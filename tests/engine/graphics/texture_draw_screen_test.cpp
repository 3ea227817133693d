// Texture graphs as draw screen on the device path, through the public
// entries: a picture with an alpha channel of one piece (rendered into where
// it lies), of several pieces and a cell of a divided sheet (both drawn on
// through the stage), on 16- and 32-bit screens. Each graph's pieces are read
// back byte for byte: what no draw touched keeps its exact value, alpha
// included, across selections, draws, restores, refused selections and
// failed locks; a drawn pixel takes what the draw gives, also in the colour
// it had, and a picture keyed by its alpha keeps the key true to its colours
// (that one against the DirectDraw path too).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/d3d/texture_split.h"
#include "engine/ddraw/texture_draw_screen.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/graphics_restore.h"
#include "engine/graphics/surface_list.h"
#include "platform/window/window.h"
#include "support/image_fixtures.h"

namespace {

using image_fixtures::Bytes;

enum class Kind { OnePiece, Pieces, Cell };

const char* KindName(Kind k) { return k == Kind::OnePiece ? "one piece" : k == Kind::Pieces ? "pieces" : "cell"; }

// Pixel (x, y) of the pictures: colours and alphas of every kind, alpha 0
// and 128 among them.
std::uint32_t Rgba(int x, int y)
{
    static const std::uint32_t kAlpha[4] = {0x00, 0x80, 0xFF, 0x40};
    const std::uint32_t a = kAlpha[(x + y) % 4];
    return (static_cast<std::uint32_t>(x * 37 % 256) << 24) | (static_cast<std::uint32_t>(y * 53 % 256) << 16) |
           (static_cast<std::uint32_t>((x ^ y) * 11 % 256) << 8) | a;
}

using PixelFn = std::uint32_t (*)(int, int);

void WriteRgbaPng(const std::string& name, int width, int height, PixelFn rgba = Rgba)
{
    const Bytes bytes = image_fixtures::MakeRgbaPng(width, height, rgba);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The raw pixels of a texture graph in graph coordinates, read from its
// pieces, with the layout of its first piece.
struct Pixels {
    int width = 0, height = 0;
    DDPIXELFORMAT format{};
    std::vector<DWORD> raw;
    DWORD At(int x, int y) const { return raw[static_cast<std::size_t>(y) * width + x]; }
};

Pixels Read(int graph)
{
    Pixels out;
    const GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr || g->Flags.Texture == 0) return out;
    out.width = g->Width;
    out.height = g->Height;
    out.raw.assign(static_cast<std::size_t>(g->Width) * g->Height, 0xDEADBEEF);
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        SurfaceData* e = GetSurface3DTexture(p);
        DDSURFACEDESC2 lock{};
        lock.dwSize = sizeof lock;
        if (e == nullptr || e->Surface == nullptr || FAILED(e->Surface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr)))
            continue;
        if (i == 0) out.format = lock.ddpfPixelFormat;
        const int bytes = static_cast<int>(lock.ddpfPixelFormat.dwRGBBitCount / 8);
        for (int y = 0; y < p->Height; ++y)
            for (int x = 0; x < p->Width; ++x) {
                const BYTE* at = static_cast<const BYTE*>(lock.lpSurface) +
                                 static_cast<std::ptrdiff_t>(p->TexY + y) * lock.lPitch + (p->TexX + x) * bytes;
                DWORD v = 0;
                std::memcpy(&v, at, static_cast<std::size_t>(bytes));
                out.raw[static_cast<std::size_t>(p->Y + y) * g->Width + p->X + x] = v;
            }
        e->Surface->Unlock(nullptr);
    }
    return out;
}

// The raw value of opaque pure red in a layout.
DWORD OpaqueRed(const DDPIXELFORMAT& f)
{
    return f.dwRBitMask | ((f.dwFlags & DDPF_ALPHAPIXELS) != 0 ? f.dwRGBAlphaBitMask : 0);
}

// Pixels that differ between two reads, outside (or, with inside, in) box.
int Differences(const Pixels& a, const Pixels& b, const RECT& box, bool inside)
{
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
            if (in == inside && a.At(x, y) != b.At(x, y)) ++n;
        }
    return n;
}

class TextureDrawScreenTest : public GraphicsTest {
protected:
    // The device path on a screen of the given depth, graphs as textures.
    static void StartDevice(int bits)
    {
        Start(0, bits, 1);
        ASSERT_EQ(gGraphics.Direct3DUsable, 1);
        SetVSyncWait(0);
    }
    // A picture with alpha of the kind: 40 x 24 in one piece, 700 x 24 in
    // several, or the third 16 x 16 cell of a sheet.
    static int Make(Kind kind, PixelFn rgba = Rgba)
    {
        if (kind == Kind::OnePiece) {
            WriteRgbaPng("one.png", 40, 24, rgba);
            return LoadGraphFromFile("one.png");
        }
        if (kind == Kind::Pieces) {
            WriteRgbaPng("wide.png", 700, 24, rgba);
            return LoadGraphFromFile("wide.png");
        }
        WriteRgbaPng("sheet.png", 64, 16, rgba);
        int cells[4] = {-1, -1, -1, -1};
        if (LoadDivGraphFromFile("sheet.png", 4, 4, 1, 16, 16, cells) != 0) return -1;
        return cells[2];
    }
    // The same kinds of picture without an alpha channel (keyed by black).
    static int MakeBmp(Kind kind, const std::function<std::uint32_t(int, int)>& rgb)
    {
        const int w = kind == Kind::OnePiece ? 40 : kind == Kind::Pieces ? 700 : 64;
        const int h = kind == Kind::Cell ? 16 : 24;
        image_fixtures::WriteBmpFile("keyed.bmp", w, h, rgb);
        if (kind != Kind::Cell) return LoadGraphFromFile("keyed.bmp");
        int cells[4] = {-1, -1, -1, -1};
        if (LoadDivGraphFromFile("keyed.bmp", 4, 4, 1, 16, 16, cells) != 0) return -1;
        return cells[2];
    }
    // A graph the painters draw (not a texture).
    static int PaintedSprite(std::uint32_t rgb)
    {
        image_fixtures::WriteBmpFile("sprite.bmp", 4, 3, [rgb](int, int) { return rgb; });
        SetUseTextureGraphs(0);
        const int sprite = LoadGraphFromFile("sprite.bmp");
        SetUseTextureGraphs(1);
        return sprite;
    }
    static void CheckKind(Kind kind, int graph)
    {
        const GraphHandleData* g = GetGraphRecord(graph);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->Flags.Texture, 1);
        ASSERT_EQ(g->Flags.AlphaChFlag, 1);
        const Surface3DData* p = GetSurface3DData(g->PartHandles[0]);
        if (kind == Kind::Pieces) {
            ASSERT_GT(g->PartCount, 1);
        }
        if (kind == Kind::Cell) {
            ASSERT_NE(p->TexX, 0);
        }
        if (kind == Kind::OnePiece) {
            ASSERT_EQ(g->PartCount, 1);
        }
    }
};

const RECT kBox{1, 2, 7, 9};
const RECT kNone{0, 0, 0, 0};

TEST_F(TextureDrawScreenTest, SelectAndLeaveKeepEveryByteAndADrawChangesOnlyItsPixels)
{
    for (int bits : {16, 32})
        for (Kind kind : {Kind::OnePiece, Kind::Pieces, Kind::Cell}) {
            SCOPED_TRACE(std::string(KindName(kind)) + " at " + std::to_string(bits) + " bits");
            StartDevice(bits);
            const int graph = Make(kind);
            CheckKind(kind, graph);
            const Pixels before = Read(graph);
            ASSERT_EQ(SelectDrawTarget(graph), 0);
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            EXPECT_EQ(Differences(before, Read(graph), kNone, false), 0);
            // Twice, and with the mask in effect: nothing drawn, nothing changed.
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(SelectDrawTarget(graph), 0);
            ASSERT_EQ(SelectDrawTarget(-4), 0);
            ASSERT_EQ(DeleteMaskScreen(), 0);
            EXPECT_EQ(Differences(before, Read(graph), kNone, false), 0);

            ASSERT_EQ(SelectDrawTarget(graph), 0);
            ASSERT_EQ(PaintBox(kBox.left, kBox.top, kBox.right, kBox.bottom, MakeScreenColor(255, 0, 0), 1), 0);
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            const Pixels after = Read(graph);
            EXPECT_EQ(Differences(before, after, kBox, false), 0);
            for (int y = kBox.top; y < kBox.bottom; ++y)
                for (int x = kBox.left; x < kBox.right; ++x)
                    ASSERT_EQ(after.At(x, y), OpaqueRed(after.format)) << x << "," << y;
            EndEngine();
        }
}

// A full restore (the device lost, the graphs reloaded from their files) and
// a light one (lost surfaces brought back) while the picture is the draw
// screen: a box drawn afterwards lands, and the rest is the picture.
TEST_F(TextureDrawScreenTest, ABoxDrawnAfterARestoreLandsOnThePicture)
{
    for (bool full : {true, false})
        for (Kind kind : {Kind::OnePiece, Kind::Pieces, Kind::Cell}) {
            SCOPED_TRACE(std::string(KindName(kind)) + (full ? ", full restore" : ", light restore"));
            StartDevice(16);
            const int graph = Make(kind);
            CheckKind(kind, graph);
            const Pixels before = Read(graph);
            ASSERT_EQ(SelectDrawTarget(graph), 0);
            HeadlessFailCall("lose surfaces", 1, 1);
            ClearScreen();
            HeadlessClearFaults();
            if (full) {
                EngineLockHold hold;  // the restore closes and opens input
                ASSERT_EQ(RestoreGraphicsSystem(), 0);
                // The restore clears the draw screen; the reload brings the picture back.
                ASSERT_EQ(Differences(before, Read(graph), kNone, false), 0);
            } else {
                ASSERT_EQ(RestoreAllGraphSurfaces(), 0);
            }
            ASSERT_EQ(GetDrawTarget(), graph);
            EXPECT_EQ(PaintBox(kBox.left, kBox.top, kBox.right, kBox.bottom, MakeScreenColor(255, 0, 0), 1), 0);
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            const Pixels after = Read(graph);
            if (full) {
                EXPECT_EQ(Differences(before, after, kBox, false), 0);
            }
            EXPECT_EQ(after.At(kBox.left, kBox.top), OpaqueRed(after.format));
            EXPECT_EQ(after.At(kBox.right - 1, kBox.bottom - 1), OpaqueRed(after.format));
            EndEngine();
        }
}

// No stage can be made for the new draw screen: the selection is refused
// and the old draw screen stays with its draw area and mask, also when that
// is itself drawn on through a stage (nothing is made for it again). When
// every such surface is refused, the answer still comes at once.
TEST_F(TextureDrawScreenTest, ARefusedSelectionKeepsTheOldDrawScreen)
{
    StartDevice(16);
    WriteRgbaPng("other.png", 1100, 30);
    const int other = LoadGraphFromFile("other.png");
    const int wide = Make(Kind::Pieces);
    const int one = Make(Kind::OnePiece);
    ASSERT_GT(GetGraphRecord(other)->PartCount, 1);
    ASSERT_EQ(CreateMaskScreen(), 0);
    for (int old : {-2, wide})
        for (int count : {1, -1}) {
            SCOPED_TRACE(std::string(old == -2 ? "from the back screen" : "from a staged picture") +
                         (count == 1 ? ", one refusal" : ", every surface refused"));
            ASSERT_EQ(SelectDrawTarget(old), 0);
            ASSERT_EQ(SetDrawAreaRect(10, 2, 300, 20), 0);
            ASSERT_EQ(EnableMaskScreen(1), 0);
            const int live = DirectDrawLiveSurfaces();
            HeadlessFailCall("refuse off-screen surface", 1, count);
            EXPECT_EQ(SelectDrawTarget(other), -1);
            HeadlessClearFaults();
            EXPECT_EQ(GetDrawTarget(), old);
            EXPECT_EQ(gRenderState.DrawArea.left, 10);
            EXPECT_EQ(gRenderState.DrawArea.top, 2);
            EXPECT_EQ(gRenderState.DrawArea.right, 300);
            EXPECT_EQ(gRenderState.DrawArea.bottom, 20);
            EXPECT_EQ(GetMaskInEffect(), 1);
            EXPECT_EQ(DirectDrawLiveSurfaces(), live);
            EnableMaskScreen(0);
        }
    ASSERT_EQ(DeleteMaskScreen(), 0);
    // A picture rendered into where it lies needs no surface.
    HeadlessFailCall("refuse off-screen surface", 1, -1);
    EXPECT_EQ(SelectDrawTarget(one), 0);
    HeadlessClearFaults();
    // With room again, the refused picture is taken.
    EXPECT_EQ(SelectDrawTarget(other), 0);
    // The old staged picture is still drawn into.
    ASSERT_EQ(SelectDrawTarget(wide), 0);
    const Pixels before = Read(wide);
    HeadlessFailCall("refuse off-screen surface", 1, -1);
    ASSERT_EQ(SelectDrawTarget(other), -1);
    HeadlessClearFaults();
    ASSERT_EQ(SetDrawAreaRect(0, 0, 700, 24), 0);
    EXPECT_EQ(PaintBox(kBox.left, kBox.top, kBox.right, kBox.bottom, MakeScreenColor(255, 0, 0), 1), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    const Pixels after = Read(wide);
    EXPECT_EQ(Differences(before, after, kBox, false), 0);
    EXPECT_EQ(after.At(kBox.left, kBox.top), OpaqueRed(after.format));
}

// The surface-lock fault point on the way in and out: choosing and leaving
// a picture lock nothing, so the drawing between stays. A draw while every
// lock fails is reported (-1) where it needs one and leaves the picture as
// it was, or lands where the device renders straight into the texture.
TEST_F(TextureDrawScreenTest, FailedLocksLoseNoDrawing)
{
    for (Kind kind : {Kind::OnePiece, Kind::Pieces, Kind::Cell}) {
        SCOPED_TRACE(KindName(kind));
        StartDevice(16);
        const int graph = Make(kind);
        CheckKind(kind, graph);
        const Pixels before = Read(graph);
        const int red = MakeScreenColor(255, 0, 0);
        HeadlessFailCall("fail surface lock", 1, -1);
        EXPECT_EQ(SelectDrawTarget(graph), 0);
        HeadlessClearFaults();
        EXPECT_EQ(PaintBox(kBox.left, kBox.top, kBox.right, kBox.bottom, red, 1), 0);
        HeadlessFailCall("fail surface lock", 1, -1);
        const int late = PaintBox(10, 10, 12, 12, red, 1);
        EXPECT_EQ(SelectDrawTarget(-2), 0);
        HeadlessClearFaults();
        EXPECT_EQ(late, kind == Kind::OnePiece ? 0 : -1);
        const Pixels after = Read(graph);
        const RECT late_box{10, 10, 12, 12};
        EXPECT_EQ(after.At(kBox.left, kBox.top), OpaqueRed(after.format));
        EXPECT_EQ(after.At(kBox.right - 1, kBox.bottom - 1), OpaqueRed(after.format));
        EXPECT_EQ(Differences(before, after, late_box, true), kind == Kind::OnePiece ? 4 : 0);
        EndEngine();
    }
}

// While a picture is the draw screen, a draw of it onto itself reads it as
// it was before that draw (with the box drawn before it), every pixel; and a
// fill of it stays when it is left. The picture is opaque, so that the draw
// copies it.
TEST_F(TextureDrawScreenTest, APictureDrawnOntoItselfAndFilledSeesItsNewPixels)
{
    for (Kind kind : {Kind::OnePiece, Kind::Pieces, Kind::Cell}) {
        SCOPED_TRACE(KindName(kind));
        StartDevice(32);
        const int graph = Make(kind, [](int x, int y) { return Rgba(x, y) | 0xFF; });
        CheckKind(kind, graph);
        const Pixels before = Read(graph);
        ASSERT_EQ(SelectDrawTarget(graph), 0);
        ASSERT_EQ(PaintBox(0, 0, 6, 6, MakeScreenColor(255, 0, 0), 1), 0);
        ASSERT_EQ(BlitGraph(8, 0, graph, 0), 0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        const Pixels drawn = Read(graph);
        const auto boxed = [&](int x, int y) { return x < 6 && y < 6 ? OpaqueRed(before.format) : before.At(x, y); };
        int wrong = 0;
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) {
                const DWORD want = x >= 8 ? boxed(x - 8, y) : boxed(x, y);
                if (drawn.At(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << drawn.At(x, y) << " wanted " << want;
            }
        EXPECT_EQ(wrong, 0);

        ASSERT_EQ(SelectDrawTarget(graph), 0);
        ASSERT_EQ(ColorFillGraph(graph, 0, 0, 255, 255), 0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        const Pixels filled = Read(graph);
        const DWORD blue = filled.format.dwBBitMask | filled.format.dwRGBAlphaBitMask;
        wrong = 0;
        for (DWORD v : filled.raw) wrong += v != blue;
        EXPECT_EQ(wrong, 0);
        EndEngine();
    }
}

// A 4096 x 4096 picture is drawn into on both paths: on the device through
// a stage (its many pieces) in whatever memory has room.
TEST_F(TextureDrawScreenTest, ALargePictureIsDrawnIntoOnBothPaths)
{
    image_fixtures::WriteBmpFile("large.bmp", 4096, 4096, [](int, int) { return 0x0000FFu; });
    for (bool device : {true, false}) {
        SCOPED_TRACE(device ? "device" : "DirectDraw");
        if (!device) setenv("TELVA_NO_3D", "1", 1);
        Start(0, 16, 1);
        unsetenv("TELVA_NO_3D");
        ASSERT_EQ(gGraphics.Direct3DUsable, device ? 1 : 0);
        SetVSyncWait(0);
        const int large = LoadGraphFromFile("large.bmp");
        ASSERT_NE(large, -1);
        ASSERT_EQ(SelectDrawTarget(large), 0);
        const int red = MakeScreenColor(255, 0, 0);
        EXPECT_EQ(PaintBox(4000, 4090, 4010, 4096, red, 1), 0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        ASSERT_EQ(ClearScreen(), 0);
        ASSERT_EQ(BlitGraph(-4000, -4090, large, 0), 0);
        ASSERT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        const DWORD rgb = f.redMask | f.greenMask | f.blueMask;
        const DWORD blue = static_cast<DWORD>(MakeScreenColor(0, 0, 255)) & rgb;
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 10; ++x) ASSERT_EQ(f.At(x, y) & rgb, static_cast<DWORD>(red) & rgb) << x << "," << y;
            ASSERT_EQ(f.At(10, y) & rgb, blue);
        }
        EXPECT_EQ(f.At(0, 6) & rgb, 0u);  // below the picture
        EndEngine();
    }
}

// The painters (a DirectDraw graph drawn onto the picture) and the mask's
// steps work in the screen's layout: what they change takes their colour,
// opaque, and every other pixel keeps its exact value, alpha included.
TEST_F(TextureDrawScreenTest, ThePaintersAndTheMaskChangeOnlyWhatTheyDraw)
{
    for (Kind kind : {Kind::OnePiece, Kind::Pieces, Kind::Cell}) {
        SCOPED_TRACE(KindName(kind));
        StartDevice(16);
        image_fixtures::WriteBmpFile("sprite.bmp", 4, 3, [](int, int) { return 0xFF0000u; });
        SetUseTextureGraphs(0);
        const int sprite = LoadGraphFromFile("sprite.bmp");
        SetUseTextureGraphs(1);
        ASSERT_EQ(GetGraphRecord(sprite)->Flags.Texture, 0);
        const int graph = Make(kind);
        CheckKind(kind, graph);
        const Pixels before = Read(graph);
        ASSERT_EQ(SelectDrawTarget(graph), 0);
        ASSERT_EQ(BlitGraph(3, 5, sprite, 0), 0);
        // With the mask, columns from 10 on are protected (a graph wider
        // than the mask, as the one of several pieces, gets the box without).
        const bool masked = kind != Kind::Pieces;
        if (masked) {
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(FillMaskRect(10, 0, 640, 480, 1), 0);
            ASSERT_EQ(EnableMaskScreen(1), 0);
        }
        ASSERT_EQ(PaintBox(8, 1, masked ? 12 : 10, 3, MakeScreenColor(255, 0, 0), 1), 0);
        if (masked) {
            EnableMaskScreen(0);
            ASSERT_EQ(DeleteMaskScreen(), 0);
        }
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        const Pixels after = Read(graph);
        const DWORD red = OpaqueRed(after.format);
        int changed = 0;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x) {
                const bool sprited = x >= 3 && x < 7 && y >= 5 && y < 8;
                const bool boxed = x >= 8 && x < 10 && y >= 1 && y < 3;
                const DWORD want = sprited || boxed ? red : before.At(x, y);
                if (after.At(x, y) != want && ++changed <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << after.At(x, y) << " wanted " << want;
            }
        EXPECT_EQ(changed, 0);
        EndEngine();
    }
}

// The draw screen goes while a mask screen exists: by a window-mode switch
// (which deletes every graph) or by its own deletion. Nothing reads the
// freed pixels afterwards (the sanitizer build sees it), and the back screen
// is then drawn on through the mask.
TEST_F(TextureDrawScreenTest, ADrawScreenDeletedWithAMaskIsLetGo)
{
    for (int bits : {16, 32})
        for (const char* file : {"one.bmp", "one.png", "wide.png"})
            for (bool modeSwitch : {true, false}) {
                SCOPED_TRACE(std::string(file) + " at " + std::to_string(bits) + " bits" +
                             (modeSwitch ? ", window-mode switch" : ", deleted"));
                StartDevice(bits);
                if (file[0] == 'w') {
                    WriteRgbaPng(file, 700, 24);
                } else if (file[4] == 'p') {
                    WriteRgbaPng(file, 40, 24);
                } else {
                    image_fixtures::WriteBmpFile(file, 40, 24, [](int x, int y) { return Rgba(x, y) >> 8; });
                }
                const int graph = LoadGraphFromFile(file);
                ASSERT_NE(graph, -1);
                ASSERT_EQ(CreateMaskScreen(), 0);
                ASSERT_EQ(SelectDrawTarget(graph), 0);
                ASSERT_EQ(EnableMaskScreen(1), 0);
                ASSERT_EQ(PaintBox(kBox.left, kBox.top, kBox.right, kBox.bottom, MakeScreenColor(255, 0, 0), 1), 0);
                if (modeSwitch) {
                    // The screen comes back as at start-up, the front screen selected last.
                    ASSERT_EQ(ChangeWindowMode(0), 0);
                    EXPECT_EQ(GetGraphRecord(graph), nullptr);
                    EXPECT_EQ(GetDrawTarget(), -4);
                    ASSERT_EQ(SelectDrawTarget(-2), 0);
                } else {
                    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
                    EXPECT_EQ(GetDrawTarget(), -2);
                }
                if (!modeSwitch) {
                    // The mask stays in effect on the back screen.
                    ASSERT_EQ(EnableMaskScreen(1), 0);
                    ASSERT_EQ(FillMaskRect(0, 0, 640, 480, 1), 0);
                    EXPECT_EQ(PaintBox(0, 0, 8, 8, MakeScreenColor(0, 255, 0), 1), 0);
                    EnableMaskScreen(0);
                }
                EXPECT_EQ(PaintBox(20, 20, 28, 28, MakeScreenColor(0, 0, 255), 1), 0);
                EXPECT_EQ(PresentScreen(), 0);
                EndEngine();
            }
}

// A picture of one piece is the draw screen (the device renders into its own
// texture) with a mask in effect when the device is lost; the display change
// that follows makes the window procedure restore, which frees every texture
// and makes it again. The device and the painters then reach the new
// texture, never the freed one (the sanitizer build sees it), the mask stays
// in effect on it (a box lands only where the pattern leaves it open), and a
// window-mode switch afterwards lets the picture go.
TEST_F(TextureDrawScreenTest, ADrawScreenWithAMaskIsDrawnIntoAfterTheDeviceIsRestored)
{
    const RECT open{20, 0, 40, 24};
    for (int bits : {16, 32})
        for (const char* file : {"one.bmp", "one.png"}) {
            SCOPED_TRACE(std::string(file) + " at " + std::to_string(bits) + " bits");
            StartDevice(bits);
            if (file[4] == 'p') {
                WriteRgbaPng(file, 40, 24);
            } else {
                image_fixtures::WriteBmpFile(file, 40, 24, [](int x, int y) { return Rgba(x, y) >> 8; });
            }
            const int graph = LoadGraphFromFile(file);
            ASSERT_NE(graph, -1);
            const GraphHandleData* g = GetGraphRecord(graph);
            ASSERT_EQ(g->PartCount, 1);
            const Pixels before = Read(graph);
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(FillMaskRect(0, 0, 640, 480, 1), 0);
            ASSERT_EQ(FillMaskRect(open.left, open.top, 640, 480, 0), 0);
            ASSERT_EQ(SelectDrawTarget(graph), 0);
            ASSERT_EQ(EnableMaskScreen(1), 0);
            ASSERT_EQ(GetDrawTargetRenderSurface(), GetSurface3DTexture(GetSurface3DData(g->PartHandles[0]))->Surface);

            const long restores = CountLines("グラフィックシステムの復帰を行います");
            HeadlessFailCall("lose surfaces", 1, 1);
            PaintBox(0, 0, 40, 24, MakeScreenColor(0, 0, 255), 1);
            PresentScreen();
            HeadlessClearFaults();
            {
                EngineLockHold hold;  // the window procedure answers it at once: a restore
                BroadcastDisplayChange(bits, 1280, 1024);
            }
            ASSERT_EQ(ProcessMessage(), 0);
            ASSERT_EQ(CountLines("グラフィックシステムの復帰を行います"), restores + 1);
            ASSERT_EQ(GetDrawTarget(), graph);
            EXPECT_EQ(GetMaskInEffect(), 1);

            // The reload brought the picture back; the box changes only what the mask leaves open.
            ASSERT_EQ(PaintBox(0, 0, 40, 24, MakeScreenColor(255, 0, 0), 1), 0);
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            const Pixels after = Read(graph);
            EXPECT_EQ(Differences(before, after, open, false), 0);
            int red = 0;
            for (int y = open.top; y < open.bottom; ++y)
                for (int x = open.left; x < open.right; ++x) red += after.At(x, y) == OpaqueRed(after.format);
            EXPECT_EQ(red, 20 * 24);

            ASSERT_EQ(SelectDrawTarget(graph), 0);
            EXPECT_EQ(PaintBox(0, 0, 8, 8, MakeScreenColor(0, 255, 0), 1), 0);
            ASSERT_EQ(ChangeWindowMode(0), 0);
            EXPECT_EQ(GetGraphRecord(graph), nullptr);
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            EXPECT_EQ(PaintBox(20, 20, 28, 28, MakeScreenColor(0, 0, 255), 1), 0);
            EXPECT_EQ(PresentScreen(), 0);
            EndEngine();
        }
}

// A pixel drawn in the colour it already had takes what the draw gives all
// the same: a box (the device) and a sprite (the painters) of the picture's
// own colour make its pixels opaque, with the mask (all open) and without.
// On a 16-bit screen the picture's colour is only near the drawn one, and
// the two meet in the screen's layout.
TEST_F(TextureDrawScreenTest, APixelDrawnInItsOwnColourTakesTheDraw)
{
    for (int bits : {16, 32})
        for (Kind kind : {Kind::OnePiece, Kind::Pieces, Kind::Cell})
            for (bool mask : {false, true}) {
                SCOPED_TRACE(std::string(KindName(kind)) + " at " + std::to_string(bits) + " bits" +
                             (mask ? ", masked" : ""));
                StartDevice(bits);
                const std::uint32_t drawn = bits == 32 ? 0xFFFFFF : 0xFF0000;
                const int graph = bits == 32 ? Make(kind, [](int, int) { return 0xFFFFFF40u; })
                                             : Make(kind, [](int, int) { return 0xFA030340u; });
                const int sprite = PaintedSprite(drawn);
                CheckKind(kind, graph);
                const Pixels before = Read(graph);
                if (mask) {
                    ASSERT_EQ(CreateMaskScreen(), 0);
                }
                ASSERT_EQ(SelectDrawTarget(graph), 0);
                const int colour = MakeScreenColor(drawn >> 16, (drawn >> 8) & 0xFF, drawn & 0xFF);
                EXPECT_EQ(PaintBox(kBox.left, kBox.top, kBox.right, kBox.bottom, colour, 1), 0);
                EXPECT_EQ(BlitGraph(9, 3, sprite, 0), 0);
                ASSERT_EQ(SelectDrawTarget(-2), 0);
                if (mask) {
                    ASSERT_EQ(DeleteMaskScreen(), 0);
                }
                const Pixels after = Read(graph);
                const DWORD opaque =
                    (bits == 32 ? after.format.dwRBitMask | after.format.dwGBitMask | after.format.dwBBitMask
                                : after.format.dwRBitMask) |
                    after.format.dwRGBAlphaBitMask;
                int wrong = 0;
                for (int y = 0; y < after.height; ++y)
                    for (int x = 0; x < after.width; ++x) {
                        const bool boxed = x >= kBox.left && x < kBox.right && y >= kBox.top && y < kBox.bottom;
                        const bool sprited = x >= 9 && x < 13 && y >= 3 && y < 6;
                        const DWORD want = boxed || sprited ? opaque : before.At(x, y);
                        if (after.At(x, y) != want && ++wrong <= 5)
                            ADD_FAILURE()
                                << "(" << x << ", " << y << ") " << std::hex << after.At(x, y) << " wanted " << want;
                    }
                EXPECT_EQ(wrong, 0);
                EndEngine();
            }
}

// A circle changes only the pixels it covers: the corners of its rectangle
// keep their exact value, alpha included (the pictures are at alpha 128),
// also through the stage and through the mask.
TEST_F(TextureDrawScreenTest, ACircleChangesOnlyItsPixels)
{
    for (int bits : {16, 32})
        for (Kind kind : {Kind::OnePiece, Kind::Pieces, Kind::Cell})
            for (bool mask : {false, true}) {
                SCOPED_TRACE(std::string(KindName(kind)) + " at " + std::to_string(bits) + " bits" +
                             (mask ? ", masked" : ""));
                StartDevice(bits);
                const int graph = Make(kind, [](int x, int y) { return (Rgba(x, y) & 0xFFFFFF00u) | 0x80; });
                CheckKind(kind, graph);
                const Pixels before = Read(graph);
                if (mask) {
                    ASSERT_EQ(CreateMaskScreen(), 0);
                }
                ASSERT_EQ(SelectDrawTarget(graph), 0);
                EXPECT_EQ(PaintCircle(8, 8, 5, MakeScreenColor(255, 0, 0), 1), 0);
                ASSERT_EQ(SelectDrawTarget(-2), 0);
                if (mask) {
                    ASSERT_EQ(DeleteMaskScreen(), 0);
                }
                const Pixels after = Read(graph);
                const DWORD red = OpaqueRed(after.format);
                int wrong = 0, circle = 0;
                for (int y = 0; y < after.height; ++y)
                    for (int x = 0; x < after.width; ++x) {
                        const int d2 = (x - 8) * (x - 8) + (y - 8) * (y - 8);
                        const bool inside = d2 <= 16, outside = d2 >= 49;
                        const DWORD v = after.At(x, y);
                        circle += v == red;
                        const bool ok = inside    ? v == red
                                        : outside ? v == before.At(x, y)
                                                  : v == red || v == before.At(x, y);
                        if (!ok && ++wrong <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << v;
                    }
                EXPECT_EQ(wrong, 0);
                EXPECT_GT(circle, 60);
                EndEngine();
            }
}

// Black drawn into a picture without an alpha channel (keyed by black) is
// left out when the picture is drawn with `transparent` 1, on both paths:
// a box (the device on its path) and a sprite the painters draw.
TEST_F(TextureDrawScreenTest, BlackDrawnIntoAKeyedPictureIsLeftOutWhenItIsDrawn)
{
    const auto colour = [](int x, int y) { return (Rgba(x, y) >> 8) | 0x404040u; };
    for (bool device : {true, false})
        for (int bits : {16, 32})
            for (Kind kind : {Kind::OnePiece, Kind::Pieces, Kind::Cell}) {
                SCOPED_TRACE(std::string(KindName(kind)) + " at " + std::to_string(bits) + " bits" +
                             (device ? ", device" : ", DirectDraw"));
                if (!device) setenv("TELVA_NO_3D", "1", 1);
                Start(0, bits, 1);
                unsetenv("TELVA_NO_3D");
                ASSERT_EQ(gGraphics.Direct3DUsable, device ? 1 : 0);
                SetVSyncWait(0);
                const int graph = MakeBmp(kind, colour);
                const int sprite = PaintedSprite(0x000000);
                ASSERT_NE(graph, -1);
                ASSERT_NE(sprite, -1);
                ASSERT_EQ(SelectDrawTarget(graph), 0);
                EXPECT_EQ(PaintBox(kBox.left, kBox.top, kBox.right, kBox.bottom, MakeScreenColor(0, 0, 0), 1), 0);
                EXPECT_EQ(BlitGraph(9, 3, sprite, 0), 0);
                ASSERT_EQ(SelectDrawTarget(-2), 0);
                const int grey = MakeScreenColor(128, 128, 128);
                ASSERT_EQ(PaintBox(0, 0, 640, 480, grey, 1), 0);
                ASSERT_EQ(BlitGraph(0, 0, graph, 1), 0);
                ASSERT_EQ(PresentScreen(), 0);
                const HeadlessFrame f = HeadlessLastFrame();
                // (A 16-bit texture holds five bits of green.)
                const DWORD rgb =
                    (f.redMask | f.greenMask | f.blueMask) & ~(bits == 16 ? f.greenMask & ~(f.greenMask << 1) : 0);
                int wrong = 0;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        const bool boxed = x >= kBox.left && x < kBox.right && y >= kBox.top && y < kBox.bottom;
                        const bool sprited = x >= 9 && x < 13 && y >= 3 && y < 6;
                        const int sx = kind == Kind::Cell ? x + 32 : x;
                        const DWORD c = colour(sx, y);
                        const DWORD want =
                            static_cast<DWORD>(boxed || sprited ? grey
                                                                : MakeScreenColor(c >> 16, (c >> 8) & 0xFF, c & 0xFF)) &
                            rgb;
                        if ((f.At(x, y) & rgb) != want && ++wrong <= 5)
                            ADD_FAILURE()
                                << "(" << x << ", " << y << ") " << std::hex << f.At(x, y) << " wanted " << want;
                    }
                EXPECT_EQ(wrong, 0);
                EndEngine();
            }
}

// A picture that needs no surface of its own to be drawn into (one piece,
// with an alpha channel) is taken while off-screen surfaces are refused, and
// drawn into through the mask: a box changes only what the pattern leaves
// open.
TEST_F(TextureDrawScreenTest, APictureChosenWhileSurfacesAreRefusedIsDrawnThroughTheMask)
{
    for (int bits : {16, 32}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        StartDevice(bits);
        const int graph = Make(Kind::OnePiece);
        CheckKind(Kind::OnePiece, graph);
        ASSERT_EQ(CreateMaskScreen(), 0);
        ASSERT_EQ(FillMaskRect(0, 0, 640, 480, 1), 0);
        ASSERT_EQ(FillMaskRect(20, 0, 640, 480, 0), 0);
        const Pixels before = Read(graph);
        HeadlessFailCall("refuse off-screen surface", 1, -1);
        EXPECT_EQ(SelectDrawTarget(graph), 0);
        EXPECT_EQ(GetMaskInEffect(), 1);
        EXPECT_EQ(PaintBox(0, 0, 40, 24, MakeScreenColor(255, 0, 0), 1), 0);
        EXPECT_EQ(SelectDrawTarget(-2), 0);
        HeadlessClearFaults();
        ASSERT_EQ(DeleteMaskScreen(), 0);
        const Pixels after = Read(graph);
        const RECT open{20, 0, 40, 24};
        EXPECT_EQ(Differences(before, after, open, false), 0);
        int red = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 20; x < 40; ++x) red += after.At(x, y) == OpaqueRed(after.format);
        EXPECT_EQ(red, 20 * 24);
        EndEngine();
    }
}

}  // namespace
