// One table of draws through the public entries, on the device path and on
// the DirectDraw path (Direct3D refused), on 16- and 32-bit screens, with the
// mask screen off and on. Every draw is made into every kind of draw screen:
// the front screen as it stands at start, the back screen, a loaded opaque
// picture, a picture with an alpha channel, a cell of a divided sheet, a
// picture the device keeps in two pieces, a picture made to be rendered into,
// a graph wider than the screen and a cell of a sheet with an alpha channel
// (which the device renders into through its stage); each draw into a
// target of its own; the front screen is left as it is at start for the
// first draw and chosen for the others. The target is then shown on the
// back screen (a screen is read where the draws are, as presented; a keyed
// picture black was drawn into, by its key over grey) and its pixels are
// compared between the two paths and with the picture worked out by hand
// where that is plain. Among the draws, every graph target is drawn onto
// itself (across, down, diagonally, stretched, turned and mirrored) and a
// cell from its neighbour: each reads its source as it was before the draw.
//
// Differences the comparisons let through, and nothing else:
// - edge: the two rasterisers place the edges of circles and of pictures
//   turned by an angle or mapped by their own rules (the painters paint both
//   ends of a span of a mapped picture); for those draws (not for those at
//   angle 0) a pixel that differs is let through when each side's value stands
//   within one pixel in the other side's picture, as long as such pixels
//   are not more than a third of those the draw changed;
// - blend: a pixel blended at alpha 128 may differ by one step of each
//   channel (on 16-bit screens green by two: one step of five bits), the
//   paths rounding the half apart; one blended twice (drawn at alpha 128
//   into a translucent pixel, then shown by the alpha that gave) by two;
// - sampling: inside a picture stretched or turned, each path takes the
//   source pixels of its own rule (the painters' 16.16 walk the column
//   floor(i / s) for the i-th pixel from the edge, the device the texel
//   under the pixel's centre, floor((i + 1/2) / s); turned a quarter, the
//   device's picture lies a pixel left of the painters'). A gradient
//   stretched 1.5 times and a graph turned a quarter about its centre are
//   held to each path's own rule pixel for pixel, and not compared between
//   the paths;
// - text into pictures on 16-bit screens: the device keeps a picture in a
//   texture of its own layout (five bits of green with a transparent
//   colour, eight bits a channel with an alpha channel), the DirectDraw path
//   in the screen's 5:6:5, so where antialiased text blends into a picture
//   a pixel may differ as a blended pixel may.
// Screens hold six bits of green where 16-bit textures could hold five; no
// other pixel here needs its lowest bit let through.
//
// The public entries draw no line but a box: the lines are boxes one pixel
// thick. A free quadrilateral is mapped apart by the device (a grid) and the
// painters (two triangles), so the quadrilateral drawn is a parallelogram.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/d3d/texture_split.h"
#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace paths_table {

using image_fixtures::WriteBmpFile;

enum class Path { Device, DirectDraw };
enum class Target { Front, Back, Picture, AlphaPicture, Cell, Pieces, DrawValid, Wide, AlphaCell };
enum class Draw {
    FilledBox,
    OutlineBox,
    Line,
    Circle,
    Plain,
    Part,
    Rotated,
    Stretched,
    Quad,
    Mirrored,
    Blended,
    TurnedBlend,
    Text,
    SameColour,
    SelfDraw,
    BlackBox,
    BlendIntoHalf,
    // Calls the two paths once answered apart.
    OpaqueAlpha,      // a picture with its own alpha drawn with transparent 0
    TurnedInPlace,    // turned at angle 0: the mirrored sprite where the sprite stands
    SmoothText,       // antialiased text
    EdgedSmoothText,  // antialiased edged text
    ScaledToNothing,  // a rotated draw at scale 0: refused
    OversizedPart,    // parts larger than the sprite, plain and mirrored
    WideStretch,      // stretched 36000 pixels wide, across every target
    // A graph drawn onto itself (a screen draws nothing), and a cell of a
    // sheet drawn into its neighbour (other targets draw nothing).
    SelfDown,
    SelfDiagonal,
    SelfStretched,
    SelfRotated,
    SelfMirrored,
    FromNeighbour,
    // A gradient stretched 1.5 times: each path samples it by its own rule.
    GradientStretched
};

constexpr Target kTargets[] = {Target::Front,  Target::Back,      Target::Picture, Target::AlphaPicture, Target::Cell,
                               Target::Pieces, Target::DrawValid, Target::Wide,    Target::AlphaCell};
constexpr Draw kDraws[] = {Draw::FilledBox,       Draw::OutlineBox,      Draw::Line,          Draw::Circle,
                           Draw::Plain,           Draw::Part,            Draw::Rotated,       Draw::Stretched,
                           Draw::Quad,            Draw::Mirrored,        Draw::Blended,       Draw::TurnedBlend,
                           Draw::Text,            Draw::SameColour,      Draw::SelfDraw,      Draw::BlackBox,
                           Draw::BlendIntoHalf,   Draw::OpaqueAlpha,     Draw::TurnedInPlace, Draw::SmoothText,
                           Draw::EdgedSmoothText, Draw::ScaledToNothing, Draw::OversizedPart, Draw::WideStretch,
                           Draw::SelfDown,        Draw::SelfDiagonal,    Draw::SelfStretched, Draw::SelfRotated,
                           Draw::SelfMirrored,    Draw::FromNeighbour,   Draw::GradientStretched};
const char* const kTargetNames[] = {"front screen", "back screen",        "picture",    "alpha picture", "sheet cell",
                                    "two pieces",   "draw-valid picture", "wide graph", "alpha cell"};
const char* const kDrawNames[] = {"filled box",        "outline box",       "line",           "circle",
                                  "plain",             "part",              "rotated",        "stretched",
                                  "quad",              "mirrored",          "blend",          "turned blend",
                                  "text",              "same colour",       "self-draw",      "black box",
                                  "blend into half",   "opaque alpha",      "turned in place", "smooth text",
                                  "edged smooth text", "scaled to nothing", "oversized part", "wide stretch",
                                  "self-draw down",    "self-draw diagonal", "self stretched", "self rotated",
                                  "self mirrored",     "from neighbour",    "gradient at 1.5"};

