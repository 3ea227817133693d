/*
 * Paints one image onto another, unscaled, with a loop compiled for the state of the call.
 * PaintMemImg checks its arguments, clips the rectangle, packs pointers and per-call values into a
 * PlainJob and looks the loop up by config slot. A source painted from its run table goes through
 * PlainRunLoop, which follows the stored codes. Other sources go through PlainPixelLoop, which
 * copies plain rows outright or lets a vector span start each row and finishes it pixel by pixel.
 * The span width is the shared gVectorBytes, and palette colours are read from PaintScratch, which
 * the next palette source overwrites.
 */
#include "engine/soft/paint_plain.h"

#include <cstddef>
#include <cstring>

#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/paint_dispatch.h"
#include "engine/soft/paint_plain_spans.h"

namespace {

// One clipped call as the loops see it: src, blend and dst already point at the first visible
// pixel, w and h are the visible size, and pitches are in bytes. It owns none of the memory it
// points to.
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
    PlainSpanFn span;             // vector part of each row, or null
    PlainWeights weights;         // blend weight of each blend-image byte
};

using PlainLoopFn = void (*)(const PlainJob& job);

// ---------------------------------------------------------------------------
// Configs of the two paths

// Run-table loops: no transparency flag, no shortcuts, and the difference
// table for 16-bit alpha blending.
constexpr PixelConfig RunConfig(int depth, bool palette, bool srcAlpha, int mode, bool blend, bool tint)
{
    // Transparency is off because the runs already say which pixels are painted.
    PixelConfig c = PlainConfig(depth, palette, srcAlpha, mode, blend, tint, false, PaintShortcut::None, false);
    c.lerpTable = false;
    return c;
}

