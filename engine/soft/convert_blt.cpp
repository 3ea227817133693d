/*
 * Copies a rectangle between pixel formats, with optional mirroring, colour key, alpha sources and
 * dithering. ConvertPixelsBlt first drops options that contradict each other, then stores the
 * geometry in a Walk and tries five paths from the most specialised to the most general. The order
 * matters, because later paths rely on earlier ones having taken the simpler cases. The fast rows
 * and the vector loops are shortcuts for particular format pairs. The general path describes each
 * channel in a Channel record and runs a loop specialised on pixel sizes and dither mode.
 */
#include "engine/soft/convert_blt.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
// On other processors the name stays undefined, and #if then reads it as 0. The AVX2 functions
// carry their own target attribute, so the rest of the code can be built without AVX2 enabled.
#define TELVA_HAVE_AVX2_ROWS 1
#include <immintrin.h>
#endif

// Indexed by (y & 3) * 4 + (x & 3). Each value from 0 to 15 occurs once, so a flat area steps up
// in a share of its pixels that grows with the dropped bits.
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
        // Assembled bytewise with the lowest byte first; a four-byte load would read past the last
        // pixel of a buffer.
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
    // Writes exactly three bytes, so the first byte of the neighbouring pixel stays intact.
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
    // Four bytes need their own case because a 32-bit shift by 32 is undefined. Two bytes give
    // 0xFFFF.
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
    // Zero tells the caller that the depth is unsupported, so it has to be tested before the
    // result is used as a step.
    default:
        return 0;
    }
}

inline DWORD KeyColour(const ColorFormat* cf, unsigned key)
{
    // The key arrives as 0xRRGGBB. Alpha is passed as 255 and MakeFormatColor adds NM, so the
    // result has its non-colour bits set, which KeyAlphaSameLayout relies on.
    return MakeFormatColor(cf, key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF, 255);
}

// The walk over the rectangle shared by every path: row starts of source,
// destination and mask, and the destination step (negative when mirrored).
struct Walk {
    // First destination pixel to be written in the first row; when mirrored, that is the
    // rectangle's rightmost pixel.
    BYTE* dst;
    const BYTE* src;
    const BYTE* mask;
    int dstPitch, srcPitch, maskPitch;
    int dstStep;
    int width, height;

    // The pitch is signed, so a negative one makes successive rows go upward in memory.
    BYTE* DstRow(int y) const { return dst + static_cast<long>(y) * dstPitch; }
    const BYTE* SrcRow(int y) const { return src + static_cast<long>(y) * srcPitch; }
    const BYTE* MaskRow(int y) const { return mask + static_cast<long>(y) * maskPitch; }
};

bool IsLayout(const ColorFormat* cf, int depth, DWORD r, DWORD g, DWORD b, DWORD a)
{
    // The depth must be compared too, since an 8-bit indexed layout can have the same masks as a
    // 32-bit one. Widths and NM are not looked at.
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
    // The highest index copied becomes the return value of the whole blit, so this path can return
    // a positive number.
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
        // A 640-pixel row of 4 bytes takes 2560 bytes; if both pitches are 2560 as well, the
        // rectangle has no gaps and one call moves it all.
        if (w.dstPitch == w.srcPitch && static_cast<std::size_t>(w.srcPitch) == rowBytes) {
            // Rows that follow each other without padding move as one block.
            std::memmove(w.dst, w.src, rowBytes * w.height);
            return;
        }
        for (int y = 0; y < w.height; ++y) {
            // Row by row, the padding between destination rows is left untouched. memmove also
            // allows the two rows to overlap.
            std::memmove(w.DstRow(y), w.SrcRow(y), rowBytes);
        }
        return;
    }
    const DWORD sizeMask = SizeMask(bytes);
    // Here the key is compared as a raw pixel value of the shared format, not as 0xRRGGBB, and is
    // cut to the pixel size so that surplus high bits cannot prevent a match.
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
        // Setting every non-colour bit in both the pixel and the key reduces the comparison to
        // colour. In 1555 the key 0xFF00FF becomes 0xFC1F, and a source pixel of 0x7C1F becomes
        // 0xFC1F as well, so they match whatever alpha the pixel had.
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
            // A match clears just the alpha bits, so 0xFC1F is stored as 0x7C1F; other pixels get
            // full alpha. Bits outside all channels stay set from n.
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
    // The top byte is ignored, so whatever a palette entry or key holds there does not affect the
    // match.
    return (a & 0xFFFFFF) == (b & 0xFFFFFF);
}