constexpr int kScreenW = 640, kScreenH = 480;
constexpr int kPictureW = 64, kPictureH = 48;
// The picture the device divides at 512, and the graph wider than the screen.
constexpr int kPiecesW = 640, kWideW = 700;
constexpr int kSpriteW = 12, kSpriteH = 8;
constexpr DWORD kKey = 0x000000, kSpriteBody = 0xFFFF00, kSpriteEdge = 0x00FFFF;
constexpr DWORD kRed = 0xFF0000, kGreen = 0x00FF00, kWhite = 0xFFFFFF;
// The screens' colour before a draw (not the transparent colour).
constexpr DWORD kScreenFill = 0x0000FF;
// Marks a pixel of the worked picture that is not worked out.
constexpr DWORD kAny = 0xFFFFFFFFu;

// The targets' own pictures: an 8-pixel checker of blue and magenta, opaque.
DWORD BaseColour(int x, int y) { return ((x / 8 + y / 8) & 1) != 0 ? 0xFF00FFu : 0x0000FFu; }
// The keyed sprite: black (the transparent colour) in its top-left corner
// and in a hole, a cyan left edge that shows which way it faces.
DWORD SpriteColour(int x, int y)
{
    if ((x < 3 && y < 2) || (x >= 6 && x < 9 && y >= 4 && y < 6)) return kKey;
    return x < 2 ? kSpriteEdge : kSpriteBody;
}
// The gradient: red across, blue down (no green, whose lowest bit 16-bit
// textures may not hold), no pixel black.
constexpr int kGradientW = 24, kGradientH = 16;
DWORD GradientColour(int x, int y) { return static_cast<DWORD>(16 + 9 * x) << 16 | static_cast<DWORD>(16 + 14 * y); }
// The gradient's column (or row) shown i pixels from the edge of a stretch
// to 1.5 times on each path: the painters' 16.16 walk takes floor(i / s),
// the device the texel under the pixel's centre, floor((i + 1/2) / s).
int GradientSample(Path path, int i) { return path == Path::DirectDraw ? 2 * i / 3 : (2 * i + 1) / 3; }
// Pi / 2: a graph drawn onto itself turned a quarter.
constexpr double kQuarterTurn = 1.5707963267948966;
// The picture with an alpha channel: opaque but for its last columns, which
// no draw reaches: half transparent, then clear.
constexpr int kHalfClearFrom = 58, kClearFrom = 61;
int PictureAlpha(int x) { return x >= kClearFrom ? 0 : x >= kHalfClearFrom ? 128 : 255; }
// The blended sprite: white, opaque on its left third, alpha 128 in the
// middle, clear on the right.
int BlendAlpha(int x) { return x < 4 ? 255 : x < 8 ? 128 : 0; }

// Where the draws of a target are made: the pictures at their left, the
// two-piece picture across its seam, the wide graph across the screen's
// (and the mask's) right edge, most of its draws reaching past it.
int OriginX(Target t) { return t == Target::Pieces ? 480 : t == Target::Wide ? 632 : 0; }
// The alpha pictures' own colours and alpha.
std::uint32_t AlphaPictureRgba(int x, int y)
{
    return static_cast<std::uint32_t>(BaseColour(x, y)) << 8 | static_cast<std::uint32_t>(PictureAlpha(x));
}
bool HasAlpha(Target t) { return t == Target::AlphaPicture || t == Target::AlphaCell; }
bool IsSheet(Target t) { return t == Target::Cell || t == Target::AlphaCell; }
// Pictures keyed by the transparent colour (loaded without alpha, not made
// to be rendered into).
bool IsKeyed(Target t) { return t == Target::Picture || t == Target::Cell || t == Target::Pieces || t == Target::Wide; }
// What a keyed picture, or one with alpha, is shown over after black was
// drawn into it.
constexpr DWORD kGrey = 0x808080;

