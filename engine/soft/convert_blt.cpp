#include "engine/soft/convert_blt.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const int OrderedDitherTable[16] = {
    0, 8, 2, 10,   //
    12, 4, 14, 6,  //
    3, 11, 1, 9,   //
    15, 7, 13, 5,  //
};

namespace {

// ---------------------------------------------------------------------------
// Pixel access. Buffers may be unaligned (locked surfaces, bitmaps), so every
// access goes through memcpy, which compiles to one plain load or store.

inline DWORD Load(const BYTE* p, int bytes)
{
    switch (bytes) {
    case 1:
        return p[0];
    case 2: {
        WORD v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3:
        return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16;
    default: {
        DWORD v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

inline void Store(BYTE* p, int bytes, DWORD v)
{
    switch (bytes) {
    case 1:
        p[0] = static_cast<BYTE>(v);
        break;
    case 2: {
        const WORD w = static_cast<WORD>(v);
        std::memcpy(p, &w, 2);
        break;
    }
    case 3:
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
        break;
    default:
        std::memcpy(p, &v, 4);
        break;
    }
}

inline DWORD SizeMask(int bytes)
{
    return bytes >= 4 ? 0xFFFFFFFFu : (1u << (bytes * 8)) - 1;
}

// Bytes per pixel of a depth the blitter reads and writes, or 0.
inline int DepthBytes(int depth)
{
    switch (depth) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

inline DWORD KeyColour(const ColorFormat* cf, unsigned key)
{
    return MakeFormatColor(cf, key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF, 255);
}

// The walk over the rectangle shared by every path: row starts of source,
// destination and mask, and the destination step (negative when mirrored).
struct Walk {
    BYTE* dst;
    const BYTE* src;
    const BYTE* mask;
    int dstPitch, srcPitch, maskPitch;
    int dstStep;
    int width, height;

    BYTE* DstRow(int y) const { return dst + static_cast<long>(y) * dstPitch; }
    const BYTE* SrcRow(int y) const { return src + static_cast<long>(y) * srcPitch; }
    const BYTE* MaskRow(int y) const { return mask + static_cast<long>(y) * maskPitch; }
};

bool IsLayout(const ColorFormat* cf, int depth, DWORD r, DWORD g, DWORD b, DWORD a)
{
    return cf->ColorBitDepth == depth && cf->RM == r && cf->GM == g && cf->BM == b && cf->AM == a;
}

bool Is565(const ColorFormat* cf) { return IsLayout(cf, 16, 0xF800, 0x07E0, 0x001F, 0); }
bool Is555(const ColorFormat* cf) { return IsLayout(cf, 16, 0x7C00, 0x03E0, 0x001F, 0); }
bool Is1555(const ColorFormat* cf) { return IsLayout(cf, 16, 0x7C00, 0x03E0, 0x001F, 0x8000); }
bool IsX888(const ColorFormat* cf) { return IsLayout(cf, 32, 0xFF0000, 0xFF00, 0xFF, 0); }
bool Is8888(const ColorFormat* cf) { return IsLayout(cf, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }
bool IsRgb24(const ColorFormat* cf)
{
    return cf->ColorBitDepth == 24 && cf->RM == 0xFF0000 && cf->GM == 0xFF00 && cf->BM == 0xFF;
}

// ---------------------------------------------------------------------------
// Path 1: index copy.

int IndexCopy(const Walk& w)
{
    int largest = 0;
    for (int y = 0; y < w.height; ++y) {
        BYTE* d = w.DstRow(y);
        const BYTE* s = w.SrcRow(y);
        for (int x = 0; x < w.width; ++x, d += w.dstStep) {
            const BYTE v = s[x];
            *d = v;
            largest = v > largest ? v : largest;
        }
    }
    return largest;
}

// ---------------------------------------------------------------------------
// Path 2: same format.

void SameFormatCopy(const Walk& w, int bytes, int mirror, int keepDestAtKey, unsigned key)
{
    if (mirror == 0 && keepDestAtKey == 0) {
        const std::size_t rowBytes = static_cast<std::size_t>(w.width) * bytes;
        for (int y = 0; y < w.height; ++y) {
            std::memmove(w.DstRow(y), w.SrcRow(y), rowBytes);
        }
        return;
    }
    const DWORD sizeMask = SizeMask(bytes);
    const DWORD k = key & sizeMask;
    for (int y = 0; y < w.height; ++y) {
        BYTE* d = w.DstRow(y);
        const BYTE* s = w.SrcRow(y);
        for (int x = 0; x < w.width; ++x, s += bytes, d += w.dstStep) {
            const DWORD p = Load(s, bytes);
            if (keepDestAtKey == 0 || p != k) {
                Store(d, bytes, p);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Path 3: alpha from the key where source and destination share the colour layout.

void KeyAlphaSameLayout(const Walk& w, const ColorFormat* dstFormat, unsigned key)
{
    const int depth = dstFormat->ColorBitDepth;
    const int bytes = DepthBytes(depth);
    if (bytes == 0) {
        return;
    }
    const DWORD colourBits = dstFormat->RM | dstFormat->GM | dstFormat->BM;
    const DWORD am = dstFormat->AM;
    DWORD k = KeyColour(dstFormat, key);
    DWORD n = 0;
    if (bytes == 2 || bytes == 4) {
        n = ~colourBits & SizeMask(bytes);
        k &= SizeMask(bytes);
    } else if (bytes == 1) {
        k &= 0xFF;
    }
    for (int y = 0; y < w.height; ++y) {
        BYTE* d = w.DstRow(y);
        const BYTE* s = w.SrcRow(y);
        for (int x = 0; x < w.width; ++x, s += bytes, d += w.dstStep) {
            const DWORD p = Load(s, bytes) | n;
            Store(d, bytes, p == k ? p & ~am : p | am);
        }
    }
}

// ---------------------------------------------------------------------------
// Path 4: fast rows for the common format pairs. Each converts one row of
// `width` pixels; reading a pixel (or a block) always precedes writing it, so
// conversions between pixels of one size work in place.

struct FastRow {
    const DWORD* palette;  // 8-bit sources
    unsigned key;
};

using FastRowFn = void (*)(BYTE* d, const BYTE* s, int width, const FastRow& ctx);

inline DWORD PaletteEntry(const FastRow& ctx, BYTE index)
{
    return ctx.palette[index];
}

inline bool SameColour(DWORD a, unsigned b)
{
    return (a & 0xFFFFFF) == (b & 0xFFFFFF);
}

void RowPal8To565(BYTE* d, const BYTE* s, int width, const FastRow& ctx)
{
    for (int x = 0; x < width; ++x) {
        const DWORD e = PaletteEntry(ctx, s[x]);
        Store(d + x * 2, 2, (e >> 8 & 0xF800) | (e >> 5 & 0x07E0) | (e >> 3 & 0x001F));
    }
}

void RowPal8To555(BYTE* d, const BYTE* s, int width, const FastRow& ctx)
{
    for (int x = 0; x < width; ++x) {
        const DWORD e = PaletteEntry(ctx, s[x]);
        Store(d + x * 2, 2, (e >> 9 & 0x7C00) | (e >> 6 & 0x03E0) | (e >> 3 & 0x001F));
    }
}

void RowPal8ToX888(BYTE* d, const BYTE* s, int width, const FastRow& ctx)
{
    for (int x = 0; x < width; ++x) {
        Store(d + x * 4, 4, PaletteEntry(ctx, s[x]) | 0xFF000000);
    }
}

void RowPal8To1555Key(BYTE* d, const BYTE* s, int width, const FastRow& ctx)
{
    for (int x = 0; x < width; ++x) {
        DWORD e = PaletteEntry(ctx, s[x]);
        if (!SameColour(e, ctx.key)) {
            e |= 0x01000000;
        }
        Store(d + x * 2, 2, (e >> 9 & 0xFC00) | (e >> 6 & 0x03E0) | (e >> 3 & 0x001F));
    }
}

void RowPal8To8888Key(BYTE* d, const BYTE* s, int width, const FastRow& ctx)
{
    for (int x = 0; x < width; ++x) {
        const DWORD e = PaletteEntry(ctx, s[x]);
        Store(d + x * 4, 4, SameColour(e, ctx.key) ? e : e | 0xFF000000);
    }
}

inline DWORD Rgb24To555(const BYTE* p)
{
    return static_cast<DWORD>(p[2] >> 3) << 10 | static_cast<DWORD>(p[1] >> 3) << 5 | static_cast<DWORD>(p[0] >> 3);
}

void RowRgb24To565(BYTE* d, const BYTE* s, int width, const FastRow&)
{
    for (int x = 0; x < width; ++x, s += 3) {
        Store(d + x * 2, 2,
              static_cast<DWORD>(s[2] >> 3) << 11 | static_cast<DWORD>(s[1] >> 2) << 5 | static_cast<DWORD>(s[0] >> 3));
    }
}

void RowRgb24To555(BYTE* d, const BYTE* s, int width, const FastRow&)
{
    for (int x = 0; x < width; ++x, s += 3) {
        Store(d + x * 2, 2, Rgb24To555(s) | 0x8000);
    }
}

void RowRgb24ToX888(BYTE* d, const BYTE* s, int width, const FastRow&)
{
    for (int x = 0; x < width; ++x, s += 3) {
        const BYTE b = s[0], g = s[1], r = s[2];
        d[x * 4 + 0] = b;
        d[x * 4 + 1] = g;
        d[x * 4 + 2] = r;
        d[x * 4 + 3] = 0xFF;
    }
}

void RowRgb24To1555Key(BYTE* d, const BYTE* s, int width, const FastRow& ctx)
{
    const BYTE keyBytes[3] = {static_cast<BYTE>(ctx.key), static_cast<BYTE>(ctx.key >> 8),
                              static_cast<BYTE>(ctx.key >> 16)};
    const DWORD k = Rgb24To555(keyBytes);
    for (int x = 0; x < width; ++x, s += 3) {
        const DWORD v = Rgb24To555(s);
        Store(d + x * 2, 2, v != k ? v | 0x8000 : v);
    }
}

void RowRgb24To8888Key(BYTE* d, const BYTE* s, int width, const FastRow& ctx)
{
    for (int x = 0; x < width; ++x, s += 3) {
        const DWORD v = static_cast<DWORD>(s[2]) << 16 | static_cast<DWORD>(s[1]) << 8 | s[0];
        Store(d + x * 4, 4, SameColour(v, ctx.key) ? v : v | 0xFF000000);
    }
}

inline DWORD X888To565(DWORD p) { return (p & 0xF80000) >> 8 | (p & 0xFC00) >> 5 | (p & 0xF8) >> 3; }
inline DWORD R565ToX888(DWORD p) { return (p & 0xF800) << 8 | (p & 0x07E0) << 5 | (p & 0x001F) << 3; }
inline DWORD R565To555(DWORD p) { return (p & 0xFFC0) >> 1 | (p & 0x001F); }
inline DWORD R555To565(DWORD p) { return (p & 0x7FE0) << 1 | (p & 0x003F); }

void RowX888To565(BYTE* d, const BYTE* s, int width, const FastRow&)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i red = _mm_set1_epi32(0xF80000);
    const __m128i green = _mm_set1_epi32(0xFC00);
    const __m128i blue = _mm_set1_epi32(0xF8);
    auto pack = [&](__m128i p) {
        __m128i v = _mm_or_si128(_mm_srli_epi32(_mm_and_si128(p, red), 8), _mm_srli_epi32(_mm_and_si128(p, green), 5));
        v = _mm_or_si128(v, _mm_srli_epi32(_mm_and_si128(p, blue), 3));
        // Sign-extend the 16-bit results so that the saturating pack keeps them exactly.
        return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4 + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), _mm_packs_epi32(pack(a), pack(b)));
    }
#endif
    for (; x < width; ++x) {
        Store(d + x * 2, 2, X888To565(Load(s + x * 4, 4)));
    }
}

void Row565ToX888(BYTE* d, const BYTE* s, int width, const FastRow&)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i red = _mm_set1_epi32(0xF800);
    const __m128i green = _mm_set1_epi32(0x07E0);
    const __m128i blue = _mm_set1_epi32(0x001F);
    auto widen = [&](__m128i p) {
        __m128i v = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(p, red), 8), _mm_slli_epi32(_mm_and_si128(p, green), 5));
        return _mm_or_si128(v, _mm_slli_epi32(_mm_and_si128(p, blue), 3));
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 2));
        const __m128i lo = widen(_mm_unpacklo_epi16(p, zero));
        const __m128i hi = widen(_mm_unpackhi_epi16(p, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4 + 16), hi);
    }
#endif
    for (; x < width; ++x) {
        Store(d + x * 4, 4, R565ToX888(Load(s + x * 2, 2)));
    }
}

template <bool kTo555>
void Row16To16(BYTE* d, const BYTE* s, int width, const FastRow&)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(kTo555 ? 0xFFC0 : 0x7FE0));
    const __m128i low = _mm_set1_epi16(static_cast<short>(kTo555 ? 0x001F : 0x003F));
    for (; x + 8 <= width; x += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 2));
        const __m128i h = _mm_and_si128(p, high);
        const __m128i moved = kTo555 ? _mm_srli_epi16(h, 1) : _mm_slli_epi16(h, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), _mm_or_si128(moved, _mm_and_si128(p, low)));
    }