void RowPal8To565(BYTE* d, const BYTE* s, int width, const FastRow& ctx)
{
    for (int x = 0; x < width; ++x) {
        const DWORD e = PaletteEntry(ctx, s[x]);
        // Each shift moves the top bits of a component straight to their place. Entry 0xFF8040
        // gives 0xF800, 0x0400 and 0x0008, together 0xFC08.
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
        // The top byte belongs to no channel in this layout and is filled with ones, as NM does in
        // the general path.
        Store(d + x * 4, 4, PaletteEntry(ctx, s[x]) | 0xFF000000);
    }
}

void RowPal8To1555Key(BYTE* d, const BYTE* s, int width, const FastRow& ctx)
{
    for (int x = 0; x < width; ++x) {
        DWORD e = PaletteEntry(ctx, s[x]);
        if (!SameColour(e, ctx.key)) {
            // Bit 24 lands on bit 15 after the shift by 9 below, which is the 1555 alpha bit. The
            // mask 0xFC00 lets it through along with red.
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

void RowRgb24To565(BYTE* d, const BYTE* s, int width, const FastRow& /*ctx*/)
{
    for (int x = 0; x < width; ++x, s += 3) {
        Store(d + x * 2, 2,
              static_cast<DWORD>(s[2] >> 3) << 11 | static_cast<DWORD>(s[1] >> 2) << 5 | static_cast<DWORD>(s[0] >> 3));
    }
}

void RowRgb24To555(BYTE* d, const BYTE* s, int width, const FastRow& /*ctx*/)
{
    for (int x = 0; x < width; ++x, s += 3) {
        // Bit 15 belongs to no channel in 555 and is stored as 1.
        Store(d + x * 2, 2, Rgb24To555(s) | 0x8000);
    }
}

void RowRgb24ToX888(BYTE* d, const BYTE* s, int width, const FastRow& /*ctx*/)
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
    // The key goes through the same truncation as the pixels, so the match is made at five bits
    // per channel. With key 0xFF00FF, a pixel of 0xF800F8 also becomes 0x7C1F and counts as the
    // key.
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
        // The comparison uses all 24 bits, unlike the 1555 row, so here 0xF800F8 does not match a
        // key of 0xFF00FF.
        Store(d + x * 4, 4, SameColour(v, ctx.key) ? v : v | 0xFF000000);
    }
}

inline DWORD X888To565(DWORD p) { return (p & 0xF80000) >> 8 | (p & 0xFC00) >> 5 | (p & 0xF8) >> 3; }
// The new low bits are zero, so white 0xFFFF becomes 0xF8FCF8. Channel::Widen in the general path
// would give 255 per channel, so the two paths differ in brightness.
inline DWORD R565ToX888(DWORD p) { return (p & 0xF800) << 8 | (p & 0x07E0) << 5 | (p & 0x001F) << 3; }
// The mask drops green's lowest bit before red and green move down together: 0xFFFF becomes
// 0x7FFF.
inline DWORD R565To555(DWORD p) { return (p & 0xFFC0) >> 1 | (p & 0x001F); }
// The mask 0x003F keeps bit 5, green's lowest bit, in place while the shift also moves it to bit
// 6. That repeats it as the new low bit, so green 31 becomes 63 and not 62.
inline DWORD R555To565(DWORD p) { return (p & 0x7FE0) << 1 | (p & 0x003F); }

#if TELVA_HAVE_AVX2_ROWS
// Sixteen pixels a step where the processor has AVX2; the same arithmetic as below.
__attribute__((target("avx2"))) inline __m256i PackX888To565Avx2(__m256i p)
{
    const __m256i redBlue = _mm256_set1_epi32(0x00F800F8);
    const __m256i green = _mm256_set1_epi32(0xFC00);
    const __m256i weights = _mm256_set1_epi32(0x08000001);
    const __m256i bias = _mm256_set1_epi32(0x8000);
    // With red and blue both 0xF8, the sum is 248 * 2048 + 248 = 508152, and shifting it right by
    // 3 gives 0xF81F.
    const __m256i rb = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_and_si256(p, redBlue), weights), 3);
    // The pack that follows saturates to signed 16 bits, so 0xF81F would be clipped to 0x7FFF.
    // Taking off 0x8000 first brings the values into range.
    return _mm256_sub_epi32(_mm256_or_si256(rb, _mm256_srli_epi32(_mm256_and_si256(p, green), 5)), bias);
}