// Pixel (x, y) of the file is rgba(x, y) as 0xRRGGBBAA.
void WritePngRgba(const std::string& name, int w, int h, const std::function<std::uint32_t(int, int)>& rgba)
{
    const image_fixtures::Bytes bytes = image_fixtures::MakeRgbaPng(w, h, rgba);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void WriteFiles()
{
    WriteBmpFile("sprite.bmp", kSpriteW, kSpriteH, SpriteColour);
    WriteBmpFile("gradient.bmp", kGradientW, kGradientH, GradientColour);
    WritePngRgba("blend.png", kSpriteW, kSpriteH,
                 [](int x, int) { return 0xFFFFFF00u | static_cast<std::uint32_t>(BlendAlpha(x)); });
    WriteBmpFile("picture.bmp", kPictureW, kPictureH, BaseColour);
    WritePngRgba("alpha.png", kPictureW, kPictureH, AlphaPictureRgba);
    WritePngRgba("alphasheet.png", 3 * kPictureW, kPictureH,
                 [](int x, int y) { return AlphaPictureRgba(x % kPictureW, y); });
    WriteBmpFile("sheet.bmp", 3 * kPictureW, kPictureH, [](int x, int y) { return BaseColour(x % kPictureW, y); });
    WriteBmpFile("pieces.bmp", kPiecesW, kPictureH, BaseColour);
    WriteBmpFile("wide.bmp", kWideW, kPictureH, BaseColour);
}

// Pixels of one shown target, as raw screen values.
struct Shot {
    int w = 0, h = 0;
    std::vector<DWORD> px;
    DWORD At(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
};

// A screen format's channels, for turning 0xRRGGBB into raw values and back.
struct Channels {
    DWORD mask[3];
    int shift[3], bits[3];
    explicit Channels(const HeadlessFrame& f) : mask{f.redMask, f.greenMask, f.blueMask}
    {
        for (int i = 0; i < 3; ++i) {
            shift[i] = __builtin_ctz(mask[i]);
            bits[i] = __builtin_popcount(mask[i]);
        }
    }
    DWORD Raw(DWORD rgb) const
    {
        DWORD v = 0;
        for (int i = 0; i < 3; ++i) v |= ((rgb >> (16 - 8 * i) & 0xFF) >> (8 - bits[i])) << shift[i];
        return v;
    }
    int Level(DWORD raw, int i) const { return static_cast<int>((raw & mask[i]) >> shift[i]); }
    DWORD Rgb() const { return mask[0] | mask[1] | mask[2]; }
};

// One draw into one target on one path: what the calls gave and the shot.
struct Result {
    bool calls = true;  // every call gave 0
    std::string failedCall;
    Shot shot;
};

class PathsTable : public GraphicsTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    int bits_ = 16;
    bool mask_ = false;
    int sprite_ = -1, blend_ = -1, gradient_ = -1, font_ = -1, smoothFont_ = -1, edgedSmoothFont_ = -1;
    bool atStart_ = true;
    Path path_ = Path::Device;

    void StartPath(Path path)
    {
        path_ = path;
        HeadlessSetDesktop(1280, 1024, bits_);
        if (path == Path::DirectDraw) setenv("TELVA_NO_3D", "1", 1);
        ChangeWindowMode(1);
        const int started = InitEngine();
        unsetenv("TELVA_NO_3D");
        ASSERT_EQ(started, 0);
        ASSERT_EQ(gGraphics.Direct3DUsable, path == Path::Device ? 1 : 0);
        SetVSyncWait(0);
        sprite_ = LoadGraphFromFile("sprite.bmp");
        blend_ = LoadGraphFromFile("blend.png");
        gradient_ = LoadGraphFromFile("gradient.bmp");
        ASSERT_NE(gradient_, -1);
        font_ = CreateFontToHandle(nullptr, 16, 6, 0, -1, -1, -1, -1);
        smoothFont_ = CreateFontToHandle(nullptr, 16, 6, 2, -1, -1, -1, -1);
        edgedSmoothFont_ = CreateFontToHandle(nullptr, 16, 6, 3, -1, 2, -1, -1);
        ASSERT_NE(smoothFont_, -1);
        ASSERT_NE(edgedSmoothFont_, -1);
        ASSERT_NE(sprite_, -1);
        ASSERT_NE(blend_, -1);
        ASSERT_NE(font_, -1);
        atStart_ = true;
    }

    // The graphs a target shows, at their places in its picture.
    struct Placed {
        int graph, x, y;
    };
    struct Made {
        int target = -1;  // -4, -2 or a graph
        // A screen is compared where the draws are, with room around them.
        int w = 2 * kPictureW, h = 2 * kPictureH;
        std::vector<Placed> shown;
        std::vector<int> owned;
        bool alpha = false;     // shown with its alpha channel
        bool keyed = false;     // shown with its key
        bool overGrey = false;  // shown over grey, not black
    };

    Made MakeTarget(Target t)
    {
        Made m;
        const auto load = [&](const char* name, int w, int drawValid) {
            if (drawValid) SetNewGraphDrawValid(1);
            const int g = LoadGraphFromFile(name);
            SetNewGraphDrawValid(0);
            EXPECT_NE(g, -1) << name;
            m.target = g;
            m.w = w;
            m.h = kPictureH;
            m.shown.push_back({g, 0, 0});
            m.owned.push_back(g);
        };
        switch (t) {
        case Target::Front: m.target = -4; break;
        case Target::Back: m.target = -2; break;
        case Target::Picture: load("picture.bmp", kPictureW, 0); break;
        case Target::AlphaPicture:
            load("alpha.png", kPictureW, 0);
            m.alpha = true;
            break;
        case Target::DrawValid: load("picture.bmp", kPictureW, 1); break;
        case Target::Pieces: load("pieces.bmp", kPiecesW, 0); break;
        case Target::Wide: load("wide.bmp", kWideW, 0); break;
        case Target::Cell:
        case Target::AlphaCell: {
            int cells[3] = {-1, -1, -1};
            EXPECT_EQ(LoadDivGraphFromFile(t == Target::Cell ? "sheet.bmp" : "alphasheet.png", 3, 3, 1, kPictureW,
                                           kPictureH, cells),
                      0);
            m.target = cells[1];
            m.alpha = t == Target::AlphaCell;
            m.w = 3 * kPictureW;
            m.h = kPictureH;
            for (int i = 0; i < 3; ++i) {
                m.shown.push_back({cells[i], i * kPictureW, 0});
                m.owned.push_back(cells[i]);
            }
            break;
        }
        }
        // The targets are of the kinds they stand for: on the device,
        // textures, the wide graph and the two-piece picture in pieces.
        if (const GraphHandleData* g = m.target >= 0 ? GetGraphRecord(m.target) : nullptr) {
            EXPECT_EQ(g->Flags.Texture, path_ == Path::Device ? 1 : 0);
            if (path_ == Path::Device && (t == Target::Pieces || t == Target::Wide)) {
                EXPECT_GT(g->PartCount, 1);
            }
            EXPECT_EQ(g->Flags.AlphaChFlag, HasAlpha(t) ? 1 : 0);
            // The alpha cell is rendered into through the stage.
            if (path_ == Path::Device && t == Target::AlphaCell) {
                EXPECT_NE(GetSurface3DData(g->PartHandles[0])->TexX, 0);
            }
            if (path_ == Path::Device) {
                EXPECT_EQ(g->Flags.DrawValid, t == Target::DrawValid ? 1 : 0);
            }
        }
        return m;
    }

    // The draw at the target's origin ox (the cell's own origin for a cell);
    // neighbour is the cell left of a sheet's target cell, else -1.
    void MakeDraw(Draw d, int ox, int target, int neighbour, Result& r)
    {
        const auto call = [&](const char* what, int got, int want = 0) {
            if (got != want && r.calls) {
                r.calls = false;
                r.failedCall = what;
            }
        };
        const int red = MakeScreenColor(255, 0, 0), green = MakeScreenColor(0, 255, 0),
                  white = MakeScreenColor(255, 255, 255);
        switch (d) {
        case Draw::FilledBox: call("PaintBox", PaintBox(ox, 2, ox + 20, 14, red, 1)); break;
        case Draw::OutlineBox: call("PaintBox", PaintBox(ox, 2, ox + 20, 14, green, 0)); break;
        case Draw::Line:
            // Lines one pixel thick, across and down.
            call("PaintBox", PaintBox(ox + 1, 20, ox + 40, 21, white, 1));
            call("PaintBox", PaintBox(ox + 30, 1, ox + 31, 40, white, 1));
            break;
        case Draw::Circle:
            call("PaintCircle", PaintCircle(ox + 16, 24, 12, red, 1));
            call("PaintCircle", PaintCircle(ox + 46, 24, 10, green, 0));
            break;
        case Draw::Plain: call("BlitGraph", BlitGraph(ox, 3, sprite_, 1)); break;
        case Draw::Part: call("BlitGraphRect", BlitGraphRect(ox + 4, 3, 2, 1, 8, 6, sprite_, 1, 0)); break;
        case Draw::Rotated: call("BlitGraphRotated", BlitGraphRotated(ox + 20, 22, 2.0, 0.6, sprite_, 1, 0)); break;
        case Draw::Stretched:
            call("BlitGraphStretched", BlitGraphStretched(ox, 4, ox + 2 * kSpriteW, 4 + 2 * kSpriteH, sprite_, 1));
            break;
        case Draw::Quad:
            // A parallelogram: inside a free quadrilateral the device's grid
            // and the painters' two triangles map the picture apart.
            call("BlitGraphQuad",
                 BlitGraphQuad(static_cast<float>(ox + 6), 4, static_cast<float>(ox + 42), 10,
                               static_cast<float>(ox + 38), 40, static_cast<float>(ox + 2), 34, sprite_, 1));
            break;
        case Draw::Mirrored: call("BlitGraphMirrored", BlitGraphMirrored(ox, 3, sprite_, 1)); break;
        case Draw::Blended: call("BlitGraph", BlitGraph(ox, 3, blend_, 1)); break;
        case Draw::TurnedBlend:
            // Mirrored by the turn flag, at angle 0: the picture unturned.
            call("BlitGraphRotated", BlitGraphRotated(ox + 24, 30, 1.0, 0.0, blend_, 1, 1));
            break;
        case Draw::Text: call("PutStringWithFont", PutStringWithFont(ox + 1, 4, "Tw", white, font_, 0, 0)); break;
        case Draw::SameColour:
            // Over the checker's blue, and the alpha pictures' translucent
            // and clear columns.
            call("PaintBox", PaintBox(ox + 40, 2, ox + kPictureW, 14, MakeScreenColor(0, 0, 255), 1));
            break;
        case Draw::SelfDraw:
            // A graph onto itself, 8 pixels to the right (a screen draws nothing).
            if (target >= 0) call("BlitGraph", BlitGraph(8, 0, target, 1));
            break;
        case Draw::BlackBox: call("PaintBox", PaintBox(ox, 2, ox + 20, 14, MakeScreenColor(0, 0, 0), 1)); break;
        case Draw::BlendIntoHalf:
            // Its alpha-128 columns over the alpha pictures' translucent ones.
            call("BlitGraph", BlitGraph(ox + 54, 3, blend_, 1));
            break;
        case Draw::OpaqueAlpha: call("BlitGraph", BlitGraph(ox + 2, 3, blend_, 0)); break;
        case Draw::TurnedInPlace:
            call("BlitGraphRotated", BlitGraphRotated(ox + 24, 30, 1.0, 0.0, sprite_, 1, 1));
            break;
        case Draw::SmoothText:
            call("PutStringWithFont", PutStringWithFont(ox + 1, 4, "Tw", white, smoothFont_, 0, 0));
            break;
        case Draw::EdgedSmoothText:
            call("PutStringWithFont", PutStringWithFont(ox + 1, 4, "Tw", white, edgedSmoothFont_, red, 0));
            break;
        case Draw::ScaledToNothing:
            call("BlitGraphRotated", BlitGraphRotated(ox + 20, 22, 0.0, 0.6, sprite_, 1, 0), -1);
            break;
        case Draw::OversizedPart:
            // 1000 x 1000 of the 12 x 8 sprite: the sprite whole where the
            // part starts; mirrored, its column 0 at the part's far column,
            // once within the target and once beyond it.
            call("BlitGraphRect", BlitGraphRect(ox + 2, 3, 0, 0, 1000, 1000, sprite_, 1, 0));
            call("BlitGraphRect", BlitGraphRect(ox - 980, 20, 0, 0, 1000, 1000, sprite_, 1, 1));
            call("BlitGraphRect", BlitGraphRect(ox + 2, 30, 0, 0, 1000, 1000, sprite_, 1, 1));
            break;
        case Draw::WideStretch:
            // 3000 pixels a sprite column, from column 5 to 6 at x 10 of
            // every target.
            call("BlitGraphStretched", BlitGraphStretched(-17990, 4, 18010, 4 + 2 * kSpriteH, sprite_, 1));
            break;
        case Draw::SelfDown:
            if (target >= 0) call("BlitGraph", BlitGraph(0, 3, target, 1));
            break;
        case Draw::SelfDiagonal:
            if (target >= 0) call("BlitGraph", BlitGraph(1, 1, target, 0));
            break;
        case Draw::SelfStretched:
        case Draw::SelfRotated:
            if (const GraphHandleData* g = target >= 0 ? GetGraphRecord(target) : nullptr) {
                if (d == Draw::SelfStretched) {
                    call("BlitGraphStretched",
                         BlitGraphStretched(4, 2, 4 + 2 * g->Width, 2 + 2 * g->Height, target, 1));
                } else {
                    // A quarter turn about its centre.
                    call("BlitGraphRotated",
                         BlitGraphRotated(g->Width / 2, g->Height / 2, 1.0, kQuarterTurn, target, 1, 0));
                }
            }
            break;
        case Draw::SelfMirrored:
            if (target >= 0) call("BlitGraphMirrored", BlitGraphMirrored(3, 0, target, 1));
            break;
        case Draw::FromNeighbour:
            // Doubled, its top-left quarter over the whole cell.
            if (neighbour >= 0)
                call("BlitGraphStretched", BlitGraphStretched(0, 0, 2 * kPictureW, 2 * kPictureH, neighbour, 0));
            break;
        case Draw::GradientStretched:
            call("BlitGraphStretched",
                 BlitGraphStretched(ox, 4, ox + kGradientW * 3 / 2, 4 + kGradientH * 3 / 2, gradient_, 0));
            break;
        }
    }

    // A screen as presented.
    Shot ShowScreen(const Made& m)
    {
        Shot s;
        s.w = m.w;
        s.h = m.h;
        s.px.assign(static_cast<std::size_t>(s.w * s.h), 0);
        EXPECT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        EXPECT_GE(f.width, kScreenW);
        EXPECT_GE(f.height, kScreenH);
        if (f.width < s.w || f.height < s.h) return s;
        const DWORD rgb = Channels(f).Rgb();
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) s.px[static_cast<std::size_t>(y * s.w + x)] = f.At(x, y) & rgb;
        return s;
    }

    // Graph targets of one size, drawn on the back screen side by side
    // (in strips as wide as the screen where they are wider) and read from
    // the presented picture, as few at a time as the screen holds.
    void ShowGraphs(const std::vector<Made>& made, std::vector<Result>& results)
    {
        const int w = made[0].w, h = made[0].h;
        const int across = w <= kScreenW ? kScreenW / w : 1, down = kScreenH / h;
        for (std::size_t i = 0; i < made.size(); ++i) {
            results[i].shot.w = w;
            results[i].shot.h = h;
            results[i].shot.px.assign(static_cast<std::size_t>(w * h), 0);
        }
        EXPECT_EQ(SelectDrawTarget(-2), 0);
        for (std::size_t first = 0; first < made.size(); first += static_cast<std::size_t>(across * down))
            for (int from = 0; from < w; from += kScreenW) {
                const std::size_t end = std::min(made.size(), first + static_cast<std::size_t>(across * down));
                const auto place = [&](std::size_t i, int* x, int* y) {
                    const int slot = static_cast<int>(i - first);
                    *x = slot % across * w - from;
                    *y = slot / across * h;
                };
                EXPECT_EQ(ClearScreen(), 0);
                for (std::size_t i = first; i < end; ++i) {
                    int x, y;
                    place(i, &x, &y);
                    if (made[i].overGrey) {
                        EXPECT_EQ(PaintBox(x, y, x + w, y + h, MakeScreenColor(128, 128, 128), 1), 0);
                    }
                    for (const Placed& p : made[i].shown)
                        EXPECT_EQ(BlitGraph(x + p.x, y + p.y, p.graph, made[i].alpha || made[i].keyed ? 1 : 0), 0);
                }
                EXPECT_EQ(PresentScreen(), 0);
                const HeadlessFrame f = HeadlessLastFrame();
                const DWORD rgb = Channels(f).Rgb();
                for (std::size_t i = first; i < end; ++i) {
                    int x0, y0;
                    place(i, &x0, &y0);
                    Shot& s = results[i].shot;
                    for (int y = 0; y < h; ++y)
                        for (int x = from; x < w && x < from + kScreenW; ++x)
                            s.px[static_cast<std::size_t>(y * w + x)] = f.At(x0 + x, y0 + y) & rgb;
                }
            }
    }

    // Every draw into the target on the started path, each into a target of
    // its own.
    std::vector<Result> RunTarget(Target t)
    {
        std::vector<Result> results;
        std::vector<Made> made;
        // The mask is made once for the target's draws and opened while a
        // screen is filled.
        if (mask_) {
            EXPECT_EQ(CreateMaskScreen(), 0);
        }
        for (Draw d : kDraws) {
            Result r;
            Made m = MakeTarget(t);
            if (mask_) {
                EXPECT_EQ(FillMaskScreen(0), 0);
            }
            // Screens are filled first where they are compared: the back
            // screen, the front screen as the back screen presented, or at
            // start by a draw on it.
            const int fill = MakeScreenColor(0, 0, 255);
            if (t == Target::Back || (t == Target::Front && !atStart_)) {
                EXPECT_EQ(SelectDrawTarget(-2), 0);
                EXPECT_EQ(PaintBox(0, 0, 2 * kPictureW, 2 * kPictureH, fill, 1), 0);
                if (t == Target::Front) {
                    EXPECT_EQ(PresentScreen(), 0);
                }
            } else if (t == Target::Front) {
                EXPECT_EQ(PaintBox(0, 0, 2 * kPictureW, 2 * kPictureH, fill, 1), 0);
            }
            const int ox = OriginX(t);
            if (mask_) {
                EXPECT_EQ(FillMaskRect(ox, 0, ox + 3, kScreenH, 1), 0);
                EXPECT_EQ(FillMaskRect(kScreenW - 4, 0, kScreenW, kScreenH, 1), 0);
            }
            // The front screen at start is the draw screen without choosing it.
            if (!(t == Target::Front && atStart_) && SelectDrawTarget(m.target) != 0) {
                r.calls = false;
                r.failedCall = "SelectDrawTarget";
            }
            atStart_ = false;
            MakeDraw(d, ox, m.target, IsSheet(t) ? m.shown[0].graph : -1, r);
            m.keyed = d == Draw::BlackBox && IsKeyed(t);
            m.overGrey = d == Draw::BlackBox && (IsKeyed(t) || HasAlpha(t));
            if (m.target >= 0) {
                EXPECT_EQ(SelectDrawTarget(-2), 0);
            }
            if (m.target < 0) r.shot = ShowScreen(m);
            results.push_back(std::move(r));
            made.push_back(std::move(m));
        }
        if (mask_) {
            EXPECT_EQ(DeleteMaskScreen(), 0);
        }
        if (made[0].target >= 0) ShowGraphs(made, results);
        for (const Made& m : made)
            for (int g : m.owned) DeleteGraphHandle(g, 0);
        return results;
    }

    // The target's own picture at (x, y) of its shot, in 0xRRGGBB.
    static DWORD Before(Target t, Draw d, int x, int y)
    {
        if (t == Target::Front || t == Target::Back) return kScreenFill;
        const int local = IsSheet(t) ? x % kPictureW : x;
        const DWORD c = BaseColour(local, y);
        if (!HasAlpha(t)) return c;
        // Shown over the back screen cleared black (or over grey).
        return Over(c, PictureAlpha(local), d == Draw::BlackBox ? kGrey : 0);
    }
    // Colour c at alpha a over colour under, in 0xRRGGBB.
    static DWORD Over(DWORD c, double a, DWORD under)
    {
        DWORD shown = 0;
        for (int s = 0; s < 24; s += 8)
            shown |= static_cast<DWORD>(std::lround(((c >> s & 0xFF) * a + (under >> s & 0xFF) * (255 - a)) / 255))
                     << s;
        return shown;
    }

    // The picture worked out by hand for a path, in 0xRRGGBB (kAny where it
    // is not); blended pixels are marked in blended.
    void Worked(Target t, Draw d, Path path, int w, int h, std::vector<DWORD>& want, std::vector<char>& blended) const
    {
        want.assign(static_cast<std::size_t>(w * h), 0);
        blended.assign(want.size(), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                want[static_cast<std::size_t>(y * w + x)] = Before(t, d, x, y);
                if (HasAlpha(t) && PictureAlpha(IsSheet(t) ? x % kPictureW : x) == 128)
                    blended[static_cast<std::size_t>(y * w + x)] = 1;
            }
        // Draws are given at the target's origin; a cell's draw screen is
        // its own place on the sheet.
        const int ox = OriginX(t), shift = IsSheet(t) ? kPictureW : 0;
        const int screenW = IsSheet(t) ? kPictureW : w;
        const auto set = [&](int x, int y, DWORD c) {
            x += ox;
            if (x < 0 || x >= screenW || y < 0 || y >= h) return;
            if (mask_ && x < kScreenW && ((x >= ox && x < ox + 3) || x >= kScreenW - 4)) return;
            want[static_cast<std::size_t>(y * w + x + shift)] = c;
            blended[static_cast<std::size_t>(y * w + x + shift)] = 0;
        };
        const auto box = [&](int x1, int y1, int x2, int y2, DWORD c) {
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x) set(x, y, c);
        };
        const auto sprite = [&](int at, int top, int sx, int sy, int sw, int sh, bool mirror) {
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    const DWORD c = SpriteColour(sx + (mirror ? sw - 1 - x : x), sy + y);
                    if (c != kKey) set(at + x, top + y, c);
                }
        };
        const auto any = [&](int x1, int y1, int x2, int y2) { box(x1, y1, x2, y2, kAny); };
        // The blended sprite: white where opaque, half way where alpha is
        // 128 (those pixels marked blended), nothing where clear. Over a
        // pixel of alpha d the drawn one has alpha a + d(1 - a), and is
        // shown by it.
        const auto blendSprite = [&](int at, int top, bool mirror) {
            for (int y = 0; y < kSpriteH; ++y)
                for (int x = 0; x < kSpriteW; ++x) {
                    const int alpha = BlendAlpha(mirror ? kSpriteW - 1 - x : x);
                    if (alpha == 0) continue;
                    if (alpha == 255) {
                        set(at + x, top + y, kWhite);
                        continue;
                    }
                    const int sx = at + x + ox + shift;
                    if (sx < 0 || sx >= w) continue;
                    const int local = IsSheet(t) ? sx % kPictureW : sx;
                    const DWORD b = t == Target::Front || t == Target::Back ? kScreenFill : BaseColour(local, top + y);
                    const double under = HasAlpha(t) ? PictureAlpha(local) : 255;
                    const DWORD c = Over(Over(kWhite, alpha, b), alpha + under * (255 - alpha) / 255, 0);
                    set(at + x, top + y, c);
                    if (want[static_cast<std::size_t>((top + y) * w + sx)] == c)
                        blended[static_cast<std::size_t>((top + y) * w + sx)] = under < 255 ? 2 : 1;
                }
        };
        // Pixel (sx, sy) of the target as it was before the draw, drawn at
        // (x, y) of the draw screen (not moved by the origin): over a pixel of
        // alpha d, a translucent one blends as the blended sprite does.
        const auto fromTarget = [&](int x, int y, int sx, int sy, bool transparent) {
            if (x < 0 || x >= screenW || y < 0 || y >= h || sx < 0 || sx >= screenW || sy < 0 || sy >= h) return;
            const DWORD c = BaseColour(sx, sy);
            const int alpha = HasAlpha(t) && transparent ? PictureAlpha(sx) : 255;
            if (alpha == 0) return;
            if (alpha == 255) {
                set(x - ox, y, c);
                return;
            }
            const double under = PictureAlpha(x);
            const DWORD shown = Over(Over(c, alpha, BaseColour(x, y)), alpha + under * (255 - alpha) / 255, 0);
            set(x - ox, y, shown);
            const std::size_t i = static_cast<std::size_t>(y * w + x + shift);
            if (want[i] == shown) blended[i] = under < 255 ? 2 : 1;
        };
        const bool graph = t != Target::Front && t != Target::Back;
        switch (d) {
        case Draw::FilledBox: box(0, 2, 20, 14, kRed); break;
        case Draw::OutlineBox:
            box(0, 2, 20, 3, kGreen);
            box(0, 13, 20, 14, kGreen);
            box(0, 2, 1, 14, kGreen);
            box(19, 2, 20, 14, kGreen);
            break;
        case Draw::Line:
            box(1, 20, 40, 21, kWhite);
            box(30, 1, 31, 40, kWhite);
            break;
        case Draw::Circle:
            // Sure inside and sure outside; the rim is the rasteriser's.
            for (int y = 0; y < h; ++y)
                for (int x = -ox; x < screenW - ox; ++x) {
                    const double a = std::hypot(x - 16, y - 24), b = std::hypot(x - 46, y - 24);
                    if (a < 10.5)
                        set(x, y, kRed);
                    else if (a < 13.5)
                        set(x, y, kAny);
                    if (std::fabs(b - 10) < 1.5) set(x, y, kAny);
                }
            break;
        case Draw::Plain: sprite(0, 3, 0, 0, kSpriteW, kSpriteH, false); break;
        case Draw::Part: sprite(4, 3, 2, 1, 8, 6, false); break;
        case Draw::Mirrored: sprite(0, 3, 0, 0, kSpriteW, kSpriteH, true); break;
        case Draw::Stretched:
            for (int y = 0; y < 2 * kSpriteH; ++y)
                for (int x = 0; x < 2 * kSpriteW; ++x) {
                    const DWORD c = SpriteColour(x / 2, y / 2);
                    if (c != kKey) set(x, 4 + y, c);
                }
            break;
        case Draw::Rotated: any(20 - 15, 22 - 15, 20 + 15, 22 + 15); break;
        case Draw::Quad: any(1, 3, 44, 42); break;  // (the parallelogram's box)
        case Draw::Text: any(1, 4, 41, 24); break;
        case Draw::Blended: blendSprite(0, 3, false); break;
        case Draw::TurnedBlend: blendSprite(24 - kSpriteW / 2, 30 - kSpriteH / 2, true); break;
        case Draw::SameColour: box(40, 2, kPictureW, 14, kScreenFill); break;
        case Draw::SelfDraw:
            // The picture's opaque part lands 8 to the right: every pixel from
            // there shows the one 8 to its left, as it was before the draw.
            if (t == Target::Front || t == Target::Back) break;
            for (int y = 0; y < h; ++y)
                for (int x = 8; x < screenW; ++x) set(x - ox, y, BaseColour(x - 8, y));
            break;
        case Draw::BlackBox:
            // With the mask, black drawn is left out as the store's key
            // (beyond the mask, where it goes straight on, it lands).
            for (int y = 2; y < 14; ++y)
                for (int x = 0; x < 20; ++x)
                    if (!mask_ || x + ox >= kScreenW) set(x, y, IsKeyed(t) ? kGrey : 0);
            break;
        case Draw::BlendIntoHalf: blendSprite(54, 3, false); break;
        case Draw::OpaqueAlpha: box(2, 3, 2 + kSpriteW, 3 + kSpriteH, kWhite); break;
        case Draw::TurnedInPlace: sprite(24 - kSpriteW / 2, 30 - kSpriteH / 2, 0, 0, kSpriteW, kSpriteH, true); break;
        case Draw::SmoothText:
        case Draw::EdgedSmoothText: any(0, 2, 44, 26); break;
        case Draw::ScaledToNothing: break;
        case Draw::OversizedPart:
            sprite(2, 3, 0, 0, kSpriteW, kSpriteH, false);
            sprite(20 - kSpriteW, 20, 0, 0, kSpriteW, kSpriteH, true);
            break;
        case Draw::WideStretch:
            for (int y = 0; y < 2 * kSpriteH; ++y)
                for (int x = 0; x < screenW; ++x)
                    if (const DWORD c = SpriteColour((x + 17990) / 3000, y / 2); c != kKey) set(x - ox, 4 + y, c);
            break;
        case Draw::SelfDown:
            for (int y = 3; graph && y < h; ++y)
                for (int x = 0; x < screenW; ++x) fromTarget(x, y, x, y - 3, true);
            break;
        case Draw::SelfDiagonal:
            for (int y = 1; graph && y < h; ++y)
                for (int x = 1; x < screenW; ++x) fromTarget(x, y, x - 1, y - 1, false);
            break;
        case Draw::SelfStretched:
            for (int y = 2; graph && y < h; ++y)
                for (int x = 4; x < screenW; ++x) fromTarget(x, y, (x - 4) / 2, (y - 2) / 2, true);
            break;
        case Draw::SelfRotated:
            // Turned a quarter clockwise about (cx, cy): column cx + (y - cy)
            // goes down the graph, row cy - (x - cx) across it. The painters
            // turn about the source point (cx, cy) at pixel (cx, cy); the
            // device turns the picture's corners about the pixels' corner
            // (cx - 1/2, cy - 1/2) and takes the texel under each pixel's
            // centre, which comes one row further up.
            for (int y = 0; graph && y < h; ++y)
                for (int x = 0; x < screenW; ++x) {
                    const int cx = screenW / 2, cy = h / 2;
                    const int row = cy - (x - cx) - (path == Path::Device ? 1 : 0);
                    fromTarget(x, y, cx + (y - cy), row, true);
                }
            break;
        case Draw::SelfMirrored:
            for (int y = 0; graph && y < h; ++y)
                for (int x = 3; x < screenW; ++x) fromTarget(x, y, screenW - 1 - (x - 3), y, true);
            break;
        case Draw::FromNeighbour:
            // The neighbour's pixels are the cell's own.
            for (int y = 0; IsSheet(t) && y < h; ++y)
                for (int x = 0; x < screenW; ++x) fromTarget(x, y, x / 2, y / 2, false);
            break;
        case Draw::GradientStretched:
            for (int y = 0; y < kGradientH * 3 / 2; ++y)
                for (int x = 0; x < kGradientW * 3 / 2; ++x)
                    set(x, 4 + y, GradientColour(GradientSample(path, x), GradientSample(path, y)));
            break;
        }
    }
};