constexpr PixelConfigList RunConfigList()
{
    PixelConfigList list;
    for (int depth : {16, 32}) {
        // Kind 0 is a palette source, 1 direct colour, 2 colour with alpha. Palette and alpha are
        // never combined, as in PaintMemImg, so the list holds 2 * 3 * 5 * 4 = 120 configs.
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

// The lists are namespace-scope constants because PixelConfigArray takes its list by reference as
// a template argument, which needs static storage.
constexpr PixelConfigList kPlainList = PlainConfigList();
constexpr PixelConfigList kRunList = RunConfigList();
constexpr auto kPlainConfigs = PixelConfigArray<kPlainList>();
constexpr auto kRunConfigs = PixelConfigArray<kRunList>();

// The widest vectors the processor has, asked once.
int ProcessorVectorBytes()
{
    static const int bytes = __builtin_cpu_supports("avx512bw") ? 64 : (__builtin_cpu_supports("avx2") ? 32 : 16);
    return bytes;
}

// Read on each PaintMemImg call, so a new width applies from the next call on.
int gVectorBytes = ProcessorVectorBytes();

// The border table for the spans, widened into `table`, and whether it is an
// offset of the blend byte (clamped to 0..255).
PlainWeights SpanWeights(std::int32_t* table)
{
    PlainWeights w;
    w.table = table;
    const int first = BlendBorderTable[0];
    const int last = BlendBorderTable[255];
    // The two ends of the table suggest the only offset worth testing: with first 0 and last 215
    // it is -40, and entry 10 must then be 0 and entry 100 must be 60.
    const int offset = first > 0 ? first : (last < 255 ? last - 255 : 0);
    int differ = 0;
    for (int v = 0; v < 256; ++v) {
        table[v] = BlendBorderTable[v];
        const int o = v + offset;
        // One differing entry leaves a bit set in differ, and the spans then look weights up in
        // the table instead of computing them.
        differ |= table[v] ^ (o < 0 ? 0 : (o > 255 ? 255 : o));
    }
    w.offsetForm = differ == 0;
    w.offset = offset;
    return w;
}

// 16-bit add or subtract at 255 works on pairs of adjacent pixels from the
// span's start: a pair whose pixels are both painted goes through the pair
// kernel, otherwise each painted pixel through the single-pixel kernel.
template <bool add>
std::uint32_t SingleKernel(std::uint32_t s, std::uint32_t d)
{
    if constexpr (add) {
        return Add16<false>(s, d);
    } else {
        return Sub16(s, d);
    }
}

// Paints one row. For w = 13 a 16-byte span does 8 pixels, the pair loop does 8 to 11, and pixel
// 12 is painted alone.
template <PixelConfig C>
inline void PairSpan16(const PlainJob& j, const std::uint8_t* s, std::uint8_t* d)
{
    constexpr bool add = C.mode == 2;
    const PixelContext& x = j.px;
    const int w = j.w;
    int i = 0;
    if (j.span != nullptr) {
        // Vector steps are at least 8 pixels and even in number, so i stays even and the pairs
        // fall on the same pixels as without a span. There is no blend row because this shortcut
        // is chosen only without a blend image.
        i = j.span(x, s, d, nullptr, j.weights, w);
    }
    for (; i + 2 <= w; i += 2) {
        const SourceTexel t0 = FetchTexel<C>(x, s + i * SourcePixelBytes(C));
        const SourceTexel t1 = FetchTexel<C>(x, s + (i + 1) * SourcePixelBytes(C));
        const bool paint0 = !C.trans || (t0.raw & x.keyBits) != x.key;
        const bool paint1 = !C.trans || (t1.raw & x.keyBits) != x.key;
        std::uint8_t* dp = d + 2 * i;
        if (paint0 && paint1) {
            // The left pixel goes in the low half, matching how a little-endian 32-bit load reads
            // the two destination pixels.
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

// The per-pixel path: the vector span of each row, then its remaining
// pixels one by one.
template <PixelConfig C>
struct PlainPixelLoop {
    static void Run(const PlainJob& j)
    {
        constexpr int sb = SourcePixelBytes(C);
        constexpr int db = C.depth / 8;
        constexpr bool blockCopy = C.mode == 0 && !C.palette && !C.srcAlpha && !C.blend && !C.tint && !C.trans;
        if constexpr (blockCopy) {
            const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(j.w) * db;
            // Equal pitches mean that the rows are contiguous in both images; a clipped or padded
            // row has a larger pitch and is copied by itself below.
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
                PairSpan16<C>(j, s, d);
            } else {
                const std::uint8_t* b = C.blend ? j.blend + y * j.blendPitch : nullptr;
                int i = 0;
                if constexpr (HasPlainVectorSpan(C)) {
                    if (j.span != nullptr) {
                        // The span returns how many pixels it painted, and the loop below resumes
                        // at that index.
                        i = j.span(j.px, s, d, b, j.weights, j.w);
                    }
                }
                for (; i < j.w; ++i) {
                    PaintPixel<C>(j.px, s + i * sb, C.blend ? b[i] : 0u, d + i * db);
                }
            }
        }
    }
};

// Each code byte holds a kind in its top two bits and a length less one in the low six: 0x45 is
// kind 1 for 6 pixels. Kind 0 skips, 1 paints opaque, 2 paints weighted by alpha if the source has
// it, and 3 ends the row.
template <PixelConfig C>
struct PlainRunLoop {
    static void Run(const PlainJob& j)
    {
        constexpr int sb = SourcePixelBytes(C);
        constexpr int db = C.depth / 8;
        // Set once, outside the row loop, because the codes of all rows form one stream. If it
        // runs out early, the rows left are not painted.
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
                // Once the row is full n becomes 0, but codes are still consumed up to the end
                // mark so that the next row starts at its own.
                if (n > j.w - x) {
                    n = j.w - x;  // a run never leaves its row
                }
                if (kind != 0) {
                    for (int e = x + n; x < e; ++x) {
                        const SourceTexel t = FetchTexel<C>(j.px, s + x * sb);
                        const std::uint32_t bb = C.blend ? b[x] : 0u;
                        if (C.srcAlpha && kind == 2) {
                            // This branch is compiled for sources without alpha too, where
                            // C.srcAlpha selects the opaque form.
                            ComposePixel<C, C.srcAlpha>(j.px, t.colour, t.alpha, bb, d + x * db);
                        } else {
                            ComposePixel<C, false>(j.px, t.colour, 0, bb, d + x * db);
                        }
                    }
                }
                // The painting loop has already advanced x, so only a skip moves it here.
                x += (kind == 0) ? n : 0;
            }
        }
    }
};

constexpr auto kPlainLoops = MakeLoopTable<kPlainConfigs, PlainPixelLoop, PlainLoopFn>();
constexpr auto kRunLoops = MakeLoopTable<kRunConfigs, PlainRunLoop, PlainLoopFn>();

}  // namespace

void SetPainterVectorBytes(int bytes)
{
    const int most = ProcessorVectorBytes();
    // Requests are rounded down to a supported width: 48 gives 32 where the processor has AVX2, 1
    // to 31 give 16, and 0 or less turns spans off.
    gVectorBytes = bytes >= 64 ? most : (bytes >= 32 ? (most < 32 ? most : 32) : (bytes > 0 ? 16 : 0));
}

int PainterVectorBytes()
{
    return gVectorBytes;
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
    // A DrawArea wholly outside the destination becomes empty rather than inverted: left 700 with
    // a width of 640 gives right 700.
    area.right = area.right < area.left ? area.left : area.right;
    area.bottom = area.bottom < area.top ? area.top : area.bottom;
    // The sum is taken in 64 bits and capped, since a large x plus the width can pass the int
    // range.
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
    // Source pixels cut off at the left: x = -10 clipped to 0 starts at source column 10.
    const int sx0 = r.left - x;
    const int sy0 = r.top - y;

    // Runs count from the first pixel of each full row, so a clipped image cannot use them.
    const bool runPath = trans == 1 && src->RunTableFlag == 1 && src->RunTable != nullptr && w == src->Width &&
                         h == src->Height;
    const int colourType = src->ColorType;
    const bool palette = src->PaletteFlag == 1;
    if (palette && (colourType == 0 || colourType == 1)) {
        // The entry size, 2 or 4 bytes, matches the type FetchTexel reads the palette as.
        CopyPaletteToScratch(PaintScratch.PlainPalette, src->Palette, src->PaletteCount, colourType == 0 ? 2 : 4);
    }
    if (colourType != 0 && colourType != 1) {
        return 0;
    }
    // Only the low byte counts: 256 becomes 0, at which modes 1 to 3 paint nothing.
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
    // White is treated as no tint, since the tint step would darken: 255 * 255 >> 8 is 254.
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
    SetSourceKey(j.px, src->TransColor, src->TransIgnoredBits, palette, depth);
    j.px.palette = PaintScratch.PlainPalette;
    j.px.diffRow = BlendDiffRow(param);
    j.px.lerpBlock = BlendLerp6Table[param >> 2];
    j.px.border = BlendBorderTable;

    PlainLoopFn loop = nullptr;
    // Lives in this frame because j.weights may point to it until the loop returns.
    alignas(32) std::int32_t weights[256];
    if (runPath) {
        j.runs = src->RunTable;
        j.runsEnd = src->RunTable + MemImgRunTableBytes(src->Width, src->Height);
        loop = kRunLoops[PixelConfigSlot(RunConfig(depth, palette, alpha, mode, hasBlend, tint))];
    } else {
        PaintShortcut shortcut = PaintShortcut::None;
        // The shortcut kernels take the source colour as it is, so a tint, blend image or alpha
        // rules them out.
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
        if (gVectorBytes != 0) {
            const auto& spans =
                gVectorBytes == 64 ? kPlainSpans64 : (gVectorBytes == 32 ? kPlainSpans32 : kPlainSpans16);
            // Null for a config without a vector form, which leaves the whole row to the scalar
            // code.
            j.span = spans[PixelConfigSlot(c)];
        }
        if (hasBlend && j.span != nullptr) {
            j.weights = SpanWeights(weights);
        }
    }
    if (loop != nullptr) {
        loop(j);
    }
    return 0;
}