__attribute__((target("avx2"))) int RowX888To565Avx2(BYTE* d, const BYTE* s, int width)
{
    const __m256i unbias = _mm256_set1_epi16(static_cast<short>(0x8000));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4 + 32));
        // The pack works per 128-bit half; put the quarters back in pixel order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(PackX888To565Avx2(a), PackX888To565Avx2(b)), 0xD8);
        // Flipping the top bit of each 16-bit lane adds back the 0x8000 that was subtracted before
        // packing.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 2), _mm256_xor_si256(packed, unbias));
    }
    // The number of pixels done, a multiple of 16; the caller converts the rest.
    return x;
}

bool HasAvx2()
{
    // The processor is asked once, and later rows read the stored answer.
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

void RowX888To565(BYTE* d, const BYTE* s, int width, const FastRow& /*ctx*/)
{
    // The loops share this counter, each continuing where the wider one stopped. With both vector
    // loops in use, a width of 29 splits into 16, 8 and 5 pixels.
    int x = 0;
#if TELVA_HAVE_AVX2_ROWS
    if (HasAvx2()) {
        x = RowX888To565Avx2(d, s, width);
    }
#endif
#if defined(__SSE2__)
    // Red and blue in one multiply-add: the blue half times 1 plus the red half
    // times 2^11, then >> 3, gives red << 11 | blue; green is masked and moved.
    const __m128i redBlue = _mm_set1_epi32(0x00F800F8);
    const __m128i green = _mm_set1_epi32(0xFC00);
    const __m128i weights = _mm_set1_epi32(0x08000001);
    const __m128i bias = _mm_set1_epi32(0x8000);
    const __m128i unbias = _mm_set1_epi16(static_cast<short>(0x8000));
    auto pack = [&](__m128i p) {
        const __m128i rb = _mm_srli_epi32(_mm_madd_epi16(_mm_and_si128(p, redBlue), weights), 3);
        const __m128i v = _mm_or_si128(rb, _mm_srli_epi32(_mm_and_si128(p, green), 5));
        // Offset into the signed range so that the saturating pack keeps every value.
        return _mm_sub_epi32(v, bias);
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4 + 16));
        const __m128i packed = _mm_xor_si128(_mm_packs_epi32(pack(a), pack(b)), unbias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), packed);
    }
#endif
    for (; x < width; ++x) {
        Store(d + x * 2, 2, X888To565(Load(s + x * 4, 4)));
    }
}

void Row565ToX888(BYTE* d, const BYTE* s, int width, const FastRow& /*ctx*/)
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
        // Interleaving with zero extends each 16-bit pixel to 32 bits, giving the shifts room. The
        // low half holds the first four pixels and the high half the next four.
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
void Row16To16(BYTE* d, const BYTE* s, int width, const FastRow& /*ctx*/)
{
    int x = 0;
#if defined(__SSE2__)
    // These masks repeat the ones in R565To555 and R555To565. They have to change together, or the
    // pixels at the end of a row would differ from the rest.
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
        // Without a key, a destination with alpha matches none of these and goes to the general
        // path, which fills in the alpha. The same holds for 24-bit sources below.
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
    // The remaining rows handle colour alone, so a request that involves alpha falls through to
    // the general path.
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
    int d = 0;                 // source width - destination width
    DWORD lowMask = 0;         // the d dropped bits when narrowing
    bool dithered = false;     // narrowed, and dithering is asked for
    DWORD threshold[16] = {};  // ordered-dither thresholds at this channel's d
    DWORD widened[256] = {};   // widening of sources up to 8 bits wide, by value

    void Set(DWORD sm, int ss, int sw, int dw, int ds, DWORD dm)
    {
        srcMask = sm;
        srcShift = ss;
        srcWidth = sw;
        dstShift = ds;
        dstMask = dm;
        d = sw - dw;
        // Built in 64 bits so that d = 32 is still a valid shift.
        lowMask = d > 0 ? static_cast<DWORD>((1ULL << d) - 1) : 0;
        if (d > 0) {
            for (int i = 0; i < 16; ++i) {
                // Scales the table from 0..15 to the range of the dropped bits. With d = 3, 15
                // becomes 15 * 8 / 16 = 7 and 8 becomes 4.
                threshold[i] = static_cast<DWORD>(static_cast<unsigned long long>(OrderedDitherTable[i]) << d >> 4);
            }
        }
        // Up to 8 bits there are at most 256 values, so the division in Widen is done once per
        // value here and not once per pixel.
        if (d < 0 && sw > 0 && sw <= 8) {
            for (DWORD x = 0; x < (1u << sw); ++x) {
                widened[x] = Widen(x);
            }
        }
    }

    DWORD Extract(DWORD v) const { return (v & srcMask) >> srcShift; }

    // x·2^k + x·(2^k - 1) / (2^n - 1): the value's pattern repeated into the new low bits.
    DWORD Widen(DWORD x) const
    {
        // A width of 0 would make the divisor below zero.
        if (srcWidth == 0) {
            return 0;
        }
        // From 5 to 8 bits k is 3, so 31 gives 248 + 217 / 31 = 255 and 16 gives 128 + 112 / 31 =
        // 131. Zero stays zero, and a full source value reaches the full destination value.
        const int k = -d;
        const unsigned long long y =
            (static_cast<unsigned long long>(x) << k) + x * ((1ULL << k) - 1) / ((1ULL << srcWidth) - 1);
        return static_cast<DWORD>(y);
    }

    // Narrowing drops the low bits.
    DWORD Convert(DWORD x) const
    {
        if (d > 0) {
            // Dropping 32 bits would be an undefined shift, so the result is set to 0 directly.
            return d < 32 ? x >> d : 0;
        }
        if (d < 0) {
            return srcWidth <= 8 ? widened[x] : Widen(x);
        }
        return x;
    }

    // One step up where the dropped bits call for it, limited to the channel's mask.
    DWORD Step(DWORD c, bool up) const
    {
        // Uses 64 bits because a step beyond a channel that ends at bit 31 would wrap to 0 in 32
        // bits. For red in 565, 31 plus a step is 0x10000, above the mask 0xF800, and is held at
        // 31.
        const unsigned long long placed = (static_cast<unsigned long long>(c) + (up ? 1 : 0)) << dstShift;
        return static_cast<DWORD>((placed > dstMask ? dstMask : placed) >> dstShift);
    }
};

