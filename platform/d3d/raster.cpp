// The rasteriser (conventions in raster.h): exact edge set-up on a 1/16
// pixel grid, one templated span drawer for every stage, test and blend
// set-up, and single-pixel spans for lines and points.
#include "platform/d3d/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Wider forms for processors that have them, chosen at run time.
#include <immintrin.h>
#define RASTER_WIDE 1
#define WIDE __attribute__((target("avx2")))
#endif

#include "platform/d3d/d3d.h"
#include "platform/d3d/raster_copy.h"
#include "platform/d3d/raster_fill.h"

namespace raster {
namespace {

using i64 = long long;

inline DWORD Div255(DWORD x) { return (x + 127) / 255; }
inline DWORD Sat(DWORD x) { return x > 255 ? 255 : x; }
inline DWORD ChA(DWORD c) { return c >> 24; }
inline DWORD ChR(DWORD c) { return (c >> 16) & 0xFF; }
inline DWORD ChG(DWORD c) { return (c >> 8) & 0xFF; }
inline DWORD ChB(DWORD c) { return c & 0xFF; }
inline DWORD Pack(DWORD a, DWORD r, DWORD g, DWORD b) { return a << 24 | r << 16 | g << 8 | b; }
inline DWORD Expand5(DWORD v) { return v << 3 | v >> 2; }
inline DWORD Expand6(DWORD v) { return v << 2 | v >> 4; }

template <PixelLayout L>
constexpr int Bytes()
{
    return L == PixelLayout::X8R8G8B8 || L == PixelLayout::A8R8G8B8 ? 4 : 2;
}

template <PixelLayout L>
inline DWORD Load(const BYTE* p)
{
    if constexpr (Bytes<L>() == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return L == PixelLayout::X8R8G8B8 ? (v | 0xFF000000u) : v;
    } else {
        uint16_t v;
        std::memcpy(&v, p, 2);
        if constexpr (L == PixelLayout::R5G6B5) {
            return Pack(255, Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31));
        } else if constexpr (L == PixelLayout::A4R4G4B4) {
            return Pack((v >> 12) * 17, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
        } else {
            const DWORD a = L == PixelLayout::A1R5G5B5 ? ((v & 0x8000) ? 255 : 0) : 255;
            return Pack(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
        }
    }
}

template <PixelLayout L>
inline void Store(BYTE* p, DWORD c)
{
    if constexpr (L == PixelLayout::A8R8G8B8) {
        std::memcpy(p, &c, 4);
    } else if constexpr (L == PixelLayout::X8R8G8B8) {
        uint32_t old;
        std::memcpy(&old, p, 4);
        const uint32_t v = (old & 0xFF000000u) | (c & 0xFFFFFFu);
        std::memcpy(p, &v, 4);
    } else {
        uint16_t v;
        if constexpr (L == PixelLayout::R5G6B5) {
            v = static_cast<uint16_t>((ChR(c) >> 3) << 11 | (ChG(c) >> 2) << 5 | ChB(c) >> 3);
        } else if constexpr (L == PixelLayout::A4R4G4B4) {
            v = static_cast<uint16_t>((ChA(c) >> 4) << 12 | (ChR(c) >> 4) << 8 | (ChG(c) >> 4) << 4 | ChB(c) >> 4);
        } else {
            const DWORD a = L == PixelLayout::A1R5G5B5 ? (ChA(c) >> 7) << 15 : 0;
            v = static_cast<uint16_t>(a | (ChR(c) >> 3) << 10 | (ChG(c) >> 3) << 5 | ChB(c) >> 3);
        }
        std::memcpy(p, &v, 2);
    }
}

DWORD LoadAny(PixelLayout l, const BYTE* p)
{
    switch (l) {
    case PixelLayout::R5G6B5: return Load<PixelLayout::R5G6B5>(p);
    case PixelLayout::X1R5G5B5: return Load<PixelLayout::X1R5G5B5>(p);
    case PixelLayout::A1R5G5B5: return Load<PixelLayout::A1R5G5B5>(p);
    case PixelLayout::A4R4G4B4: return Load<PixelLayout::A4R4G4B4>(p);
    case PixelLayout::X8R8G8B8: return Load<PixelLayout::X8R8G8B8>(p);
    case PixelLayout::A8R8G8B8: return Load<PixelLayout::A8R8G8B8>(p);
    default: return 0xFF000000u;
    }
}

int BytesOf(PixelLayout l)
{
    return l == PixelLayout::X8R8G8B8 || l == PixelLayout::A8R8G8B8 ? 4 : 2;
}

// Two channels at once: (c0 * (256 - f) + c1 * f) / 256 on each byte.
inline DWORD Lerp(DWORD c0, DWORD c1, DWORD f)
{
    const DWORD g = 256 - f;
    const DWORD rb = (((c0 & 0xFF00FFu) * g + (c1 & 0xFF00FFu) * f) >> 8) & 0xFF00FFu;
    const DWORD ag = (((c0 >> 8) & 0xFF00FFu) * g + ((c1 >> 8) & 0xFF00FFu) * f) & 0xFF00FF00u;
    return rb | ag;
}

inline int Address(int i, int n, DWORD mode)
{
    if (mode == D3DTADDRESS_WRAP) {
        i %= n;
        return i < 0 ? i + n : i;
    }
    if (mode == D3DTADDRESS_MIRROR) {
        const int period = 2 * n;
        int j = i % period;
        if (j < 0) j += period;
        return j < n ? j : period - 1 - j;
    }
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

inline int Index(i64 fixed)
{
    const i64 i = fixed >> 16;
    return static_cast<int>(i < -(i64{1} << 30) ? -(i64{1} << 30) : (i > (i64{1} << 30) ? i64{1} << 30 : i));
}

// U and V are texel coordinates in 16.16.
template <PixelLayout L, bool Linear>
inline DWORD Sample(const Image& t, i64 U, i64 V, DWORD modeU, DWORD modeV)
{
    constexpr int bpp = Bytes<L>();
    if constexpr (!Linear) {
        const int x = Address(Index(U), t.width, modeU);
        const int y = Address(Index(V), t.height, modeV);
        return Load<L>(t.pixels + static_cast<std::ptrdiff_t>(y) * t.pitch + x * bpp);
    } else {
        const i64 uc = U - 0x8000, vc = V - 0x8000;
        const DWORD fx = static_cast<DWORD>(uc >> 8) & 0xFF, fy = static_cast<DWORD>(vc >> 8) & 0xFF;
        const int x0 = Address(Index(uc), t.width, modeU), x1 = Address(Index(uc) + 1, t.width, modeU);
        const int y0 = Address(Index(vc), t.height, modeV), y1 = Address(Index(vc) + 1, t.height, modeV);
        const BYTE* r0 = t.pixels + static_cast<std::ptrdiff_t>(y0) * t.pitch;
        const BYTE* r1 = t.pixels + static_cast<std::ptrdiff_t>(y1) * t.pitch;
        const DWORD top = Lerp(Load<L>(r0 + x0 * bpp), Load<L>(r0 + x1 * bpp), fx);
        const DWORD bottom = Lerp(Load<L>(r1 + x0 * bpp), Load<L>(r1 + x1 * bpp), fx);
        return Lerp(top, bottom, fy);
    }
}

template <bool Linear>
DWORD SampleAnyFilter(const Image& t, i64 u, i64 v, DWORD mu, DWORD mv)
{
    switch (t.layout) {
    case PixelLayout::R5G6B5: return Sample<PixelLayout::R5G6B5, Linear>(t, u, v, mu, mv);
    case PixelLayout::X1R5G5B5: return Sample<PixelLayout::X1R5G5B5, Linear>(t, u, v, mu, mv);
    case PixelLayout::A1R5G5B5: return Sample<PixelLayout::A1R5G5B5, Linear>(t, u, v, mu, mv);
    case PixelLayout::A4R4G4B4: return Sample<PixelLayout::A4R4G4B4, Linear>(t, u, v, mu, mv);
    case PixelLayout::X8R8G8B8: return Sample<PixelLayout::X8R8G8B8, Linear>(t, u, v, mu, mv);
    case PixelLayout::A8R8G8B8: return Sample<PixelLayout::A8R8G8B8, Linear>(t, u, v, mu, mv);
    default: return 0xFF000000u;
    }
}

DWORD SampleAny(const Stage& s, i64 u, i64 v)
{
    return s.magFilter == D3DTFG_LINEAR ? SampleAnyFilter<true>(*s.texture, u, v, s.addressU, s.addressV)
                                        : SampleAnyFilter<false>(*s.texture, u, v, s.addressU, s.addressV);
}

inline DWORD ModulateRgb(DWORD t, DWORD d)
{
    return Div255(ChR(t) * ChR(d)) << 16 | Div255(ChG(t) * ChG(d)) << 8 | Div255(ChB(t) * ChB(d));
}

DWORD Op(DWORD op, DWORD a, DWORD b)
{
    switch (op) {
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return Div255(a * b);
    case D3DTOP_MODULATE2X: return Sat(Div255(2 * a * b));
    case D3DTOP_MODULATE4X: return Sat(Div255(4 * a * b));
    case D3DTOP_ADD: return Sat(a + b);
    case D3DTOP_ADDSIGNED: return a + b <= 128 ? 0 : Sat(a + b - 128);
    case D3DTOP_SUBTRACT: return a > b ? a - b : 0;
    default: return a;  // SELECTARG1 and operations this device does not offer
    }
}

inline bool AlphaPass(DWORD func, DWORD a, DWORD ref)
{
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < ref;
    case D3DCMP_EQUAL: return a == ref;
    case D3DCMP_LESSEQUAL: return a <= ref;
    case D3DCMP_GREATER: return a > ref;
    case D3DCMP_NOTEQUAL: return a != ref;
    case D3DCMP_GREATEREQUAL: return a >= ref;
    default: return true;
    }
}

// One blend factor for one channel (shift 24 reads the alpha).
inline DWORD Factor(DWORD f, int shift, DWORD s, DWORD d)
{
    const DWORD sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    switch (f) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_SRCCOLOR: return sc;
    case D3DBLEND_INVSRCCOLOR: return 255 - sc;
    case D3DBLEND_SRCALPHA: return ChA(s);
    case D3DBLEND_INVSRCALPHA: return 255 - ChA(s);
    case D3DBLEND_DESTALPHA: return ChA(d);
    case D3DBLEND_INVDESTALPHA: return 255 - ChA(d);
    case D3DBLEND_DESTCOLOR: return dc;
    case D3DBLEND_INVDESTCOLOR: return 255 - dc;
    default: return 255;  // ONE
    }
}

DWORD BlendAny(DWORD sf, DWORD df, DWORD s, DWORD d)
{
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const DWORD x = ((s >> shift) & 0xFF) * Factor(sf, shift, s, d) + ((d >> shift) & 0xFF) * Factor(df, shift, s, d);
        out |= Sat(Div255(x)) << shift;
    }
    return out;
}

// SRCALPHA / INVSRCALPHA, two channels at a time; the same rounding as
// BlendAny ((x + 128 + ((x + 128) >> 8)) >> 8 is x / 255 rounded for x < 65536).
// The colours are weighed by the source's alpha; the alpha itself is laid
// over the target's (a + d * (255 - a) / 255), so that a translucent draw
// into an opaque picture leaves it opaque.
inline DWORD BlendOver(DWORD s, DWORD d)
{
    const DWORD a = ChA(s), ia = 255 - a;
    DWORD rb = (s & 0xFF00FFu) * a + (d & 0xFF00FFu) * ia + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    DWORD ag = (((s | 0xFF000000u) >> 8) & 0xFF00FFu) * a + ((d >> 8) & 0xFF00FFu) * ia + 0x800080u;
    ag = (ag + ((ag >> 8) & 0xFF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

struct Span {
    int y, x0, x1;
    // Per stage with a texture: its coordinates in texels (16.16) and their
    // steps along x.
    i64 tu[4], tv[4], dtu[4], dtv[4];
    int col[8], dcol[8];     // diffuse a r g b, specular a r g b, 16.16 (set and read under Gouraud shading)
};

// One row's run for the textured fast forms: pixels x0 .. x1 - 1 of row y,
// with stage 0's texel coordinates (16.16) at x0.
struct TexRun {
    int y, x0, x1;
    i64 u, v;
};

struct Ctx;
// Runs drawn one after the other, each as the span drawer draws it, with
// the coordinates' steps along x du and dv.
using TexRunsFn = void (*)(const Ctx& c, i64 du, i64 dv, const TexRun* runs, int n);

struct Ctx {
    const State* st;
    const Image* target;
    DWORD diffuse, specular;  // the first vertex's colours (flat shading)
    // Stage 0's texture for the fast forms, with its coordinate set.
    const Image* tex;
    // Stage 0's texel as the fast forms use it: (texel & alphaAnd) | alphaOr.
    DWORD alphaOr;
    DWORD alphaAnd = 0xFFFFFFFFu;
    // The drawer reads nothing of the span but its pixels (one colour, no
    // texture): any run of a row can go out as one span.
    bool flat = false;
    // Textured fast forms: the drawer of many runs at once, or null.
    TexRunsFn runs = nullptr;
};

using SpanFn = void (*)(const Ctx& ctx, const Span& span);

enum class Kind { Generic, Flat, Tex };
enum class BlendKind { None, Over, Any };

inline DWORD GouraudColor(const int* col, int base)
{
    auto ch = [&](int i) {
        const int v = (col[base + i] + 0x8000) >> 16;  // rounded
        return static_cast<DWORD>(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    return Pack(ch(0), ch(1), ch(2), ch(3));
}

DWORD Cascade(const Ctx& c, DWORD diffuse, DWORD specular, const i64* tu, const i64* tv)
{
    DWORD cur = diffuse;
    for (int i = 0; i < 4; ++i) {
        const Stage& s = c.st->stages[i];
        if (s.colorOp == D3DTOP_DISABLE) break;
        if (s.texture == nullptr && (s.colorArg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) break;
        DWORD tex = 0xFF000000u;
        bool sampled = false;
        auto arg = [&](DWORD a) {
            DWORD v;
            switch (a & D3DTA_SELECTMASK) {
            case D3DTA_DIFFUSE: v = diffuse; break;
            case D3DTA_TEXTURE:
                if (!sampled && s.texture != nullptr) tex = SampleAny(s, tu[i], tv[i]);
                sampled = true;
                v = tex;
                break;
            case D3DTA_TFACTOR: v = c.st->textureFactor; break;
            case D3DTA_SPECULAR: v = specular; break;
            default: v = cur; break;
            }
            if (a & D3DTA_COMPLEMENT) v = ~v;
            if (a & D3DTA_ALPHAREPLICATE) v = ChA(v) * 0x01010101u;
            return v;
        };
        const DWORD c1 = arg(s.colorArg1), c2 = arg(s.colorArg2);
        DWORD alpha = ChA(cur);
        if (s.alphaOp != D3DTOP_DISABLE) alpha = Op(s.alphaOp, ChA(arg(s.alphaArg1)), ChA(arg(s.alphaArg2)));
        cur = Pack(alpha, Op(s.colorOp, ChR(c1), ChR(c2)), Op(s.colorOp, ChG(c1), ChG(c2)), Op(s.colorOp, ChB(c1), ChB(c2)));
    }
    return cur;
}

#if defined(__SSE2__)
// Four pixels at a time for textured drawing on 32-bit targets, with the
// arithmetic of the one-pixel forms lane by lane (16-bit lanes).

inline __m128i Div255x4(__m128i x)  // rounds x / 255 for x < 65536
{
    const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

inline __m128i AlphaLanes(__m128i v)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

// (a * (256 - f) + b * f) >> 8 on unpacked lanes.
inline __m128i Lerp16(__m128i a, __m128i b, __m128i f, __m128i g)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f)), 8);
}

// Texels of four consecutive pixels as unpacked lanes (lo: pixels 0 and 1).
template <bool Linear>
__attribute__((always_inline)) inline bool Texels4(const Image& t, i64 U, i64 V, i64 dU, i64 dV, DWORD alphaOr, __m128i* lo, __m128i* hi)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i aor = _mm_set1_epi32(static_cast<int>(alphaOr));
    if (dV == 0 && dU == 0x10000) {
        // One texel per pixel along a row: straight loads where no clamp applies.
        if constexpr (!Linear) {
            const int i = Index(U), y = Address(Index(V), t.height, D3DTADDRESS_CLAMP);
            if (i >= 0 && i + 3 < t.width) {
                const __m128i v = _mm_or_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.pixels + static_cast<std::ptrdiff_t>(y) * t.pitch + i * 4)), aor);
                *lo = _mm_unpacklo_epi8(v, zero);
                *hi = _mm_unpackhi_epi8(v, zero);
                return true;
            }
        } else {
            const i64 uc = U - 0x8000, vc = V - 0x8000;
            const int i = Index(uc);
            if (i >= 0 && i + 4 < t.width) {
                const int y0 = Address(Index(vc), t.height, D3DTADDRESS_CLAMP);
                const int y1 = Address(Index(vc) + 1, t.height, D3DTADDRESS_CLAMP);
                const __m128i fx = _mm_set1_epi16(static_cast<short>((uc >> 8) & 0xFF));
                const __m128i gx = _mm_sub_epi16(_mm_set1_epi16(256), fx);
                const __m128i fy = _mm_set1_epi16(static_cast<short>((vc >> 8) & 0xFF));
                const __m128i gy = _mm_sub_epi16(_mm_set1_epi16(256), fy);
                const BYTE* r0 = t.pixels + static_cast<std::ptrdiff_t>(y0) * t.pitch + i * 4;
                const BYTE* r1 = t.pixels + static_cast<std::ptrdiff_t>(y1) * t.pitch + i * 4;
                auto row = [&](const BYTE* r, __m128i* l, __m128i* h) {
                    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)), aor);
                    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 4)), aor);
                    *l = Lerp16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), fx, gx);
                    *h = Lerp16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), fx, gx);
                };
                __m128i l0, h0, l1, h1;
                row(r0, &l0, &h0);
                row(r1, &l1, &h1);
                *lo = Lerp16(l0, l1, fy, gy);
                *hi = Lerp16(h0, h1, fy, gy);
                return true;
            }
        }
    }
    alignas(16) DWORD px[4];
    for (int k = 0; k < 4; ++k) {
        px[k] = Sample<PixelLayout::A8R8G8B8, Linear>(t, U + k * dU, V + k * dV, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP) | alphaOr;
    }
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(px));
    *lo = _mm_unpacklo_epi8(v, zero);
    *hi = _mm_unpackhi_epi8(v, zero);
    return true;
}

