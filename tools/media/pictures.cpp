// Pictures: the title art, the HUD labels and the sprite sheets.
//
// Every picture is drawn over a black key: pixels that must not show stay
// exactly (0, 0, 0), and every drawn pixel keeps at least one channel well
// away from black, so that it stays opaque after conversion to 16 bits.
// Figures face up (towards smaller y): the game turns them to their heading.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

#include "tools/media/media.h"

namespace media {

namespace {

// 5x7 block letters, one string of 7 rows of 5 dots each.
struct Glyph {
    char Letter;
    // Dot (col, row) is Rows[row * 5 + col]; '#' is painted, and any other character leaves the
    // picture beneath as it was.
    const char* Rows;
};

// One glyph a line, its rows side by side.
// clang-format off
constexpr Glyph kGlyphs[] = {
    {'A', ".###." "#...#" "#...#" "#####" "#...#" "#...#" "#...#"},
    {'C', ".####" "#...." "#...." "#...." "#...." "#...." ".####"},
    {'E', "#####" "#...." "#...." "####." "#...." "#...." "#####"},
    {'I', ".###." "..#.." "..#.." "..#.." "..#.." "..#.." ".###."},
    {'K', "#...#" "#..#." "#.#.." "##..." "#.#.." "#..#." "#...#"},
    {'L', "#...." "#...." "#...." "#...." "#...." "#...." "#####"},
    {'M', "#...#" "##.##" "#.#.#" "#.#.#" "#...#" "#...#" "#...#"},
    {'N', "#...#" "##..#" "#.#.#" "#..##" "#...#" "#...#" "#...#"},
    {'O', ".###." "#...#" "#...#" "#...#" "#...#" "#...#" ".###."},
    {'R', "####." "#...#" "#...#" "####." "#.#.." "#..#." "#...#"},
    {'S', ".####" "#...." "#...." ".###." "....#" "....#" "####."},
    {'T', "#####" "..#.." "..#.." "..#.." "..#.." "..#.." "..#.."},
    {'V', "#...#" "#...#" "#...#" "#...#" "#...#" ".#.#." "..#.."},
    {'X', "#...#" "#...#" ".#.#." "..#.." ".#.#." "#...#" "#...#"},
    {' ', "....." "....." "....." "....." "....." "....." "....."},
};
// clang-format on

const char* GlyphRows(char letter)
{
    for (const Glyph& g : kGlyphs) {
        // The length check keeps Text inside the string: a glyph typed with too few or too many
        // dots counts as missing and ends in the throw below.
        if (g.Letter == letter && std::strlen(g.Rows) == 35) return g.Rows;
    }
    // The table holds capitals for the words drawn here, so a digit, a small letter or a capital
    // such as 'B' stops the run. A new word may need new glyphs first.
    throw std::runtime_error(std::string("no block letter for ") + letter);
}

// Cuts the fraction off rather than rounding (254.9 gives 254). Set narrows to a byte, so without
// this clamp 290 would wrap to 34.
int Clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

}  // namespace

// The shapes below all paint through here, so they may run over the edges of the picture and are
// simply cut off. Colours are not clamped: the caller keeps them in 0..255.
void Canvas::Set(int x, int y, int r, int g, int b)
{
    if (x < 0 || y < 0 || x >= Width || y >= Height) return;
    // In a canvas 32 wide, pixel (2, 1) starts at byte (32 + 2) * 3 = 102.
    std::uint8_t* p = &Rgb[(std::size_t(y) * Width + x) * 3];
    p[0] = std::uint8_t(r);
    p[1] = std::uint8_t(g);
    p[2] = std::uint8_t(b);
}

void Canvas::Fill(int x0, int y0, int x1, int y1, int r, int g, int b)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) Set(x, y, r, g, b);
}