// Chosen once per call. The first two kinds are read per pixel and may need a width change; the
// others supply a constant.
enum AlphaSource { kAlphaFromSource, kAlphaFromMask, kAlphaFull, kAlphaNone };

// The settings of one general conversion, worked out before the loop starts. The formats are
// borrowed pointers; maskFormat and maskBytes are used by the loop only when alpha comes from the
// mask.
struct General {
    const ColorFormat* dstFormat;
    const ColorFormat* srcFormat;
    const ColorFormat* maskFormat;
    int maskBytes;
    Channel ch[4];  // red, green, blue, alpha
    AlphaSource alphaSource;
    DWORD fullAlpha;
    bool convert;
    int alphaFromKey, clearColour, alphaFromRed, keepDestAtKey;
    DWORD key;
    DWORD keyColour;
    DWORD colourBits;
};

// A one-byte pixel is an index, so its palette entry is returned, and the channel masks apply to
// that entry. This covers 8-bit masks as well as 8-bit sources.
inline DWORD ReadValue(const BYTE* p, int bytes, const ColorFormat* cf)
{
    return bytes == 1 ? cf->Palette[p[0]] : Load(p, bytes);
}

// The loop, specialised on the pixel sizes and the dither mode; the remaining
// options are tested per pixel but do not change within a call.
template <int kSrcBytes, int kDstBytes, int kDither>
void GeneralRows(const Walk& w, const General& g)
{
    const ColorFormat* df = g.dstFormat;
    // The key that keeps destination pixels is compared with the unconverted source pixel, which
    // for an 8-bit source is the index and not the palette colour.
    const DWORD keySized = g.key & SizeMask(kSrcBytes);
    const bool alphaConverted = g.alphaSource == kAlphaFromSource || g.alphaSource == kAlphaFromMask;
    const DWORD noneMask = kDstBytes == 2 || kDstBytes == 4 ? df->NM : 0;
    // Which channels the dither touches: not cleared colours, not alpha taken from red or fixed.
    bool ditherChannel[4] = {};
    for (int i = 0; i < 4; ++i) {
        const bool colour = i < 3;
        ditherChannel[i] = g.ch[i].d > 0 && g.ch[i].dstMask != 0 &&
                           (colour ? g.clearColour == 0 : alphaConverted && g.alphaFromRed == 0);
    }
    // The remainders are carried from pixel to pixel and from one row into the next, so the result
    // depends on visiting pixels in this order.
    DWORD sums[4] = {0, 0, 0, 0};
    for (int y = 0; y < w.height; ++y) {
        BYTE* d = w.DstRow(y);
        const BYTE* s = w.SrcRow(y);
        // Reads the mask only when alpha comes from it; a mask passed along with a source that has
        // its own alpha is ignored.
        const BYTE* m = g.alphaSource == kAlphaFromMask ? w.MaskRow(y) : nullptr;
        // The pattern starts at the rectangle's first row, not at the top of the destination
        // image.
        const int ditherRow = (y & 3) * 4;
        for (int x = 0; x < w.width; ++x, s += kSrcBytes, d += w.dstStep) {
            const BYTE* mp = m != nullptr ? m + x * g.maskBytes : nullptr;
            if (g.keepDestAtKey != 0 && Load(s, kSrcBytes) == keySized) {
                // Skipping leaves the destination pixel as it was and adds nothing to the carried
                // remainders. The loop header still advances both pointers.
                continue;
            }
            const DWORD v = ReadValue(s, kSrcBytes, g.srcFormat);
            DWORD raw[4];
            raw[0] = g.ch[0].Extract(v);
            raw[1] = g.ch[1].Extract(v);
            raw[2] = g.ch[2].Extract(v);
            switch (g.alphaSource) {
            case kAlphaFromSource:
                raw[3] = g.ch[3].Extract(v);
                break;
            case kAlphaFromMask:
                raw[3] = g.ch[3].Extract(ReadValue(mp, g.maskBytes, g.maskFormat));
                break;
            case kAlphaFull:
                // Already in the destination's width, which is why it is left out of the
                // conversion below.
                raw[3] = g.fullAlpha;
                break;
            default:
                raw[3] = 0;
                break;
            }
            // The unconverted values stay in raw, since the dither needs the low bits that Convert
            // drops.
            DWORD c[4] = {raw[0], raw[1], raw[2], raw[3]};
            if (g.convert) {
                c[0] = g.ch[0].Convert(raw[0]);
                c[1] = g.ch[1].Convert(raw[1]);
                c[2] = g.ch[2].Convert(raw[2]);
                if (alphaConverted) {
                    c[3] = g.ch[3].Convert(raw[3]);
                }
            }
            // Must run before the colours are cleared, or alpha would always become 0. The value
            // taken is red after its conversion to the destination's red width.
            if (g.alphaFromRed != 0) {
                c[3] = c[0];
            }
            if (g.clearColour != 0) {
                c[0] = c[1] = c[2] = 0;
            }
            if constexpr (kDither != 0) {
                // Narrowed channels gain one step where their dropped bits exceed the
                // threshold (ordered) or where the carried remainder overflows.
                for (int i = 0; i < 4; ++i) {
                    if (!ditherChannel[i]) {
                        continue;
                    }
                    const Channel& chan = g.ch[i];
                    const DWORD dropped = raw[i] & chan.lowMask;
                    bool up;
                    if constexpr (kDither == 1) {
                        // The comparison is strict, so a channel with no dropped bits set never
                        // steps up. With three dropped bits, a remainder of 5 steps up at
                        // thresholds 0 to 4.
                        up = chan.threshold[ditherRow + (x & 3)] < dropped;
                    } else {
                        // With three dropped bits and a remainder of 5 in each pixel, the sum
                        // first reaches 5 and gives no step. It then reaches 10, which exceeds 7,
                        // so the pixel steps up and 2 is carried on.
                        sums[i] += dropped;
                        up = sums[i] > chan.lowMask;
                        sums[i] &= chan.lowMask;
                    }
                    c[i] = chan.Step(c[i], up);
                }
            }
            DWORD p = c[0] << df->RL | c[1] << df->GL | c[2] << df->BL | c[3] << df->AL;
            if (g.alphaFromKey != 0) {
                // Compares the finished pixel, after any clearing and dithering, with the key in
                // the destination format. Source colours that become equal in the destination
                // therefore match the same key.
                p = (p & g.colourBits) == (g.keyColour & g.colourBits) ? p & ~df->AM : p | df->AM;
            }
            Store(d, kDstBytes, p | noneMask);
        }
    }
}

