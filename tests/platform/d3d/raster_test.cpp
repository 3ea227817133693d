// The rasteriser on plain pixel buffers: coverage rules, lines and points,
// texture sampling with coordinate-encoded textures, the stage cascade, the
// alpha test and every blend factor on 5:6:5 and 8:8:8:8 targets.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d/d3d.h"
#include "platform/d3d/raster.h"
#include "platform/d3d/raster_copy.h"
#include "platform/d3d/raster_fill.h"
#include "support/avx512_standin_forms.h"
#include "support/vector_widths.h"

namespace {

using raster::Image;
using raster::PixelLayout;
using raster::State;
using raster::Vertex;

struct Buffer {
    std::vector<BYTE> bytes;
    Image image;
    Buffer(int w, int h, PixelLayout layout)
    {
        const int bpp = layout == PixelLayout::A8R8G8B8 || layout == PixelLayout::X8R8G8B8 ? 4 : 2;
        bytes.assign(static_cast<std::size_t>(w) * h * bpp, 0);
        image = Image{bytes.data(), w * bpp, w, h, layout};
    }
    DWORD At(int x, int y) const { return raster::ReadPixel(image, x, y); }
    void Fill(DWORD argb)
    {
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) raster::WritePixel(image, x, y, argb);
    }
};

// A texture whose last byte is the last one before a page that cannot be
// read: a read past the last texel faults.
struct GuardedTexture {
    Image image;
    void* map = MAP_FAILED;
    std::size_t length = 0;
    GuardedTexture(int w, int h, PixelLayout layout)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const int bpp = layout == PixelLayout::A8R8G8B8 || layout == PixelLayout::X8R8G8B8 ? 4 : 2;
        const std::size_t bytes = static_cast<std::size_t>(w) * h * bpp;
        const std::size_t pages = (bytes + page - 1) / page;
        length = (pages + 1) * page;
        map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        BYTE* start = static_cast<BYTE*>(map);
        mprotect(start + pages * page, page, PROT_NONE);
        image = Image{start + pages * page - bytes, w * bpp, w, h, layout};
    }
    ~GuardedTexture()
    {
        if (map != MAP_FAILED) munmap(map, length);
    }
    GuardedTexture(const GuardedTexture&) = delete;
    GuardedTexture& operator=(const GuardedTexture&) = delete;
};

// Every texel a different value (alpha included), from its place.
void FillScrambled(const Image& image)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            raster::WritePixel(image, x, y, static_cast<DWORD>((x * 37 + y * 101) * 2654435761u) ^ (x * 9u << 24));
}

// Every texel a different value, and on 32-bit layouts the raw fourth byte
// too (a layout without alpha keeps that byte, which WritePixel leaves 0).
void FillScrambledBytes(Buffer& b)
{
    FillScrambled(b.image);
    if (b.image.layout != PixelLayout::X8R8G8B8) return;
    for (std::size_t i = 3; i < b.bytes.size(); i += 4) b.bytes[i] = static_cast<BYTE>(i * 37 + 11);
}

// Every layout a texture can have.
constexpr PixelLayout kTextureLayouts[] = {PixelLayout::A8R8G8B8, PixelLayout::X8R8G8B8, PixelLayout::A1R5G5B5,
                                           PixelLayout::X1R5G5B5, PixelLayout::R5G6B5, PixelLayout::A4R4G4B4};

Vertex V(float x, float y, DWORD diffuse = 0xFFFFFFFF, float u = 0, float v = 0)
{
    Vertex r{};
    r.x = x;
    r.y = y;
    r.diffuse = diffuse;
    r.uv[0][0] = u;
    r.uv[0][1] = v;
    return r;
}

// Additive drawing of colour 1: every pixel's value counts its coverage.
State CountingState(const Image& target)
{
    State s = raster::DefaultState(target);
    s.blend = true;
    s.srcBlend = D3DBLEND_ONE;
    s.dstBlend = D3DBLEND_ONE;
    return s;
}

void Quad(const State& s, const Image& t, Vertex a, Vertex b, Vertex c, Vertex d)
{
    raster::DrawTriangle(s, t, a, b, c);
    raster::DrawTriangle(s, t, a, c, d);
}

// A textured quad from (x0, y0) to (x1, y1) with coordinates u0..u1, v0..v1.
void TexQuad(const State& s, const Image& t, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
             float v1, DWORD diffuse = 0xFFFFFFFF)
{
    Quad(s, t, V(x0, y0, diffuse, u0, v0), V(x1, y0, diffuse, u1, v0), V(x1, y1, diffuse, u1, v1),
         V(x0, y1, diffuse, u0, v1));
}

TEST(RasterCoverage, JitteredMeshCoversEachPixelOnce)
{
    // A 6x5 grid of cells over [2.5, 20.5] x [3.5, 15.5] whose inner vertices
    // move by fixed odd amounts, each cell split along alternating diagonals.
    Buffer b(24, 20, PixelLayout::A8R8G8B8);
    const State s = CountingState(b.image);
    const int cols = 6, rows = 5;
    auto at = [&](int i, int j) {
        float x = 2.5f + 18.0f * i / cols, y = 3.5f + 12.0f * j / rows;
        if (i > 0 && i < cols && j > 0 && j < rows) {
            x += 0.37f * static_cast<float>((i * 7 + j * 3) % 5 - 2);
            y += 0.29f * static_cast<float>((i * 5 + j * 11) % 5 - 2);
        }
        return V(x, y, 0x01010101);
    };
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            if ((i + j) % 2 == 0) {
                Quad(s, b.image, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            } else {
                raster::DrawTriangle(s, b.image, at(i, j), at(i + 1, j), at(i, j + 1));
                raster::DrawTriangle(s, b.image, at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
        }
    }
    // A fan around an inner point, in the other winding, on a second buffer.
    Buffer f(24, 20, PixelLayout::A8R8G8B8);
    const Vertex centre = V(11.3f, 9.7f, 0x01010101);
    const Vertex ring[] = {V(2.5f, 3.5f, 0x01010101), V(2.5f, 15.5f, 0x01010101), V(20.5f, 15.5f, 0x01010101),
                           V(20.5f, 3.5f, 0x01010101)};
    for (int k = 0; k < 4; ++k) raster::DrawTriangle(s, f.image, centre, ring[k], ring[(k + 1) % 4]);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 24; ++x) {
            const DWORD want = x >= 3 && x <= 20 && y >= 4 && y <= 15 ? 0x01010101u : 0u;
            ASSERT_EQ(b.At(x, y), want) << "mesh pixel " << x << "," << y;
            ASSERT_EQ(f.At(x, y), want) << "fan pixel " << x << "," << y;
        }
    }
}

TEST(RasterCoverage, CentresOnEdgesFollowTheTopLeftRule)
{
    struct Case {
        float x0, y0, x1, y1;  // rectangle corners on pixel centres
        int left, top, right, bottom;  // covered pixels, right and bottom exclusive
    } cases[] = {
        {2, 3, 6, 5, 2, 3, 6, 5},
        {0, 0, 1, 1, 0, 0, 1, 1},
        {1.5f, 1.5f, 3.5f, 2.5f, 2, 2, 4, 3},
        {-3, -3, 2, 2, 0, 0, 2, 2},  // clipped at the target
    };
    for (const Case& c : cases) {
        Buffer b(8, 8, PixelLayout::A8R8G8B8);
        const State s = CountingState(b.image);
        Quad(s, b.image, V(c.x0, c.y0, 1), V(c.x1, c.y0, 1), V(c.x1, c.y1, 1), V(c.x0, c.y1, 1));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(b.At(x, y), in ? 1u : 0u) << c.x0 << "," << c.y0 << " pixel " << x << "," << y;
            }
    }
}