template <PixelLayout TL, bool Linear, bool ColorMod, bool AlphaMod, BlendKind B>
int TexSpan4(const Ctx& c, const Span& s, BYTE* p)
{
    const __m128i zero = _mm_setzero_si128();
    const DWORD d = c.diffuse;
    const DWORD mul = (ColorMod ? (d & 0xFFFFFFu) : 0xFFFFFFu) | (AlphaMod ? (d & 0xFF000000u) : 0xFF000000u);
    const __m128i m = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(mul)), zero);
    const __m128i keepTop = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    i64 U = s.tu[0], V = s.tv[0];
    const i64 dU = s.dtu[0], dV = s.dtv[0];
    int x = s.x0;
    const Image& t = *c.tex;
    // One pixel as the one-pixel forms draw it.
    auto single = [&]() {
        const DWORD tx = (Sample<PixelLayout::A8R8G8B8, Linear>(t, U, V, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP) & c.alphaAnd) | c.alphaOr;
        const DWORD rgb = ColorMod ? ModulateRgb(tx, d) : (tx & 0xFFFFFFu);
        const DWORD a = AlphaMod ? Div255(ChA(tx) * ChA(d)) : ChA(tx);
        const DWORD src = a << 24 | rgb;
        if constexpr (B == BlendKind::Over) {
            Store<TL>(p, BlendOver(src, Load<TL>(p)));
        } else {
            Store<TL>(p, src);
        }
        ++x;
        p += 4;
        U += dU;
        V += dV;
    };
    const i64 bias = Linear ? 0x8000 : 0;
    const int reach = Linear ? 4 : 3;  // the last texel a group of four reads, from its first
    const bool row = dV == 0 && dU == 0x10000;
    if (row) {
        // Pixels clamped at the texture's left edge, one by one.
        while (x < s.x1 && Index(U - bias) < 0) single();
    }
    for (; x + 4 <= s.x1; x += 4, p += 16, U += 4 * dU, V += 4 * dV) {
        if (row && Index(U - bias) + reach >= t.width) break;
        __m128i lo, hi;
        Texels4<Linear>(*c.tex, U, V, dU, dV, c.alphaOr, &lo, &hi);
        if constexpr (ColorMod || AlphaMod) {
            lo = Div255x4(_mm_mullo_epi16(lo, m));
            hi = Div255x4(_mm_mullo_epi16(hi, m));
        }
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i out;
        if constexpr (B == BlendKind::Over) {
            const __m128i dst = TL == PixelLayout::X8R8G8B8 ? _mm_or_si128(old, keepTop) : old;
            const __m128i dlo = _mm_unpacklo_epi8(dst, zero), dhi = _mm_unpackhi_epi8(dst, zero);
            const __m128i alo = AlphaLanes(lo), ahi = AlphaLanes(hi);
            const __m128i c255 = _mm_set1_epi16(255);
            // The alpha laid over the target's, as BlendOver does.
            const __m128i fullAlpha = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
            lo = _mm_or_si128(lo, fullAlpha);
            hi = _mm_or_si128(hi, fullAlpha);
            const __m128i rlo = Div255x4(_mm_add_epi16(_mm_mullo_epi16(lo, alo), _mm_mullo_epi16(dlo, _mm_sub_epi16(c255, alo))));
            const __m128i rhi = Div255x4(_mm_add_epi16(_mm_mullo_epi16(hi, ahi), _mm_mullo_epi16(dhi, _mm_sub_epi16(c255, ahi))));
            out = _mm_packus_epi16(rlo, rhi);
        } else {
            out = _mm_packus_epi16(lo, hi);
        }
        if constexpr (TL == PixelLayout::X8R8G8B8) {
            out = _mm_or_si128(_mm_andnot_si128(keepTop, out), _mm_and_si128(keepTop, old));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
    }
    while (x < s.x1) single();
    return x;
}
#endif

int DetectVectorLevel()
{
#if defined(RASTER_WIDE)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx2")) {
        return 3;
    }
    if (__builtin_cpu_supports("avx2")) return 2;
#endif
#if defined(__SSE2__)
    return 1;
#else
    return 0;
#endif
}

int gVectorLevel = DetectVectorLevel();

inline int VectorLevel() { return gVectorLevel; }

#if defined(RASTER_WIDE)
// Eight pixels at a time for textured drawing on 32-bit and 5:6:5 targets,
// in 256-bit registers, with the arithmetic of the one-pixel forms lane by lane:
// - x / 255 rounded is (x + 128) * 257 >> 16 for every x up to 255 * 255;
// - the blend s * a + d * (255 - a) is one multiply-add of byte pairs, on
//   values moved down by 128 so they fit signed bytes (and moved back);
// - a texel lerp (a * (256 - f) + b * f) >> 8 is the same multiply-add.
namespace wide {

WIDE inline __m256i Div255(__m256i x)
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// SRCALPHA / INVSRCALPHA on eight pixels of bytes.
WIDE inline __m256i Over(__m256i s, __m256i d)
{
    const __m256i pick = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7,
                                          14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i ns = _mm256_xor_si256(s, _mm256_set1_epi8(-1));
    // Weights (a, 255 - a) per channel, beside (s - 128, d - 128).
    const __m256i wl = _mm256_shuffle_epi8(_mm256_unpacklo_epi8(s, ns), pick);
    const __m256i wh = _mm256_shuffle_epi8(_mm256_unpackhi_epi8(s, ns), pick);
    const __m256i bias = _mm256_set1_epi8(-128);
    // The alpha laid over the target's, as BlendOver does.
    const __m256i fullAlpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i sx = _mm256_xor_si256(_mm256_or_si256(s, fullAlpha), bias), dx = _mm256_xor_si256(d, bias);
    // a * (s - 128) + (255 - a) * (d - 128) = x - 32640; adding 32768 gives x + 128.
    const __m256i back = _mm256_set1_epi16(-32768), m257 = _mm256_set1_epi16(257);
    const __m256i rl = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_maddubs_epi16(wl, _mm256_unpacklo_epi8(sx, dx)), back), m257);
    const __m256i rh = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_maddubs_epi16(wh, _mm256_unpackhi_epi8(sx, dx)), back), m257);
    return _mm256_packus_epi16(rl, rh);
}

// Each channel times m / 255, rounded (m: four 16-bit channel factors,
// repeated).
WIDE inline __m256i Modulate(__m256i v, __m256i m)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = Div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), m));
    const __m256i hi = Div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), m));
    return _mm256_packus_epi16(lo, hi);
}

// Eight texels of layout SL from p, widened to 8:8:8:8 as Load widens each.
template <PixelLayout SL>
WIDE __attribute__((always_inline)) inline __m256i Load8(const BYTE* p);

// Texels r[0..7] lerped with r[1..8] by fx, as 16-bit lanes.
template <PixelLayout SL>
WIDE inline void RowLerp(const BYTE* r, DWORD fx, __m256i* lo, __m256i* hi)
{
    const __m256i a = Load8<SL>(r);
    if (fx == 0) {
        const __m256i zero = _mm256_setzero_si256();
        *lo = _mm256_unpacklo_epi8(a, zero);
        *hi = _mm256_unpackhi_epi8(a, zero);
        return;
    }
    const __m256i b = Load8<SL>(r + Bytes<SL>());
    const __m256i bias = _mm256_set1_epi8(-128);
    const __m256i ax = _mm256_xor_si256(a, bias), bx = _mm256_xor_si256(b, bias);
    const __m256i w = _mm256_set1_epi16(static_cast<short>(fx << 8 | (256 - fx)));
    // (256 - f) * (a - 128) + f * (b - 128) = sum - 32768.
    const __m256i back = _mm256_set1_epi16(-32768);
    *lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(w, _mm256_unpacklo_epi8(ax, bx)), back), 8);
    *hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(w, _mm256_unpackhi_epi8(ax, bx)), back), 8);
}

// Eight bilinear texels from two rows of nine.
template <PixelLayout SL>
WIDE inline __m256i Bilinear(const BYTE* r0, const BYTE* r1, DWORD fx, DWORD fy)
{
    __m256i l0, h0;
    RowLerp<SL>(r0, fx, &l0, &h0);
    if (fy != 0) {
        __m256i l1, h1;
        RowLerp<SL>(r1, fx, &l1, &h1);
        const __m256i f = _mm256_set1_epi16(static_cast<short>(fy)), g = _mm256_set1_epi16(static_cast<short>(256 - fy));
        l0 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(l0, g), _mm256_mullo_epi16(l1, f)), 8);
        h0 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(h0, g), _mm256_mullo_epi16(h1, f)), 8);
    }
    return _mm256_packus_epi16(l0, h0);
}

// 16-bit pixels in the low halves of 32-bit lanes widened as Load widens
// them: 5 and 6 bits by bit replication, 4 bits times 17, one alpha bit to 0
// or 255, no alpha to 255.
WIDE inline __m256i Expand5x(__m256i x) { return _mm256_or_si256(_mm256_slli_epi32(x, 3), _mm256_srli_epi32(x, 2)); }

template <PixelLayout SL>
WIDE __attribute__((always_inline)) inline __m256i WidenLanes(__m256i v)
{
    const __m256i five = _mm256_set1_epi32(31);
    if constexpr (SL == PixelLayout::R5G6B5) {
        const __m256i b5 = _mm256_and_si256(v, five);
        const __m256i g6 = _mm256_and_si256(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(63));
        const __m256i r5 = _mm256_and_si256(_mm256_srli_epi32(v, 11), five);
        const __m256i g = _mm256_or_si256(_mm256_slli_epi32(g6, 2), _mm256_srli_epi32(g6, 4));
        return _mm256_or_si256(_mm256_or_si256(Expand5x(b5), _mm256_slli_epi32(g, 8)),
                               _mm256_or_si256(_mm256_slli_epi32(Expand5x(r5), 16), _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
    } else if constexpr (SL == PixelLayout::A4R4G4B4) {
        // Each nibble n to the byte n * 17 = n << 4 | n.
        const __m256i n = _mm256_set1_epi32(15);
        const __m256i spread = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(v, n), _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 4), n), 8)),
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 8), n), 16),
                            _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 12), n), 24)));
        return _mm256_or_si256(spread, _mm256_slli_epi32(spread, 4));
    } else {
        static_assert(SL == PixelLayout::A1R5G5B5, "16-bit texel layouts only");
        const __m256i b5 = _mm256_and_si256(v, five);
        const __m256i g5 = _mm256_and_si256(_mm256_srli_epi32(v, 5), five);
        const __m256i r5 = _mm256_and_si256(_mm256_srli_epi32(v, 10), five);
        const __m256i a = _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(v, 16), 31),
                                           _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
        return _mm256_or_si256(_mm256_or_si256(Expand5x(b5), _mm256_slli_epi32(Expand5x(g5), 8)),
                               _mm256_or_si256(_mm256_slli_epi32(Expand5x(r5), 16), a));
    }
}

template <PixelLayout SL>
WIDE __attribute__((always_inline)) inline __m256i Load8(const BYTE* p)
{
    if constexpr (Bytes<SL>() == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else {
        return WidenLanes<SL>(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
}

// 5:6:5 pixels widened by bit replication (alpha 255) and narrowed by
// truncation, eight at a time.
WIDE inline __m256i Widen565(__m128i raw)
{
    const __m256i v = _mm256_cvtepu16_epi32(raw);
    const __m256i b5 = _mm256_and_si256(v, _mm256_set1_epi32(31));
    const __m256i g6 = _mm256_and_si256(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(63));
    const __m256i r5 = _mm256_srli_epi32(v, 11);
    const __m256i b = _mm256_or_si256(_mm256_slli_epi32(b5, 3), _mm256_srli_epi32(b5, 2));
    const __m256i g = _mm256_or_si256(_mm256_slli_epi32(g6, 2), _mm256_srli_epi32(g6, 4));
    const __m256i r = _mm256_or_si256(_mm256_slli_epi32(r5, 3), _mm256_srli_epi32(r5, 2));
    return _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                           _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
}

WIDE inline __m128i Narrow565(__m256i c)
{
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(c, 8), _mm256_set1_epi32(0xF800));
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(c, 5), _mm256_set1_epi32(0x07E0));
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(c, 3), _mm256_set1_epi32(0x1F));
    const __m256i v = _mm256_or_si256(_mm256_or_si256(r, g), b);
    // Pack to 16 bits within each half, then bring the halves' results together.
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
}

inline const BYTE* RowOf(const Image& t, int y) { return t.pixels + static_cast<std::ptrdiff_t>(y) * t.pitch; }

// The eight 32-bit texels at `at` (indices of 32-bit words from base), each
// read on its own: the processor's gather does the same in one instruction,
// which takes several times as long on processors whose gathers run as
// microcode (AMD's first Zen generations, Intel's since the fix for their
// gathers' data leak).
WIDE __attribute__((always_inline)) inline __m256i Gather8(const BYTE* base, __m256i at)
{
    alignas(32) int i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), at);
    const auto word = [&](int k) {
        int v;
        std::memcpy(&v, base + static_cast<std::ptrdiff_t>(i[k]) * 4, 4);
        return v;
    };
    __m128i lo = _mm_cvtsi32_si128(word(0)), hi = _mm_cvtsi32_si128(word(4));
    lo = _mm_insert_epi32(lo, word(1), 1);
    hi = _mm_insert_epi32(hi, word(5), 1);
    lo = _mm_insert_epi32(lo, word(2), 2);
    hi = _mm_insert_epi32(hi, word(6), 2);
    lo = _mm_insert_epi32(lo, word(3), 3);
    hi = _mm_insert_epi32(hi, word(7), 3);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