template <int kSrcBytes, int kDstBytes>
void GeneralRowsDither(const Walk& w, const General& g, int dither)
{
    // Equal colour widths leave no colour bits to dither, so the loop without dithering serves.
    // Dither modes other than 1 and 2 also end up there.
    if (g.convert && dither == 1) {
        GeneralRows<kSrcBytes, kDstBytes, 1>(w, g);
    } else if (g.convert && dither == 2) {
        GeneralRows<kSrcBytes, kDstBytes, 2>(w, g);
    } else {
        GeneralRows<kSrcBytes, kDstBytes, 0>(w, g);
    }
}

template <int kSrcBytes>
void GeneralRowsTo(const Walk& w, const General& g, int dstBytes, int dither)
{
    // Choosing the pixel size once per call turns Load and Store in the inner loop into
    // constant-size accesses.
    switch (dstBytes) {
    case 1:
        GeneralRowsDither<kSrcBytes, 1>(w, g, dither);
        break;
    case 2:
        GeneralRowsDither<kSrcBytes, 2>(w, g, dither);
        break;
    case 3:
        GeneralRowsDither<kSrcBytes, 3>(w, g, dither);
        break;
    default:
        GeneralRowsDither<kSrcBytes, 4>(w, g, dither);
        break;
    }
}