TEST(RasterCoverage, NothingOutsideTheClipRectangle)
{
    Buffer b(16, 16, PixelLayout::R5G6B5);
    State s = raster::DefaultState(b.image);
    s.clipLeft = 4;
    s.clipTop = 5;
    s.clipRight = 9;
    s.clipBottom = 7;
    raster::DrawTriangle(s, b.image, V(-5000, -5000, 0xFFFFFFFF), V(9000, -40, 0xFFFFFFFF), V(-30, 7000, 0xFFFFFFFF));
    raster::DrawLine(s, b.image, V(-100, 6, 0xFFFFFFFF), V(100, 6, 0xFFFFFFFF));
    raster::DrawTriangle(s, b.image, V(NAN, 0, 0xFFFFFFFF), V(3, 3, 0xFFFFFFFF), V(0, 3, 0xFFFFFFFF));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= 4 && x < 9 && y >= 5 && y < 7;
            ASSERT_EQ(b.At(x, y), in ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
}

TEST(RasterLines, MajorAxisWithoutTheLastPixel)
{
    struct Case {
        float x0, y0, x1, y1;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        {0, 1, 5, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {5, 1, 1, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {0.4f, 0.6f, 3.4f, 0.6f, {{0, 1}, {1, 1}, {2, 1}}},
        {1, 1, 1, 1, {}},
    };
    for (const Case& c : cases) {
        Buffer b(8, 8, PixelLayout::A8R8G8B8);
        const State s = CountingState(b.image);
        raster::DrawLine(s, b.image, V(c.x0, c.y0, 1), V(c.x1, c.y1, 1));
        int lit = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) lit += static_cast<int>(b.At(x, y));
        EXPECT_EQ(lit, static_cast<int>(c.pixels.size())) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        for (auto [x, y] : c.pixels) EXPECT_EQ(b.At(x, y), 1u) << x << "," << y;
    }
    Buffer p(8, 8, PixelLayout::A8R8G8B8);
    raster::DrawPoint(CountingState(p.image), p.image, V(2.4f, 3.6f, 1));
    EXPECT_EQ(p.At(2, 4), 1u);
}

// Texel (x, y) holds red x * 16 + 1, green y * 16 + 1, blue 7, alpha 200.
Buffer CoordTexture(int w, int h, PixelLayout layout = PixelLayout::A8R8G8B8)
{
    Buffer t(w, h, layout);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) raster::WritePixel(t.image, x, y, 0xC8000007u | (x * 16u + 1) << 16 | (y * 16u + 1) << 8);
    return t;
}

State TexState(const Image& target, const Image& tex, DWORD filter, DWORD address = D3DTADDRESS_CLAMP)
{
    State s = raster::DefaultState(target);
    s.stages[0] = raster::Stage{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                                D3DTA_DIFFUSE, 0, address, address, filter, &tex};
    return s;
}

TEST(RasterSampling, TexelCentresMapOneToOneAndScale)
{
    Buffer tex = CoordTexture(8, 4);
    for (DWORD filter : {D3DTFG_POINT, D3DTFG_LINEAR}) {
        Buffer b(8, 4, PixelLayout::A8R8G8B8);
        TexQuad(TexState(b.image, tex.image, filter), b.image, -0.5f, -0.5f, 7.5f, 3.5f, 0, 0, 1, 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(b.At(x, y), tex.At(x, y)) << filter << " " << x << "," << y;
    }
    // Twice the size: point sampling repeats each texel; linear sampling
    // weighs neighbours a quarter and three quarters, clamped at the edges.
    Buffer big(16, 8, PixelLayout::A8R8G8B8);
    TexQuad(TexState(big.image, tex.image, D3DTFG_POINT), big.image, -0.5f, -0.5f, 15.5f, 7.5f, 0, 0, 1, 1);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(big.At(x, 5), tex.At(x / 2, 2)) << x;
    Buffer lin(16, 8, PixelLayout::A8R8G8B8);
    TexQuad(TexState(lin.image, tex.image, D3DTFG_LINEAR), lin.image, -0.5f, -0.5f, 15.5f, 7.5f, 0, 0, 1, 1);
    EXPECT_EQ((lin.At(0, 0) >> 16) & 0xFF, 1u);          // clamped: texel 0 alone
    EXPECT_EQ((lin.At(3, 0) >> 16) & 0xFF, 17u + 4u);    // 1.25 texels: 17 + 16/4
    EXPECT_EQ((lin.At(4, 0) >> 16) & 0xFF, 17u + 12u);   // 1.75 texels
    EXPECT_EQ((lin.At(15, 0) >> 16) & 0xFF, 113u);       // clamped at texel 7
}

TEST(RasterSampling, ClampHoldsTheEdgeAndWrapRepeats)
{
    Buffer tex = CoordTexture(4, 4);
    Buffer clamp(8, 1, PixelLayout::A8R8G8B8), wrap(8, 1, PixelLayout::A8R8G8B8);
    TexQuad(TexState(clamp.image, tex.image, D3DTFG_POINT, D3DTADDRESS_CLAMP), clamp.image, -0.5f, -0.5f, 7.5f, 0.5f,
            0, 0, 2, 0.25f);
    TexQuad(TexState(wrap.image, tex.image, D3DTFG_POINT, D3DTADDRESS_WRAP), wrap.image, -0.5f, -0.5f, 7.5f, 0.5f, 0,
            0, 2, 0.25f);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(clamp.At(x, 0), tex.At(std::min(x, 3), 0)) << x;
        EXPECT_EQ(wrap.At(x, 0), tex.At(x % 4, 0)) << x;
    }
}

// One pixel drawn through a single stage with the given operation.
DWORD StagePixel(DWORD colorOp, DWORD arg1, DWORD arg2, DWORD alphaOp, DWORD aArg1, DWORD aArg2, bool bound = true)
{
    Buffer tex(1, 1, PixelLayout::A8R8G8B8);
    tex.Fill(0x80C04010);
    Buffer b(1, 1, PixelLayout::A8R8G8B8);
    State s = raster::DefaultState(b.image);
    s.textureFactor = 0x4020FF00;
    s.stages[0] = raster::Stage{colorOp, arg1, arg2, alphaOp, aArg1, aArg2, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                D3DTFG_POINT, bound ? &tex.image : nullptr};
    Vertex v = V(0, 0, 0xFF808080);
    v.specular = 0x10102030;
    raster::DrawPoint(s, b.image, v);
    return b.At(0, 0);
}

TEST(RasterStages, EveryOperationAndArgument)
{
    // Texture 80 C0 40 10, diffuse FF 80 80 80, factor 40 20 FF 00, specular 10 10 20 30.
    struct Case {
        DWORD op, a1, a2;
        DWORD rgb;
    } colour[] = {
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC04010},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x808080},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT, 0x808080},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x602008},
        {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC14010},
        {D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF8120},
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFC090},
        {D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x400000},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, 0x20FF00},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_SPECULAR, 0x102030},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0x3FBFEF},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0x808080},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, 0x184000},
    };
    for (const Case& c : colour) {
        EXPECT_EQ(StagePixel(c.op, c.a1, c.a2, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE), 0xFF000000u | c.rgb)
            << "colour op " << c.op << " args " << c.a1 << "," << c.a2;
    }
    struct AlphaCase {
        DWORD op, a1, a2;
        DWORD alpha;
    } alpha[] = {
        {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, 0x20},
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_SPECULAR, 0x90},
        {D3DTOP_SUBTRACT, D3DTA_TFACTOR, D3DTA_SPECULAR, 0x30},
    };
    for (const AlphaCase& c : alpha) {
        EXPECT_EQ(StagePixel(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, c.op, c.a1, c.a2) >> 24, c.alpha)
            << "alpha op " << c.op;
    }
}

TEST(RasterStages, UnboundTextureRules)
{
    // A stage reading TEXTURE first with nothing bound is disabled: the diffuse colour shows.
    EXPECT_EQ(StagePixel(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                         false),
              0xFF808080u);
    // Any other read of TEXTURE without a texture is opaque black.
    EXPECT_EQ(StagePixel(D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE,
                         D3DTA_TEXTURE, false),
              0xFF000000u);
    // A second stage without texture ends the cascade after the first.
    Buffer tex(1, 1, PixelLayout::A8R8G8B8);
    tex.Fill(0x80C04010);
    Buffer b(1, 1, PixelLayout::A8R8G8B8);
    State s = TexState(b.image, tex.image, D3DTFG_POINT);
    s.stages[1] = raster::Stage{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                                D3DTA_CURRENT, 1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTFG_POINT, nullptr};
    raster::DrawPoint(s, b.image, V(0, 0, 0xFF000000));
    EXPECT_EQ(b.At(0, 0), 0x80C04010u);
    // Bound, the second stage modulates the first's result.
    Buffer t2(1, 1, PixelLayout::X8R8G8B8);
    t2.Fill(0x00808080);
    s.stages[1].texture = &t2.image;
    raster::DrawPoint(s, b.image, V(0, 0, 0xFF000000));
    EXPECT_EQ(b.At(0, 0), 0x80602008u);
}

TEST(RasterShading, FlatTakesTheFirstVertexAlphaIncluded)
{
    Buffer b(8, 8, PixelLayout::A8R8G8B8);
    State s = raster::DefaultState(b.image);
    raster::DrawTriangle(s, b.image, V(0, 0, 0x11223344), V(8, 0, 0xFF0000FF), V(0, 8, 0x00FF00FF));
    EXPECT_EQ(b.At(1, 1), 0x11223344u);
    EXPECT_EQ(b.At(5, 1), 0x11223344u);
    s.gouraud = true;
    Buffer g(8, 8, PixelLayout::A8R8G8B8);
    raster::DrawTriangle(s, g.image, V(0, 0, 0xFF000000), V(8, 0, 0xFFFF0000), V(0, 8, 0xFF0000FF));
    EXPECT_EQ(g.At(4, 0), 0xFF800000u);
    EXPECT_EQ(g.At(0, 4), 0xFF000080u);
}