inline int ClampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

template <PixelLayout TL, PixelLayout SL, bool Linear, bool ColorMod, bool AlphaMod, BlendKind B>
WIDE void TexRuns8(const Ctx& c, i64 dU, i64 dV, const TexRun* runs, int count)
{
    constexpr int tb = Bytes<SL>();  // bytes per texel
    const Image& t = *c.tex;
    const DWORD d = c.diffuse;
    const DWORD mul = (ColorMod ? (d & 0xFFFFFFu) : 0xFFFFFFu) | (AlphaMod ? (d & 0xFF000000u) : 0xFF000000u);
    const __m256i m = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(mul)));
    const __m256i aor = _mm256_set1_epi32(static_cast<int>(c.alphaOr));
    const __m256i aand = _mm256_set1_epi32(static_cast<int>(c.alphaAnd));
    const __m256i keepTop = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // An alpha test of GREATER or GREATEREQUAL (the others never come here)
    // as one comparison: alpha above ref, or above ref - 1.
    const State& st = *c.st;
    const bool test = st.alphaTest;
    const int ref = static_cast<int>(st.alphaRef & 0xFF);
    const __m256i testAbove = _mm256_set1_epi32(st.alphaFunc == D3DCMP_GREATEREQUAL ? ref - 1 : ref);
    // 16-bit texels are gathered as 32-bit words; the texture's last texel
    // from the word that ends with it, every other from the word it starts.
    const i64 lastWord = static_cast<i64>(t.height - 1) * t.pitch + static_cast<i64>(t.width) * tb - 4;
    const bool wordsOk = tb == 4 ? t.pitch % 4 == 0 : (t.pitch > 0 && t.pitch % 2 == 0 && lastWord >= 0 && lastWord < (i64{1} << 30));
    // (The steps are read only where the coordinates were found to fit.)
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stepU = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(dU)));
    const __m256i stepV = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(dV)));
    const __m256i step8U = _mm256_set1_epi32(static_cast<int>(8 * dU)), step8V = _mm256_set1_epi32(static_cast<int>(8 * dV));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lastX = _mm256_set1_epi32(t.width - 1), lastY = _mm256_set1_epi32(t.height - 1);
    const __m256i rowWords = _mm256_set1_epi32(tb == 4 ? t.pitch / 4 : t.pitch);
    alignas(32) DWORD texels[2][9];
    constexpr int bpp = Bytes<TL>();
    alignas(32) DWORD dst[8];
    const Image& tg = *c.target;
    for (int r = 0; r < count; ++r) {
        const TexRun& s = runs[r];
        BYTE* p = tg.pixels + static_cast<std::ptrdiff_t>(s.y) * tg.pitch + s.x0 * bpp;
        const i64 U = s.u, V = s.v;
        // One texel per pixel along a texture row: the texels are consecutive,
        // clamped at the row's ends, and the lerp weights are the same for all.
        const bool row = dV == 0 && dU == 0x10000;
        int i = 0;  // the texel of the group's first pixel (first of its pair when linear)
        const BYTE *r0 = nullptr, *r1 = nullptr;
        DWORD fx = 0, fy = 0;
        if (row) {
            if constexpr (Linear) {
                const i64 uc = U - 0x8000, vc = V - 0x8000;
                fx = static_cast<DWORD>(uc >> 8) & 0xFF;
                fy = static_cast<DWORD>(vc >> 8) & 0xFF;
                i = Index(uc);
                r0 = RowOf(t, ClampIndex(Index(vc), t.height));
                r1 = RowOf(t, ClampIndex(Index(vc) + 1, t.height));
            } else {
                i = Index(U);
                r0 = RowOf(t, ClampIndex(Index(V), t.height));
            }
        }
        // Gathering needs the span's coordinates, eight steps past its end
        // included, well inside 32 bits, and rows of whole texels.
        const auto fits = [](i64 a) { return a > -(i64{1} << 30) && a < (i64{1} << 30); };
        const i64 reach = static_cast<i64>(s.x1 - s.x0 + 8);
        const bool gather = !Linear && !row && wordsOk && fits(U) && fits(V) && fits(U + reach * dU) &&
                            fits(V + reach * dV) && fits(8 * dU) && fits(8 * dV);
        int x = s.x0, k0 = 0;
        // The group's coordinates when gathering, a step of eight pixels a
        // group (in 32 bits, as the span was checked to fit).
        __m256i u = zero, v = zero;
        if (gather) {
            u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(U)), stepU);
            v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(V)), stepV);
        }
        if constexpr (!Linear && bpp == 4) {
            // Whole groups of a 1:1 row inside the texture, without a test: the
            // same steps as below with nothing left to decide per group.
            if (row && !test && i >= 0) {
                const int groups = std::min((s.x1 - s.x0) / 8, (t.width - i) / 8);
                const BYTE* from = r0 + static_cast<std::ptrdiff_t>(i) * tb;
                for (int g = 0; g < groups; ++g, from += 8 * tb, p += 32) {
                    __m256i tex = Load8<SL>(from);
                    tex = _mm256_or_si256(_mm256_and_si256(tex, aand), aor);
                    if constexpr (ColorMod || AlphaMod) tex = Modulate(tex, m);
                    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                    __m256i out = tex;
                    if constexpr (B == BlendKind::Over) {
                        out = Over(tex, TL == PixelLayout::X8R8G8B8 ? _mm256_or_si256(old, keepTop) : old);
                    }
                    if constexpr (TL == PixelLayout::X8R8G8B8) out = _mm256_blendv_epi8(out, old, keepTop);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
                }
                x += 8 * groups;
                k0 += 8 * groups;
                i += 8 * groups;
            }
        }
        for (; x < s.x1; x += 8, k0 += 8, p += 8 * bpp) {
            const int n = std::min(8, s.x1 - x);
            __m256i tex;
            if (row) {
                const int need = Linear ? 9 : 8;
                if (i >= 0 && i <= t.width - need) {
                    const BYTE* a = r0 + static_cast<std::ptrdiff_t>(i) * tb;
                    if constexpr (Linear) {
                        tex = Bilinear<SL>(a, r1 + static_cast<std::ptrdiff_t>(i) * tb, fx, fy);
                    } else {
                        tex = Load8<SL>(a);
                    }
                } else {
                    // Clamped at a row end: the texels widened one by one.
                    for (int k = 0; k < need; ++k) {
                        const int j = ClampIndex(i + k, t.width);
                        texels[0][k] = Load<SL>(r0 + j * tb);
                        if constexpr (Linear) texels[1][k] = Load<SL>(r1 + j * tb);
                    }
                    const BYTE *a = reinterpret_cast<const BYTE*>(texels[0]), *b = reinterpret_cast<const BYTE*>(texels[1]);
                    if constexpr (Linear) {
                        tex = Bilinear<PixelLayout::A8R8G8B8>(a, b, fx, fy);
                    } else {
                        tex = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
                    }
                }
                i += 8;
            } else if (gather) {
                // Nearest texels of a turned or scaled row, eight at once, the
                // texel index clamped to the texture as Sample clamps it.
                const __m256i tx = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(u, 16), zero), lastX);
                const __m256i ty = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 16), zero), lastY);
                if constexpr (tb == 4) {
                    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(ty, rowWords), tx);
                    tex = Gather8(t.pixels, at);
                } else {
                    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(ty, rowWords), _mm256_add_epi32(tx, tx));
                    const __m256i last = _mm256_cmpgt_epi32(at, _mm256_set1_epi32(static_cast<int>(lastWord)));
                    const __m256i from = _mm256_sub_epi32(at, _mm256_and_si256(last, _mm256_set1_epi32(2)));
                    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.pixels), from, 1);
                    const __m256i half = _mm256_srlv_epi32(words, _mm256_and_si256(last, _mm256_set1_epi32(16)));
                    tex = WidenLanes<SL>(_mm256_and_si256(half, _mm256_set1_epi32(0xFFFF)));
                }
                u = _mm256_add_epi32(u, step8U);
                v = _mm256_add_epi32(v, step8V);
            } else {
                for (int k = 0; k < 8; ++k) {
                    texels[0][k] = k < n ? Sample<SL, Linear>(t, U + (k0 + k) * dU, V + (k0 + k) * dV,
                                                                                  D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP)
                                         : 0;
                }
                tex = _mm256_load_si256(reinterpret_cast<const __m256i*>(texels[0]));
            }
            tex = _mm256_or_si256(_mm256_and_si256(tex, aand), aor);
            if constexpr (ColorMod || AlphaMod) tex = Modulate(tex, m);
            // The alpha test: lanes whose alpha fails keep the target's pixel.
            // (A 5:6:5 pixel widened and narrowed again is the same pixel.)
            __m256i pass = _mm256_set1_epi32(-1);
            if (test) pass = _mm256_cmpgt_epi32(_mm256_srli_epi32(tex, 24), testAbove);
            if constexpr (TL == PixelLayout::R5G6B5) {
                BYTE* q = p;
                if (n < 8) {
                    std::memcpy(dst, p, static_cast<std::size_t>(n) * bpp);
                    q = reinterpret_cast<BYTE*>(dst);
                }
                const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                __m256i out = tex;
                if constexpr (B == BlendKind::Over) out = Over(tex, Widen565(raw));
                __m128i narrow = Narrow565(out);
                if (test) {
                    // Lanes that fail keep the stored pixel as it is (what
                    // widening and narrowing it again would give).
                    const __m128i keep = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(pass, pass), 0x08));
                    narrow = _mm_blendv_epi8(raw, narrow, keep);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q), narrow);
                if (n < 8) std::memcpy(p, dst, static_cast<std::size_t>(n) * bpp);
            } else {
                // A group of fewer than eight pixels (a span's last) reads and
                // writes its own lanes alone.
                int* at = reinterpret_cast<int*>(p);
                const __m256i own = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
                const __m256i old = n < 8 ? _mm256_maskload_epi32(at, own) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                __m256i out = tex;
                if constexpr (B == BlendKind::Over) {
                    out = Over(tex, TL == PixelLayout::X8R8G8B8 ? _mm256_or_si256(old, keepTop) : old);
                }
                // The bytes taken: those of the lanes that pass, the top ones
                // of pixels without alpha kept, in one blend.
                if constexpr (TL == PixelLayout::X8R8G8B8) {
                    out = _mm256_blendv_epi8(old, out, _mm256_andnot_si256(keepTop, pass));
                } else if (test) {
                    out = _mm256_blendv_epi8(old, out, pass);
                }
                if (n < 8) {
                    _mm256_maskstore_epi32(at, own, out);
                } else {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
                }
            }
        }
    }
}

// One span as TexRuns8 draws it.
template <PixelLayout TL, PixelLayout SL, bool Linear, bool ColorMod, bool AlphaMod, BlendKind B>
inline void TexSpan8(const Ctx& c, const Span& s)
{
    const TexRun run{s.y, s.x0, s.x1, s.tu[0], s.tv[0]};
    TexRuns8<TL, SL, Linear, ColorMod, AlphaMod, B>(c, s.dtu[0], s.dtv[0], &run, 1);
}

}  // namespace wide
#endif

// n pixels of one colour as Store writes each (X8R8G8B8 keeps the target's
// top byte).
template <PixelLayout TL>
void FillFlat(BYTE* p, int n, DWORD c)
{
#if defined(RASTER_WIDE)
    if constexpr (TL == PixelLayout::X8R8G8B8) {
        // (Shorter runs go in 32-byte stores: one partial 64-byte vector
        // under a mask costs more than they do.)
        if (n >= 16 && VectorLevel() >= 3) {
            FillColourRowsAvx512(p, 0, n, 1, c);
            return;
        }
    }
#endif
    int i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step, each pixel as the single-pixel step below writes it.
    if constexpr (Bytes<TL>() == 4) {
        const __m128i value =
            _mm_set1_epi32(static_cast<int>(TL == PixelLayout::X8R8G8B8 ? (c & 0xFFFFFFu) : c));
        for (; i + 4 <= n; i += 4, p += 16) {
            __m128i v = value;
            if constexpr (TL == PixelLayout::X8R8G8B8) {
                const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
                v = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), top), value);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        }
    } else {
        BYTE one[2];
        Store<TL>(one, c);
        short w;
        std::memcpy(&w, one, 2);
        const __m128i value = _mm_set1_epi16(w);
        for (; i + 8 <= n; i += 8, p += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), value);
    }
#endif
    if constexpr (TL == PixelLayout::X8R8G8B8) {
        for (; i < n; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = (v & 0xFF000000u) | (c & 0xFFFFFFu);
            std::memcpy(p, &v, 4);
        }
    } else if constexpr (Bytes<TL>() == 4) {
        for (; i < n; ++i, p += 4) std::memcpy(p, &c, 4);
    } else {
        BYTE one[2];
        Store<TL>(one, c);
        for (; i < n; ++i, p += 2) std::memcpy(p, one, 2);
    }
}

#if defined(RASTER_WIDE)
// What a store of FillFlatRows8 writes at q: the value, on X8R8G8B8 under
// the top bytes that are there.
template <PixelLayout TL>
WIDE inline __m256i FlatOver(BYTE* q, __m256i value)
{
    if constexpr (TL != PixelLayout::X8R8G8B8) {
        return value;
    } else {
        const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        return _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), top), value);
    }
}

// FillFlatRows of a 32-bit layout in 32-byte stores, for rows of at least
// eight pixels: the same ends and order.
template <PixelLayout TL>
WIDE void FillFlatRows8(BYTE* p, LONG pitch, int n, int rows, DWORD c)
{
    const __m256i value = _mm256_set1_epi32(static_cast<int>(TL == PixelLayout::X8R8G8B8 ? (c & 0xFFFFFFu) : c));
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(n - 8) * 4;
    const auto at = [](BYTE* q) { return reinterpret_cast<__m256i*>(q); };
    if (last == 0) {
        for (int y = 0; y < rows; ++y, p += pitch) _mm256_storeu_si256(at(p), FlatOver<TL>(p, value));
        return;
    }
    for (int y = 0; y < rows; ++y, p += pitch) {
        const __m256i first = FlatOver<TL>(p, value), end = FlatOver<TL>(p + last, value);
        for (std::ptrdiff_t i = 32; i < last; i += 32) _mm256_storeu_si256(at(p + i), FlatOver<TL>(p + i, value));
        _mm256_storeu_si256(at(p), first);
        _mm256_storeu_si256(at(p + last), end);
    }
}
#endif