// The ordered dither of 8-bit red, green and blue into 565, the form images
// take on their way to a 16-bit display: the same pixels as GeneralRows, four
// at a time. Thresholds repeat every four columns from the rectangle's start.
void OrderedDither888To565(const Walk& w)
{
    for (int y = 0; y < w.height; ++y) {
        BYTE* d = w.DstRow(y);
        const BYTE* s = w.SrcRow(y);
        // Within a row, the pattern repeats with x & 3. The vector loop advances by 8, a multiple
        // of 4, so each lane keeps its threshold.
        const int* row = OrderedDitherTable + (y & 3) * 4;
        int x = 0;
#if defined(__SSE2__)
        // Thresholds for 3 dropped bits (red, blue) and 2 (green).
        const __m128i t3 = _mm_setr_epi32(row[0] >> 1, row[1] >> 1, row[2] >> 1, row[3] >> 1);
        const __m128i t2 = _mm_setr_epi32(row[0] >> 2, row[1] >> 2, row[2] >> 2, row[3] >> 2);
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i low3 = _mm_set1_epi32(7);
        const __m128i low2 = _mm_set1_epi32(3);
        const __m128i bias = _mm_set1_epi32(0x8000);
        const __m128i unbias = _mm_set1_epi16(static_cast<short>(0x8000));
        auto channel = [&](__m128i c, int dropped, __m128i threshold, __m128i low) {
            // c >> dropped, one step up where the dropped bits exceed the threshold, then
            // limited to the channel's maximum (a value one past it loses that step again).
            const __m128i up = _mm_cmpgt_epi32(_mm_and_si128(c, low), threshold);
            // The comparison gives -1 in lanes that step up, so subtracting it adds one.
            const __m128i v = _mm_sub_epi32(_mm_srli_epi32(c, dropped), up);
            // With three dropped bits, 32 >> 5 is 1 and brings 32 back to 31, while 31 >> 5 is 0
            // and leaves 31 alone.
            return _mm_sub_epi32(v, _mm_srli_epi32(v, 8 - dropped));
        };
        auto convert = [&](__m128i p) {
            const __m128i r = channel(_mm_and_si128(_mm_srli_epi32(p, 16), byte), 3, t3, low3);
            const __m128i g = channel(_mm_and_si128(_mm_srli_epi32(p, 8), byte), 2, t2, low2);
            const __m128i b = channel(_mm_and_si128(p, byte), 3, t3, low3);
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 11), _mm_slli_epi32(g, 5)), b);
            // Moves the value into signed 16-bit range for the saturating pack, as in
            // RowX888To565; the exclusive-or after the pack undoes it.
            return _mm_sub_epi32(v, bias);
        };
        for (; x + 8 <= w.width; x += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4 + 16));
            const __m128i packed = _mm_xor_si128(_mm_packs_epi32(convert(a), convert(b)), unbias);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), packed);
        }
#endif
        for (; x < w.width; ++x) {
            const DWORD p = Load(s + x * 4, 4);
            const int t = row[x & 3];
            auto step = [&](DWORD c, int dropped) {
                const DWORD max = (1u << (8 - dropped)) - 1;
                // The threshold shift matches Channel::Set: t >> 1 for three dropped bits and t >>
                // 2 for two. For c = 135 and t = 8, 135 >> 3 is 16, the remainder 7 exceeds 4, and
                // the result is 17.
                const DWORD v = (c >> dropped) + (static_cast<DWORD>(t >> (4 - dropped)) < (c & ((1u << dropped) - 1)) ? 1 : 0);
                return v > max ? max : v;
            };
            Store(d + x * 2, 2, step(p >> 16 & 0xFF, 3) << 11 | step(p >> 8 & 0xFF, 2) << 5 | step(p & 0xFF, 3));
        }
    }
}