TEST(RasterTest, AlphaTestFunctions)
{
    struct Case {
        DWORD func;
        bool pass79, pass80, pass81;  // against reference 0x80
    } cases[] = {
        {D3DCMP_NEVER, false, false, false},   {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},    {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true},  {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
    };
    for (const Case& c : cases) {
        Buffer b(3, 1, PixelLayout::A8R8G8B8);
        State s = raster::DefaultState(b.image);
        s.alphaTest = true;
        s.alphaFunc = c.func;
        s.alphaRef = 0x180;  // only the low byte counts
        raster::DrawPoint(s, b.image, V(0, 0, 0x79FFFFFF));
        raster::DrawPoint(s, b.image, V(1, 0, 0x80FFFFFF));
        raster::DrawPoint(s, b.image, V(2, 0, 0x81FFFFFF));
        EXPECT_EQ(b.At(0, 0) != 0, c.pass79) << c.func;
        EXPECT_EQ(b.At(1, 0) != 0, c.pass80) << c.func;
        EXPECT_EQ(b.At(2, 0) != 0, c.pass81) << c.func;
    }
}

double FactorOf(DWORD f, double sc, double sa, double dc, double da)
{
    switch (f) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 1;
    case D3DBLEND_SRCCOLOR: return sc;
    case D3DBLEND_INVSRCCOLOR: return 1 - sc;
    case D3DBLEND_SRCALPHA: return sa;
    case D3DBLEND_INVSRCALPHA: return 1 - sa;
    case D3DBLEND_DESTALPHA: return da;
    case D3DBLEND_INVDESTALPHA: return 1 - da;
    case D3DBLEND_DESTCOLOR: return dc;
    default: return 1 - dc;  // INVDESTCOLOR
    }
}

TEST(RasterBlend, EveryFactorOn565And8888)
{
    const DWORD src = 0x9A3C7FE0, dstColour = 0x5BC81E64;
    for (PixelLayout layout : {PixelLayout::A8R8G8B8, PixelLayout::R5G6B5}) {
        for (DWORD sf = D3DBLEND_ZERO; sf <= D3DBLEND_INVDESTCOLOR; ++sf) {
            for (DWORD df = D3DBLEND_ZERO; df <= D3DBLEND_INVDESTCOLOR; ++df) {
                Buffer b(1, 1, layout);
                b.Fill(dstColour);
                const DWORD dst = b.At(0, 0);  // as the target holds it
                State s = raster::DefaultState(b.image);
                s.blend = true;
                s.srcBlend = sf;
                s.dstBlend = df;
                raster::DrawPoint(s, b.image, V(0, 0, src));
                const DWORD got = b.At(0, 0);
                const double sa = (src >> 24) / 255.0, da = (dst >> 24) / 255.0;
                for (int shift = 0; shift < 32; shift += 8) {
                    if (layout == PixelLayout::R5G6B5 && shift == 24) continue;
                    const double sc = ((src >> shift) & 0xFF) / 255.0, dc = ((dst >> shift) & 0xFF) / 255.0;
                    // The usual alpha blend lays the alpha over the target's
                    // (a + d (1 - a)) instead of weighing it by itself.
                    const bool over = sf == D3DBLEND_SRCALPHA && df == D3DBLEND_INVSRCALPHA;
                    const double fs = shift == 24 ? (over ? 1.0 : FactorOf(sf, sa, sa, da, da)) : FactorOf(sf, sc, sa, dc, da);
                    const double fd = shift == 24 ? FactorOf(df, sa, sa, da, da) : FactorOf(df, sc, sa, dc, da);
                    const double want = std::min(1.0, sc * fs + dc * fd) * 255.0;
                    const int width = layout == PixelLayout::R5G6B5 ? (shift == 8 ? 6 : 5) : 8;
                    const double step = 256.0 / (1 << width);  // one unit of the stored channel
                    const double have = static_cast<double>((got >> shift) & 0xFF);
                    EXPECT_NEAR(have, want, step + 1.0) << "layout " << static_cast<int>(layout) << " factors " << sf
                                                        << "," << df << " channel " << shift;
                }
            }
        }
    }
}

// The forms chosen for common set-ups give the bits of the general cascade
// (Gouraud shading with equal vertex colours takes the general one).
TEST(RasterForms, FastFormsMatchTheGeneralCascade)
{
    Buffer tex(13, 11, PixelLayout::A8R8G8B8);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x)
            raster::WritePixel(tex.image, x, y, static_cast<DWORD>((x * 37 + y * 101) * 2654435761u) | 0x10000000u);
    for (PixelLayout layout : {PixelLayout::A8R8G8B8, PixelLayout::X8R8G8B8, PixelLayout::R5G6B5}) {
        for (DWORD filter : {D3DTFG_POINT, D3DTFG_LINEAR}) {
            for (DWORD diffuse : {0xFFFFFFFFu, 0xC0A0FF40u}) {
                for (bool blend : {false, true}) {
                    for (DWORD colorOp : {D3DTOP_SELECTARG1, D3DTOP_MODULATE}) {
                        Buffer fast(40, 30, layout), general(40, 30, layout);
                        fast.Fill(0x80346798);
                        general.Fill(0x80346798);
                        State s = TexState(fast.image, tex.image, filter);
                        s.stages[0].colorOp = colorOp;
                        s.stages[0].alphaOp = colorOp;
                        s.blend = blend;
                        s.srcBlend = D3DBLEND_SRCALPHA;
                        s.dstBlend = D3DBLEND_INVSRCALPHA;
                        TexQuad(s, fast.image, 1.3f, 2.1f, 37.6f, 27.2f, -0.1f, 0.05f, 1.2f, 0.9f, diffuse);
                        s.gouraud = true;
                        TexQuad(s, general.image, 1.3f, 2.1f, 37.6f, 27.2f, -0.1f, 0.05f, 1.2f, 0.9f, diffuse);
                        ASSERT_EQ(fast.bytes, general.bytes)
                            << "layout " << static_cast<int>(layout) << " filter " << filter << " diffuse " << std::hex
                            << diffuse << " blend " << blend << " op " << colorOp;
                    }
                }
            }
        }
    }
}

// The widest vector level the processor has (SetVectorForms keeps every
// level to it).
int MostVectorLevel()
{
    const int previous = raster::SetVectorForms(3);
    return raster::SetVectorForms(previous);
}

// A case for each vector level, by the width of its vectors in bytes: none
// (0), 16 (SSE2), 32 (AVX2) and, where it has forms of its own (one-colour
// fills), 64 (AVX-512).
class RasterFormLevels : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (Level() > MostVectorLevel()) GTEST_SKIP() << vector_widths::NotRun(GetParam());
    }
    int Level() const { return GetParam() == 64 ? 3 : GetParam() / 16; }
};
class RasterFillLevels : public RasterFormLevels {};
class RasterCopyLevels : public RasterFormLevels {};

// Untextured one-colour spans in every target layout, plain and under an
// alpha test that passes or fails, give the bits of the general cascade.
TEST_P(RasterFillLevels, FlatFillsMatchTheGeneralCascade)
{
    const int level = Level();
    for (PixelLayout layout : {PixelLayout::A8R8G8B8, PixelLayout::X8R8G8B8, PixelLayout::R5G6B5,
                               PixelLayout::X1R5G5B5, PixelLayout::A1R5G5B5, PixelLayout::A4R4G4B4}) {
        for (DWORD diffuse : {0xFF336699u, 0x40C0FFEEu}) {
            for (bool test : {false, true}) {
                Buffer general(30, 20, layout);
                FillScrambledBytes(general);
                State s = raster::DefaultState(general.image);
                s.alphaTest = test;
                s.alphaFunc = D3DCMP_GREATER;
                s.alphaRef = 0x80;
                s.gouraud = true;
                Quad(s, general.image, V(1.3f, 2.2f, diffuse), V(27.6f, 1.9f, diffuse), V(28.1f, 17.4f, diffuse),
                     V(2.2f, 18.3f, diffuse));
                s.gouraud = false;
                Buffer fast(30, 20, layout);
                FillScrambledBytes(fast);
                const int previous = raster::SetVectorForms(level);
                Quad(s, fast.image, V(1.3f, 2.2f, diffuse), V(27.6f, 1.9f, diffuse), V(28.1f, 17.4f, diffuse),
                     V(2.2f, 18.3f, diffuse));
                raster::SetVectorForms(previous);
                ASSERT_EQ(fast.bytes, general.bytes) << "layout " << static_cast<int>(layout) << " diffuse " << std::hex
                                                     << diffuse << " test " << test << " level " << level;
                fast.Fill(0x5A102030);
                Quad(s, fast.image, V(1.3f, 2.2f, diffuse), V(27.6f, 1.9f, diffuse), V(28.1f, 17.4f, diffuse),
                     V(2.2f, 18.3f, diffuse));
                Buffer untouched(1, 1, layout);
                untouched.Fill(0x5A102030);
                EXPECT_EQ(fast.At(10, 10) != untouched.At(0, 0), !test || (diffuse >> 24) > 0x80);
            }
        }
    }
}