// Rows rows of n pixels of one colour from p on, pitch bytes apart, each as
// FillFlat writes it: sixteen bytes a store, the first and the last store of
// a row at its two ends, the last over part of the one before where n is not
// a multiple of four (32 bits) or eight (16 bits) pixels. Those pixels get
// the same value twice; on X8R8G8B8 the two end vectors are read before any
// store of the row, so that each store keeps the top bytes that were there.
template <PixelLayout TL>
void FillFlatRows(BYTE* p, LONG pitch, int n, int rows, DWORD c)
{
#if defined(RASTER_WIDE)
    if constexpr (Bytes<TL>() == 4) {
        if (n >= 8 && VectorLevel() >= 2) {
            FillFlatRows8<TL>(p, pitch, n, rows, c);
            return;
        }
    }
#endif
#if defined(__SSE2__)
    constexpr int kPerVector = 16 / Bytes<TL>();
    if (n >= kPerVector) {
        __m128i value;
        if constexpr (Bytes<TL>() == 4) {
            value = _mm_set1_epi32(static_cast<int>(TL == PixelLayout::X8R8G8B8 ? (c & 0xFFFFFFu) : c));
        } else {
            BYTE one[2];
            Store<TL>(one, c);
            short w;
            std::memcpy(&w, one, 2);
            value = _mm_set1_epi16(w);
        }
        const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(n - kPerVector) * Bytes<TL>();
        const auto at = [](BYTE* q) { return reinterpret_cast<__m128i*>(q); };
        // The value a store writes at q.
        const auto over = [&](BYTE* q) {
            if constexpr (TL != PixelLayout::X8R8G8B8) {
                return value;
            } else {
                const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
                return _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at(q)), top), value);
            }
        };
        const auto row = [&](BYTE* q, bool middle) {
            const __m128i first = over(q), end = over(q + last);
            if (middle) {
                for (std::ptrdiff_t i = 16; i < last; i += 16) _mm_storeu_si128(at(q + i), over(q + i));
            }
            _mm_storeu_si128(at(q), first);
            _mm_storeu_si128(at(q + last), end);
        };
        // Rows of at most two vectors (the boxes of most frames) take no inner loop.
        if (last <= 16) {
            for (int y = 0; y < rows; ++y, p += pitch) row(p, false);
        } else {
            for (int y = 0; y < rows; ++y, p += pitch) row(p, true);
        }
        return;
    }
#endif
    for (int y = 0; y < rows; ++y, p += pitch) FillFlat<TL>(p, n, c);
}

// SL: the layout the fast forms read stage 0's texture in (the layouts
// without alpha read as their alpha forms, alphaOr making the alpha 255).
template <PixelLayout TL, Kind K, PixelLayout SL, bool Linear, bool ColorMod, bool AlphaMod, BlendKind B>
void DrawSpan(const Ctx& c, const Span& s)
{
    const State& st = *c.st;
    const Image& tg = *c.target;
    BYTE* p = tg.pixels + static_cast<std::ptrdiff_t>(s.y) * tg.pitch + s.x0 * Bytes<TL>();
    i64 tu[4] = {s.tu[0], s.tu[1], s.tu[2], s.tu[3]};
    i64 tv[4] = {s.tv[0], s.tv[1], s.tv[2], s.tv[3]};
    int col[8];  // read only under Gouraud shading
    if constexpr (K == Kind::Generic) {
        if (st.gouraud) std::memcpy(col, s.col, sizeof col);
    }
    const bool test = st.alphaTest;
    const DWORD ref = st.alphaRef & 0xFF;
    int x = s.x0;
#if defined(RASTER_WIDE)
    if constexpr (K == Kind::Tex && (Bytes<TL>() == 4 || TL == PixelLayout::R5G6B5) && B != BlendKind::Any) {
        if ((!test || st.alphaFunc == D3DCMP_GREATER || st.alphaFunc == D3DCMP_GREATEREQUAL) && VectorLevel() >= 2) {
            wide::TexSpan8<TL, SL, Linear, ColorMod, AlphaMod, B>(c, s);
            return;
        }
    }
#endif
#if defined(__SSE2__)
    if constexpr (K == Kind::Tex && Bytes<TL>() == 4 && SL == PixelLayout::A8R8G8B8 && B != BlendKind::Any) {
        if (!test && VectorLevel() >= 1 && s.x1 - s.x0 >= 4 && c.alphaAnd == 0xFFFFFFFFu) {
            x = TexSpan4<TL, Linear, ColorMod, AlphaMod, B>(c, s, p);
            p += static_cast<std::ptrdiff_t>(x - s.x0) * 4;
            tu[0] += (x - s.x0) * s.dtu[0];
            tv[0] += (x - s.x0) * s.dtv[0];
        }
    }
#endif
    if constexpr (K == Kind::Flat && B == BlendKind::None) {
        // One colour, unblended: the stored value of every pixel is known.
        if (!test || AlphaPass(st.alphaFunc, ChA(c.diffuse), ref)) FillFlat<TL>(p, s.x1 - s.x0, c.diffuse);
        return;
    }
    for (; x < s.x1; ++x, p += Bytes<TL>()) {
        DWORD src;
        if constexpr (K == Kind::Flat) {
            src = c.diffuse;
        } else if constexpr (K == Kind::Tex) {
            const DWORD t =
                (Sample<SL, Linear>(*c.tex, tu[0], tv[0], D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP) &
                 c.alphaAnd) |
                c.alphaOr;
            const DWORD rgb = ColorMod ? ModulateRgb(t, c.diffuse) : (t & 0xFFFFFFu);
            const DWORD a = AlphaMod ? Div255(ChA(t) * ChA(c.diffuse)) : ChA(t);
            src = a << 24 | rgb;
            tu[0] += s.dtu[0];
            tv[0] += s.dtv[0];
        } else {
            const bool gouraud = st.gouraud;
            const DWORD d = gouraud ? GouraudColor(col, 0) : c.diffuse;
            const DWORD sp = gouraud ? GouraudColor(col, 4) : c.specular;
            src = Cascade(c, d, sp, tu, tv);
            for (int i = 0; i < 4; ++i) {
                tu[i] += s.dtu[i];
                tv[i] += s.dtv[i];
            }
            if (gouraud)
                for (int i = 0; i < 8; ++i) col[i] += s.dcol[i];
        }
        if (test && !AlphaPass(st.alphaFunc, ChA(src), ref)) continue;
        if constexpr (B == BlendKind::None) {
            Store<TL>(p, src);
        } else if constexpr (B == BlendKind::Over) {
            Store<TL>(p, BlendOver(src, Load<TL>(p)));
        } else {
            Store<TL>(p, BlendAny(st.srcBlend, st.dstBlend, src, Load<TL>(p)));
        }
    }
}

// Runs of the textured drawer DrawSpan<TL, Kind::Tex, ...>, with its bits:
// the eight-pixel form takes them all at once where it takes each.
template <PixelLayout TL, PixelLayout SL, bool Linear, bool ColorMod, bool AlphaMod, BlendKind B>
void DrawTexRuns(const Ctx& c, i64 du, i64 dv, const TexRun* runs, int n)
{
#if defined(RASTER_WIDE)
    if constexpr ((Bytes<TL>() == 4 || TL == PixelLayout::R5G6B5) && B != BlendKind::Any) {
        const State& st = *c.st;
        if ((!st.alphaTest || st.alphaFunc == D3DCMP_GREATER || st.alphaFunc == D3DCMP_GREATEREQUAL) &&
            VectorLevel() >= 2) {
            wide::TexRuns8<TL, SL, Linear, ColorMod, AlphaMod, B>(c, du, dv, runs, n);
            return;
        }
    }
#endif
    Span s{};
    s.dtu[0] = du;
    s.dtv[0] = dv;
    for (int i = 0; i < n; ++i) {
        s.y = runs[i].y;
        s.x0 = runs[i].x0;
        s.x1 = runs[i].x1;
        s.tu[0] = runs[i].u;
        s.tv[0] = runs[i].v;
        DrawSpan<TL, Kind::Tex, SL, Linear, ColorMod, AlphaMod, B>(c, s);
    }
}

// A primitive's span drawer, and for textured fast forms its runs drawer.
struct Drawer {
    SpanFn one;
    TexRunsFn runs;
};

template <PixelLayout TL, Kind K, PixelLayout SL, bool Linear, bool ColorMod, bool AlphaMod, BlendKind B>
constexpr Drawer DrawerOf()
{
    if constexpr (K == Kind::Tex) {
        return Drawer{&DrawSpan<TL, K, SL, Linear, ColorMod, AlphaMod, B>, &DrawTexRuns<TL, SL, Linear, ColorMod, AlphaMod, B>};
    } else {
        return Drawer{&DrawSpan<TL, K, SL, Linear, ColorMod, AlphaMod, B>, nullptr};
    }
}

template <PixelLayout TL, Kind K, PixelLayout SL, bool Linear, bool ColorMod, bool AlphaMod>
Drawer PickBlend(BlendKind b)
{
    switch (b) {
    case BlendKind::None: return DrawerOf<TL, K, SL, Linear, ColorMod, AlphaMod, BlendKind::None>();
    case BlendKind::Over: return DrawerOf<TL, K, SL, Linear, ColorMod, AlphaMod, BlendKind::Over>();
    default: return DrawerOf<TL, K, SL, Linear, ColorMod, AlphaMod, BlendKind::Any>();
    }
}

template <PixelLayout TL, PixelLayout SL>
Drawer PickTex(int form, BlendKind b)
{
    switch (form) {
    case 0: return PickBlend<TL, Kind::Tex, SL, false, false, false>(b);
    case 1: return PickBlend<TL, Kind::Tex, SL, false, false, true>(b);
    case 2: return PickBlend<TL, Kind::Tex, SL, false, true, false>(b);
    case 3: return PickBlend<TL, Kind::Tex, SL, false, true, true>(b);
    case 4: return PickBlend<TL, Kind::Tex, SL, true, false, false>(b);
    case 5: return PickBlend<TL, Kind::Tex, SL, true, false, true>(b);
    case 6: return PickBlend<TL, Kind::Tex, SL, true, true, false>(b);
    default: return PickBlend<TL, Kind::Tex, SL, true, true, true>(b);
    }
}

// The screen layouts (5:6:5 and 32 bits) have fast forms for every texture
// layout; the others for 32-bit textures (Choose sends the rest to the
// general form).
constexpr bool IsScreenLayout(PixelLayout l)
{
    return l == PixelLayout::R5G6B5 || l == PixelLayout::X8R8G8B8 || l == PixelLayout::A8R8G8B8;
}

template <PixelLayout TL>
Drawer PickForTarget(Kind k, PixelLayout sl, bool linear, bool colorMod, bool alphaMod, BlendKind b)
{
    constexpr PixelLayout A8 = PixelLayout::A8R8G8B8;
    if (k == Kind::Flat) return PickBlend<TL, Kind::Flat, A8, false, false, false>(b);
    if (k == Kind::Generic) return PickBlend<TL, Kind::Generic, A8, false, false, false>(b);
    const int form = (linear ? 4 : 0) | (colorMod ? 2 : 0) | (alphaMod ? 1 : 0);
    if constexpr (IsScreenLayout(TL)) {
        switch (sl) {
        case PixelLayout::A1R5G5B5: return PickTex<TL, PixelLayout::A1R5G5B5>(form, b);
        case PixelLayout::R5G6B5: return PickTex<TL, PixelLayout::R5G6B5>(form, b);
        case PixelLayout::A4R4G4B4: return PickTex<TL, PixelLayout::A4R4G4B4>(form, b);
        default: break;
        }
    }
    return PickTex<TL, A8>(form, b);
}