// Tests pixel centres, hence the 0.5. A radius of 15.5 about 16 reaches columns 1 to 30: the
// centre of column 1 is 14.5 away, while that of column 0 is 15.5 away sideways and falls out
// through its height offset. Both radii must be above zero, as they divide.
void Canvas::Ellipse(double cx, double cy, double rx, double ry, int r, int g, int b)
{
    for (int y = int(std::floor(cy - ry)); y <= int(std::ceil(cy + ry)); ++y) {
        for (int x = int(std::floor(cx - rx)); x <= int(std::ceil(cx + rx)); ++x) {
            double dx = (x + 0.5 - cx) / rx;
            double dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1.0) Set(x, y, r, g, b);
        }
    }
}

void Canvas::Disc(double cx, double cy, double radius, int r, int g, int b)
{
    Ellipse(cx, cy, radius, radius, r, g, b);
}

void Canvas::Triangle(double ax, double ay, double bx, double by, double cx, double cy, int r, int g, int b)
{
    int x0 = int(std::floor(std::fmin(ax, std::fmin(bx, cx))));
    int x1 = int(std::ceil(std::fmax(ax, std::fmax(bx, cx))));
    int y0 = int(std::floor(std::fmin(ay, std::fmin(by, cy))));
    int y1 = int(std::ceil(std::fmax(ay, std::fmax(by, cy))));
    // Twice the signed area of the triangle p, q, (x, y): the sign tells on which side of the line
    // p-q the point lies, and zero means on it.
    auto edge = [](double px, double py, double qx, double qy, double x, double y) {
        return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            double px = x + 0.5;
            double py = y + 0.5;
            double e0 = edge(ax, ay, bx, by, px, py);
            double e1 = edge(bx, by, cx, cy, px, py);
            double e2 = edge(cx, cy, ax, ay, px, py);
            // Accepting both signs lets callers give the corners in either turning order, which
            // mirrored pairs such as ears and spikes rely on. Zero counts as inside, so two
            // triangles sharing an edge leave no gap between them.
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) Set(x, y, r, g, b);
        }
    }
}

int Canvas::TextWidth(const char* text, int scale)
{
    int n = int(std::strlen(text));
    // Each letter takes 5 dots and a gap of 1, and the last gap is dropped: "TIME" at scale 3 is
    // (4 * 6 - 1) * 3 = 69 pixels. Empty text is handled apart, or it would come out as -scale.
    return n == 0 ? 0 : (n * 6 - 1) * scale;
}

void Canvas::Text(int x, int y, const char* text, int scale, int r, int g, int b)
{
    for (int i = 0; text[i] != 0; ++i) {
        const char* rows = GlyphRows(text[i]);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (rows[row * 5 + col] == '#')
                    Fill(x + (i * 6 + col) * scale, y + row * scale, x + (i * 6 + col + 1) * scale,
                         y + (row + 1) * scale, r, g, b);
    }
}

// A state of zero would stay zero for ever, which is why the constructor replaces a zero seed;
// from any other state zero is never reached. Changing a shift or their order changes the stars of
// the title and the melodies of the tunes.
std::uint32_t Noise::Next()
{
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
}

// The largest value, 4294967295, divides to 2 and gives 1; the smallest, 1, gives just above -1.
double Noise::Unit() { return double(Next()) / 2147483647.5 - 1.0; }