// The carried-remainder dither of 8-bit red, green and blue into 565: the
// same pixels as GeneralRows with its per-channel sums, without its general set-up.
void CarriedDither888To565(const Walk& w)
{
    // Declared outside the row loop, so remainders run on across row ends as they do in
    // GeneralRows. Each pixel depends on the ones before it, so splitting the work by rows would
    // change the output.
    DWORD sumR = 0, sumG = 0, sumB = 0;
    auto step = [](DWORD c, int dropped, DWORD& sum) {
        const DWORD low = (1u << dropped) - 1;
        sum += c & low;
        const DWORD up = sum > low ? 1 : 0;
        sum &= low;
        const DWORD v = (c >> dropped) + up;
        const DWORD max = 0xFFu >> dropped;
        // Near white a step can overshoot: 255 >> 3 is 31, and a carry would make it 32, which
        // does not fit in five bits.
        return v > max ? max : v;
    };
    for (int y = 0; y < w.height; ++y) {
        BYTE* d = w.DstRow(y);
        const BYTE* s = w.SrcRow(y);
        for (int x = 0; x < w.width; ++x) {
            const DWORD p = Load(s + x * 4, 4);
            const DWORD r = step(p >> 16 & 0xFF, 3, sumR);
            const DWORD g = step(p >> 8 & 0xFF, 2, sumG);
            const DWORD b = step(p & 0xFF, 3, sumB);
            Store(d + x * 2, 2, r << 11 | g << 5 | b);
        }
    }
}

// Whether a general conversion is a dither of 8-bit channels into 565 without other options.
bool IsDither888To565(const General& g, int mirror)
{
    const ColorFormat* sf = g.srcFormat;
    // The source's alpha mask is not tested because 565 has no alpha to receive it. Mirroring and
    // the per-pixel options are excluded because the two special loops do not look at them.
    return mirror == 0 && sf->ColorBitDepth == 32 && sf->RM == 0xFF0000 && sf->GM == 0xFF00 &&
           sf->BM == 0xFF && Is565(g.dstFormat) && g.dstFormat->NM == 0 && g.alphaFromKey == 0 &&
           g.clearColour == 0 && g.alphaFromRed == 0 && g.keepDestAtKey == 0;
}

void GeneralConvert(const Walk& w, const General& g, int srcBytes, int dstBytes, int dither)
{
    switch (srcBytes) {
    case 1:
        GeneralRowsTo<1>(w, g, dstBytes, dither);
        break;
    case 2:
        GeneralRowsTo<2>(w, g, dstBytes, dither);
        break;
    case 3:
        GeneralRowsTo<3>(w, g, dstBytes, dither);
        break;
    default:
        GeneralRowsTo<4>(w, g, dstBytes, dither);
        break;
    }
}

}  // namespace