bool EndsCascade(const Stage& s)
{
    return s.colorOp == D3DTOP_DISABLE || (s.texture == nullptr && (s.colorArg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
}

bool IsDiffuseArg(DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; }

BlendKind BlendOf(const State& st)
{
    if (!st.blend) return BlendKind::None;
    return st.srcBlend == D3DBLEND_SRCALPHA && st.dstBlend == D3DBLEND_INVSRCALPHA ? BlendKind::Over : BlendKind::Any;
}

// Rows s.y to lastRow of one run of columns, each drawn as the flat drawer
// Choose picks for the layout and blend draws a span.
using FlatRowsFn = void (*)(const Ctx& c, Span& s, int lastRow);

template <PixelLayout TL, BlendKind B>
void FlatRows(const Ctx& c, Span& s, int lastRow)
{
    if constexpr (B == BlendKind::None) {
        // The unblended form of DrawSpan with what it works out for each row
        // (the alpha test, the row's address) worked out once.
        const State& st = *c.st;
        if (st.alphaTest && !AlphaPass(st.alphaFunc, ChA(c.diffuse), st.alphaRef & 0xFF)) return;
        const Image& tg = *c.target;
        BYTE* p = tg.pixels + static_cast<std::ptrdiff_t>(s.y) * tg.pitch + s.x0 * Bytes<TL>();
#if defined(RASTER_WIDE)
        if constexpr (TL == PixelLayout::X8R8G8B8) {
            // (Rows of fewer than sixteen pixels as FillFlat's.)
            if (s.x1 - s.x0 >= 16 && VectorLevel() >= 3) {
                if (lastRow >= s.y) FillColourRowsAvx512(p, tg.pitch, s.x1 - s.x0, lastRow - s.y + 1, c.diffuse);
                return;
            }
        }
#endif
        if (lastRow >= s.y) FillFlatRows<TL>(p, tg.pitch, s.x1 - s.x0, lastRow - s.y + 1, c.diffuse);
    } else {
        for (; s.y <= lastRow; ++s.y) DrawSpan<TL, Kind::Flat, PixelLayout::A8R8G8B8, false, false, false, B>(c, s);
    }
}

template <PixelLayout TL>
FlatRowsFn FlatRowsForBlend(BlendKind b)
{
    switch (b) {
    case BlendKind::None: return &FlatRows<TL, BlendKind::None>;
    case BlendKind::Over: return &FlatRows<TL, BlendKind::Over>;
    default: return &FlatRows<TL, BlendKind::Any>;
    }
}

// The rows drawer of a state whose primitives are drawn flat (Choose's
// Kind::Flat: no Gouraud shading, a cascade that ends at stage 0); null for
// a target layout nothing is drawn on.
FlatRowsFn FlatRowsFor(const State& st, PixelLayout target)
{
    const BlendKind b = BlendOf(st);
    switch (target) {
    case PixelLayout::R5G6B5: return FlatRowsForBlend<PixelLayout::R5G6B5>(b);
    case PixelLayout::X1R5G5B5: return FlatRowsForBlend<PixelLayout::X1R5G5B5>(b);
    case PixelLayout::A1R5G5B5: return FlatRowsForBlend<PixelLayout::A1R5G5B5>(b);
    case PixelLayout::A4R4G4B4: return FlatRowsForBlend<PixelLayout::A4R4G4B4>(b);
    case PixelLayout::X8R8G8B8: return FlatRowsForBlend<PixelLayout::X8R8G8B8>(b);
    case PixelLayout::A8R8G8B8: return FlatRowsForBlend<PixelLayout::A8R8G8B8>(b);
    default: return nullptr;
    }
}

// Chooses the span drawer for a primitive and fills the fast forms' part of
// the context. Null when nothing can be drawn.
SpanFn Choose(Ctx& c)
{
    const State& st = *c.st;
    const Stage& s0 = st.stages[0];
    Kind kind = Kind::Generic;
    bool linear = false, colorMod = false, alphaMod = false;
    // The layout the fast forms read the texture in, and the alpha that
    // layouts without alpha give every texel.
    PixelLayout sl = PixelLayout::Unknown;
    DWORD alphaOr = 0;
    if (s0.texture != nullptr) {
        switch (s0.texture->layout) {
        case PixelLayout::X8R8G8B8: alphaOr = 0xFF000000u; [[fallthrough]];
        case PixelLayout::A8R8G8B8: sl = PixelLayout::A8R8G8B8; break;
        case PixelLayout::X1R5G5B5: alphaOr = 0xFF000000u; [[fallthrough]];
        case PixelLayout::A1R5G5B5: sl = PixelLayout::A1R5G5B5; break;
        case PixelLayout::R5G6B5:
        case PixelLayout::A4R4G4B4: sl = s0.texture->layout; break;
        default: break;
        }
        if (sl != PixelLayout::A8R8G8B8 && !IsScreenLayout(c.target->layout)) sl = PixelLayout::Unknown;
    }
    if (EndsCascade(s0) && !st.gouraud) {
        kind = Kind::Flat;
        c.flat = true;
    } else if (!st.gouraud && s0.texture != nullptr && EndsCascade(st.stages[1]) && sl != PixelLayout::Unknown &&
               s0.addressU == D3DTADDRESS_CLAMP && s0.addressV == D3DTADDRESS_CLAMP) {
        const bool colorSel = s0.colorOp == D3DTOP_SELECTARG1 && s0.colorArg1 == D3DTA_TEXTURE;
        const bool colorModOk = s0.colorOp == D3DTOP_MODULATE && s0.colorArg1 == D3DTA_TEXTURE && IsDiffuseArg(s0.colorArg2);
        const bool alphaSel = s0.alphaOp == D3DTOP_SELECTARG1 && s0.alphaArg1 == D3DTA_TEXTURE;
        const bool alphaModOk = s0.alphaOp == D3DTOP_MODULATE && s0.alphaArg1 == D3DTA_TEXTURE && IsDiffuseArg(s0.alphaArg2);
        const bool alphaDiffuse = s0.alphaOp == D3DTOP_SELECTARG2 && IsDiffuseArg(s0.alphaArg2);
        if ((colorSel || colorModOk) && (alphaSel || alphaModOk || alphaDiffuse)) {
            kind = Kind::Tex;
            linear = s0.magFilter == D3DTFG_LINEAR;
            // Modulating by white changes nothing: the plain form gives the same bits.
            colorMod = colorModOk && (c.diffuse & 0xFFFFFFu) != 0xFFFFFFu;
            alphaMod = alphaModOk && ChA(c.diffuse) != 255;
            c.tex = s0.texture;
            c.alphaOr = alphaOr;
            if (alphaDiffuse) {
                // The texture's colour with the vertex colour's alpha.
                c.alphaAnd = 0xFFFFFFu;
                c.alphaOr = c.diffuse & 0xFF000000u;
            }
        }
    }
    const BlendKind b = BlendOf(st);
    Drawer d{nullptr, nullptr};
    switch (c.target->layout) {
    case PixelLayout::R5G6B5: d = PickForTarget<PixelLayout::R5G6B5>(kind, sl, linear, colorMod, alphaMod, b); break;
    case PixelLayout::X1R5G5B5: d = PickForTarget<PixelLayout::X1R5G5B5>(kind, sl, linear, colorMod, alphaMod, b); break;
    case PixelLayout::A1R5G5B5: d = PickForTarget<PixelLayout::A1R5G5B5>(kind, sl, linear, colorMod, alphaMod, b); break;
    case PixelLayout::A4R4G4B4: d = PickForTarget<PixelLayout::A4R4G4B4>(kind, sl, linear, colorMod, alphaMod, b); break;
    case PixelLayout::X8R8G8B8: d = PickForTarget<PixelLayout::X8R8G8B8>(kind, sl, linear, colorMod, alphaMod, b); break;
    case PixelLayout::A8R8G8B8: d = PickForTarget<PixelLayout::A8R8G8B8>(kind, sl, linear, colorMod, alphaMod, b); break;
    default: return nullptr;
    }
    c.runs = d.runs;
    return d.one;
}

// A position inside +-1e6 (infinities and NaNs fail the comparisons).
bool Finite(const Vertex& v) { return std::fabs(v.x) < 1e6f && std::fabs(v.y) < 1e6f; }

// floor(v * 16 + 0.5) of a coordinate that passed Finite: the product and
// the sum are exact, and the truncated value is stepped down for negative
// fractions (no library call).
i64 Snap(float v)
{
    const double t = static_cast<double>(v) * 16.0 + 0.5;
    const i64 i = static_cast<i64>(t);
    return static_cast<double>(i) > t ? i - 1 : i;
}

i64 FloorDiv(i64 a, i64 b)
{
    i64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

double Channel(DWORD c, int i) { return static_cast<double>((c >> (24 - 8 * i)) & 0xFF); }

// Attribute i of a vertex: 0-3 coordinates, 4-11 colours.
double Attribute(const Vertex& v, int i)
{
    if (i < 4) return v.uv[i / 2][i % 2];
    return i < 8 ? Channel(v.diffuse, i - 4) : Channel(v.specular, i - 8);
}

constexpr double kFixed = 65536.0;  // 16.16

i64 ToFixed(double v, double scale)
{
    const double x = v * scale;
    if (!(x > -9.0e18)) return static_cast<i64>(-9.0e18);
    if (!(x < 9.0e18)) return static_cast<i64>(9.0e18);
    // Rounded half away from zero, as llround does, without the library call.
    const i64 t = static_cast<i64>(x);  // truncated; exact below 2^63
    const double f = x - static_cast<double>(t);
    return f >= 0.5 ? t + 1 : (f <= -0.5 ? t - 1 : t);
}

// Each textured stage's texel coordinates from the values of the two
// coordinate sets (u0, v0, u1, v1) and their steps along x.
void StageCoords(const State& st, Span* s, const double* uv, const double* duv)
{
    for (int i = 0; i < 4; ++i) {
        const Image* t = st.stages[i].texture;
        if (t == nullptr) {
            s->tu[i] = s->tv[i] = s->dtu[i] = s->dtv[i] = 0;
            continue;
        }
        const int set = static_cast<int>(st.stages[i].texCoordIndex & 1) * 2;
        s->tu[i] = ToFixed(uv[set] * t->width, kFixed);
        s->tv[i] = ToFixed(uv[set + 1] * t->height, kFixed);
        s->dtu[i] = ToFixed(duv[set] * t->width, kFixed);
        s->dtv[i] = ToFixed(duv[set + 1] * t->height, kFixed);
    }
}

}  // namespace

PixelLayout LayoutOf(DWORD bits, DWORD red, DWORD green, DWORD blue, DWORD alpha)
{
    if (bits == 16) {
        if (red == 0xF800 && green == 0x07E0 && blue == 0x001F) return PixelLayout::R5G6B5;
        if (red == 0x7C00 && green == 0x03E0 && blue == 0x001F) {
            return alpha == 0x8000 ? PixelLayout::A1R5G5B5 : PixelLayout::X1R5G5B5;
        }
        if (red == 0x0F00 && green == 0x00F0 && blue == 0x000F && alpha == 0xF000) return PixelLayout::A4R4G4B4;
    } else if (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) {
        return alpha == 0xFF000000u ? PixelLayout::A8R8G8B8 : PixelLayout::X8R8G8B8;
    }
    return PixelLayout::Unknown;
}

int SetVectorForms(int level)
{
    const int previous = gVectorLevel;
    gVectorLevel = std::clamp(level, 0, DetectVectorLevel());
    return previous;
}

State DefaultState(const Image& target)
{
    State s{};
    for (Stage& st : s.stages) {
        st = Stage{D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT,
                   0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTFG_POINT, nullptr};
    }
    s.alphaFunc = D3DCMP_ALWAYS;
    s.srcBlend = D3DBLEND_ONE;
    s.dstBlend = D3DBLEND_ZERO;
    s.textureFactor = 0xFFFFFFFFu;
    s.cull = D3DCULL_NONE;
    s.clipRight = target.width;
    s.clipBottom = target.height;
    return s;
}

DWORD ReadPixel(const Image& image, int x, int y)
{
    return LoadAny(image.layout, image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch + x * BytesOf(image.layout));
}

void WritePixel(const Image& image, int x, int y, DWORD argb)
{
    BYTE* p = image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch + x * BytesOf(image.layout);
    switch (image.layout) {
    case PixelLayout::R5G6B5: Store<PixelLayout::R5G6B5>(p, argb); break;
    case PixelLayout::X1R5G5B5: Store<PixelLayout::X1R5G5B5>(p, argb); break;
    case PixelLayout::A1R5G5B5: Store<PixelLayout::A1R5G5B5>(p, argb); break;
    case PixelLayout::A4R4G4B4: Store<PixelLayout::A4R4G4B4>(p, argb); break;
    case PixelLayout::X8R8G8B8: Store<PixelLayout::X8R8G8B8>(p, argb); break;
    case PixelLayout::A8R8G8B8: Store<PixelLayout::A8R8G8B8>(p, argb); break;
    default: break;
    }
}

namespace {

struct Clip {
    int left, top, right, bottom;
};

inline Clip ClipOf(const State& st, const Image& target)
{
    return Clip{std::max(st.clipLeft, 0), std::max(st.clipTop, 0), std::min(st.clipRight, target.width),
                std::min(st.clipBottom, target.height)};
}

// A one-pixel span with every attribute taken at parameter t along a..b.
void PixelAt(SpanFn fn, const Ctx& c, int x, int y, const Vertex& a, const Vertex& b, double t)
{
    Span s{};
    s.y = y;
    s.x0 = x;
    s.x1 = x + 1;
    double uv[4];
    const double none[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const double va = Attribute(a, i), vb = Attribute(b, i);
        uv[i] = va + (vb - va) * t;
    }
    StageCoords(*c.st, &s, uv, none);
    for (int i = 0; i < 8; ++i) {
        const double va = Attribute(a, 4 + i), vb = Attribute(b, 4 + i);
        s.col[i] = static_cast<int>(ToFixed(va + (vb - va) * t, kFixed));
    }
    fn(c, s);
}

}  // namespace

namespace {

// floor(k / b) for b > 0 while k grows by a fixed step each row, kept exact
// by a quotient and a remainder in place of a division per row.
struct FloorStep {
    i64 q, r, b, sq, sr;
    void Init(i64 k, i64 divisor, i64 step)
    {
        b = divisor;
        q = FloorDiv(k, b);
        r = k - q * b;
        sq = FloorDiv(step, b);
        sr = step - sq * b;
    }
    // (Without a branch: whether the remainder carries changes from row to
    // row with no pattern a predictor could follow.)
    void Next()
    {
        q += sq;
        r += sr;
        const i64 carry = r >= b ? 1 : 0;
        q += carry;
        r -= b & -carry;
    }
};

// One edge's bound on a row: pixels x with 16 * dy * x <= k(y) (the bias
// makes the comparison strict for edges that are not top or left ones).
struct EdgeRow {
    int side;  // +1: bounds x from below, -1: from above, 0: horizontal
    FloorStep f;
    i64 k, dk;  // horizontal edges: the row is empty while k < 0
};

// A triangle set up for drawing row by row: its span drawer, rows, edge
// bounds and attribute planes in fixed point at an integer origin.
struct Tri {
    Ctx ctx;
    SpanFn fn;
    int yStart, yEnd;
    i64 xLo, xHi;
    EdgeRow e[3];
    i64 xo, yo;
    Span s;                    // dtu, dtv and dcol: steps along x
    i64 tu0[4], tv0[4], tuY[4], tvY[4];
    i64 col0[8], colY[8];
    int coords;  // stages 0..coords-1 may have textures; the others' coordinates stay 0
    i64 X[3], Y[3];  // snapped vertices (1/16 pixel)
    Clip clip;
};

// False when the triangle draws nothing.
bool SetUp(const State& st, const Image& target, const Vertex& a, const Vertex& b, const Vertex& c, Tri* t)
{
    if (target.pixels == nullptr || !Finite(a) || !Finite(b) || !Finite(c)) return false;
    const Clip clip = ClipOf(st, target);
    if (clip.left >= clip.right || clip.top >= clip.bottom) return false;
    i64 X[3] = {Snap(a.x), Snap(b.x), Snap(c.x)};
    i64 Y[3] = {Snap(a.y), Snap(b.y), Snap(c.y)};
    const i64 area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return false;
    // With y downwards a positive area is a clockwise triangle.
    if ((st.cull == D3DCULL_CW && area > 0) || (st.cull == D3DCULL_CCW && area < 0)) return false;
    if (area < 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }
    for (int i = 0; i < 3; ++i) {
        t->X[i] = X[i];
        t->Y[i] = Y[i];
    }
    t->clip = clip;
    t->ctx = Ctx{&st, &target, a.diffuse, a.specular, nullptr, 0};
    t->fn = Choose(t->ctx);
    if (t->fn == nullptr) return false;

    const i64 minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const i64 minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    t->yStart = static_cast<int>(std::max<i64>(clip.top, -FloorDiv(-minY, 16)));
    t->yEnd = static_cast<int>(std::min<i64>(clip.bottom - 1, FloorDiv(maxY, 16)));
    t->xLo = std::max<i64>(clip.left, -FloorDiv(-minX, 16));
    t->xHi = std::min<i64>(clip.right - 1, FloorDiv(maxX, 16));
    if (t->yStart > t->yEnd || t->xLo > t->xHi) return false;

    // Attribute planes on the snapped positions (the vertex order does not matter).
    const Vertex* v[3] = {&a, &b, &c};
    const double px[3] = {Snap(a.x) / 16.0, Snap(b.x) / 16.0, Snap(c.x) / 16.0};
    const double py[3] = {Snap(a.y) / 16.0, Snap(b.y) / 16.0, Snap(c.y) / 16.0};
    const double det = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    double base[12], ddx[12], ddy[12];
    const int attrs = st.gouraud ? 12 : 4;
    for (int i = 0; i < attrs; ++i) {
        const double f0 = Attribute(*v[0], i), f1 = Attribute(*v[1], i), f2 = Attribute(*v[2], i);
        ddx[i] = ((f1 - f0) * (py[2] - py[0]) - (f2 - f0) * (py[1] - py[0])) / det;
        ddy[i] = ((f2 - f0) * (px[1] - px[0]) - (f1 - f0) * (px[2] - px[0])) / det;
        base[i] = f0;
    }

    // Each edge's bound on row y: k = dx * (16y - y0) + dy * x0 + bias
    // against 16 * dy * x.
    const i64 y16 = i64{16} * t->yStart;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const i64 dx = X[j] - X[i], dy = Y[j] - Y[i];
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        const i64 k = dx * (y16 - Y[i]) + dy * X[i] + (topLeft ? 0 : -1);
        EdgeRow& e = t->e[i];
        e.k = k;
        e.dk = 16 * dx;
        e.side = dy < 0 ? 1 : (dy > 0 ? -1 : 0);
        if (dy != 0) e.f.Init(k, 16 * (dy < 0 ? -dy : dy), 16 * dx);
    }

    // The span's fields one by one (clearing the whole of it at once costs
    // more than the rest of the set-up).
    Span& sp = t->s;
    sp.y = sp.x0 = sp.x1 = 0;
    for (int i = 0; i < 4; ++i) sp.tu[i] = sp.tv[i] = 0;
    // The colours are read only under Gouraud shading.
    for (int i = 0; i < 8 && st.gouraud; ++i) {
        sp.col[i] = 0;
        sp.dcol[i] = static_cast<int>(ToFixed(ddx[4 + i], kFixed));
    }
    // Every attribute in fixed point at an integer origin, with its steps
    // along x and y; each span starts at origin + steps * offset.
    t->xo = t->xLo;
    t->yo = t->yStart;
    const double xo = static_cast<double>(t->xo), yo = static_cast<double>(t->yo);
    double uvOrigin[4], duvdy[4];
    for (int i = 0; i < 4; ++i) {
        uvOrigin[i] = base[i] + ddx[i] * (xo - px[0]) + ddy[i] * (yo - py[0]);
        duvdy[i] = ddy[i];
    }
    Span origin, stepY;  // StageCoords sets their coordinates and steps, all that is read of them
    StageCoords(st, &origin, uvOrigin, ddx);
    StageCoords(st, &stepY, duvdy, duvdy);
    t->coords = 0;
    for (int i = 0; i < 4; ++i) {
        if (st.stages[i].texture != nullptr) t->coords = i + 1;
        t->tu0[i] = origin.tu[i];
        t->tv0[i] = origin.tv[i];
        t->tuY[i] = stepY.tu[i];
        t->tvY[i] = stepY.tv[i];
        t->s.dtu[i] = origin.dtu[i];
        t->s.dtv[i] = origin.dtv[i];
    }
    for (int i = 0; i < 8; ++i) {
        t->col0[i] = st.gouraud ? ToFixed(base[4 + i] + ddx[4 + i] * (xo - px[0]) + ddy[4 + i] * (yo - py[0]), kFixed) : 0;
        t->colY[i] = st.gouraud ? ToFixed(ddy[4 + i], kFixed) : 0;
    }
    return true;
}

// The covered pixels lo..hi of the next row (rows are taken in order from
// yStart). False when the row is empty.
inline bool NextRow(Tri& t, i64* lo, i64* hi)
{
    i64 l = t.xLo, h = t.xHi;
    bool empty = false;
    for (EdgeRow& e : t.e) {
        if (e.side > 0) {
            l = std::max(l, -e.f.q);  // ceil(-k / A)
            e.f.Next();
        } else if (e.side < 0) {
            h = std::min(h, e.f.q);
            e.f.Next();
        } else {
            empty |= e.k < 0;
            e.k += e.dk;
        }
    }
    *lo = l;
    *hi = h;
    return !empty && l <= h;
}

// Draws pixels lo..hi of row y with the triangle's planes.
inline void Emit(Tri& t, int y, i64 lo, i64 hi)
{
    Span& s = t.s;
    s.y = y;
    s.x0 = static_cast<int>(lo);
    s.x1 = static_cast<int>(hi) + 1;
    const i64 ox = lo - t.xo, oy = y - t.yo;
    for (int i = 0; i < t.coords; ++i) {
        s.tu[i] = t.tu0[i] + s.dtu[i] * ox + t.tuY[i] * oy;
        s.tv[i] = t.tv0[i] + s.dtv[i] * ox + t.tvY[i] * oy;
    }
    if (t.ctx.st->gouraud) {
        for (int i = 0; i < 8; ++i) s.col[i] = static_cast<int>(t.col0[i] + s.dcol[i] * ox + t.colY[i] * oy);
    }
    t.fn(t.ctx, s);
}

// Rows of triangles whose planes are those of `first` (SamePlanes), as
// runs for first's drawer of many runs, drawn in the order they come.
class RunBatch {
public:
    explicit RunBatch(const Tri& first) : first_(first) {}
    // Pixels lo..hi of row y with t's planes; true when the batch is full.
    bool Add(const Tri& t, int y, i64 lo, i64 hi)
    {
        const i64 ox = lo - t.xo, oy = y - t.yo;
        runs_[n_++] = TexRun{y, static_cast<int>(lo), static_cast<int>(hi) + 1,
                             t.tu0[0] + t.s.dtu[0] * ox + t.tuY[0] * oy, t.tv0[0] + t.s.dtv[0] * ox + t.tvY[0] * oy};
        return n_ == kRuns;
    }
    void Flush()
    {
        if (n_ > 0) first_.ctx.runs(first_.ctx, first_.s.dtu[0], first_.s.dtv[0], runs_, n_);
        n_ = 0;
    }

private:
    static constexpr int kRuns = 64;
    const Tri& first_;
    TexRun runs_[kRuns];
    int n_ = 0;
};

void DrawRows(Tri& t)
{
    for (int y = t.yStart; y <= t.yEnd; ++y) {
        i64 lo, hi;
        if (NextRow(t, &lo, &hi)) Emit(t, y, lo, hi);
    }
}

// Whether two set-up triangles give every pixel the same values: the same
// drawer and context, and attribute planes equal as integer functions of
// the pixel position.
bool SamePlanes(const Tri& a, const Tri& b)
{
    if (a.fn != b.fn || a.ctx.diffuse != b.ctx.diffuse || a.ctx.specular != b.ctx.specular || a.ctx.tex != b.ctx.tex ||
        a.ctx.alphaOr != b.ctx.alphaOr || a.ctx.alphaAnd != b.ctx.alphaAnd) {
        return false;
    }
    const i64 ox = b.xo - a.xo, oy = b.yo - a.yo;
    for (int i = 0; i < 4; ++i) {
        if (a.s.dtu[i] != b.s.dtu[i] || a.s.dtv[i] != b.s.dtv[i] || a.tuY[i] != b.tuY[i] || a.tvY[i] != b.tvY[i]) return false;
        if (a.tu0[i] + a.s.dtu[i] * ox + a.tuY[i] * oy != b.tu0[i]) return false;
        if (a.tv0[i] + a.s.dtv[i] * ox + a.tvY[i] * oy != b.tv0[i]) return false;
    }
    if (a.ctx.st->gouraud) {
        for (int i = 0; i < 8; ++i) {
            if (a.s.dcol[i] != b.s.dcol[i] || a.colY[i] != b.colY[i]) return false;
            if (a.col0[i] + a.s.dcol[i] * ox + a.colY[i] * oy != b.col0[i]) return false;
        }
    }
    return true;
}

// The corner of an axis-aligned rectangle that a triangle's vertices miss,
// when they are three corners of one (corner bits: 1 right, 2 bottom).
struct Rect {
    i64 left, top, right, bottom;
    int missing;
};

bool ThreeCorners(const i64* X, const i64* Y, Rect* r)
{
    r->left = std::min({X[0], X[1], X[2]});
    r->right = std::max({X[0], X[1], X[2]});
    r->top = std::min({Y[0], Y[1], Y[2]});
    r->bottom = std::max({Y[0], Y[1], Y[2]});
    int seen = 0;
    for (int i = 0; i < 3; ++i) {
        const bool l = X[i] == r->left, rt = X[i] == r->right, tp = Y[i] == r->top, bt = Y[i] == r->bottom;
        if (!(l || rt) || !(tp || bt)) return false;
        seen |= 1 << ((rt ? 1 : 0) | (bt ? 2 : 0));
    }
    if (r->left == r->right || r->top == r->bottom) return false;
    for (int corner = 0; corner < 4; ++corner) {
        if (seen == (15 & ~(1 << corner))) {
            r->missing = corner;
            return true;
        }
    }
    return false;
}

// Whether the triangles are the two halves of one axis-aligned rectangle,
// split along a diagonal. By the fill rule they then cover exactly the
// pixels with left <= 16x < right and top <= 16y < bottom, each once.
bool Halves(const i64* aX, const i64* aY, const i64* bX, const i64* bY, Rect* r)
{
    Rect rb;
    return ThreeCorners(aX, aY, r) && ThreeCorners(bX, bY, &rb) && r->left == rb.left && r->right == rb.right &&
           r->top == rb.top && r->bottom == rb.bottom && rb.missing == (r->missing ^ 3);
}

bool Halves(const Tri& a, const Tri& b, Rect* r) { return Halves(a.X, a.Y, b.X, b.Y, r); }

// The rows and columns of pixels a rectangle of snapped corners covers
// (left <= 16x < right, top <= 16y < bottom) inside the clip rectangle;
// false when it covers none there.
inline bool CoveredPixels(const Rect& r, const Clip& clip, i64* xl, i64* xr, i64* yt, i64* yb)
{
    // ceil(v / 16) of a snapped coordinate (the shift floors).
    const auto above = [](i64 v) { return (v + 15) >> 4; };
    *xl = std::max<i64>(clip.left, above(r.left));
    *xr = std::min<i64>(clip.right, above(r.right)) - 1;
    *yt = std::max<i64>(clip.top, above(r.top));
    *yb = std::min<i64>(clip.bottom, above(r.bottom)) - 1;
    return *xl <= *xr && *yt <= *yb;
}

// The flat path's snapped corners: inside +-1e6 a snapped coordinate is
// below 2^24 in magnitude.
using Corner = int;

// Halves for six snapped corners in the order quads are mostly given in:
// corners a, b, c, then the one across from a, then c and b again.
bool QuadOrderHalves(const Corner* X, const Corner* Y, Rect* r)
{
    if (X[4] != X[2] || Y[4] != Y[2] || X[5] != X[1] || Y[5] != Y[1]) return false;
    if (X[2] != X[0] || Y[1] != Y[0] || X[3] != X[1] || Y[3] != Y[2] || X[0] == X[1] || Y[0] == Y[2]) return false;
    *r = Rect{std::min(X[0], X[1]), std::min(Y[0], Y[2]), std::max(X[0], X[1]), std::max(Y[0], Y[2]), 0};
    return true;
}

// Halves for six snapped corners in any order, taken at once: each triangle
// has three different corners of the six's bounds (so its own bounds are
// those), and the corners they miss lie across from each other.
bool AnyOrderHalves(const Corner* X, const Corner* Y, Rect* r)
{
    *r = Rect{*std::min_element(X, X + 6), *std::min_element(Y, Y + 6), *std::max_element(X, X + 6),
              *std::max_element(Y, Y + 6), 0};
    if (r->left == r->right || r->top == r->bottom) return false;
    int seen[2] = {0, 0};
    for (int i = 0; i < 6; ++i) {
        const bool right = X[i] == r->right, bottom = Y[i] == r->bottom;
        if ((!right && X[i] != r->left) || (!bottom && Y[i] != r->top)) return false;
        seen[i / 3] |= 1 << ((right ? 1 : 0) | (bottom ? 2 : 0));
    }
    const auto missing = [](int corners) {
        return corners == 14 ? 0 : (corners == 13 ? 1 : (corners == 11 ? 2 : (corners == 7 ? 3 : -1)));
    };
    const int missed = missing(seen[0]);
    return missed >= 0 && missing(seen[1]) == (missed ^ 3);
}

// The snapped positions of two vertices (each the x and y floats at its
// pointer), in out as x, y, x, y, when both pass Finite, as Snap gives
// them; false when one does not. All four at once: v * 16 is exact in
// single precision inside +-1e6, so is its fraction beside its truncation,
// and floor(v * 16 + 0.5) is the truncation moved by one where the fraction
// reaches a half.
inline bool SnapTwo(const float* a, const float* b, Corner* out)
{
#if defined(__SSE2__)
    // Each position read on its own.
    const __m128 v = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)),
                                  reinterpret_cast<const __m64*>(b));
    // (NaNs fail the comparison, as in Finite.)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    if (_mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(v, magnitude), _mm_set1_ps(1e6f))) != 0xF) return false;
    const __m128 f = _mm_mul_ps(v, _mm_set1_ps(16.0f));
    const __m128i t = _mm_cvttps_epi32(f);
    const __m128 fraction = _mm_sub_ps(f, _mm_cvtepi32_ps(t));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));      // -1 where t + 1
    const __m128i down = _mm_castps_si128(_mm_cmplt_ps(fraction, _mm_set1_ps(-0.5f)));  // -1 where t - 1
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(_mm_sub_epi32(t, up), down));
#else
    const float* const at[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        Vertex v{};
        v.x = at[i][0];
        v.y = at[i][1];
        if (!Finite(v)) return false;
        out[2 * i] = static_cast<Corner>(Snap(v.x));
        out[2 * i + 1] = static_cast<Corner>(Snap(v.y));
    }