// Pixels compared under the differences the paths keep (see the top).
struct Compare {
    Channels ch;
    bool sixteen;
    bool edges;  // a one-pixel shift of edges is let through
    bool pictureBlend;  // every pixel is let through as a blended one
    // The target's own pixel at (x, y), raw.
    std::function<DWORD(int, int)> before;

    // One pixel, raw (kAny matches anything); blended: 1 once, 2 twice.
    bool Same(DWORD a, DWORD b, int blended) const
    {
        if (a == kAny || b == kAny || a == b) return true;
        if (blended == 0 && !pictureBlend) return false;
        // A step of each channel a blend; of green on 16 bits, a step of five bits.
        const int steps = blended == 0 ? 1 : blended;
        for (int i = 0; i < 3; ++i)
            if (std::abs(ch.Level(a, i) - ch.Level(b, i)) > steps * (sixteen && i == 1 ? 2 : 1)) return false;
        return true;
    }
    // Whether s shows v within one pixel of (x, y); for v the target's own
    // pixel, whether s leaves any pixel there alone.
    bool Near(const Shot& s, const std::vector<char>& blended, int x, int y, DWORD v) const
    {
        const bool untouched = v == before(x, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= s.w || ny >= s.h) continue;
                const DWORD n = s.At(nx, ny);
                if (Same(n, v, blended[static_cast<std::size_t>(ny * s.w + nx)])) return true;
                if (untouched && n == before(nx, ny)) return true;
            }
        return false;
    }
};

