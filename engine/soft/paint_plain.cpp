#include "engine/soft/paint_plain.h"

#include <cstddef>
#include <cstring>

#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/paint_dispatch.h"

namespace {

struct PlainJob {
    const std::uint8_t* src;
    std::ptrdiff_t srcPitch;
    const std::uint8_t* blend;
    std::ptrdiff_t blendPitch;
    std::uint8_t* dst;
    std::ptrdiff_t dstPitch;
    int w;
    int h;
    PixelContext px;
    const std::uint8_t* runs;     // run table (run path)
    const std::uint8_t* runsEnd;  // end of its reserved bytes
    bool wide;                    // 32-byte vector spans
};

using PlainLoopFn = void (*)(const PlainJob& job);

// ---------------------------------------------------------------------------
// Configs of the two paths

constexpr PixelConfig PlainConfig(int depth, bool palette, bool srcAlpha, int mode, bool blend, bool tint, bool trans,
                                  PaintShortcut shortcut, bool mmx)
{
    PixelConfig c;
    c.depth = depth;
    c.palette = palette;
    c.srcAlpha = srcAlpha && !palette;
    c.mode = mode;
    c.blend = blend;
    c.tint = tint;
    c.trans = trans;
    c.shortcut = shortcut;
    c.mmx = mmx && depth == 32 && shortcut == PaintShortcut::Unscaled255;
    c.lerpTable = depth == 16 && mode == 1 && shortcut == PaintShortcut::None && !blend && !tint && !c.srcAlpha;
    return c;
}

// Run-table loops: no transparency flag, no shortcuts, and the difference
// table for 16-bit alpha blending.
constexpr PixelConfig RunConfig(int depth, bool palette, bool srcAlpha, int mode, bool blend, bool tint)
{
    PixelConfig c = PlainConfig(depth, palette, srcAlpha, mode, blend, tint, false, PaintShortcut::None, false);
    c.lerpTable = false;
    return c;
}

constexpr PixelConfigList PlainConfigList()
{
    PixelConfigList list;
    for (int depth : {16, 32}) {
        for (int kind = 0; kind < 3; ++kind) {
            const bool palette = kind == 0;
            const bool alpha = kind == 2;
            for (int mode = 0; mode <= 4; ++mode) {
                for (int flags = 0; flags < 8; ++flags) {
                    list.Add(PlainConfig(depth, palette, alpha, mode, flags & 1, flags & 2, flags & 4,
                                         PaintShortcut::None, false));
                }
            }
            if (alpha) {
                continue;
            }
            for (bool trans : {false, true}) {
                list.Add(PlainConfig(depth, palette, false, 1, false, false, trans, PaintShortcut::Halve, false));
                for (int mode : {2, 3}) {
                    list.Add(PlainConfig(depth, palette, false, mode, false, false, trans,
                                         PaintShortcut::Unscaled255, false));
                    if (depth == 32) {
                        list.Add(PlainConfig(depth, palette, false, mode, false, false, trans,
                                             PaintShortcut::Unscaled255, true));
                    }
                }
            }
        }
    }
    return list;
}

constexpr PixelConfigList RunConfigList()
{
    PixelConfigList list;
    for (int depth : {16, 32}) {
        for (int kind = 0; kind < 3; ++kind) {
            for (int mode = 0; mode <= 4; ++mode) {
                for (int flags = 0; flags < 4; ++flags) {
                    list.Add(RunConfig(depth, kind == 0, kind == 2, mode, flags & 1, flags & 2));
                }
            }
        }
    }
    return list;
}

constexpr PixelConfigList kPlainList = PlainConfigList();
constexpr PixelConfigList kRunList = RunConfigList();
constexpr auto kPlainConfigs = PixelConfigArray<kPlainList>();
constexpr auto kRunConfigs = PixelConfigArray<kRunList>();

// ---------------------------------------------------------------------------
// Vector spans: 16 or 32 bytes of pixels per step (SSE2, or AVX2 where the
// processor has it), through the same word kernels as the single-pixel step.
// Transparent pixels keep the destination's value.

// The 32-byte forms below are always inlined into code built for AVX2, so
// the call ABI of 32-byte vectors never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int bytes>
struct VectorOf;
template <>
struct VectorOf<16> {
    using U32 = Lanes4;
    using U16 = std::uint16_t __attribute__((vector_size(16)));
    using U8 = std::uint8_t __attribute__((vector_size(16)));
};
template <>
struct VectorOf<32> {
    using U32 = Lanes8;
    using U16 = std::uint16_t __attribute__((vector_size(32)));
    using U8 = std::uint8_t __attribute__((vector_size(32)));
};

template <class V>
[[gnu::always_inline]] inline V LoadLanes(const std::uint8_t* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
[[gnu::always_inline]] inline void StoreLanes(std::uint8_t* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline V SelectLanes(V mask, V a, V b)
{
    return (a & mask) | (b & ~mask);
}

// All-ones lanes where a pixel (32-bit or 16-bit) equals the key.
template <int depth, class V>
[[gnu::always_inline]] inline V KeyMask(V s, std::uint32_t key)
{
    if constexpr (depth == 32) {
        return reinterpret_cast<V>(s == key);
    } else {
        using U16 = typename VectorOf<sizeof(V)>::U16;
        return reinterpret_cast<V>(reinterpret_cast<U16>(s) == static_cast<std::uint16_t>(key));
    }
}

// Byte-saturating add and subtract (the 32-bit MMX forms) on every byte:
// s + min(d, 255 - s) and d - min(s, d).
template <class V>
[[gnu::always_inline]] inline V AddSatLanes(V s, V d)
{
    using U8 = typename VectorOf<sizeof(V)>::U8;
    const U8 a = reinterpret_cast<U8>(s);
    const U8 b = reinterpret_cast<U8>(d);
    const U8 room = ~a;
    return reinterpret_cast<V>(a + (b < room ? b : room));
}
template <class V>
[[gnu::always_inline]] inline V SubSatLanes(V s, V d)
{
    using U8 = typename VectorOf<sizeof(V)>::U8;
    const U8 a = reinterpret_cast<U8>(d);
    const U8 b = reinterpret_cast<U8>(s);
    return reinterpret_cast<V>(a - (b < a ? b : a));
}

template <PixelConfig C>
constexpr bool HasVectorSpan()
{
    if (C.palette || C.srcAlpha || C.blend || C.tint) {
        return false;
    }
    if (C.mode == 0) {
        return C.trans;  // an untinted copy without transparency is a block copy
    }
    if (C.shortcut != PaintShortcut::None || C.depth == 32) {
        return true;
    }
    return C.mode != 1;  // 16-bit alpha by the parameter goes through the lerp table
}

// Products of 8-bit channel values and an 8-bit weight fit 16-bit lanes, so
// the per-byte arithmetic runs on the even and the odd bytes of each word as
// 16-bit lanes.
template <class V>
[[gnu::always_inline]] inline typename VectorOf<sizeof(V)>::U16 AsU16(V v)
{
    return reinterpret_cast<typename VectorOf<sizeof(V)>::U16>(v);
}

// (c * p) >> 8 per colour byte; byte 3 becomes 0.
template <class V>
[[gnu::always_inline]] inline V ScaleBytesLanes(V t, std::uint32_t p)
{
    const std::uint16_t w = static_cast<std::uint16_t>(p);
    const V lo = reinterpret_cast<V>(AsU16(t & 0x00FF00FFu) * w);  // blue and red
    const V hi = reinterpret_cast<V>(AsU16((t >> 8) & 0x000000FFu) * w);  // green
    return ((lo >> 8) & 0x00FF00FFu) | (hi & 0x0000FF00u);
}

// (t * p + d * (256 - p)) >> 8 per colour byte; byte 3 of d kept.
template <class V>
[[gnu::always_inline]] inline V LerpBytesLanes(V t, V d, std::uint32_t p)
{
    const std::uint16_t w = static_cast<std::uint16_t>(p);
    const std::uint16_t rest = static_cast<std::uint16_t>(256 - p);
    const V lo = reinterpret_cast<V>(AsU16(t & 0x00FF00FFu) * w + AsU16(d & 0x00FF00FFu) * rest);
    const V hi = reinterpret_cast<V>(AsU16((t >> 8) & 0x00FF00FFu) * w + AsU16((d >> 8) & 0x00FF00FFu) * rest);
    return ((lo >> 8) & 0x00FF00FFu) | (hi & 0x0000FF00u) | (d & 0xFF000000u);
}

// (t * d) >> 8 per colour byte; byte 3 of d kept.
template <class V>
[[gnu::always_inline]] inline V MulBytesLanes(V t, V d)
{
    const V lo = reinterpret_cast<V>(AsU16(t & 0x00FF00FFu) * AsU16(d & 0x00FF00FFu));
    const V hi = reinterpret_cast<V>(AsU16((t >> 8) & 0x000000FFu) * AsU16((d >> 8) & 0x000000FFu));
    return ((lo >> 8) & 0x00FF00FFu) | (hi & 0x0000FF00u) | (d & 0xFF000000u);
}

// 16-bit pixels, one per 16-bit lane: each field scaled by p / 256.
template <class V>
[[gnu::always_inline]] inline V ScaleFieldsLanes(V t, std::uint32_t p)
{
    const std::uint16_t w = static_cast<std::uint16_t>(p);
    const auto v = AsU16(t);
    const auto r = (((v >> 11) * w) >> 8) << 11;
    const auto g = ((((v >> 5) & 63) * w) >> 8) << 5;
    const auto b = ((v & 31) * w) >> 8;
    return reinterpret_cast<V>(r | g | b);
}

// 16-bit multiply of every field: (t * d) >> 5, >> 6 and >> 5.
template <class V>
[[gnu::always_inline]] inline V MulFieldsLanes(V t, V d)
{
    const auto a = AsU16(t);
    const auto c = AsU16(d);
    const auto r = (((a >> 11) * (c >> 11)) >> 5) << 11;
    const auto g = ((((a >> 5) & 63) * ((c >> 5) & 63)) >> 6) << 5;
    const auto b = ((a & 31) * (c & 31)) >> 5;
    return reinterpret_cast<V>(r | g | b);
}

template <PixelConfig C, class V>
[[gnu::always_inline]] inline V VectorKernel(const PixelContext& x, V s, V d)
{
    if constexpr (C.mode == 0) {
        return s;
    } else if constexpr (C.shortcut == PaintShortcut::Halve) {
        if constexpr (C.depth == 32) {
            return Halve32(s, d);
        } else {
            return Halve16<0x7BEF7BEFu>(s, d);
        }
    } else if constexpr (C.shortcut == PaintShortcut::Unscaled255) {
        if constexpr (C.depth == 16) {
            return C.mode == 2 ? AddPair16(s, d) : SubPair16(s, d);
        } else if constexpr (C.mode == 2) {
            return C.mmx ? AddSatLanes(s, d) : Add32<false>(s, d);
        } else {
            return C.mmx ? SubSatLanes(s, d) : Sub32(s, d);
        }
    } else if constexpr (C.depth == 32) {
        if constexpr (C.mode == 1) {
            return LerpBytesLanes(s, d, x.param);
        } else if constexpr (C.mode == 2) {
            return Add32(ScaleBytesLanes(s, x.param), d);
        } else if constexpr (C.mode == 3) {
            return Sub32(ScaleBytesLanes(s, x.param), d);
        } else {
            return MulBytesLanes(s, d);
        }
    } else if constexpr (C.mode == 4) {
        return MulFieldsLanes(s, d);
    } else {
        const V s2 = ScaleFieldsLanes(s, x.param);
        // The single-pixel kernels, on both pixels of each word.
        if constexpr (C.mode == 2) {
            return Add16(s2 & 0xFFFFu, d & 0xFFFFu) | (Add16(s2 >> 16, d >> 16) << 16);
        } else {
            return Sub16(s2 & 0xFFFFu, d & 0xFFFFu) | (Sub16(s2 >> 16, d >> 16) << 16);
        }
    }
}

// 16-bit add or subtract at 255 works on pairs of adjacent pixels from the
// span's start: a pair whose pixels are both painted goes through the pair
// kernel, otherwise each painted pixel through the single-pixel kernel.
template <bool add, class U>
[[gnu::always_inline]] inline U SingleKernel(U s, U d)
{
    if constexpr (add) {
        return Add16<false>(s, d);
    } else {
        return Sub16(s, d);
    }
}

// Paints whole vectors of the span; returns the pixels done.
template <PixelConfig C, int bytes>
[[gnu::always_inline]] inline int VectorSpan(const PixelContext& x, const std::uint8_t* s, std::uint8_t* d, int w)
{
    using V = typename VectorOf<bytes>::U32;
    constexpr int pb = C.depth / 8;
    constexpr int perStep = bytes / pb;
    constexpr bool pairs = C.depth == 16 && C.shortcut == PaintShortcut::Unscaled255;
    int i = 0;
    for (; i + perStep <= w; i += perStep) {
        const V sv = LoadLanes<V>(s + i * pb);
        const V dv = LoadLanes<V>(d + i * pb);
        V r = VectorKernel<C>(x, sv, dv);
        if constexpr (C.trans && pairs) {
            constexpr bool add = C.mode == 2;
            const V key = KeyMask<16>(sv, x.key);
            const V lo = SingleKernel<add>(sv & 0xFFFFu, dv & 0xFFFFu);
            const V hi = SingleKernel<add>(sv >> 16, dv >> 16) << 16;
            const V parts = SelectLanes(key, dv, lo | hi);
            r = SelectLanes(reinterpret_cast<V>(key == 0u), r, parts);
        } else if constexpr (C.trans) {
            r = SelectLanes(KeyMask<C.depth>(sv, x.key), dv, r);
        }
        StoreLanes(d + i * pb, r);
    }
    return i;
}

bool ProcessorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool gWideVectors = ProcessorHasAvx2();

// The vector part of a span: 32-byte steps first when `bytes` is 32, then
// 16-byte steps. Returns the pixels done.
template <PixelConfig C, int bytes>
[[gnu::always_inline]] inline int VectorSpans(const PixelContext& x, const std::uint8_t* s, std::uint8_t* d, int w)
{
    int i = 0;
    if constexpr (bytes == 32) {
        i = VectorSpan<C, 32>(x, s, d, w);
    }
    return i + VectorSpan<C, 16>(x, s + i * SourcePixelBytes(C), d + i * (C.depth / 8), w - i);
}

template <PixelConfig C, int bytes>
[[gnu::always_inline]] inline void PairSpan16(const PlainJob& j, const std::uint8_t* s, std::uint8_t* d)
{
    constexpr bool add = C.mode == 2;
    const PixelContext& x = j.px;
    const int w = j.w;
    int i = 0;
    if constexpr (!C.palette) {
        i = VectorSpans<C, bytes>(x, s, d, w);
    }
    for (; i + 2 <= w; i += 2) {
        const SourceTexel t0 = FetchTexel<C>(x, s + i * SourcePixelBytes(C));
        const SourceTexel t1 = FetchTexel<C>(x, s + (i + 1) * SourcePixelBytes(C));
        const bool paint0 = !C.trans || t0.raw != x.key;
        const bool paint1 = !C.trans || t1.raw != x.key;
        std::uint8_t* dp = d + 2 * i;
        if (paint0 && paint1) {
            const std::uint32_t pair = t0.colour | (t1.colour << 16);
            StorePixel32(dp, add ? AddPair16(pair, LoadPixel32(dp)) : SubPair16(pair, LoadPixel32(dp)));
            continue;
        }
        if (paint0) {
            StorePixel16(dp, SingleKernel<add>(t0.colour, LoadPixel16(dp)));
        }
        if (paint1) {
            StorePixel16(dp + 2, SingleKernel<add>(t1.colour, LoadPixel16(dp + 2)));
        }
    }
    if (i < w) {
        PaintPixel<C>(x, s + i * SourcePixelBytes(C), 0, d + 2 * i);
    }
}

// ---------------------------------------------------------------------------
// The loops

// The per-pixel path's rows, with vector steps of `bytes` bytes.
template <PixelConfig C, int bytes>
[[gnu::always_inline]] inline void PlainRows(const PlainJob& j)
{
    constexpr int sb = SourcePixelBytes(C);
    constexpr int db = C.depth / 8;
    constexpr bool blockCopy = C.mode == 0 && !C.palette && !C.srcAlpha && !C.blend && !C.tint && !C.trans;
    if constexpr (blockCopy) {
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(j.w) * db;
        if (j.srcPitch == row && j.dstPitch == row) {
            std::memcpy(j.dst, j.src, static_cast<std::size_t>(row) * j.h);  // rows without gaps
            return;
        }
    }
    for (int y = 0; y < j.h; ++y) {
        const std::uint8_t* s = j.src + y * j.srcPitch;
        std::uint8_t* d = j.dst + y * j.dstPitch;
        if constexpr (blockCopy) {
            std::memcpy(d, s, static_cast<std::size_t>(j.w) * db);
        } else if constexpr (C.depth == 16 && C.shortcut == PaintShortcut::Unscaled255) {
            PairSpan16<C, bytes>(j, s, d);
        } else {
            int i = 0;
            if constexpr (HasVectorSpan<C>()) {
                i = VectorSpans<C, bytes>(j.px, s, d, j.w);
            }
            const std::uint8_t* b = C.blend ? j.blend + y * j.blendPitch : nullptr;
            for (; i < j.w; ++i) {
                PaintPixel<C>(j.px, s + i * sb, C.blend ? b[i] : 0u, d + i * db);
            }
        }
    }
}

template <PixelConfig C>
[[gnu::target("avx2")]] void PlainRowsWide(const PlainJob& j)
{
    PlainRows<C, 32>(j);
}

template <PixelConfig C>
struct PlainPixelLoop {
    static void Run(const PlainJob& j)
    {
        if constexpr (HasVectorSpan<C>()) {
            if (j.wide) {
                PlainRowsWide<C>(j);
                return;
            }
        }
        PlainRows<C, 16>(j);
    }
};

template <PixelConfig C>
struct PlainRunLoop {
    static void Run(const PlainJob& j)
    {
        constexpr int sb = SourcePixelBytes(C);
        constexpr int db = C.depth / 8;
        const std::uint8_t* code = j.runs;
        for (int y = 0; y < j.h; ++y) {
            const std::uint8_t* s = j.src + y * j.srcPitch;
            std::uint8_t* d = j.dst + y * j.dstPitch;
            const std::uint8_t* b = C.blend ? j.blend + y * j.blendPitch : nullptr;
            int x = 0;
            while (code < j.runsEnd) {
                const int c = *code++;
                const int kind = c >> 6;
                if (kind == 3) {
                    break;
                }
                int n = (c & 63) + 1;
                if (n > j.w - x) {
                    n = j.w - x;  // a run never leaves its row
                }
                if (kind != 0) {
                    for (int e = x + n; x < e; ++x) {
                        const SourceTexel t = FetchTexel<C>(j.px, s + x * sb);
                        const std::uint32_t bb = C.blend ? b[x] : 0u;
                        if (C.srcAlpha && kind == 2) {
                            ComposePixel<C, C.srcAlpha>(j.px, t.colour, t.alpha, bb, d + x * db);
                        } else {
                            ComposePixel<C, false>(j.px, t.colour, 0, bb, d + x * db);
                        }
                    }
                }
                x += (kind == 0) ? n : 0;
            }
        }
    }
};

constexpr auto kPlainLoops = MakeLoopTable<kPlainConfigs, PlainPixelLoop, PlainLoopFn>();
constexpr auto kRunLoops = MakeLoopTable<kRunConfigs, PlainRunLoop, PlainLoopFn>();

}  // namespace

void SetPainterWideVectors(bool on)
{
    gWideVectors = on && ProcessorHasAvx2();
}

int PaintMemImg(MEMIMG* dst, const MEMIMG* src, int x, int y, int trans, const MEMIMG* blend)
{
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    if (src->ColorType != dst->ColorType || dst->PaletteFlag == 1 || dst->AlphaFlag == 1) {
        return 0;
    }
    if (src->Pixels == nullptr || dst->Pixels == nullptr || src->Width <= 0 || src->Height <= 0) {
        return 0;
    }
    const PaintState& rs = CurrentPaintState;

    // Clip to DrawArea, kept inside the destination as well.
    RECT area = rs.DrawArea;
    area.left = area.left < 0 ? 0 : area.left;
    area.top = area.top < 0 ? 0 : area.top;
    area.right = area.right > dst->Width ? dst->Width : area.right;
    area.bottom = area.bottom > dst->Height ? dst->Height : area.bottom;
    area.right = area.right < area.left ? area.left : area.right;
    area.bottom = area.bottom < area.top ? area.top : area.bottom;
    const auto edge = [](long long v) {
        return static_cast<LONG>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
    };
    RECT r = {x, y, edge(static_cast<long long>(x) + src->Width), edge(static_cast<long long>(y) + src->Height)};
    ClipRectBody(&r, &area);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0) {
        return 0;
    }
    const int sx0 = r.left - x;
    const int sy0 = r.top - y;

    const bool runPath = trans == 1 && src->RunTableFlag == 1 && src->RunTable != nullptr && w == src->Width &&
                         h == src->Height;
    const int colourType = src->ColorType;
    const bool palette = src->PaletteFlag == 1;
    if (palette && (colourType == 0 || colourType == 1)) {
        CopyPaletteToScratch(PaintScratch.PlainPalette, src->Palette, src->PaletteCount, colourType == 0 ? 2 : 4);
    }
    if (colourType != 0 && colourType != 1) {
        return 0;
    }
    const int param = rs.DrawBlendParam & 0xFF;
    const int mode = EffectivePaintMode(rs.DrawBlendMode, param);
    if (mode < 0) {
        return 0;
    }
    // A blend image is read at the source's coordinates: one smaller than the
    // source would be read outside its memory, so it paints nothing.
    if (blend != nullptr && (blend->Pixels == nullptr || blend->Width < src->Width || blend->Height < src->Height)) {
        return 0;
    }
    const int depth = colourType == 0 ? 16 : 32;
    const bool tint = (rs.DrawBright & 0xFFFFFFu) != 0xFFFFFFu;
    const bool alpha = !palette && src->AlphaFlag == 1;
    const bool hasBlend = blend != nullptr;

    PlainJob j{};
    const int sb = palette ? 1 : (alpha ? 4 : depth / 8);
    const int db = depth / 8;
    j.src = src->Pixels + static_cast<std::ptrdiff_t>(sy0) * src->Pitch + static_cast<std::ptrdiff_t>(sx0) * sb;
    j.srcPitch = src->Pitch;
    j.dst = dst->Pixels + static_cast<std::ptrdiff_t>(r.top) * dst->Pitch + static_cast<std::ptrdiff_t>(r.left) * db;
    j.dstPitch = dst->Pitch;
    if (hasBlend) {
        j.blend = blend->Pixels + static_cast<std::ptrdiff_t>(sy0) * blend->Pitch + sx0;
        j.blendPitch = blend->Pitch;
    }
    j.w = w;
    j.h = h;
    j.px.param = static_cast<std::uint32_t>(param);
    j.px.bright = rs.DrawBright;
    j.px.key = SourceKey(src->TransColor, palette, depth);
    j.px.palette = PaintScratch.PlainPalette;
    j.px.diffRow = BlendDiffRow(param);
    j.px.lerpBlock = BlendLerp6Table[param >> 2];
    j.px.border = BlendBorderTable;
    j.wide = gWideVectors;

    PlainLoopFn loop = nullptr;
    if (runPath) {
        j.runs = src->RunTable;
        j.runsEnd = src->RunTable + MemImgRunTableBytes(src->Width, src->Height);
        loop = kRunLoops[PixelConfigSlot(RunConfig(depth, palette, alpha, mode, hasBlend, tint))];
    } else {
        PaintShortcut shortcut = PaintShortcut::None;
        if (!hasBlend && !tint && !alpha) {
            if (mode == 1 && param == 128) {
                shortcut = PaintShortcut::Halve;
            } else if ((mode == 2 || mode == 3) && param == 255) {
                shortcut = PaintShortcut::Unscaled255;
            }
        }
        const PixelConfig c = PlainConfig(depth, palette, alpha, mode, hasBlend, tint, trans != 0, shortcut,
                                          ScreenMmxAvailable == 1);
        loop = kPlainLoops[PixelConfigSlot(c)];
    }
    if (loop != nullptr) {
        loop(j);
    }
    return 0;
}
