// The software rasteriser behind the 3D device: pre-transformed triangles,
// lines and points into a 16- or 32-bit pixel buffer, through a cascade of
// up to four texture stages, the alpha test and the blend unit.
//
// Conventions:
// - Pixel (x, y) is the point (x, y): pixel centres lie at integers. Vertex
//   positions are snapped to 1/16 pixel.
// - Triangles cover the pixels whose centre is inside; a centre exactly on
//   an edge is covered only when the edge is a top edge (horizontal, the
//   triangle below it) or a left edge. Triangles sharing an edge therefore
//   cover each of its pixels once. Both windings are drawn unless culled.
// - Lines step along their major axis from round(start) to round(end),
//   without the last pixel; the minor coordinate is rounded
//   (round(v) = floor(v + 0.5)). A point covers the pixel at its rounded
//   position.
// - Flat shading takes the diffuse and specular colours, alpha included,
//   from the first vertex of each primitive; Gouraud interpolates them
//   (rounded to nearest).
//   Texture coordinates are interpolated affinely (rhw is taken as 1), at
//   the pixel centre.
// - Point sampling reads texel (floor(u*W), floor(v*H)); linear sampling
//   weighs the four texels around (u*W - 0.5, v*H - 0.5) with 8-bit
//   weights. Clamp holds coordinates at the edge texels, wrap repeats.
// - Stage cascade: CURRENT starts as the diffuse colour. A stage whose colour
//   operation is DISABLE ends the cascade, and so does a stage without a
//   texture whose first colour argument is TEXTURE (the stage counts as
//   disabled); any other read of TEXTURE without a texture gives opaque
//   black. An alpha DISABLE while the colour runs keeps CURRENT's alpha.
//   Results saturate to 0..255; MODULATE rounds a*b/255 to nearest.
//   Texture formats without alpha read as alpha 255.
// - Alpha test on the cascade's alpha against ALPHAREF's low byte.
// - Blending: result = src*SF + dst*DF per channel on 8-bit values, rounded
//   to nearest and saturated; on the alpha channel the colour factors read
//   the alpha. A destination without alpha reads as alpha 255.
// - 16-bit pixels are widened by bit replication and narrowed by
//   truncation (so a read-write cycle keeps a pixel unchanged). A 32-bit
//   target without alpha keeps its top byte.
// - Nothing is written outside the clip rectangle (viewport and target).
//
// One templated span drawer serves every case; frequent stage and blend
// set-ups get their own instances, and vector forms of those, which give the
// same bits as the general one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace raster {

enum class PixelLayout : uint8_t { R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, X8R8G8B8, A8R8G8B8, Unknown };

// The layout of a pixel format from its depth and masks.
PixelLayout LayoutOf(DWORD bits, DWORD red, DWORD green, DWORD blue, DWORD alpha);

struct Image {
    BYTE* pixels = nullptr;
    LONG pitch = 0;
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::Unknown;
};

struct Stage {
    DWORD colorOp, colorArg1, colorArg2;
    DWORD alphaOp, alphaArg1, alphaArg2;
    DWORD texCoordIndex;
    DWORD addressU, addressV;
    DWORD magFilter;
    const Image* texture;  // null: unbound
};

struct State {
    Stage stages[4];
    bool alphaTest;
    DWORD alphaFunc;
    DWORD alphaRef;
    bool blend;
    DWORD srcBlend, dstBlend;
    DWORD textureFactor;  // 0xAARRGGBB
    bool gouraud;
    DWORD cull;  // D3DCULL_*
    // Clip rectangle: left, top inclusive, right, bottom exclusive.
    int clipLeft, clipTop, clipRight, clipBottom;
};

struct Vertex {
    float x, y;
    DWORD diffuse;   // 0xAARRGGBB
    DWORD specular;  // 0xAARRGGBB
    float uv[2][2];  // coordinate sets 0 and 1
};

// A state with every stage disabled, no texture, no test or blend, and the
// clip rectangle covering the target.
State DefaultState(const Image& target);

void DrawTriangle(const State& state, const Image& target, const Vertex& a, const Vertex& b, const Vertex& c);
// Two triangles, drawn with exactly the bits of two DrawTriangle calls in
// this order; rows where they meet with the same attribute planes (the two
// halves of a quad) are drawn as one span.
void DrawTrianglePair(const State& state, const Image& target, const Vertex& a, const Vertex& b, const Vertex& c,
                      const Vertex& d, const Vertex& e, const Vertex& f);