#endif
    return true;
}

// The same for six vertices, into X and Y.
bool SnapSix(const float* const at[6], Corner* X, Corner* Y)
{
    Corner snapped[12];
    for (int k = 0; k < 3; ++k) {
        if (!SnapTwo(at[2 * k], at[2 * k + 1], snapped + 4 * k)) return false;
    }
    for (int i = 0; i < 6; ++i) {
        X[i] = snapped[2 * i];
        Y[i] = snapped[2 * i + 1];
    }
    return true;
}

// Quads as drawers mostly give them: corners a, b, c, the one across from a,
// then c and b again, with the positions that coincide given as the same
// floats. Their snapped corners are those of vertices 0 and 3 alone (equal
// floats snap alike), snapped at once into c (x0, y0, x3, y3): 1 then, -1
// when one is out of range (so are all six), 0 when the positions are not
// so repeated.
int SnapRepeatedQuad(const float* const at[6], Corner* c)
{
    const float x0 = at[0][0], y0 = at[0][1], x3 = at[3][0], y3 = at[3][1];
    if (!(at[2][0] == x0 && at[4][0] == x0 && at[1][0] == x3 && at[5][0] == x3 && at[1][1] == y0 &&
          at[5][1] == y0 && at[2][1] == y3 && at[4][1] == y3)) {
        return 0;
    }
    return SnapTwo(at[0], at[3], c) ? 1 : -1;
}

}  // namespace

// A pair of triangles that are the two halves of one axis-aligned rectangle
// in one colour, without Gouraud shading and with a stage cascade that ends
// at once: its pixels take the diffuse colour of the first vertex whatever
// the attribute planes say, so the rectangle is drawn from its corners alone,
// with the pixels and the drawer the general path gives it. Any other pair
// (and every case the general path treats on its own: no pixels, a vertex
// out of range, a culled half) is left to the general path.
FlatPairs::FlatPairs(const State& st, const Image& target) : state_(&st), target_(&target)
{
    FlatRowsFn rows = nullptr;
    if (!st.gouraud && EndsCascade(st.stages[0]) && target.pixels != nullptr) rows = FlatRowsFor(st, target.layout);
    rows_ = reinterpret_cast<void (*)()>(rows);
    const Clip clip = ClipOf(st, target);
    clip_[0] = clip.left;
    clip_[1] = clip.top;
    clip_[2] = clip.right;
    clip_[3] = clip.bottom;
}

bool FlatPairs::Draw(const float* const at[6], DWORD diffuse0, DWORD diffuse3, DWORD specular0) const
{
    if (rows_ == nullptr || diffuse0 != diffuse3) return false;
    const State& st = *state_;
    const bool culling = st.cull == D3DCULL_CW || st.cull == D3DCULL_CCW;
    Rect r;
    Corner c[4];
    const int repeated = SnapRepeatedQuad(at, c);
    if (repeated < 0) return false;
    if (repeated > 0) {
        // The six corners are (x0, y0), (x3, y0), (x0, y3), (x3, y3), (x0, y3),
        // (x3, y0): the halves of a rectangle unless it has no width or
        // height, both of the winding of (x3 - x0) * (y3 - y0).
        const Corner X0 = c[0], Y0 = c[1], X3 = c[2], Y3 = c[3];
        if (X0 == X3 || Y0 == Y3) return false;
        if (culling) {
            const i64 area = i64{X3 - X0} * (Y3 - Y0);
            if ((st.cull == D3DCULL_CW && area > 0) || (st.cull == D3DCULL_CCW && area < 0)) return false;
        }
        r = Rect{std::min(X0, X3), std::min(Y0, Y3), std::max(X0, X3), std::max(Y0, Y3), 0};
    } else {
        Corner X[6], Y[6];
        if (!SnapSix(at, X, Y)) return false;
        if (!QuadOrderHalves(X, Y, &r) && !AnyOrderHalves(X, Y, &r)) return false;
        if (culling) {
            for (int h = 0; h < 6; h += 3) {
                const i64 area = i64{X[h + 1] - X[h]} * (Y[h + 2] - Y[h]) - i64{Y[h + 1] - Y[h]} * (X[h + 2] - X[h]);
                if ((st.cull == D3DCULL_CW && area > 0) || (st.cull == D3DCULL_CCW && area < 0)) return false;
            }
        }
    }
    i64 xl, xr, yt, yb;
    if (!CoveredPixels(r, Clip{clip_[0], clip_[1], clip_[2], clip_[3]}, &xl, &xr, &yt, &yb)) return true;
    Ctx ctx;
    ctx.st = &st;
    ctx.target = target_;
    ctx.diffuse = diffuse0;
    ctx.specular = specular0;
    ctx.tex = nullptr;
    ctx.alphaOr = 0;
    ctx.flat = true;
    // The fields the drawer reads, one by one (clearing the whole span costs
    // as much as the rest of the rectangle).
    Span run;
    for (int i = 0; i < 4; ++i) run.tu[i] = run.tv[i] = 0;
    run.y = static_cast<int>(yt);
    run.x0 = static_cast<int>(xl);
    run.x1 = static_cast<int>(xr) + 1;
    reinterpret_cast<FlatRowsFn>(rows_)(ctx, run, static_cast<int>(yb));
    return true;
}