struct Differences {
    int count = 0, edge = 0, changed = 0;
    int x = -1, y = -1;
    DWORD got = 0, want = 0;
};

Differences Differ(const Compare& c, const Shot& got, const Shot& want, const std::vector<char>& blended)
{
    Differences d;
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) {
            const DWORD g = got.At(x, y), w = want.At(x, y), b = c.before(x, y);
            d.changed += g != b || (w != b && w != kAny);
            if (c.Same(g, w, blended[static_cast<std::size_t>(y * got.w + x)])) continue;
            if (c.edges && c.Near(want, blended, x, y, g) && c.Near(got, blended, x, y, w)) {
                ++d.edge;
                continue;
            }
            if (d.count++ == 0) {
                d.x = x;
                d.y = y;
                d.got = g;
                d.want = w;
            }
        }
    return d;
}

// Adds the differences to a case's line; true when they fail it: pixels that
// differ beyond the tolerances, or more shifted edge pixels than edges have.
bool Describe(std::ostringstream& line, const char* what, const Differences& d)
{
    bool bad = false;
    if (d.edge > d.changed / 3 + 4) {
        line << " " << what << ": " << d.edge << " edge pixels of " << d.changed << " changed shifted;";
        bad = true;
    }
    if (d.count > 0) {
        line << " " << what << ": " << d.count << " pixels (first (" << d.x << "," << d.y << ") " << std::hex << d.got
             << " for " << d.want << std::dec << ");";
        bad = true;
    }
    return bad;
}