// The pairs of one draw that are flat rectangles: two triangles that are the
// two halves of one axis-aligned rectangle in one colour, in a state without
// Gouraud shading whose stage cascade ends at once, whose pixels take the
// first vertex's colour alone. What drawing them needs of the state and the
// target is worked out once for all the pairs of the draw.
class FlatPairs {
public:
    FlatPairs(const State& state, const Image& target);
    // False when the state draws no pair as a flat rectangle.
    bool Usable() const { return rows_ != nullptr; }
    // The pair (0, 1, 2), (3, 4, 5) of the vertices whose positions are at
    // `at` (x, then y), with the diffuse colours of vertices 0 and 3 and the
    // specular colour of vertex 0: drawn with the bits DrawTrianglePair gives
    // it when it is a flat rectangle; false, with nothing drawn, otherwise.
    bool Draw(const float* const at[6], DWORD diffuse0, DWORD diffuse3, DWORD specular0) const;

private:
    const State* state_;
    const Image* target_;
    void (*rows_)();  // the rows drawer, or null
    int clip_[4];
};

// The pairs of one draw that are textured quads mapping texels one to one
// onto pixels, drawn as row copies with the bits the general path gives
// them. Such a pair is the two halves of an axis-aligned rectangle given as
// quads mostly are (corners a, b, c, then the one across from a, c and b
// again, positions and stage 0's coordinates that coincide given as the
// same floats), whose snapped corners and coordinates put every covered
// pixel's centre inside the texel at one offset from it, well away from the
// texel's edges, with every such texel inside the texture. The state has no
// Gouraud shading and no blend; its cascade is stage 0's nearest texel,
// colour and alpha its own or the vertex colour's alpha, modulated by white
// at most; the alpha test may be on. What drawing them needs of the state
// and the target is worked out once for all the pairs of the draw.
class OneToOnePairs {
public:
    OneToOnePairs(const State& state, const Image& target);
    // False when the state draws no pair as a copy.
    bool Usable() const { return rows_ != nullptr; }
    // The coordinate set stage 0 reads (0 or 1).
    int CoordinateSet() const { return set_; }
    // The pair (0, 1, 2), (3, 4, 5) of the vertices whose positions are at
    // `at` (x, then y) and whose stage 0 coordinates are at `uv` (u, then v),
    // with the diffuse colours of vertices 0 and 3: drawn with the bits
    // DrawTrianglePair gives it when it is such a quad; false, with nothing
    // drawn, otherwise.
    bool Draw(const float* const at[6], const float* const uv[6], DWORD diffuse0, DWORD diffuse3) const;

private:
    const State* state_;
    const Image* target_;
    void (*rows_)();  // the rows copier, or null
    int clip_[4];
    int set_ = 0;
    // How the stage takes the texel's colour and alpha: 0 as it is, 1
    // modulated by the vertex colour (white only), 2 the vertex's alpha.
    int colourForm_ = 0, alphaForm_ = 0;
    DWORD layoutAlpha_ = 0;     // the alpha a texture layout without alpha gives every texel
    bool sameAlpha_ = false;    // every texel of the texture has alpha 255
    bool oneBitAlpha_ = false;  // texels of one alpha bit (5:5:5:1)
    // The alpha test as an interval of alphas, lo < a < hi, or outside it.
    int lo_ = -1, hi_ = 256;
    bool outside_ = false;
};

// Whether pairs may be drawn as one-to-one copies (on unless turned off);
// tests turn it off to draw the same pairs through the general path.
// Returns the previous setting.
bool SetOneToOneCopies(bool on);

void DrawLine(const State& state, const Image& target, const Vertex& a, const Vertex& b);
void DrawPoint(const State& state, const Image& target, const Vertex& a);
// Points one after the other, with the bits of a DrawPoint call for each.
void DrawPoints(const State& state, const Image& target, const Vertex* v, std::size_t n);

// The widest vector forms the span drawers may use: 3 also sixteen-pixel
// one-colour fills and one-to-one copies in 64-byte vectors, 2 eight-pixel forms (each where the processor has them),
// 1 four-pixel forms, 0 none. Every level gives the same bits; tests compare
// them. Returns the previous level.
int SetVectorForms(int level);

// Reads and writes one pixel as 0xAARRGGBB (16-bit values widened as above;
// layouts without alpha read 255).
DWORD ReadPixel(const Image& image, int x, int y);
void WritePixel(const Image& image, int x, int y, DWORD argb);

}  // namespace raster