#endif
    for (; x < width; ++x) {
        const DWORD p = Load(s + x * 2, 2);
        Store(d + x * 2, 2, kTo555 ? R565To555(p) : R555To565(p));
    }
}

FastRowFn ChooseFastRow(const ColorFormat* dstFormat, const ColorFormat* srcFormat, int alphaFromKey, bool alphaCopy)
{
    if (srcFormat->ColorBitDepth == 8) {
        if (alphaFromKey == 0) {
            if (Is565(dstFormat)) return RowPal8To565;
            if (Is555(dstFormat)) return RowPal8To555;
            if (IsX888(dstFormat)) return RowPal8ToX888;
        } else {
            if (Is1555(dstFormat)) return RowPal8To1555Key;
            if (Is8888(dstFormat)) return RowPal8To8888Key;
        }
        return nullptr;
    }
    if (IsRgb24(srcFormat)) {
        if (alphaFromKey == 0) {
            if (Is565(dstFormat)) return RowRgb24To565;
            if (Is555(dstFormat)) return RowRgb24To555;
            if (IsX888(dstFormat)) return RowRgb24ToX888;
        } else {
            if (Is1555(dstFormat)) return RowRgb24To1555Key;
            if (Is8888(dstFormat)) return RowRgb24To8888Key;
        }
        return nullptr;
    }
    if (alphaFromKey != 0 || alphaCopy) {
        return nullptr;
    }
    if (IsX888(srcFormat) && Is565(dstFormat)) return RowX888To565;
    if (Is565(srcFormat) && IsX888(dstFormat)) return Row565ToX888;
    if (Is565(srcFormat) && Is555(dstFormat)) return Row16To16<true>;
    if (Is555(srcFormat) && Is565(dstFormat)) return Row16To16<false>;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Path 5: the general per-pixel conversion.

// One channel's journey from its source bits to the destination.
struct Channel {
    DWORD srcMask = 0;
    int srcShift = 0;
    int srcWidth = 0;
    int dstShift = 0;
    DWORD dstMask = 0;
    int d = 0;            // source width - destination width
    DWORD lowMask = 0;    // the d dropped bits when narrowing
    unsigned long long widenMul = 0, widenDiv = 1;

    void Set(DWORD sm, int ss, int sw, int dw, int ds, DWORD dm)
    {
        srcMask = sm;
        srcShift = ss;
        srcWidth = sw;
        dstShift = ds;
        dstMask = dm;
        d = sw - dw;
        lowMask = d > 0 ? static_cast<DWORD>((1ULL << d) - 1) : 0;
        if (d < 0 && sw > 0) {
            widenMul = (1ULL << -d) - 1;
            widenDiv = (1ULL << sw) - 1;
        }
    }

    DWORD Extract(DWORD v) const { return (v & srcMask) >> srcShift; }

    // Narrowing drops low bits; widening repeats the value's pattern into the new low bits.
    DWORD Convert(DWORD x) const
    {
        if (d > 0) {
            return d < 32 ? x >> d : 0;
        }
        if (d < 0) {
            if (srcWidth == 0) {
                return 0;
            }
            const unsigned long long y = (static_cast<unsigned long long>(x) << -d) + x * widenMul / widenDiv;
            return static_cast<DWORD>(y);
        }
        return x;
    }
};

struct General {
    const ColorFormat* dstFormat;
    const ColorFormat* srcFormat;
    const ColorFormat* maskFormat;
    int srcBytes, dstBytes, maskBytes;
    Channel ch[4];          // red, green, blue, alpha
    int alphaSource;        // 0 the source's alpha, 1 the mask's red, 2 full, 3 none
    DWORD fullAlpha;
    bool convert;
    int dither;
    int alphaFromKey, clearColour, alphaFromRed, keepDestAtKey;
    DWORD key;
    DWORD keyColour;
    DWORD colourBits;
};

inline DWORD ReadValue(const BYTE* p, int bytes, const ColorFormat* cf)
{
    return bytes == 1 ? cf->Palette[p[0]] : Load(p, bytes);
}

int GeneralConvert(const Walk& w, General& g)
{
    const ColorFormat* df = g.dstFormat;
    unsigned long long sums[4] = {0, 0, 0, 0};
    const bool dithering = g.convert && (g.dither == 1 || g.dither == 2);
    const DWORD keySized = g.key & SizeMask(g.srcBytes);
    for (int y = 0; y < w.height; ++y) {
        BYTE* d = w.DstRow(y);
        const BYTE* s = w.SrcRow(y);
        const BYTE* m = g.alphaSource == 1 ? w.MaskRow(y) : nullptr;
        for (int x = 0; x < w.width; ++x, s += g.srcBytes, d += w.dstStep) {
            if (g.keepDestAtKey != 0 && Load(s, g.srcBytes) == keySized) {
                if (m != nullptr) {
                    m += g.maskBytes;
                }
                continue;
            }
            const DWORD v = ReadValue(s, g.srcBytes, g.srcFormat);
            DWORD mv = 0;
            if (m != nullptr) {
                mv = ReadValue(m, g.maskBytes, g.maskFormat);
                m += g.maskBytes;
            }
            DWORD raw[4];
            raw[0] = g.ch[0].Extract(v);
            raw[1] = g.ch[1].Extract(v);
            raw[2] = g.ch[2].Extract(v);
            switch (g.alphaSource) {
            case 0:
                raw[3] = g.ch[3].Extract(v);
                break;
            case 1:
                raw[3] = g.ch[3].Extract(mv);
                break;
            case 2:
                raw[3] = g.fullAlpha;
                break;
            default:
                raw[3] = 0;
                break;
            }
            DWORD c[4] = {raw[0], raw[1], raw[2], raw[3]};
            if (g.convert) {
                c[0] = g.ch[0].Convert(raw[0]);
                c[1] = g.ch[1].Convert(raw[1]);
                c[2] = g.ch[2].Convert(raw[2]);
                if (g.alphaSource == 0 || g.alphaSource == 1) {
                    c[3] = g.ch[3].Convert(raw[3]);
                }
            }
            if (g.alphaFromRed != 0) {
                c[3] = c[0];
            }
            if (g.clearColour != 0) {
                c[0] = c[1] = c[2] = 0;
            }
            if (dithering) {
                // Channels that were narrowed gain one step where their dropped bits
                // exceed the threshold (ordered) or where the carried remainder overflows.
                const int first = g.clearColour != 0 ? 3 : 0;
                const int last = g.alphaFromRed != 0 || (g.alphaSource != 0 && g.alphaSource != 1) ? 2 : 3;
                for (int i = first; i <= last; ++i) {
                    const Channel& chan = g.ch[i];
                    if (chan.d <= 0 || chan.dstMask == 0) {
                        continue;
                    }
                    const DWORD dropped = raw[i] & chan.lowMask;
                    bool up;
                    if (g.dither == 1) {
                        const int t = OrderedDitherTable[(y & 3) * 4 + (x & 3)];
                        up = (static_cast<unsigned long long>(t) << chan.d >> 4) < dropped;
                    } else {
                        sums[i] += dropped;
                        up = sums[i] > chan.lowMask;
                        sums[i] &= chan.lowMask;
                    }
                    if (up) {
                        const unsigned long long placed =
                            (static_cast<unsigned long long>(c[i]) << chan.dstShift) + (1ULL << chan.dstShift);
                        c[i] = static_cast<DWORD>((placed > chan.dstMask ? chan.dstMask : placed) >> chan.dstShift);
                    }
                }
            }
            DWORD p = c[0] << df->RL | c[1] << df->GL | c[2] << df->BL | c[3] << df->AL;
            if (g.alphaFromKey != 0) {
                p = (p & g.colourBits) == (g.keyColour & g.colourBits) ? p & ~df->AM : p | df->AM;
            }
            if (g.dstBytes == 2 || g.dstBytes == 4) {
                p |= df->NM;
            }
            Store(d, g.dstBytes, p);
        }
    }
    return 0;
}

}  // namespace