namespace {

bool gOneToOneCopies = true;

using CopyRowsFn = void (*)(const CopyRows& j);

// Pixel by pixel, each stored as the general span stores it.
template <PixelLayout TL, PixelLayout SL>
void CopyTexelRows(const CopyRows& j)
{
    for (int y = 0; y < j.rows; ++y) {
        const BYTE* s = j.from + y * j.fromPitch;
        BYTE* d = j.to + y * j.toPitch;
        for (int x = 0; x < j.width; ++x, s += Bytes<SL>(), d += Bytes<TL>()) {
            const DWORD t = (Load<SL>(s) & j.keep) | j.add;
            if (!j.test || AlphaPass(j.func, ChA(t), j.ref)) Store<TL>(d, t);
        }
    }
}

// 5:6:5 texels onto 5:6:5 pixels, every texel passing: the rows as they are
// (a pixel widened and narrowed again is the same pixel).
void CopySameRows(const CopyRows& j)
{
    for (int y = 0; y < j.rows; ++y)
        std::memcpy(j.to + y * j.toPitch, j.from + y * j.fromPitch, static_cast<std::size_t>(j.width) * 2);
}

#if defined(__SSE2__)
// 32-bit texels onto 32-bit pixels four a step, as the eight-pixel form
// below does it (the interval test always; a row's last step ending at its
// last pixel).
template <PixelLayout TL>
void CopyTexelRows32Sse(const CopyRows& j)
{
    const __m128i keep = _mm_set1_epi32(static_cast<int>(j.keep)), add = _mm_set1_epi32(static_cast<int>(j.add));
    const __m128i take = _mm_set1_epi32(TL == PixelLayout::X8R8G8B8 ? 0x00FFFFFF : -1);
    const __m128i lo = _mm_set1_epi32(j.lo), hi = _mm_set1_epi32(j.hi), flip = _mm_set1_epi32(j.outside ? -1 : 0);
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(j.width - 4) * 4;
    for (int y = 0; y < j.rows; ++y) {
        const BYTE* s = j.from + y * j.fromPitch;
        BYTE* d = j.to + y * j.toPitch;
        for (std::ptrdiff_t at = 0;; at += 16) {
            if (at > last) at = last;
            const __m128i t =
                _mm_or_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)), keep), add);
            __m128i m = take;
            if (j.test) {
                const __m128i a = _mm_srli_epi32(t, 24);
                m = _mm_and_si128(m,
                                  _mm_xor_si128(_mm_and_si128(_mm_cmpgt_epi32(a, lo), _mm_cmpgt_epi32(hi, a)), flip));
            }
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at),
                             _mm_or_si128(_mm_andnot_si128(m, old), _mm_and_si128(m, t)));
            if (at == last) break;
        }
    }
}

template <PixelLayout TL>
void CopyTexelRows32Sse4(const CopyRows& j)
{
    if (j.width < 4) {
        CopyTexelRows<TL, PixelLayout::A8R8G8B8>(j);
    } else {
        CopyTexelRows32Sse<TL>(j);
    }
}
#endif

#if defined(RASTER_WIDE)
// The alpha test of the copiers' vectors: none, alpha above lo, or the
// interval (or outside it).
enum class CopyTest { None, Above, Interval };

// 32-bit texels onto 32-bit pixels, eight a step: the lanes that pass the
// test take the texel's bytes (but the fourth on a target without alpha),
// the others keep the pixel (old: the eight pixels as they were). A step
// where none passes writes nothing. (Telling apart the steps where all pass
// costs more than it saves.)
struct Copy32Lanes {
    __m256i keep, add, take, lo, hi, flip;
};

// Adjust: keep and add change the texels (their fourth bytes alone, which
// onto a target without alpha count only for the test).
template <PixelLayout TL, CopyTest T, bool Adjust>
WIDE __attribute__((always_inline)) inline void Copy32Step(const Copy32Lanes& k, const BYTE* s, BYTE* d, __m256i old)
{
    __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    if constexpr (Adjust && (TL != PixelLayout::X8R8G8B8 || T != CopyTest::None)) {
        t = _mm256_or_si256(_mm256_and_si256(t, k.keep), k.add);
    }
    __m256i m = k.take;
    if constexpr (T != CopyTest::None) {
        const __m256i a = _mm256_srli_epi32(t, 24);
        __m256i pass = _mm256_cmpgt_epi32(a, k.lo);
        if constexpr (T == CopyTest::Interval) {
            pass = _mm256_xor_si256(_mm256_and_si256(pass, _mm256_cmpgt_epi32(k.hi, a)), k.flip);
        }
        if (_mm256_movemask_ps(_mm256_castsi256_ps(pass)) == 0) return;
        m = _mm256_and_si256(m, pass);
    }
    if constexpr (TL == PixelLayout::A8R8G8B8 && T == CopyTest::None) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), t);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(old, t, m));
    }
}

// The rows eight pixels a step. The pixels of eight steps are read before
// any of them is written, so that their reads wait for memory together. A
// row's last step, when its width is no multiple of eight, ends at its last
// pixel, over pixels the steps before did (read after them): those come out
// the same again.
template <PixelLayout TL, CopyTest T, bool Adjust>
WIDE void CopyTexelRows32Wide(const CopyRows& j)
{
    Copy32Lanes k;
    k.keep = _mm256_set1_epi32(static_cast<int>(j.keep));
    k.add = _mm256_set1_epi32(static_cast<int>(j.add));
    k.take = _mm256_set1_epi32(TL == PixelLayout::X8R8G8B8 ? 0x00FFFFFF : -1);
    k.lo = _mm256_set1_epi32(j.lo);
    k.hi = _mm256_set1_epi32(j.hi);
    k.flip = _mm256_set1_epi32(j.outside ? -1 : 0);
    constexpr bool reads = TL == PixelLayout::X8R8G8B8 || T != CopyTest::None;
    // (The job's fields taken once: the stores could reach them.)
    const BYTE* from = j.from;
    BYTE* to = j.to;
    const std::ptrdiff_t fromPitch = j.fromPitch, toPitch = j.toPitch;
    const int width = j.width, rows = j.rows, steps = width / 8;
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(width - 8) * 4;
    for (int y = 0; y < rows; ++y, from += fromPitch, to += toPitch) {
        const BYTE* s = from;
        BYTE* d = to;
        int b = 0;
        for (; b + 8 <= steps; b += 8, s += 256, d += 256) {
            // (Unrolled whatever the build's optimisation: a loop here keeps
            // the eight vectors in memory.)
            __m256i old[8];
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                old[i] =
                    reads ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 32 * i)) : _mm256_setzero_si256();
            }
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) Copy32Step<TL, T, Adjust>(k, s + 32 * i, d + 32 * i, old[i]);
        }
        for (; b < steps; ++b, s += 32, d += 32) {
            const __m256i old =
                reads ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)) : _mm256_setzero_si256();
            Copy32Step<TL, T, Adjust>(k, s, d, old);
        }
        if (width % 8 != 0) {
            const __m256i old =
                reads ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + last)) : _mm256_setzero_si256();
            Copy32Step<TL, T, Adjust>(k, from + last, to + last, old);
        }
    }
}

template <PixelLayout TL, bool Adjust>
void CopyTexelRows32Tested(const CopyRows& j)
{
    if (!j.test) {
        CopyTexelRows32Wide<TL, CopyTest::None, Adjust>(j);
    } else if (j.hi > 255 && !j.outside) {
        CopyTexelRows32Wide<TL, CopyTest::Above, Adjust>(j);
    } else {
        CopyTexelRows32Wide<TL, CopyTest::Interval, Adjust>(j);
    }
}

template <PixelLayout TL>
void CopyTexelRows32(const CopyRows& j)
{
    if (j.width < 8) {
        CopyTexelRows<TL, PixelLayout::A8R8G8B8>(j);
    } else if (j.keep != 0xFFFFFFFFu || j.add != 0) {
        CopyTexelRows32Tested<TL, true>(j);
    } else {
        CopyTexelRows32Tested<TL, false>(j);
    }
}

// 5:5:5:1 texels onto 5:6:5 pixels, sixteen a step: each colour as widening
// it and narrowing it again gives it (red and blue as they are, green's top
// bit repeated below it), the pixels of texels whose alpha bit fails the
// test kept; steps as the 32-bit copier's. flip: the lanes that pass are
// those of the bit set, or (all ones) clear.
WIDE __attribute__((always_inline)) inline void CopyOneBitStep(bool every, __m256i flip, const BYTE* s, BYTE* d)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i c = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v, 1), _mm256_set1_epi16(static_cast<short>(0xFFC0))),
                        _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi16(0x0020))),
        _mm256_and_si256(v, _mm256_set1_epi16(0x001F)));
    if (!every) {
        const __m256i pass = _mm256_xor_si256(_mm256_srai_epi16(v, 15), flip);
        const int bits = _mm256_movemask_epi8(pass);
        if (bits == 0) return;
        if (bits != -1) {
            const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(old, c, pass));
            return;
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), c);
}

WIDE void CopyOneBitRowsTo565Wide(const CopyRows& j)
{
    const bool every = !j.test || (j.passClear && j.passSet);
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(j.passSet ? 0 : -1));
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(j.width - 16) * 2;
    for (int y = 0; y < j.rows; ++y) {
        const BYTE* s = j.from + y * j.fromPitch;
        BYTE* d = j.to + y * j.toPitch;
        for (std::ptrdiff_t at = 0; at < last; at += 32) CopyOneBitStep(every, flip, s + at, d + at);
        CopyOneBitStep(every, flip, s + last, d + last);
    }
}

void CopyOneBitRowsTo565(const CopyRows& j)
{
    if (j.width < 16) {
        CopyTexelRows<PixelLayout::R5G6B5, PixelLayout::A1R5G5B5>(j);
    } else {
        CopyOneBitRowsTo565Wide(j);
    }
}
#endif

// The copier for texels of layout sl (as the fast forms read them) onto a
// target of layout TL.
template <PixelLayout TL>
CopyRowsFn CopierFor(PixelLayout sl)
{
#if defined(RASTER_WIDE)
    if (VectorLevel() >= 3) {
        if constexpr (TL == PixelLayout::A8R8G8B8) {
            if (sl == PixelLayout::A8R8G8B8) return &CopyRowsTo8888Avx512;
        } else if constexpr (TL == PixelLayout::X8R8G8B8) {
            if (sl == PixelLayout::A8R8G8B8) return &CopyRowsToX888Avx512;
        } else if constexpr (TL == PixelLayout::R5G6B5) {
            if (sl == PixelLayout::A1R5G5B5) return &CopyOneBitRowsTo565Avx512;
        }
    }
    if (VectorLevel() >= 2) {
        if constexpr (Bytes<TL>() == 4) {
            if (sl == PixelLayout::A8R8G8B8) return &CopyTexelRows32<TL>;
        } else if constexpr (TL == PixelLayout::R5G6B5) {
            if (sl == PixelLayout::A1R5G5B5) return &CopyOneBitRowsTo565;
        }
    }
#endif
#if defined(__SSE2__)
    if constexpr (Bytes<TL>() == 4) {
        if (VectorLevel() >= 1 && sl == PixelLayout::A8R8G8B8) return &CopyTexelRows32Sse4<TL>;
    }
#endif
    if constexpr (TL == PixelLayout::R5G6B5) {
        if (sl == PixelLayout::R5G6B5) return &CopySameRows;
    }
    switch (sl) {
    case PixelLayout::A8R8G8B8: return &CopyTexelRows<TL, PixelLayout::A8R8G8B8>;
    case PixelLayout::A1R5G5B5: return &CopyTexelRows<TL, PixelLayout::A1R5G5B5>;
    case PixelLayout::R5G6B5: return &CopyTexelRows<TL, PixelLayout::R5G6B5>;
    case PixelLayout::A4R4G4B4: return &CopyTexelRows<TL, PixelLayout::A4R4G4B4>;
    default: return nullptr;
    }
}

// Whether a texel coordinate lies on a grid of 2^-24 texel below 2^24 in
// magnitude: sums and differences of such values and of sixteenths of
// pixels below 2^24 are then exact.
inline bool OnTexelGrid(double v)
{
    constexpr double kGrid = 16777216.0;
    if (!(std::fabs(v) < kGrid)) return false;
    const double g = v * kGrid;
    return static_cast<double>(static_cast<i64>(g)) == g;
}

// floor(v) for |v| below 2^62, without the library call.
inline i64 Floor(double v)
{
    const i64 i = static_cast<i64>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
}

}  // namespace

bool SetOneToOneCopies(bool on)
{
    const bool previous = gOneToOneCopies;
    gOneToOneCopies = on;
    return previous;
}

// The state's part of the test: stage 0's nearest texel, its colour as it
// is or modulated by the vertex colour (which Draw then takes only white),
// its alpha as it is, modulated (by 255 only) or the vertex colour's, and a
// cascade that ends after it; no Gouraud shading, no blend. The general path
// then stores (texel & alphaAnd) | alphaOr at every pixel that passes the
// alpha test, as the copiers do.
OneToOnePairs::OneToOnePairs(const State& st, const Image& target) : state_(&st), target_(&target), rows_(nullptr)
{
    const Clip clip = ClipOf(st, target);
    clip_[0] = clip.left;
    clip_[1] = clip.top;
    clip_[2] = clip.right;
    clip_[3] = clip.bottom;
    const Stage& s0 = st.stages[0];
    const Image* t = s0.texture;
    // (Texel coordinates are exact products of a float and a size below 2^17.)
    // (Screens of 5:5:5 pixels have targets of their own layouts: their
    // copies go a pixel at a time.)
    const bool copyTarget = IsScreenLayout(target.layout) || target.layout == PixelLayout::X1R5G5B5 ||
                            target.layout == PixelLayout::A1R5G5B5;
    if (!gOneToOneCopies || target.pixels == nullptr || !copyTarget || st.gouraud || st.blend ||
        t == nullptr || t->pixels == nullptr || t->width <= 0 || t->height <= 0 || t->width > 65536 ||
        t->height > 65536 || s0.magFilter == D3DTFG_LINEAR || EndsCascade(s0) || !EndsCascade(st.stages[1])) {
        return;
    }
    if (s0.colorOp == D3DTOP_SELECTARG1 && s0.colorArg1 == D3DTA_TEXTURE) {
        colourForm_ = 0;
    } else if (s0.colorOp == D3DTOP_MODULATE && s0.colorArg1 == D3DTA_TEXTURE && IsDiffuseArg(s0.colorArg2)) {
        colourForm_ = 1;
    } else {
        return;
    }
    if (s0.alphaOp == D3DTOP_SELECTARG1 && s0.alphaArg1 == D3DTA_TEXTURE) {
        alphaForm_ = 0;
    } else if (s0.alphaOp == D3DTOP_MODULATE && s0.alphaArg1 == D3DTA_TEXTURE && IsDiffuseArg(s0.alphaArg2)) {
        alphaForm_ = 1;
    } else if (s0.alphaOp == D3DTOP_SELECTARG2 && IsDiffuseArg(s0.alphaArg2)) {
        alphaForm_ = 2;
    } else {
        return;
    }
    // The layout the texels are read in, as the fast forms read them.
    PixelLayout sl;
    switch (t->layout) {
    case PixelLayout::X8R8G8B8: layoutAlpha_ = 0xFF000000u; [[fallthrough]];
    case PixelLayout::A8R8G8B8: sl = PixelLayout::A8R8G8B8; break;
    case PixelLayout::X1R5G5B5: layoutAlpha_ = 0xFF000000u; [[fallthrough]];
    case PixelLayout::A1R5G5B5:
        sl = PixelLayout::A1R5G5B5;
        oneBitAlpha_ = true;
        break;
    case PixelLayout::R5G6B5:
    case PixelLayout::A4R4G4B4: sl = t->layout; break;
    default: return;
    }
    sameAlpha_ = layoutAlpha_ != 0 || sl == PixelLayout::R5G6B5;
    set_ = static_cast<int>(s0.texCoordIndex & 1);
    if (st.alphaTest) {
        const int ref = static_cast<int>(st.alphaRef & 0xFF);
        switch (st.alphaFunc) {
        case D3DCMP_NEVER: lo_ = 255, hi_ = 0; break;
        case D3DCMP_LESS: hi_ = ref; break;
        case D3DCMP_EQUAL: lo_ = ref - 1, hi_ = ref + 1; break;
        case D3DCMP_LESSEQUAL: hi_ = ref + 1; break;
        case D3DCMP_GREATER: lo_ = ref; break;
        case D3DCMP_NOTEQUAL: lo_ = ref - 1, hi_ = ref + 1, outside_ = true; break;
        case D3DCMP_GREATEREQUAL: lo_ = ref - 1; break;
        default: break;
        }
    }
    CopyRowsFn rows = nullptr;
    switch (target.layout) {
    case PixelLayout::R5G6B5: rows = CopierFor<PixelLayout::R5G6B5>(sl); break;
    case PixelLayout::X8R8G8B8: rows = CopierFor<PixelLayout::X8R8G8B8>(sl); break;
    case PixelLayout::A8R8G8B8: rows = CopierFor<PixelLayout::A8R8G8B8>(sl); break;
    case PixelLayout::X1R5G5B5: rows = CopierFor<PixelLayout::X1R5G5B5>(sl); break;
    case PixelLayout::A1R5G5B5: rows = CopierFor<PixelLayout::A1R5G5B5>(sl); break;
    default: break;
    }
    rows_ = reinterpret_cast<void (*)()>(rows);
}