// One-colour lines (drawn as runs along the rows) and groups of points give
// the bits of the general cascade: every slope and direction, clipped,
// plain, counted (a pixel drawn twice would show) and blended.
TEST(RasterForms, FlatLinesAndPointsMatchTheGeneralCascade)
{
    std::uint32_t seed = 777;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (PixelLayout layout : {PixelLayout::A8R8G8B8, PixelLayout::R5G6B5, PixelLayout::A4R4G4B4}) {
        for (int mode = 0; mode < 3; ++mode) {
            Buffer fast(40, 30, layout), general(40, 30, layout);
            fast.Fill(0x80102030);
            general.Fill(0x80102030);
            State s = mode == 1 ? CountingState(fast.image) : raster::DefaultState(fast.image);
            if (mode == 2) {
                s.blend = true;
                s.srcBlend = D3DBLEND_SRCALPHA;
                s.dstBlend = D3DBLEND_INVSRCALPHA;
            }
            s.clipLeft = 3;
            s.clipTop = 2;
            s.clipRight = 36;
            s.clipBottom = 27;
            const DWORD colour = mode == 1 ? 0x01010101u : 0x9040C0E0u;
            std::vector<Vertex> points;
            for (int i = 0; i < 300; ++i) {
                // Whole and half coordinates hit the rounding's ties; a fifth
                // of the lines are horizontal.
                const bool snapped = i % 3 == 0;
                auto at = [&](float v) { return snapped ? std::floor(v * 2) / 2 : v; };
                const float x0 = at(rnd(-6, 46)), y0 = at(rnd(-6, 36)), x1 = at(rnd(-6, 46));
                const float y1 = i % 5 == 0 ? y0 : at(rnd(-6, 36));
                for (bool gouraud : {false, true}) {
                    s.gouraud = gouraud;
                    raster::DrawLine(s, gouraud ? general.image : fast.image, V(x0, y0, colour), V(x1, y1, colour));
                }
                points.push_back(V(x1, y1, mode == 1 ? colour : colour ^ (i * 0x01030507u)));
            }
            // Points of many colours: in one group and one by one.
            s.gouraud = false;
            raster::DrawPoints(s, fast.image, points.data(), points.size());
            s.gouraud = true;
            for (const Vertex& p : points) raster::DrawPoint(s, general.image, p);
            ASSERT_EQ(fast.bytes, general.bytes) << "layout " << static_cast<int>(layout) << " mode " << mode;
        }
    }
}