// For the draws whose picture is not worked out: a colour they show, and
// on how many pixels at least.
std::pair<DWORD, int> MustShow(Draw d)
{
    switch (d) {
    case Draw::Rotated: return {kSpriteBody, 200};
    case Draw::Quad: return {kSpriteBody, 500};
    case Draw::Text: return {kWhite, 30};
    case Draw::SmoothText: return {kWhite, 8};
    case Draw::EdgedSmoothText: return {kWhite, 10};
    default: return {0, 0};
    }
}

bool HasEdgeTolerance(Draw d)
{
    return d == Draw::Circle || d == Draw::Rotated || d == Draw::Quad;
}

TEST_P(PathsTable, EveryDrawIntoEveryTargetAgreesBetweenThePaths)
{
    bits_ = std::get<0>(GetParam());
    mask_ = std::get<1>(GetParam());
    WriteFiles();
    std::vector<std::vector<Result>> results[2];
    HeadlessFrame format;
    for (Path path : {Path::Device, Path::DirectDraw}) {
        StartPath(path);
        if (HasFatalFailure()) return;
        ASSERT_EQ(PresentScreen(), 0);
        format = HeadlessLastFrame();
        for (Target t : kTargets) results[static_cast<int>(path)].push_back(RunTarget(t));
        EndEngine();
    }
    const Channels ch(format);

    std::ostringstream report;
    int failing = 0;
    for (std::size_t ti = 0; ti < std::size(kTargets); ++ti)
        for (std::size_t di = 0; di < std::size(kDraws); ++di) {
            const Target t = kTargets[ti];
            const Draw d = kDraws[di];
            const Result* byPath[2] = {&results[0][ti][di], &results[1][ti][di]};
            const char* const pathNames[2] = {"device", "ddraw"};
            const bool smoothText = d == Draw::SmoothText || d == Draw::EdgedSmoothText;
            const bool picture = t != Target::Front && t != Target::Back;
            const Compare c{ch, bits_ == 16, HasEdgeTolerance(d), bits_ == 16 && picture && smoothText,
                            [&](int x, int y) { return ch.Raw(Before(t, d, x, y)); }};
            std::vector<DWORD> wanted;
            std::vector<char> blended;
            const int w = byPath[0]->shot.w, h = byPath[0]->shot.h;

            std::ostringstream line;
            bool bad = false;
            for (int p = 0; p < 2; ++p) {
                const Result& r = *byPath[p];
                Worked(t, d, p == 0 ? Path::Device : Path::DirectDraw, w, h, wanted, blended);
                Shot worked;
                worked.w = w;
                worked.h = h;
                for (DWORD v : wanted) worked.px.push_back(v == kAny ? kAny : ch.Raw(v));
                if (!r.calls) {
                    line << " " << pathNames[p] << ": " << r.failedCall << " failed;";
                    bad = true;
                }
                bad |= Describe(line, (std::string(pathNames[p]) + " against the worked picture").c_str(),
                                Differ(c, r.shot, worked, blended));
                // Where the picture is not worked out, the draw still shows.
                if (const auto [colour, least] = MustShow(d); least > 0) {
                    // Pixels of the draw's colour; for antialiased text, whose
                    // glyphs are mostly partly covered, any pixel it changed.
                    const DWORD raw = ch.Raw(colour);
                    int shown = 0;
                    for (int y = 0; y < r.shot.h; ++y)
                        for (int x = 0; x < r.shot.w; ++x) {
                            const DWORD v = r.shot.px[static_cast<std::size_t>(y * r.shot.w + x)];
                            shown += c.Same(v, raw, 0) || (smoothText && !c.Same(v, c.before(x, y), 1));
                        }
                    if (shown < least) {
                        line << " " << pathNames[p] << ": " << shown << " pixels of the draw shown;";
                        bad = true;
                    }
                }
            }
            // (Each path holds the gradient and the quarter turn to its own rule.)
            if (d != Draw::GradientStretched && d != Draw::SelfRotated)
                bad |= Describe(line, "device against ddraw", Differ(c, byPath[0]->shot, byPath[1]->shot, blended));
            if (bad) {
                ++failing;
                report << "  " << kTargetNames[ti] << " x " << kDrawNames[di] << ":" << line.str() << "\n";
            }
        }
    EXPECT_EQ(failing, 0) << "cases that fail (" << bits_ << "-bit screen, mask " << (mask_ ? "on" : "off") << "):\n"
                          << report.str();
}

INSTANTIATE_TEST_SUITE_P(Screens, PathsTable, ::testing::Combine(::testing::Values(16, 32), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& i) {
                             return "Bits" + std::to_string(std::get<0>(i.param)) +
                                    (std::get<1>(i.param) ? "Masked" : "Plain");
                         });

}  // namespace paths_table