namespace {

void Put16(Bytes& out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v)
{
    // Low byte first, as BMP and ICO want it: 0x00000036 goes out as 36 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

Bytes EncodeBmp(const Canvas& canvas)
{
    // BMP rows are padded to a multiple of four bytes: a width of 33 gives 99 bytes of pixels and
    // a stride of 100.
    const std::uint32_t stride = (std::uint32_t(canvas.Width) * 3 + 3) & ~3u;
    const std::uint32_t imageSize = stride * std::uint32_t(canvas.Height);
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 14 + 40 + imageSize);
    Put32(out, 0);
    // Offset of the pixels: they follow the 14-byte file header and the 40-byte information header
    // directly.
    Put32(out, 14 + 40);
    Put32(out, 40);  // BITMAPINFOHEADER
    Put32(out, std::uint32_t(canvas.Width));
    Put32(out, std::uint32_t(canvas.Height));  // positive: rows bottom first
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);  // BI_RGB
    Put32(out, imageSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // Last row first, to agree with the positive height written above; the pixels go out as B, G,
    // R.
    for (int y = canvas.Height - 1; y >= 0; --y) {
        const std::uint8_t* row = &canvas.Rgb[std::size_t(y) * canvas.Width * 3];
        for (int x = 0; x < canvas.Width; ++x) {
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3 + 0]);
        }
        for (std::uint32_t pad = std::uint32_t(canvas.Width) * 3; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

Bytes EncodeJpeg(const Canvas& canvas)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler must be in place before the compressor is created, since creating it can
    // already report an error. The standard handler prints its message and exits the program, so a
    // failure here does not arrive as an exception.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the memory itself, growing it as needed, and leaves
    // it to the caller to free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(canvas.Width);
    cinfo.image_height = JDIMENSION(canvas.Height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the input colour space set above, and overwrites the settings below, so those must
    // come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // The defaults halve the colour channels, which would make the coding units 16 x 16. Full
    // sampling keeps them at 8 x 8, the grid on which the title's black window is laid out.
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = TRUE;
    cinfo.write_JFIF_header = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    // The library advances next_scanline itself as rows are written.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&canvas.Rgb[std::size_t(cinfo.next_scanline) * canvas.Width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Buffer and size hold their final values only after jpeg_finish_compress; the copy is taken
    // before the buffer is freed.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

namespace {

// Figures, drawn centred on (cx, cy) with body radius `rad`, facing up.
// `frame` 0-2 is the animation step.

void DrawWalker(Canvas& c, double cx, double cy, double rad, int frame)
{
    // Frame 0, 1, 2 gives -0.22, 0 and +0.22 of the radius. The feet take it with opposite signs,
    // so frame 1 is the standing pose.
    const double step = (frame - 1) * rad * 0.22;
    // feet swing forward and back
    c.Ellipse(cx - rad * 0.55, cy + rad * 0.55 - step, rad * 0.28, rad * 0.38, 60, 90, 200);
    c.Ellipse(cx + rad * 0.55, cy + rad * 0.55 + step, rad * 0.28, rad * 0.38, 60, 90, 200);
    // Painted after the feet, so just their outer parts show; the smaller, lighter disc on top
    // leaves a darker rim.
    c.Disc(cx, cy + rad * 0.1, rad * 0.78, 40, 120, 230);
    c.Disc(cx, cy + rad * 0.1, rad * 0.62, 90, 170, 250);
    // pointed cap shows the way ahead
    c.Triangle(cx - rad * 0.5, cy - rad * 0.35, cx + rad * 0.5, cy - rad * 0.35, cx, cy - rad * 1.0, 250, 220, 60);
    c.Disc(cx - rad * 0.25, cy - rad * 0.1, rad * 0.14, 250, 250, 250);
    c.Disc(cx + rad * 0.25, cy - rad * 0.1, rad * 0.14, 250, 250, 250);
    // The pupils sit a little above the whites, so the figure looks ahead. They are dark blue, not
    // black, because black is the key and would show as holes.
    c.Disc(cx - rad * 0.25, cy - rad * 0.16, rad * 0.07, 30, 30, 90);
    c.Disc(cx + rad * 0.25, cy - rad * 0.16, rad * 0.07, 30, 30, 90);
}

void DrawPoko(Canvas& c, double cx, double cy, double rad, int frame, int r, int g, int b)
{
    // The body rests in frame 0, rises in frame 1 and sinks in frame 2. The feet do not take the
    // bob and stay on the ground.
    const double bob = (frame == 1 ? -1 : frame == 2 ? 1 : 0) * rad * 0.08;
    const double feet = (frame - 1) * rad * 0.18;
    c.Ellipse(cx - rad * 0.45, cy + rad * 0.72 + feet, rad * 0.26, rad * 0.2, r * 3 / 4, g * 3 / 4, b * 3 / 4);
    c.Ellipse(cx + rad * 0.45, cy + rad * 0.72 - feet, rad * 0.26, rad * 0.2, r * 3 / 4, g * 3 / 4, b * 3 / 4);
    c.Ellipse(cx, cy + bob, rad * 0.9, rad * 0.82, r, g, b);
    // The lighter belly needs the clamp: a red of 240 becomes 290 and is held at 255.
    c.Ellipse(cx, cy + bob + rad * 0.15, rad * 0.6, rad * 0.5, Clamp255(r + 50), Clamp255(g + 50), Clamp255(b + 50));
    // ears towards the front
    c.Triangle(cx - rad * 0.7, cy - rad * 0.35 + bob, cx - rad * 0.25, cy - rad * 0.6 + bob, cx - rad * 0.55,
               cy - rad * 1.0 + bob, r, g, b);
    // In frame 1 the ear tips reach 1.08 radii above the centre. For "friend5", 20 - 20.52 =
    // -0.52, so the very tip is cut at the top of the sheet.
    c.Triangle(cx + rad * 0.7, cy - rad * 0.35 + bob, cx + rad * 0.25, cy - rad * 0.6 + bob, cx + rad * 0.55,
               cy - rad * 1.0 + bob, r, g, b);
    c.Disc(cx - rad * 0.3, cy - rad * 0.35 + bob, rad * 0.17, 250, 250, 250);
    c.Disc(cx + rad * 0.3, cy - rad * 0.35 + bob, rad * 0.17, 250, 250, 250);
    c.Disc(cx - rad * 0.3, cy - rad * 0.42 + bob, rad * 0.09, 40, 30, 60);
    c.Disc(cx + rad * 0.3, cy - rad * 0.42 + bob, rad * 0.09, 40, 30, 60);
}

void DrawEnemy(Canvas& c, double cx, double cy, double rad, int frame)
{
    // spikes round the body
    for (int i = 0; i < 8; ++i) {
        // Eight spikes 45 degrees apart, starting half a step off so that none points straight
        // ahead in frame 0. A frame turns them by about a third of a step, so going from frame 2
        // back to frame 0 looks like one more equal turn.
        double a = (i + 0.5 + frame * 0.33) * 3.141592653589793 / 4;
        double s = std::sin(a);
        double k = std::cos(a);
        // The direction is (s, -k): angle 0 is up and angles grow clockwise. The base corners lie
        // about 0.63 radii out, under the body disc of 0.72 drawn next, so the spikes seem to grow
        // from it.
        c.Triangle(cx + s * rad * 0.6 - k * rad * 0.2, cy - k * rad * 0.6 - s * rad * 0.2,
                   cx + s * rad * 0.6 + k * rad * 0.2, cy - k * rad * 0.6 + s * rad * 0.2, cx + s * rad * 1.0,
                   cy - k * rad * 1.0, 150, 20, 40);
    }
    c.Disc(cx, cy, rad * 0.72, 200, 30, 40);
    // jaws at the front open and close
    const double open = (frame == 0 ? 0.1 : frame == 1 ? 0.35 : 0.22) * rad;
    c.Triangle(cx - rad * 0.45, cy - rad * 0.3, cx + rad * 0.45, cy - rad * 0.3, cx, cy - rad * 0.3 - open * 2.2, 250,
               230, 200);
    c.Triangle(cx - rad * 0.3, cy - rad * 0.3, cx + rad * 0.3, cy - rad * 0.3, cx, cy - rad * 0.05, 250, 230, 200);
    c.Disc(cx - rad * 0.3, cy + rad * 0.05, rad * 0.15, 250, 240, 60);
    c.Disc(cx + rad * 0.3, cy + rad * 0.05, rad * 0.15, 250, 240, 60);
    c.Disc(cx - rad * 0.3, cy, rad * 0.07, 90, 10, 20);
    c.Disc(cx + rad * 0.3, cy, rad * 0.07, 90, 10, 20);
}

// Used for the sheets and for the cast on the title, so a change to a figure shows in both.
void DrawFigure(Canvas& c, const std::string& name, double cx, double cy, double rad, int frame)
{
    if (name == "mycha2")
        DrawWalker(c, cx, cy, rad, frame);
    else if (name == "friend2")
        DrawPoko(c, cx, cy, rad, frame, 240, 170, 60);
    else if (name == "friend3")
        DrawPoko(c, cx, cy, rad, frame, 80, 210, 120);
    else if (name == "friend5")
        DrawPoko(c, cx, cy, rad, frame, 210, 110, 220);
    else if (name == "teki")
        DrawEnemy(c, cx, cy, rad, frame);
    else
        throw std::runtime_error("no such sheet: " + name);
}

}  // namespace

Canvas MakeSheet(const std::string& name)
{
    // cell size and body radius: the small, quick and large creatures are
    // drawn about as wide as the game's collision radii.
    int cell = name == "friend5" ? 40 : 32;
    // An unknown name takes the default sizes here and is refused by DrawFigure on the first
    // frame.
    double rad = name == "friend2" ? 13.5 : name == "friend3" ? 9.5 : name == "friend5" ? 19.0 : 15.0;
    Canvas c(cell * 3, cell);
    // Centres fall at 16, 48 and 80 for cells of 32. Drawing is cut at the edge of the sheet, not
    // of the cell, so a figure wider than its cell would show in the next frame.
    for (int frame = 0; frame < 3; ++frame) DrawFigure(c, name, cell * frame + cell / 2.0, cell / 2.0, rad, frame);
    return c;
}

Canvas MakeIconPicture()
{
    // The walker on a ring, over the key colour (kIconKey) that stays clear.
    Canvas c(32, 32);
    c.Fill(0, 0, 32, 32, 255, 0, 255);
    // Three discs, largest first: what stays visible is a dark rim 2 pixels wide, a gold ring of
    // 1.5 and a dark middle for the walker.
    c.Disc(16, 16, 15.5, 20, 30, 70);
    c.Disc(16, 16, 13.5, 250, 220, 60);
    c.Disc(16, 16, 12.0, 20, 30, 70);
    DrawWalker(c, 16, 17, 10.5, 1);
    return c;
}

Bytes EncodeIco(const Canvas& canvas)
{
    // One 32-bit picture: the colour rows (bottom first, alpha in the top
    // byte), then the one-bit mask rows, set where the picture is clear.
    const std::uint32_t w = std::uint32_t(canvas.Width);
    const std::uint32_t h = std::uint32_t(canvas.Height);
    // One bit a pixel, each row padded to four bytes: 32 pixels take 4 bytes, 33 take 8.
    const std::uint32_t maskStride = (w + 31) / 32 * 4;
    // For 32 x 32 this is 40 + 4096 + 128 = 4264 bytes.
    const std::uint32_t imageSize = 40 + w * h * 4 + maskStride * h;
    // An exact match, used for both the colour rows and the mask so that the two agree on what is
    // clear.
    const auto clear = [&](int x, int y) {
        const std::uint8_t* p = &canvas.Rgb[(std::size_t(y) * canvas.Width + x) * 3];
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    };
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);  // an icon
    Put16(out, 1);  // one picture
    // The directory has one byte for a side, and the format reads 0 as 256.
    out.push_back(std::uint8_t(w >= 256 ? 0 : w));
    out.push_back(std::uint8_t(h >= 256 ? 0 : h));
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, imageSize);
    Put32(out, 6 + 16);
    Put32(out, 40);
    Put32(out, w);
    Put32(out, h * 2);  // colour rows and mask rows
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);  // BI_RGB
    Put32(out, w * h * 4 + maskStride * h);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = canvas.Height - 1; y >= 0; --y) {
        for (int x = 0; x < canvas.Width; ++x) {
            const std::uint8_t* p = &canvas.Rgb[(std::size_t(y) * canvas.Width + x) * 3];
            const bool none = clear(x, y);
            // Clear pixels become black with alpha 0: where an icon is drawn by mask, the colours
            // are XORed onto the background, and black leaves it unchanged.
            out.push_back(none ? 0 : p[2]);
            out.push_back(none ? 0 : p[1]);
            out.push_back(none ? 0 : p[0]);
            out.push_back(none ? 0 : 255);
        }
    }
    for (int y = canvas.Height - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        for (int x = 0; x < canvas.Width; ++x)
            if (clear(x, y)) row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Canvas MakeHudPicture(const std::string& name)
{
    if (name == "time") {
        Canvas c(96, 32);
        // Centred: (96 - 69) / 2 = 13 from the left; the letters take rows 4 to 24.
        c.Text((96 - Canvas::TextWidth("TIME", 3)) / 2, 4, "TIME", 3, 240, 230, 90);
        return c;
    }
    if (name == "score") {
        Canvas c(64, 24);
        c.Text((64 - Canvas::TextWidth("SCORE", 2)) / 2, 4, "SCORE", 2, 120, 240, 150);
        return c;
    }
    if (name == "level") {
        Canvas c(32, 24);
        c.Text((32 - Canvas::TextWidth("LV", 2)) / 2, 4, "LV", 2, 240, 240, 240);
        return c;
    }
    if (name == "exit") {
        // the exit corner: an arrow pointing down-right and the word
        Canvas c(60, 60);
        c.Triangle(58, 58, 58, 28, 28, 58, 60, 230, 140);
        // The shaft is a four-sided shape split into two triangles along the line from (14, 10) to
        // (50, 46).
        c.Triangle(14, 10, 22, 10, 50, 46, 60, 230, 140);
        c.Triangle(14, 10, 42, 50, 50, 46, 60, 230, 140);
        c.Text(2, 2, "EXIT", 1, 200, 250, 220);
        return c;
    }
    throw std::runtime_error("no such HUD picture: " + name);
}

// The title: opaque art round a black window (x 112-567, y 56-359, on the
// 8x8 block grid) through which the ranking table drawn beneath shows.
Canvas MakeTitlePicture()
{
    // All four edges are multiples of 8, so no JPEG block holds both window and frame, and the
    // frame's colours cannot bleed into the black when the picture goes through EncodeJpeg.
    constexpr int kLeft = 112;
    constexpr int kTop = 56;
    constexpr int kRight = 568;
    constexpr int kBottom = 360;
    Canvas c(640, 480);
    // A fixed seed, and three draws a star in the order x, y, brightness: one draw more or less
    // moves all the stars after it.
    Noise stars(0x51ED);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            double t = y / 479.0;
            c.Set(x, y, Clamp255(24 + 40 * t), Clamp255(18 + 10 * std::sin(x * 0.02)), Clamp255(90 - 40 * t));
        }
    }
    for (int i = 0; i < 260; ++i) {
        int x = int(stars.Next() % 640);
        int y = int(stars.Next() % 480);
        // Brightness runs from 140 to 249; the blue on top of it can reach 279, hence the clamp.
        int v = 140 + int(stars.Next() % 110);
        c.Set(x, y, v, v, Clamp255(v + 30));
    }
    // a gold frame round the window, in the opaque blocks next to it
    c.Fill(kLeft - 6, kTop - 6, kRight + 6, kBottom + 6, 200, 160, 50);
    c.Fill(kLeft - 3, kTop - 3, kRight + 3, kBottom + 3, 110, 70, 30);
    c.Fill(kLeft, kTop, kRight, kBottom, 0, 0, 0);
    // the cast in the side bars
    DrawFigure(c, "mycha2", 56, 120, 30, 1);
    DrawFigure(c, "friend2", 56, 210, 24, 0);
    DrawFigure(c, "friend3", 56, 280, 18, 2);
    DrawFigure(c, "friend5", 604, 140, 28, 1);
    DrawFigure(c, "teki", 604, 260, 30, 0);
    // the name, in block letters with a shadow
    const char* name = "VOLKIRAN";
    int scale = 6;
    // The name is (8 * 6 - 1) * 6 = 282 pixels wide, so it starts at 179. The shadow is drawn
    // first so that the letters cover it.
    int x = (640 - Canvas::TextWidth(name, scale)) / 2;
    c.Text(x + 4, 398 + 4, name, scale, 90, 30, 20);
    c.Text(x, 398, name, scale, 250, 200, 60);
    // the key window must be exact black after all the drawing above
    for (int y = kTop; y < kBottom; ++y)
        for (int xx = kLeft; xx < kRight; ++xx) c.Set(xx, y, 0, 0, 0);
    return c;
}

}  // namespace media