// Every vector level against the general cascade where the vector forms
// take their own paths: one texel per pixel along texture rows (clamped past
// both ends), spans of every length up to two groups, and a scaled quad.
TEST_P(RasterFormLevels, VectorLevelsMatchTheGeneralCascade)
{
    const int level = Level();
    struct Geometry {
        float x0, y0, w, h;    // target rectangle
        float u0, v0, u1, v1;  // in texels of the 29x11 texture
    };
    std::vector<Geometry> shapes = {
        {2.3f, 1.6f, 29, 11, 0, 0, 29, 11},      // 1:1 at a sub-pixel offset
        {0.7f, 0.2f, 37, 14, -3, -2, 34, 12},    // 1:1, clamped on every side
        {1.1f, 3.4f, 33, 20, -0.4f, 0.3f, 30.2f, 10.6f},  // scaled
    };
    for (int w = 1; w <= 17; ++w) shapes.push_back({5.2f + w, 0.9f, static_cast<float>(w), 2, 20.0f - w, 4, 20, 6});
    for (PixelLayout texLayout : kTextureLayouts) {
        GuardedTexture tex(29, 11, texLayout);
        ASSERT_NE(tex.image.pixels, nullptr);
        FillScrambled(tex.image);
        for (PixelLayout layout : {PixelLayout::A8R8G8B8, PixelLayout::X8R8G8B8, PixelLayout::R5G6B5}) {
            for (DWORD filter : {D3DTFG_POINT, D3DTFG_LINEAR}) {
                for (DWORD diffuse : {0xFFFFFFFFu, 0x9FFF30C0u}) {
                    for (DWORD alphaOp : {D3DTOP_MODULATE, D3DTOP_SELECTARG2}) {
                        for (int blendOrTest = 0; blendOrTest < 4; ++blendOrTest) {
                            // No blend, blend, then alpha tests with the two
                            // functions the engine sends.
                            const bool blend = blendOrTest == 1;
                            for (const Geometry& g : shapes) {
                                Buffer general(48, 24, layout);
                                general.Fill(0x5A346798);
                                State s = TexState(general.image, tex.image, filter);
                                s.stages[0].colorOp = D3DTOP_MODULATE;
                                s.stages[0].alphaOp = alphaOp;  // SELECTARG2: the diffuse alpha
                                s.alphaTest = blendOrTest >= 2;
                                s.alphaFunc = blendOrTest == 2 ? D3DCMP_GREATER : D3DCMP_GREATEREQUAL;
                                s.alphaRef = blendOrTest == 2 ? 128 : 0x9F;
                                s.blend = blend;
                                s.srcBlend = D3DBLEND_SRCALPHA;
                                s.dstBlend = D3DBLEND_INVSRCALPHA;
                                auto draw = [&](const Image& target) {
                                    TexQuad(s, target, g.x0 - 0.5f, g.y0 - 0.5f, g.x0 - 0.5f + g.w, g.y0 - 0.5f + g.h,
                                            g.u0 / 29, g.v0 / 11, g.u1 / 29, g.v1 / 11, diffuse);
                                };
                                s.gouraud = true;
                                draw(general.image);
                                s.gouraud = false;
                                Buffer fast(48, 24, layout);
                                fast.Fill(0x5A346798);
                                const int previous = raster::SetVectorForms(level);
                                draw(fast.image);
                                raster::SetVectorForms(previous);
                                ASSERT_EQ(fast.bytes, general.bytes)
                                    << "level " << level << " texture " << static_cast<int>(texLayout) << " target "
                                    << static_cast<int>(layout) << " filter " << filter << " diffuse " << std::hex
                                    << diffuse << " alpha " << alphaOp << " blend/test " << blendOrTest << std::dec
                                    << " shape " << g.x0 << "," << g.w;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Turned quads (texels gathered along slanted rows, clamped past the
// texture's edges, the last texel included) at every vector level against
// the general cascade, in every texture layout.
TEST_P(RasterFormLevels, TurnedNearestDrawsMatchTheGeneralCascade)
{
    const int level = Level();
    for (PixelLayout texLayout : kTextureLayouts) {
        GuardedTexture tex(29, 11, texLayout);
        ASSERT_NE(tex.image.pixels, nullptr);
        FillScrambled(tex.image);
        for (PixelLayout layout : {PixelLayout::X8R8G8B8, PixelLayout::R5G6B5}) {
            for (double angle : {0.3, 1.2, 2.5, 4.0, 5.9}) {
                for (int blendOrTest = 0; blendOrTest < 3; ++blendOrTest) {
                    const float c = static_cast<float>(std::cos(angle)), sn = static_cast<float>(std::sin(angle));
                    // Half sides 16 x 7 about (24, 20), coordinates reaching a
                    // little past the texture on every side.
                    auto corner = [&](float dx, float dy, float u, float v) {
                        return V(24 + dx * c - dy * sn, 20 + dx * sn + dy * c, 0xC0FFFFFFu, u, v);
                    };
                    const Vertex q[4] = {corner(-16, -7, -0.05f, -0.1f), corner(16, -7, 1.05f, -0.1f),
                                         corner(16, 7, 1.05f, 1.1f), corner(-16, 7, -0.05f, 1.1f)};
                    State s = TexState(Buffer(1, 1, layout).image, tex.image, D3DTFG_POINT);
                    s.clipRight = 48;
                    s.clipBottom = 40;
                    s.stages[0].colorOp = D3DTOP_MODULATE;
                    s.stages[0].alphaOp = D3DTOP_MODULATE;
                    s.blend = blendOrTest == 1;
                    s.srcBlend = D3DBLEND_SRCALPHA;
                    s.dstBlend = D3DBLEND_INVSRCALPHA;
                    s.alphaTest = blendOrTest == 2;
                    s.alphaFunc = D3DCMP_GREATER;
                    s.alphaRef = 0x60;
                    Buffer general(48, 40, layout);
                    general.Fill(0x5A346798);
                    s.gouraud = true;
                    Quad(s, general.image, q[0], q[1], q[2], q[3]);
                    s.gouraud = false;
                    Buffer fast(48, 40, layout);
                    fast.Fill(0x5A346798);
                    const int previous = raster::SetVectorForms(level);
                    Quad(s, fast.image, q[0], q[1], q[2], q[3]);
                    raster::SetVectorForms(previous);
                    ASSERT_EQ(fast.bytes, general.bytes)
                        << "level " << level << " texture " << static_cast<int>(texLayout) << " target "
                        << static_cast<int>(layout) << " angle " << angle << " blend/test " << blendOrTest;
                }
            }
        }
    }
}

// A pair of triangles gives the bits of the two drawn one after the other:
// quads split either way with their vertices in any order (drawn as one
// rectangle), clipped, turned, with planes that differ between the halves,
// and overlapping triangles blended in order (on more rows than are drawn
// at a time); onto 32-bit targets with and without alpha and 5:6:5 ones,
// blended or keyed by the alpha test (texels of alpha 0 among others), at
// each vector level.
class RasterPairLevels : public RasterFormLevels {};

TEST_P(RasterPairLevels, SameBitsAsTwoTriangles)
{
    Buffer tex = CoordTexture(8, 8), keyed = CoordTexture(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if ((x + 2 * y) % 3 == 0) raster::WritePixel(keyed.image, x, y, raster::ReadPixel(keyed.image, x, y) & 0xFFFFFFu);
    const int previous = raster::SetVectorForms(Level());
    std::uint32_t seed = 12345;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    constexpr PixelLayout kTargets[] = {PixelLayout::A8R8G8B8, PixelLayout::X8R8G8B8, PixelLayout::R5G6B5};
    for (int round = 0; round < 600; ++round) {
        const PixelLayout layout = kTargets[round / 3 % 3];
        const int kind = round % 4;
        // Any four points go onto a tall target: more rows than the pair's
        // drawer takes at a time.
        const int height = kind == 3 ? 160 : 32;
        Buffer one(40, height, layout), two(40, height, layout);
        FillScrambledBytes(one);
        two.bytes = one.bytes;
        const bool keying = round % 3 == 1;
        State s = TexState(one.image, keying ? keyed.image : tex.image, round % 2 ? D3DTFG_LINEAR : D3DTFG_POINT);
        s.stages[0].colorOp = s.stages[0].alphaOp = D3DTOP_MODULATE;
        s.blend = !keying;
        s.alphaTest = keying;
        s.alphaFunc = round % 6 == 1 ? D3DCMP_GREATER : D3DCMP_GREATEREQUAL;
        s.alphaRef = round % 4 == 1 ? 0 : 0x20;
        s.srcBlend = D3DBLEND_SRCALPHA;
        s.dstBlend = D3DBLEND_INVSRCALPHA;
        s.gouraud = round % 5 == 0;
        if (round % 7 == 0) {
            s.clipLeft = 6;
            s.clipTop = 5;
            s.clipRight = 27;
            s.clipBottom = 20;
        }
        const DWORD colour[4] = {0xC0FFFFFFu, round % 3 ? 0xC0FFFFFFu : 0x80FF8040u, 0xC0FFFFFFu, 0xC0FFFFFFu};
        Vertex q[4];
        if (kind < 2) {
            // An axis-aligned quad; corner i at (x[i & 1], y[i >> 1]).
            const float x[2] = {rnd(-4, 20), rnd(18, 44)}, y[2] = {rnd(-4, 16), rnd(14, 36)};
            const float snapped = round % 3 == 0 ? 0.5f : 0.0f;  // whole and half pixels hit the fill rule's ties
            auto at = [&](float v) { return snapped != 0 ? std::floor(v) + snapped : v; };
            const int order[4] = {0, 1, 3, 2};  // clockwise from the top left
            for (int i = 0; i < 4; ++i) {
                const int c = order[i];
                q[i] = V(at(x[c & 1]), at(y[c >> 1]), colour[i], (c & 1) * 1.0f, (c >> 1) * 1.0f);
            }
        } else if (kind == 2) {
            // A turned quad.
            const float cx = rnd(10, 30), cy = rnd(8, 24), r = rnd(4, 16), a = rnd(0, 6.3f);
            for (int i = 0; i < 4; ++i) {
                const float t = a + 1.5707963f * i;
                q[i] = V(cx + r * std::cos(t), cy + r * std::sin(t), colour[i], (i == 1 || i == 2) * 1.0f, (i >= 2) * 1.0f);
            }
        } else {
            // Any four points: the triangles may overlap.
            for (int i = 0; i < 4; ++i) q[i] = V(rnd(-5, 45), rnd(-5, 165), colour[i], rnd(0, 1), rnd(0, 1));
        }
        // Rotate the start corner and pick the diagonal.
        const int r0 = round / 4 % 4;
        const Vertex a = q[r0], b = q[(r0 + 1) % 4], c = q[(r0 + 2) % 4], d = q[(r0 + 3) % 4];
        const bool flip = round / 16 % 2;
        const Vertex t0[3] = {flip ? b : a, flip ? c : b, flip ? d : c};
        const Vertex t1[3] = {flip ? b : a, flip ? d : c, flip ? a : d};
        raster::DrawTrianglePair(s, one.image, t0[0], t0[1], t0[2], t1[0], t1[1], t1[2]);
        raster::DrawTriangle(s, two.image, t0[0], t0[1], t0[2]);
        raster::DrawTriangle(s, two.image, t1[0], t1[1], t1[2]);
        ASSERT_EQ(one.bytes, two.bytes) << "round " << round << ", level " << Level();
    }
    raster::SetVectorForms(previous);
}

// The 64-byte one-colour fill row by row: the processor's (where it has
// AVX-512) and the same source built over stand-ins (on any processor),
// against the fill one pixel at a time, for rows of every length from none
// to past four stores, one to three of them, pitches with padding: the
// colour bytes of every pixel, the top bytes and the padding as they were.
struct FillForm {
    const char* name;
    void (*fill)(BYTE* p, LONG pitch, int n, int rows, DWORD c);
    int needs;  // the vector level the processor must have; 0: none
};

void PrintTo(const FillForm& form, std::ostream* os) { *os << form.name; }

const FillForm kFillForms[] = {
    {"Avx512Bytes64", &raster::FillColourRowsAvx512, 3},
    {"Avx512Bytes64OverStandIns", &avx512_standin::raster::FillColourRowsAvx512, 0},
};

// A table of 64-byte forms, each case skipped where the processor lacks the
// vector level its form needs.
template <class Form>
class RasterFormsNeeding : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        if (this->GetParam().needs > MostVectorLevel()) GTEST_SKIP() << vector_widths::NotRun(64);
    }
};

class RasterFillForms : public RasterFormsNeeding<FillForm> {};

TEST_P(RasterFillForms, RowsOfEveryLengthKeepTheTopBytes)
{
    const FillForm& form = GetParam();
    std::uint32_t seed = 60;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    constexpr int kGuard = 16;  // bytes before the first row and after the last
    for (int n = 0; n <= 70; ++n) {
        const int rows = 1 + static_cast<int>(next() % 3);
        const LONG pitch = 4 * n + static_cast<LONG>(next() % 13);
        std::vector<BYTE> got(static_cast<std::size_t>(2 * kGuard + pitch * rows));
        for (BYTE& b : got) b = static_cast<BYTE>(next());
        std::vector<BYTE> want = got;
        const DWORD c = next() | next() << 24;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < n; ++x) std::memcpy(&want[kGuard + y * pitch + 4 * x], &c, 3);
        form.fill(got.data() + kGuard, pitch, n, rows, c);
        const auto differs = std::mismatch(got.begin(), got.end(), want.begin());
        ASSERT_TRUE(differs.first == got.end())
            << form.name << ", " << rows << " rows of " << n << " pixels, pitch " << pitch << ": byte "
            << (differs.first - got.begin()) - kGuard << " differs";
    }
}

// The 64-byte one-to-one copies row by row: the processor's (where it has
// AVX-512) and the same source built over stand-ins (on any processor),
// against each texel widened, kept and added to, tested and stored one at a
// time by the rasteriser's own pixel reads and writes, for rows of every
// length from one to past four vectors, one to three of them, padded
// pitches, the alpha test off, on as an interval or outside one, and texels
// of one alpha bit passing by that bit. The texels end where a page that
// cannot be read begins, so that a read past a row's last texel faults; the
// target's padding and the bytes around it stay as they were.
struct CopyForm {
    const char* name;
    void (*copy)(const raster::CopyRows& j);
    PixelLayout texels, target;
    int needs;  // the vector level the processor must have; 0: none
};

void PrintTo(const CopyForm& form, std::ostream* os) { *os << form.name; }

const CopyForm kCopyForms[] = {
    {"To8888Avx512Bytes64", &raster::CopyRowsTo8888Avx512, PixelLayout::A8R8G8B8, PixelLayout::A8R8G8B8, 3},
    {"ToX888Avx512Bytes64", &raster::CopyRowsToX888Avx512, PixelLayout::A8R8G8B8, PixelLayout::X8R8G8B8, 3},
    {"OneBitTo565Avx512Bytes64", &raster::CopyOneBitRowsTo565Avx512, PixelLayout::A1R5G5B5, PixelLayout::R5G6B5, 3},
    {"To8888Avx512Bytes64OverStandIns", &avx512_standin::raster::CopyRowsTo8888Avx512, PixelLayout::A8R8G8B8,
     PixelLayout::A8R8G8B8, 0},
    {"ToX888Avx512Bytes64OverStandIns", &avx512_standin::raster::CopyRowsToX888Avx512, PixelLayout::A8R8G8B8,
     PixelLayout::X8R8G8B8, 0},
    {"OneBitTo565Avx512Bytes64OverStandIns", &avx512_standin::raster::CopyOneBitRowsTo565Avx512,
     PixelLayout::A1R5G5B5, PixelLayout::R5G6B5, 0},
};

class RasterCopyForms : public RasterFormsNeeding<CopyForm> {};

TEST_P(RasterCopyForms, RowsOfEveryLengthAsEachPixelIsCopied)
{
    const CopyForm& form = GetParam();
    const bool oneBit = form.texels == PixelLayout::A1R5G5B5;
    const int bpp = form.target == PixelLayout::R5G6B5 ? 2 : 4;
    std::uint32_t seed = 63;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    constexpr int kGuard = 16;  // bytes before the first row and after the last
    for (int n = 1; n <= 140; ++n) {
        for (int test = 0; test < 3; ++test) {
            const int rows = 1 + static_cast<int>(next() % 3);
            GuardedTexture tex(n, rows, form.texels);
            ASSERT_NE(tex.map, MAP_FAILED);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < n; ++x) {
                    DWORD v = next() << 8 | (next() & 0xFF);
                    if (!oneBit) v = (v & 0xFFFFFFu) | (std::uint32_t{1} + next() % 4 * 85) % 256 << 24;  // alphas 1, 86, 171, 0
                    raster::WritePixel(tex.image, x, y, v);
                }
            const LONG pitch = bpp * n + static_cast<LONG>(next() % 3) * bpp;
            std::vector<BYTE> got(static_cast<std::size_t>(2 * kGuard + pitch * rows));
            for (BYTE& b : got) b = static_cast<BYTE>(next());
            raster::CopyRows j{};
            j.to = got.data() + kGuard;
            j.toPitch = pitch;
            j.from = tex.image.pixels;
            j.fromPitch = tex.image.pitch;
            j.width = n;
            j.rows = rows;
            // (Texels of one alpha bit are tested by that bit alone, kept as they are.)
            const bool vertexAlpha = !oneBit && next() % 3 == 0;
            j.keep = vertexAlpha ? 0xFFFFFFu : 0xFFFFFFFFu;
            j.add = vertexAlpha ? next() << 24 : (!oneBit && next() % 3 == 0 ? 0xFF000000u : 0u);
            // Off; the interval (86, 171] inside or outside; or by the alpha bit.
            j.test = test != 0;
            j.lo = 86 - static_cast<int>(next() % 2);
            j.hi = test == 1 ? 172 : 256;
            j.outside = test == 1 && next() % 2 == 0;
            j.passClear = test == 0 || next() % 2 == 0;
            j.passSet = test == 0 || !j.passClear || next() % 2 == 0;
            std::vector<BYTE> want = got;
            const Image to{want.data() + kGuard, pitch, n, rows, form.target};
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < n; ++x) {
                    const DWORD t = (raster::ReadPixel(tex.image, x, y) & j.keep) | j.add;
                    const int a = static_cast<int>(t >> 24);
                    const bool pass = !j.test || (oneBit ? (a != 0 ? j.passSet : j.passClear)
                                                         : ((j.lo < a && a < j.hi) != j.outside));
                    if (pass) raster::WritePixel(to, x, y, t);
                }
            form.copy(j);
            const auto differs = std::mismatch(got.begin(), got.end(), want.begin());
            ASSERT_TRUE(differs.first == got.end())
                << form.name << ", " << rows << " rows of " << n << " pixels, pitch " << pitch << ", test " << test
                << ": byte " << (differs.first - got.begin()) - kGuard << " differs";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, RasterFormLevels, ::testing::Values(0, 16, 32), vector_widths::CaseName());
INSTANTIATE_TEST_SUITE_P(Widths, RasterFillLevels, ::testing::Values(0, 16, 32, 64), vector_widths::CaseName());
INSTANTIATE_TEST_SUITE_P(Widths, RasterCopyLevels, ::testing::Values(0, 16, 32, 64), vector_widths::CaseName());
INSTANTIATE_TEST_SUITE_P(Widths, RasterPairLevels, ::testing::Values(0, 16, 32, 64), vector_widths::CaseName());
INSTANTIATE_TEST_SUITE_P(Forms, RasterFillForms, ::testing::ValuesIn(kFillForms),
                         [](const ::testing::TestParamInfo<FillForm>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Forms, RasterCopyForms, ::testing::ValuesIn(kCopyForms),
                         [](const ::testing::TestParamInfo<CopyForm>& info) { return std::string(info.param.name); });
}  // namespace

namespace {

// A rectangle in one colour drawn as a pair gives the bits of its two halves
// drawn one after the other: corners whole, half, on sixteenths, halfway
// between sixteenths and anywhere,
// partly or wholly off the target, split along either diagonal from any
// corner; on every target layout, with every way a stage cascade can end at
// once, the alpha test, blending, culling, any clip rectangle, and halves of
// different colours or shading that the general path draws; the pair
// with the case's vector forms, the halves with none.
TEST_P(RasterFillLevels, FlatRectanglesSameBitsAsTwoTriangles)
{
    constexpr PixelLayout kTargets[] = {PixelLayout::R5G6B5,   PixelLayout::X1R5G5B5, PixelLayout::A1R5G5B5,
                                        PixelLayout::A4R4G4B4, PixelLayout::X8R8G8B8, PixelLayout::A8R8G8B8};
    constexpr DWORD kFactors[] = {D3DBLEND_ZERO,        D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,  D3DBLEND_INVSRCCOLOR,
                                  D3DBLEND_SRCALPHA,    D3DBLEND_INVSRCALPHA,  D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA,
                                  D3DBLEND_DESTCOLOR,   D3DBLEND_INVDESTCOLOR};
    constexpr DWORD kFuncs[] = {D3DCMP_NEVER,    D3DCMP_LESS,     D3DCMP_EQUAL,       D3DCMP_LESSEQUAL,
                                D3DCMP_GREATER,  D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
    Buffer tex = CoordTexture(8, 8);
    std::uint32_t seed = 2024;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto pick = [&](int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); };
    auto rnd = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next()) / 16777216.0f; };
    int flatPairs = 0;
    for (int round = 0; round < 6000; ++round) {
        const PixelLayout layout = kTargets[round % 6];
        Buffer one(36, 28, layout), two(36, 28, layout);
        FillScrambledBytes(one);
        FillScrambledBytes(two);
        State s = raster::DefaultState(one.image);
        raster::Stage& s0 = s.stages[0];
        switch (pick(6)) {
        case 0: break;  // disabled
        case 1:         // reads a texture that is not there
            s0.colorOp = D3DTOP_SELECTARG1;
            s0.colorArg1 = D3DTA_TEXTURE;
            s0.alphaOp = D3DTOP_SELECTARG2;
            s0.alphaArg2 = D3DTA_DIFFUSE;
            break;
        case 2:
            s0.colorOp = s0.alphaOp = D3DTOP_MODULATE;
            s0.colorArg1 = s0.alphaArg1 = D3DTA_TEXTURE;
            s0.colorArg2 = s0.alphaArg2 = D3DTA_DIFFUSE;
            break;
        case 3:  // a texture bound to a disabled stage
            s0.texture = &tex.image;
            break;
        case 4:  // not one colour: the general path's
            s0.colorOp = D3DTOP_SELECTARG1;
            s0.colorArg1 = D3DTA_DIFFUSE;
            s0.alphaOp = D3DTOP_SELECTARG1;
            s0.alphaArg1 = D3DTA_DIFFUSE;
            break;
        default:
            s0.texture = &tex.image;
            s0.colorOp = s0.alphaOp = D3DTOP_MODULATE;
            s0.colorArg1 = s0.alphaArg1 = D3DTA_TEXTURE;
            s0.colorArg2 = s0.alphaArg2 = D3DTA_DIFFUSE;
            break;
        }
        s.gouraud = pick(8) == 0;
        s.alphaTest = pick(3) == 0;
        s.alphaFunc = kFuncs[pick(8)];
        s.alphaRef = next() & 0x1FF;
        const int blend = pick(3);
        s.blend = blend != 0;
        s.srcBlend = blend == 1 ? D3DBLEND_SRCALPHA : kFactors[pick(10)];
        s.dstBlend = blend == 1 ? D3DBLEND_INVSRCALPHA : kFactors[pick(10)];
        const DWORD culls[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
        s.cull = culls[pick(3)];
        switch (pick(4)) {
        case 0: break;
        case 1:  // inside the target, possibly empty
        case 2:
            s.clipLeft = pick(30);
            s.clipTop = pick(24);
            s.clipRight = s.clipLeft + pick(14) - 1;
            s.clipBottom = s.clipTop + pick(12) - 1;
            break;
        default:  // reaching past the target
            s.clipLeft = -pick(10);
            s.clipTop = -pick(10);
            s.clipRight = 30 + pick(20);
            s.clipBottom = 22 + pick(20);
            break;
        }
        float x[2] = {rnd(-10, 40), rnd(-10, 40)}, y[2] = {rnd(-10, 32), rnd(-10, 32)};
        // Whole, half and sixteenth pixels hit the fill rule's ties, half
        // sixteenths the snap's.
        const int grid = pick(5);
        for (float* c : {&x[0], &x[1], &y[0], &y[1]}) {
            if (grid == 0) *c = std::floor(*c);
            if (grid == 1) *c = std::floor(*c) + 0.5f;
            if (grid == 2) *c = std::floor(*c * 16) / 16;
            if (grid == 3) *c = (std::floor(*c * 16) + 0.5f) / 16;
        }
        if (pick(10) == 0) x[1] = x[0] + rnd(0, 0.2f);  // thinner than a pixel
        if (pick(40) == 0) y[1] = y[0];                  // no area
        const DWORD colour = next() << 8 | (next() & 0xFF);
        DWORD colours[4] = {colour, next(), next(), colour};
        if (pick(6) == 0) colours[3] = colour ^ (1u << pick(32));
        Vertex q[4];
        const int order[4] = {0, 1, 3, 2};  // around the rectangle from the top left
        for (int i = 0; i < 4; ++i) {
            const int c = order[i];
            q[i] = V(x[c & 1], y[c >> 1], colours[i], (c & 1) * 1.0f, (c >> 1) * 1.0f);
            q[i].specular = next();
        }
        // Any start corner, either diagonal, either winding, as a fan of the
        // corners or as a quad's two halves are often given (a, b, c, then
        // the corner across from a, c and b); the first vertex of each half
        // carries the colour the flat drawer takes.
        const int r0 = pick(4);
        const bool flip = pick(2), mirror = pick(2), quadOrder = pick(2);
        auto at = [&](int i) { return q[(r0 + (mirror ? 4 - i : i)) % 4]; };
        Vertex t0[3] = {flip ? at(1) : at(0), flip ? at(2) : at(1), flip ? at(3) : at(2)};
        Vertex t1[3] = {flip ? at(3) : at(2), flip ? at(0) : at(3), flip ? at(1) : at(0)};
        if (quadOrder) {
            t0[2] = at(3);
            t1[0] = at(2);
            t1[1] = at(3);
            t1[2] = at(1);
        }
        // Now and then corners of the rectangle that are not its two halves:
        // the same half twice, halves of different diagonals, or the second
        // half starting where the first does.
        const int odd = pick(12);
        if (odd == 0) std::copy(t0, t0 + 3, t1);
        if (odd == 1) {
            t1[0] = at(1);
            t1[1] = at(2);
            t1[2] = at(3);
        }
        if (odd == 2) t1[0] = t0[0];
        t0[0].diffuse = colours[0];
        t1[0].diffuse = colours[3];
        const int previous = raster::SetVectorForms(Level());
        raster::DrawTrianglePair(s, one.image, t0[0], t0[1], t0[2], t1[0], t1[1], t1[2]);
        raster::SetVectorForms(0);
        raster::DrawTriangle(s, two.image, t0[0], t0[1], t0[2]);
        raster::DrawTriangle(s, two.image, t1[0], t1[1], t1[2]);
        raster::SetVectorForms(previous);
        ASSERT_EQ(one.bytes, two.bytes) << "round " << round;
        flatPairs += colours[0] == colours[3] && !s.gouraud;
    }
    EXPECT_GT(flatPairs, 3000);
}

}  // namespace

// A quad whose texels fall one to one on its pixels is copied with the bits
// the general path gives it: the same pairs drawn with the copies turned
// off are the reference, every byte of the target compared (the fourth
// bytes of 32-bit targets too). Quads placed as the drawers place sprites
// (half a pixel before a whole one), with their corners on the snap's ties,
// half a pixel off (and a hair more), with coordinates half a texel off or a
// little off, a texel short, scaled, mirrored, tinted, clipped, running off
// the texture, in the order quads are given or with a corner a little
// apart; on 16- and 32-bit targets (5:5:5 ones copied too, and the others),
// every texture layout, keyed (texels of alpha 0 or 255 in runs, under every
// alpha test) or not, every way stage 0 can take the texel and some it
// cannot, at each vector level (the copies' widths).
TEST_P(RasterCopyLevels, OneToOneCopiesSameBitsAsTheGeneralPath)
{
    constexpr PixelLayout kTargets[] = {PixelLayout::R5G6B5,   PixelLayout::X8R8G8B8, PixelLayout::A8R8G8B8,
                                        PixelLayout::X1R5G5B5, PixelLayout::A1R5G5B5, PixelLayout::A4R4G4B4};
    constexpr DWORD kFuncs[] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                                D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
    std::uint32_t seed = 58;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto pick = [&](int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); };
    enum Place {
        Sprite,
        Ties,
        HalfPixelOff,
        HairOff,
        HalfTexelOff,
        LittleOff,
        TexelShort,
        Scaled,
        Mirrored,
        Anywhere,
        kPlaces
    };
    int copied[kPlaces] = {}, tried[kPlaces] = {}, copied555 = 0;
    for (int round = 0; round < 6000; ++round) {
        const PixelLayout layout = round % 8 < 3 ? kTargets[round % 8] : kTargets[round % 2 == 0 ? 0 : 1 + pick(5)];
        Buffer reference(48, 40, layout), one(48, 40, layout), two(48, 40, layout);
        FillScrambledBytes(reference);
        one.bytes = two.bytes = reference.bytes;
        // Mostly of powers of two, as the textures graphs are held in.
        const bool powers = pick(4) != 0;
        const int tw = powers ? 1 << pick(7) : 1 + pick(70), th = powers ? 1 << pick(6) : 1 + pick(40);
        // Mostly the layouts textures have on such a target: keyed ones
        // with alpha (one bit of it on 16 bits), the others without.
        const bool keyed = pick(3) != 0, wide = layout == PixelLayout::X8R8G8B8 || layout == PixelLayout::A8R8G8B8;
        const PixelLayout texLayout = pick(3) == 0 ? kTextureLayouts[pick(6)]
                                      : wide       ? (keyed ? PixelLayout::A8R8G8B8 : PixelLayout::X8R8G8B8)
                                                   : (keyed ? PixelLayout::A1R5G5B5 : PixelLayout::R5G6B5);
        Buffer tex(tw, th, texLayout);
        FillScrambled(tex.image);
        if (keyed) {
            // Runs of texels with the key's alpha among runs without.
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x) {
                    const DWORD c = raster::ReadPixel(tex.image, x, y);
                    const bool transparent = ((x / 5 + y / 3 + round) % 3) == 0;
                    raster::WritePixel(tex.image, x, y, (c & 0xFFFFFFu) | (transparent ? 0u : 0xFF000000u));
                }
        }
        State s = TexState(one.image, tex.image, pick(12) == 0 ? D3DTFG_LINEAR : D3DTFG_POINT,
                           pick(8) == 0 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
        raster::Stage& s0 = s.stages[0];
        const DWORD diffuseArg = pick(2) ? D3DTA_DIFFUSE : D3DTA_CURRENT;
        switch (pick(8)) {
        case 0:
        case 1: s0.colorOp = D3DTOP_MODULATE, s0.colorArg2 = diffuseArg; break;
        case 2: s0.colorOp = D3DTOP_ADD, s0.colorArg2 = diffuseArg; break;  // not a copy
        default: break;
        }
        switch (pick(4)) {
        case 0: s0.alphaOp = D3DTOP_MODULATE, s0.alphaArg2 = diffuseArg; break;
        case 1: s0.alphaOp = D3DTOP_SELECTARG2, s0.alphaArg2 = diffuseArg; break;
        default: break;
        }
        s0.texCoordIndex = static_cast<DWORD>(pick(4) == 0);
        if (pick(16) == 0) {  // a second stage that does something
            s.stages[1].colorOp = D3DTOP_ADD;
            s.stages[1].colorArg1 = D3DTA_DIFFUSE;
        }
        s.alphaTest = keyed || pick(6) == 0;
        s.alphaFunc = kFuncs[pick(8)];
        // References at the ends and the middle of the alphas, or any.
        const DWORD refs[6] = {0, 1, 128, 254, 255, next() & 0x1FF};
        s.alphaRef = refs[pick(6)];
        s.blend = pick(16) == 0;
        s.srcBlend = D3DBLEND_SRCALPHA;
        s.dstBlend = D3DBLEND_INVSRCALPHA;
        s.gouraud = pick(20) == 0;
        const DWORD culls[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
        s.cull = culls[pick(6) == 0 ? 1 + pick(2) : 0];
        if (pick(6) == 0) {
            s.clipLeft = pick(20);
            s.clipTop = pick(16);
            s.clipRight = s.clipLeft + pick(40);
            s.clipBottom = s.clipTop + pick(30);
        }
        // The quad: w x h pixels from (x, y) on, texels from (tx, ty) on.
        // Half the quads placed to be copied.
        const Place place = pick(2) ? static_cast<Place>(pick(2) ? Sprite : (pick(2) ? Ties : LittleOff))
                                    : static_cast<Place>(pick(kPlaces));
        // Now and then the whole texture: on sizes that are no powers of two
        // its coordinates are exact (0 and 1), the general path's planes not.
        const bool whole = pick(3) == 0;
        const int w = whole ? tw : 1 + pick(tw), h = whole ? th : 1 + pick(th);
        const int tx = pick(tw - w + 1) - (pick(10) == 0 ? pick(3) : 0), ty = pick(th - h + 1);
        float x0 = static_cast<float>(pick(60) - 12) - 0.5f, y0 = static_cast<float>(pick(50) - 12) - 0.5f;
        float x1 = x0 + static_cast<float>(w), y1 = y0 + static_cast<float>(h);
        float u0 = static_cast<float>(tx) / tw, v0 = static_cast<float>(ty) / th;
        float u1 = static_cast<float>(tx + w) / tw, v1 = static_cast<float>(ty + h) / th;
        switch (place) {
        case Sprite: break;
        case Ties:  // the corners on ties of the snap, mostly two by two
            if (pick(4) != 0) {
                const float dx = pick(2) ? 1.0f / 32 : -1.0f / 32,
                            dy = pick(3) == 0 ? 0.0f : (pick(2) ? 1.0f / 32 : -1.0f / 32);
                x0 += dx, x1 += dx, y0 += dy, y1 += dy;
            } else {
                for (float* c : {&x0, &x1, &y0, &y1})
                    if (pick(2)) *c += pick(2) ? 1.0f / 32 : -1.0f / 32;
            }
            break;
        case HalfPixelOff:
            x0 += 0.5f, x1 += 0.5f;
            if (pick(2)) y0 -= 0.5f, y1 -= 0.5f;
            break;
        case HairOff:  // pixel centres a hair before a texel's edge: the fixed point rounds them over it
            x0 += 0.5f, x1 += 0.5f;
            u0 -= std::ldexp(1.0f, -15 - pick(3)) / tw, u1 -= std::ldexp(1.0f, -15 - pick(3)) / tw;
            break;
        case HalfTexelOff: u0 += 0.5f / tw, u1 += 0.5f / tw; break;
        case LittleOff:
            v0 += 1.0f / 16 / th, v1 += 1.0f / 16 / th;
            if (pick(2)) x0 += 0.25f, x1 += 0.25f;
            break;
        case TexelShort: (pick(2) ? x1 : y1) -= 1.0f; break;
        case Scaled: x1 = x0 + 2.0f * static_cast<float>(w); break;
        case Mirrored: std::swap(u0, u1); break;
        default:
            x0 += static_cast<float>(next() % 16) / 16, y0 += static_cast<float>(next() % 64) / 64;
            x1 = x0 + static_cast<float>(w), y1 = y0 + static_cast<float>(h);
            break;
        }
        // Vertex 0 at any corner, 1 across x from it, 2 across y, 3 across
        // both; then 2 and 1 again.
        const bool right = pick(2), bottom = pick(2);
        const float xa = right ? x1 : x0, xb = right ? x0 : x1, ya = bottom ? y1 : y0, yb = bottom ? y0 : y1;
        const float ua = right ? u1 : u0, ub = right ? u0 : u1, va = bottom ? v1 : v0, vb = bottom ? v0 : v1;
        const DWORD white = pick(3) == 0 ? 0x80FFFFFFu : 0xFFFFFFFFu;
        const DWORD colour = pick(8) == 0 ? next() << 8 | (next() & 0xFF) : white;
        Vertex q[6] = {V(xa, ya, colour, ua, va), V(xb, ya, next(), ub, va),
                       V(xa, yb, next(), ua, vb), V(xb, yb, pick(8) == 0 ? next() : colour, ub, vb),
                       V(xa, yb, next(), ua, vb), V(xb, ya, next(), ub, va)};
        for (Vertex& v : q) {
            v.uv[1][0] = v.uv[0][0];
            v.uv[1][1] = v.uv[0][1];
            if (s0.texCoordIndex == 1) v.uv[0][0] = v.uv[0][1] = 0.25f;
        }
        if (pick(10) == 0) q[1 + pick(5)].x += 1e-4f;  // snaps alike, but not the same float
        const bool off = raster::SetOneToOneCopies(false);
        raster::DrawTrianglePair(s, reference.image, q[0], q[1], q[2], q[3], q[4], q[5]);
        raster::SetOneToOneCopies(true);
        // The device's way in, and the pair's, at the case's vector level.
        const int previous = raster::SetVectorForms(Level());
        const raster::OneToOnePairs pairs(s, one.image);
        const int set = pairs.CoordinateSet();
        const float* const at[6] = {&q[0].x, &q[1].x, &q[2].x, &q[3].x, &q[4].x, &q[5].x};
        const float* const uv[6] = {q[0].uv[set], q[1].uv[set], q[2].uv[set], q[3].uv[set], q[4].uv[set], q[5].uv[set]};
        const bool fast = pairs.Usable() && pairs.Draw(at, uv, q[0].diffuse, q[3].diffuse);
        if (!fast) raster::DrawTrianglePair(s, one.image, q[0], q[1], q[2], q[3], q[4], q[5]);
        raster::DrawTrianglePair(s, two.image, q[0], q[1], q[2], q[3], q[4], q[5]);
        raster::SetVectorForms(previous);
        raster::SetOneToOneCopies(off);
        ASSERT_EQ(one.bytes, reference.bytes) << "round " << round << ", place " << place;
        ASSERT_EQ(two.bytes, reference.bytes) << "round " << round << ", place " << place;
        ++tried[place];
        copied[place] += fast;
        if (layout == PixelLayout::X1R5G5B5 || layout == PixelLayout::A1R5G5B5) copied555 += fast;
    }
    // The quads placed one to one went the copies' way often enough to show
    // their bits; those with pixel centres on or near texels' edges, scaled
    // or mirrored never did.
    for (Place p : {Sprite, Ties, LittleOff}) EXPECT_GT(copied[p], tried[p] / 10) << "place " << p;
    for (Place p : {HalfPixelOff, HairOff, HalfTexelOff, Scaled, Mirrored}) EXPECT_EQ(copied[p], 0) << "place " << p;
    EXPECT_GT(copied555, 0) << "no copy onto 5:5:5 pixels";
}