// The quad's part. With the snapped corners (X0, Y0) of vertex 0 and
// (X3, Y3) of vertex 3 (sixteenths) and the texel coordinates U0, V0 and U3,
// V3 there, as many texels lie between the corners as pixels (U3 - U0 =
// (X3 - X0) / 16, the same for v: unit scale, not mirrored), and pixel
// (x, y)'s centre lies exactly at texel coordinates (x + cu, y + cv) on both
// halves. The general path works out each half's plane on the snapped
// corners in double precision (errors far below 2^-20 texel for coordinates
// passed here) and rounds it to 16.16 fixed point: its steps come out one
// texel a pixel along the rows and none across them, and its coordinate at
// a half's first pixel within 2^-16 texel of the exact one. So where cu and
// cv lie 2^-10 or more from whole numbers, every pixel reads texel
// (x + floor(cu), y + floor(cv)). Pixel centres nearer a texel's edge (a
// quad half a pixel off, or its coordinates half a texel off), where the
// rounding may carry a coordinate into the next texel, go to the general
// path.
bool OneToOnePairs::Draw(const float* const at[6], const float* const uv[6], DWORD diffuse0, DWORD diffuse3) const
{
    if (rows_ == nullptr) return false;
    // Flat shading gives each half the colour of its first vertex.
    const auto colourOk = [&](DWORD d) {
        return (colourForm_ != 1 || (d & 0xFFFFFFu) == 0xFFFFFFu) && (alphaForm_ != 1 || ChA(d) == 255);
    };
    if (!colourOk(diffuse0) || !colourOk(diffuse3) || (alphaForm_ == 2 && ChA(diffuse0) != ChA(diffuse3))) return false;
    // The coordinates repeated as the positions are: u from the corner of
    // vertex 0 or 3 along x, v along y.
    const float u0 = uv[0][0], v0 = uv[0][1], u3 = uv[3][0], v3 = uv[3][1];
    if (!(uv[2][0] == u0 && uv[4][0] == u0 && uv[1][0] == u3 && uv[5][0] == u3 && uv[1][1] == v0 && uv[5][1] == v0 &&
          uv[2][1] == v3 && uv[4][1] == v3)) {
        return false;
    }
    Corner c[4];
    if (SnapRepeatedQuad(at, c) <= 0) return false;
    const Corner X0 = c[0], Y0 = c[1], X3 = c[2], Y3 = c[3];
    if (X0 == X3 || Y0 == Y3) return false;
    const State& st = *state_;
    if (st.cull == D3DCULL_CW || st.cull == D3DCULL_CCW) {
        // Both halves wind as (x3 - x0) * (y3 - y0).
        const i64 area = i64{X3 - X0} * (Y3 - Y0);
        if ((st.cull == D3DCULL_CW && area > 0) || (st.cull == D3DCULL_CCW && area < 0)) return false;
    }
    const Image& t = *st.stages[0].texture;
    const double U0 = static_cast<double>(u0) * t.width, U3 = static_cast<double>(u3) * t.width;
    const double V0 = static_cast<double>(v0) * t.height, V3 = static_cast<double>(v3) * t.height;
    if (!OnTexelGrid(U0) || !OnTexelGrid(U3) || !OnTexelGrid(V0) || !OnTexelGrid(V3)) return false;
    if ((U3 - U0) * 16 != X3 - X0 || (V3 - V0) * 16 != Y3 - Y0) return false;
    const double cu = U0 - X0 / 16.0, cv = V0 - Y0 / 16.0;
    const i64 fu = Floor(cu), fv = Floor(cv);
    constexpr double kMargin = 1.0 / 1024;
    const double ru = cu - static_cast<double>(fu), rv = cv - static_cast<double>(fv);
    if (ru < kMargin || ru > 1 - kMargin || rv < kMargin || rv > 1 - kMargin) return false;
    i64 xl, xr, yt, yb;
    const Rect r{std::min(X0, X3), std::min(Y0, Y3), std::max(X0, X3), std::max(Y0, Y3), 0};
    if (!CoveredPixels(r, Clip{clip_[0], clip_[1], clip_[2], clip_[3]}, &xl, &xr, &yt, &yb)) return true;
    // Every texel read inside the texture (the general path would clamp).
    if (fu + xl < 0 || fu + xr >= t.width || fv + yt < 0 || fv + yb >= t.height) return false;
    CopyRows j;
    j.keep = alphaForm_ == 2 ? 0xFFFFFFu : 0xFFFFFFFFu;
    j.add = alphaForm_ == 2 ? (diffuse0 & 0xFF000000u) : layoutAlpha_;
    j.test = st.alphaTest;
    j.func = st.alphaFunc;
    j.ref = st.alphaRef & 0xFF;
    j.lo = lo_;
    j.hi = hi_;
    j.outside = outside_;
    j.passClear = j.passSet = true;
    if (j.test && (alphaForm_ == 2 || sameAlpha_)) {
        // Every texel of one alpha: the test passes all or none.
        if (!AlphaPass(j.func, alphaForm_ == 2 ? ChA(diffuse0) : 255, j.ref)) return true;
        j.test = false;
    } else if (j.test && oneBitAlpha_) {
        j.passClear = AlphaPass(j.func, 0, j.ref);
        j.passSet = AlphaPass(j.func, 255, j.ref);
        if (!j.passClear && !j.passSet) return true;
    }
    const Image& tg = *target_;
    j.to =
        tg.pixels + static_cast<std::ptrdiff_t>(yt) * tg.pitch + static_cast<std::ptrdiff_t>(xl) * BytesOf(tg.layout);
    j.toPitch = tg.pitch;
    j.from = t.pixels + static_cast<std::ptrdiff_t>(fv + yt) * t.pitch +
             static_cast<std::ptrdiff_t>(fu + xl) * BytesOf(t.layout);
    j.fromPitch = t.pitch;
    j.width = static_cast<int>(xr - xl + 1);
    j.rows = static_cast<int>(yb - yt + 1);
    reinterpret_cast<CopyRowsFn>(rows_)(j);
    return true;
}

namespace {

bool DrawFlatRectangle(const State& st, const Image& target, const Vertex* const v[6])
{
    const FlatPairs pairs(st, target);
    if (!pairs.Usable()) return false;
    const float* const at[6] = {&v[0]->x, &v[1]->x, &v[2]->x, &v[3]->x, &v[4]->x, &v[5]->x};
    return pairs.Draw(at, v[0]->diffuse, v[3]->diffuse, v[0]->specular);
}

bool DrawOneToOne(const State& st, const Image& target, const Vertex* const v[6])
{
    const OneToOnePairs pairs(st, target);
    if (!pairs.Usable()) return false;
    const int set = pairs.CoordinateSet();
    const float* const at[6] = {&v[0]->x, &v[1]->x, &v[2]->x, &v[3]->x, &v[4]->x, &v[5]->x};
    const float* const uv[6] = {v[0]->uv[set], v[1]->uv[set], v[2]->uv[set],
                                v[3]->uv[set], v[4]->uv[set], v[5]->uv[set]};
    return pairs.Draw(at, uv, v[0]->diffuse, v[3]->diffuse);
}

}  // namespace

void DrawTriangle(const State& st, const Image& target, const Vertex& a, const Vertex& b, const Vertex& c)
{
    Tri t;
    if (SetUp(st, target, a, b, c, &t)) DrawRows(t);
}

void DrawTrianglePair(const State& st, const Image& target, const Vertex& a, const Vertex& b, const Vertex& c,
                      const Vertex& d, const Vertex& e, const Vertex& f)
{
    const Vertex* const v[6] = {&a, &b, &c, &d, &e, &f};
    if (DrawFlatRectangle(st, target, v) || DrawOneToOne(st, target, v)) return;
    Tri t[2];
    const bool ok0 = SetUp(st, target, a, b, c, &t[0]);
    const bool ok1 = SetUp(st, target, d, e, f, &t[1]);
    if (!ok0 || !ok1) {
        if (ok0) DrawRows(t[0]);
        if (ok1) DrawRows(t[1]);
        return;
    }
    // Row by row, the first triangle's span before the second's, so every
    // pixel sees the same writes in the same order as two separate draws.
    // Where the spans meet and the planes agree they go out as one. Drawers
    // of many runs take them many at a time, a batch for each triangle: the
    // first's always goes out before the second's, and both go out when
    // either is full, so that a pixel's write by the second triangle still
    // follows the first's.
    const bool same = SamePlanes(t[0], t[1]);
    const bool runs = t[0].ctx.runs != nullptr && (same || t[1].ctx.runs != nullptr);
    RunBatch batch(t[0]), second(t[1]);
    const auto flush = [&] {
        batch.Flush();
        second.Flush();
    };
    const auto emit = [&](Tri& tri, int y, i64 lo, i64 hi) {
        if (!runs) {
            Emit(tri, y, lo, hi);
        } else if ((same || &tri == &t[0]) ? batch.Add(tri, y, lo, hi) : second.Add(tri, y, lo, hi)) {
            flush();
        }
    };
    Rect r;
    if (same && Halves(t[0], t[1], &r)) {
        i64 xl, xr, yt, yb;
        if (!CoveredPixels(r, t[0].clip, &xl, &xr, &yt, &yb)) return;
        for (i64 y = yt; y <= yb; ++y) emit(t[0], static_cast<int>(y), xl, xr);
        flush();
        return;
    }
    const int y0 = std::min(t[0].yStart, t[1].yStart), y1 = std::max(t[0].yEnd, t[1].yEnd);
    for (int y = y0; y <= y1; ++y) {
        i64 lo[2] = {0, 0}, hi[2] = {0, 0};
        bool row[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
            if (y >= t[i].yStart && y <= t[i].yEnd) row[i] = NextRow(t[i], &lo[i], &hi[i]);
        }
        if (same && row[0] && row[1] && (hi[0] + 1 == lo[1] || hi[1] + 1 == lo[0])) {
            emit(t[0], y, std::min(lo[0], lo[1]), std::max(hi[0], hi[1]));
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (row[i]) emit(t[i], y, lo[i], hi[i]);
        }
    }
    flush();
}

void DrawLine(const State& st, const Image& target, const Vertex& a, const Vertex& b)
{
    if (target.pixels == nullptr || !Finite(a) || !Finite(b)) return;
    const Clip clip = ClipOf(st, target);
    Ctx ctx{&st, &target, a.diffuse, a.specular, nullptr, 0};
    const SpanFn fn = Choose(ctx);
    if (fn == nullptr) return;
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const double d = xMajor ? dx : dy;
    if (d == 0) return;
    const double startMajor = xMajor ? a.x : a.y, startMinor = xMajor ? a.y : a.x;
    const double slope = (xMajor ? dy : dx) / d;
    const long s = static_cast<long>(std::floor(startMajor + 0.5));
    const long end = static_cast<long>(std::floor((xMajor ? b.x : b.y) + 0.5));
    const long step = end > s ? 1 : -1;
    if (ctx.flat && xMajor && dy == 0) {
        // One colour along one row: the pixels from round(start) to
        // round(end), the last left out, inside the clip rectangle.
        const long y = static_cast<long>(std::floor(startMinor + 0.5));
        if (y < clip.top || y >= clip.bottom) return;
        const long lo = std::max<long>(step > 0 ? s : end + 1, clip.left);
        const long hi = std::min<long>(step > 0 ? end - 1 : s, clip.right - 1);
        if (lo > hi) return;
        Span run{};
        run.y = static_cast<int>(y);
        run.x0 = static_cast<int>(lo);
        run.x1 = static_cast<int>(hi) + 1;
        fn(ctx, run);
        return;
    }
    if (ctx.flat) {
        // One colour: the line's pixels (each drawn once) go out as runs
        // along the rows.
        Span run{};
        run.y = -1;
        auto flush = [&] {
            if (run.x1 > run.x0) fn(ctx, run);
            run.x0 = run.x1 = 0;
        };
        for (long m = s; m != end; m += step) {
            const long n = static_cast<long>(std::floor(startMinor + (static_cast<double>(m) - startMajor) * slope + 0.5));
            const long x = xMajor ? m : n, y = xMajor ? n : m;
            if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
            const int px = static_cast<int>(x), py = static_cast<int>(y);
            if (run.x1 > run.x0 && py == run.y && px == run.x1) {
                ++run.x1;
            } else if (run.x1 > run.x0 && py == run.y && px + 1 == run.x0) {
                --run.x0;
            } else {
                flush();
                run.y = py;
                run.x0 = px;
                run.x1 = px + 1;
            }
        }
        flush();
        return;
    }
    for (long m = s; m != end; m += step) {
        const double t = (static_cast<double>(m) - startMajor) / d;
        const long n = static_cast<long>(std::floor(startMinor + (static_cast<double>(m) - startMajor) * slope + 0.5));
        const long x = xMajor ? m : n, y = xMajor ? n : m;
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
        PixelAt(fn, ctx, static_cast<int>(x), static_cast<int>(y), a, b, t);
    }
}

void DrawPoints(const State& st, const Image& target, const Vertex* v, std::size_t n)
{
    if (target.pixels == nullptr || n == 0) return;
    Ctx ctx{&st, &target, v[0].diffuse, v[0].specular, nullptr, 0};
    const SpanFn fn = Choose(ctx);
    if (fn == nullptr) return;
    if (!ctx.flat) {
        for (std::size_t i = 0; i < n; ++i) DrawPoint(st, target, v[i]);
        return;
    }
    // One colour per point: the drawer is the same for every colour, and
    // reads nothing of the span but its pixel.
    const Clip clip = ClipOf(st, target);
    Span one{};
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& a = v[i];
        if (!Finite(a)) continue;
        const long x = static_cast<long>(std::floor(a.x + 0.5)), y = static_cast<long>(std::floor(a.y + 0.5));
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
        ctx.diffuse = a.diffuse;
        ctx.specular = a.specular;
        one.y = static_cast<int>(y);
        one.x0 = static_cast<int>(x);
        one.x1 = one.x0 + 1;
        fn(ctx, one);
    }
}

void DrawPoint(const State& st, const Image& target, const Vertex& a)
{
    if (target.pixels == nullptr || !Finite(a)) return;
    const Clip clip = ClipOf(st, target);
    const long x = static_cast<long>(std::floor(a.x + 0.5)), y = static_cast<long>(std::floor(a.y + 0.5));
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    Ctx ctx{&st, &target, a.diffuse, a.specular, nullptr, 0};
    const SpanFn fn = Choose(ctx);
    if (fn == nullptr) return;
    if (ctx.flat) {
        Span one{};
        one.y = static_cast<int>(y);
        one.x0 = static_cast<int>(x);
        one.x1 = one.x0 + 1;
        fn(ctx, one);
        return;
    }
    PixelAt(fn, ctx, static_cast<int>(x), static_cast<int>(y), a, a, 0.0);
}

}  // namespace raster