// Returns 0 on success, except that an index copy returns the largest index it met. A return of -1
// means an empty rectangle or a format pair that is not handled, and no pixel has been written by
// then.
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
    // The source's own alpha takes precedence over a mask.
    const bool alphaFromMask = dstAlpha && mask != nullptr && !srcAlpha;
    // Key alpha applies only when the destination has alpha and nothing else supplies it. Settling
    // this before the paths are tested keeps their conditions short.
    if (alphaCopy || !dstAlpha || alphaFromRed != 0) {
        alphaFromKey = 0;
    }
    // With copied alpha or mirroring, key pixels are written like the others. The same-format path
    // and the fast rows can then be chosen even if the caller asked to keep them.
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
    // Mirroring writes backwards from the right edge while the source is still read forwards. For
    // 4 pixels of 2 bytes, the start moves by 6 bytes and the step is -2.
    if (mirror != 0) {
        w.dst += static_cast<long>(width - 1) * dstBytes;
        w.dstStep = -dstBytes;
    }
    w.src = static_cast<const BYTE*>(src) + static_cast<long>(srcRect->top) * srcPitch +
            static_cast<long>(srcRect->left) * srcBytes;
    w.mask = nullptr;
    if (mask != nullptr) {
        // The mask is addressed with the source rectangle, so it has to line up with the source
        // image and not with the destination.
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
        // No nearest-colour search is done, so only another indexed image can be copied into an
        // indexed one.
        if (srcFormat->ColorBitDepth != 8) {
            return -1;
        }
        return IndexCopy(w);
    }

    // Path 2: the same layout on both sides.
    if (alphaFromKey == 0 && !alphaFromMask && clearColour == 0 && alphaFromRed == 0 &&
        dstFormat->ColorBitDepth == srcFormat->ColorBitDepth && dstFormat->RM == srcFormat->RM &&
        dstFormat->GM == srcFormat->GM && dstFormat->BM == srcFormat->BM && dstFormat->AM == srcFormat->AM) {
        // Equal masks mean raw pixels can be copied without looking at channels. A mask that
        // supplies alpha rules this out, since the source pixel would then be incomplete.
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
        // A null result is not an error; the pair simply goes on to the general conversion.
        if (const FastRowFn row = ChooseFastRow(dstFormat, srcFormat, alphaFromKey, alphaCopy)) {
            const FastRow ctx{srcFormat->Palette, key};
            for (int y = 0; y < height; ++y) {
                row(w.DstRow(y), w.SrcRow(y), width, ctx);
            }
            return 0;
        }
    }

    // Path 5: general conversion.
    const int srcDepthBytes = DepthBytes(srcFormat->ColorBitDepth);
    const int dstDepthBytes = DepthBytes(dstFormat->ColorBitDepth);
    const int maskBytes = mask != nullptr ? DepthBytes(maskFormat->ColorBitDepth) : 0;
    // An unsupported mask depth matters only when alpha is really taken from the mask.
    if (srcDepthBytes == 0 || (alphaFromMask && maskBytes == 0)) {
        return -1;
    }
    if (dstDepthBytes == 0) {
        return 0;  // a destination depth the blitter does not write
    }
    General g;
    const ColorFormat* df = dstFormat;
    const ColorFormat* sf = srcFormat;
    g.dstFormat = df;
    g.srcFormat = sf;
    g.maskFormat = maskFormat;
    g.maskBytes = maskBytes;
    // The argument order is source mask, shift and width, then destination width before shift and
    // mask. The values are all integers, so the compiler would not notice a swap.
    g.ch[0].Set(sf->RM, sf->RL, sf->RW, df->RW, df->RL, df->RM);
    g.ch[1].Set(sf->GM, sf->GL, sf->GW, df->GW, df->GL, df->GM);
    g.ch[2].Set(sf->BM, sf->BL, sf->BW, df->BW, df->BL, df->BM);
    if (alphaFromMask) {
        g.alphaSource = kAlphaFromMask;
        // The mask's red channel supplies the alpha; its other channels are not read.
        g.ch[3].Set(maskFormat->RM, maskFormat->RL, maskFormat->RW, df->AW, df->AL, df->AM);
    } else if (!srcAlpha) {
        g.alphaSource = kAlphaFull;
        // There are no source bits to read. The zero source width also keeps d at or below 0, so
        // this channel is neither narrowed nor dithered.
        g.ch[3].Set(0, 0, 0, df->AW, df->AL, df->AM);
    } else if (!dstAlpha) {
        g.alphaSource = kAlphaNone;
        g.ch[3].Set(0, 0, 0, df->AW, df->AL, df->AM);
    } else {
        g.alphaSource = kAlphaFromSource;
        g.ch[3].Set(sf->AM, sf->AL, sf->AW, df->AW, df->AL, df->AM);
    }
    // The largest alpha value the destination can hold: 0xFF for 8888 and 1 for 1555.
    g.fullAlpha = df->AM >> df->AL;
    g.convert = sf->RW != df->RW || sf->GW != df->GW || sf->BW != df->BW;
    g.alphaFromKey = alphaFromKey;
    g.clearColour = clearColour;
    g.alphaFromRed = alphaFromRed;
    g.keepDestAtKey = keepDestAtKey;
    g.key = key;
    // Unlike the raw key, this one is converted to the destination format, because alpha from the
    // key is decided on the finished pixel.
    g.keyColour = KeyColour(dstFormat, key);
    g.colourBits = df->RM | df->GM | df->BM;
    // Both shortcuts must produce the same pixels as GeneralRows, so a change to the dither rules
    // there has to be repeated in them.
    if (dither == 1 && IsDither888To565(g, mirror)) {
        OrderedDither888To565(w);
    } else if (dither == 2 && IsDither888To565(g, mirror)) {
        CarriedDither888To565(w);
    } else {
        GeneralConvert(w, g, srcDepthBytes, dstDepthBytes, dither);
    }
    return 0;
}