int ConvertPixelsBlt(void* dst, int dstPitch, const ColorFormat* dstFormat, const void* src, int srcPitch,
                     const ColorFormat* srcFormat, const void* mask, int maskPitch, const ColorFormat* maskFormat,
                     int dstX, int dstY, const RECT* srcRect, int mirror, int alphaFromKey, unsigned key, int dither,
                     int clearColour, int alphaFromRed, int keepDestAtKey)
{
    if (mask == nullptr) {
        maskFormat = nullptr;
    }
    const bool dstAlpha = dstFormat->AW != 0;
    const bool srcAlpha = srcFormat->AW != 0;
    const bool alphaCopy = dstAlpha && (mask != nullptr || srcAlpha);
    const bool alphaFromMask = dstAlpha && mask != nullptr && !srcAlpha;
    if (alphaCopy || !dstAlpha || alphaFromRed != 0) {
        alphaFromKey = 0;
    }
    if (alphaCopy || mirror != 0) {
        keepDestAtKey = 0;
    }
    const int width = srcRect->right - srcRect->left;
    const int height = srcRect->bottom - srcRect->top;
    if (width <= 0 || height <= 0) {
        return -1;
    }

    const int dstBytes = dstFormat->PixelByte;
    const int srcBytes = srcFormat->PixelByte;
    Walk w;
    w.dst = static_cast<BYTE*>(dst) + static_cast<long>(dstY) * dstPitch + static_cast<long>(dstX) * dstBytes;
    w.dstStep = dstBytes;
    if (mirror != 0) {
        w.dst += static_cast<long>(width - 1) * dstBytes;
        w.dstStep = -dstBytes;
    }
    w.src = static_cast<const BYTE*>(src) + static_cast<long>(srcRect->top) * srcPitch +
            static_cast<long>(srcRect->left) * srcBytes;
    w.mask = nullptr;
    if (mask != nullptr) {
        w.mask = static_cast<const BYTE*>(mask) + static_cast<long>(srcRect->top) * maskPitch +
                 static_cast<long>(srcRect->left) * maskFormat->PixelByte;
    }
    w.dstPitch = dstPitch;
    w.srcPitch = srcPitch;
    w.maskPitch = maskPitch;
    w.width = width;
    w.height = height;

    // Path 1: index copy into an 8-bit destination.
    if (dstFormat->ColorBitDepth == 8 && clearColour == 0 && keepDestAtKey == 0) {
        if (srcFormat->ColorBitDepth != 8) {
            return -1;
        }
        return IndexCopy(w);
    }

    // Path 2: the same layout on both sides.
    if (alphaFromKey == 0 && !alphaFromMask && clearColour == 0 && alphaFromRed == 0 &&
        dstFormat->ColorBitDepth == srcFormat->ColorBitDepth && dstFormat->RM == srcFormat->RM &&
        dstFormat->GM == srcFormat->GM && dstFormat->BM == srcFormat->BM && dstFormat->AM == srcFormat->AM) {
        SameFormatCopy(w, srcBytes, mirror, keepDestAtKey, key);
        return 0;
    }

    // Path 3: alpha from the key, colour layout shared.
    if (keepDestAtKey == 0 && alphaFromKey != 0 && clearColour == 0 && alphaFromRed == 0 &&
        dstFormat->ColorBitDepth == srcFormat->ColorBitDepth && dstFormat->RM == srcFormat->RM &&
        dstFormat->GM == srcFormat->GM && dstFormat->BM == srcFormat->BM) {
        KeyAlphaSameLayout(w, dstFormat, key);
        return 0;
    }

    // Path 4: fast rows. Not with keepDestAtKey, which they cannot honour.
    if (dither == 0 && clearColour == 0 && alphaFromRed == 0 && mirror == 0 && mask == nullptr &&
        keepDestAtKey == 0) {
        if (const FastRowFn row = ChooseFastRow(dstFormat, srcFormat, alphaFromKey, alphaCopy)) {
            const FastRow ctx{srcFormat->Palette, key};
            for (int y = 0; y < height; ++y) {
                row(w.DstRow(y), w.SrcRow(y), width, ctx);
            }
            return 0;
        }
    }

    // Path 5: general conversion.
    General g;
    g.dstFormat = dstFormat;
    g.srcFormat = srcFormat;
    g.maskFormat = maskFormat;
    g.srcBytes = DepthBytes(srcFormat->ColorBitDepth);
    g.dstBytes = DepthBytes(dstFormat->ColorBitDepth);
    g.maskBytes = maskFormat != nullptr ? DepthBytes(maskFormat->ColorBitDepth) : 0;
    if (g.srcBytes == 0 || (alphaFromMask && g.maskBytes == 0)) {
        return -1;
    }
    if (g.dstBytes == 0) {
        return 0;  // a destination depth the blitter does not write
    }
    const ColorFormat* df = dstFormat;
    const ColorFormat* sf = srcFormat;
    g.ch[0].Set(sf->RM, sf->RL, sf->RW, df->RW, df->RL, df->RM);
    g.ch[1].Set(sf->GM, sf->GL, sf->GW, df->GW, df->GL, df->GM);
    g.ch[2].Set(sf->BM, sf->BL, sf->BW, df->BW, df->BL, df->BM);
    if (alphaFromMask) {
        g.alphaSource = 1;
        g.ch[3].Set(maskFormat->RM, maskFormat->RL, maskFormat->RW, df->AW, df->AL, df->AM);
    } else if (!srcAlpha) {
        g.alphaSource = 2;
        g.ch[3].Set(0, 0, 0, df->AW, df->AL, df->AM);
    } else if (!dstAlpha) {
        g.alphaSource = 3;
        g.ch[3].Set(0, 0, 0, df->AW, df->AL, df->AM);
    } else {
        g.alphaSource = 0;
        g.ch[3].Set(sf->AM, sf->AL, sf->AW, df->AW, df->AL, df->AM);
    }
    g.fullAlpha = df->AM >> df->AL;
    g.convert = sf->RW != df->RW || sf->GW != df->GW || sf->BW != df->BW;
    g.dither = dither;
    g.alphaFromKey = alphaFromKey;
    g.clearColour = clearColour;
    g.alphaFromRed = alphaFromRed;
    g.keepDestAtKey = keepDestAtKey;
    g.key = key;
    g.keyColour = KeyColour(dstFormat, key);
    g.colourBits = df->RM | df->GM | df->BM;
    return GeneralConvert(w, g);
}
