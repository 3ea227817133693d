#include "engine/soft/paint_stretch.h"

#include <cstddef>

#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/paint_transform_rows.h"
#include "engine/soft/paint_dispatch.h"
#include "engine/soft/paint_plain.h"

namespace {

struct StretchJob {
    const std::uint8_t* src;       // first sampled source pixel
    std::ptrdiff_t srcStepX;       // one source column in the walk's direction
    std::ptrdiff_t srcStepY;       // one source row in the walk's direction
    const std::uint8_t* blend;
    std::ptrdiff_t blendStepX;
    std::ptrdiff_t blendStepY;
    std::uint8_t* dst;
    std::ptrdiff_t dstPitch;
    int cw;
    int ch;
    // 16.16 destination extent of one source pixel, and the counters at the
    // first painted pixel: 64 bits wide, for rectangles of any int extent.
    std::int64_t xstep, ystep;
    std::int64_t cx0, cy0;
    PixelContext px;
};

using StretchLoopFn = void (*)(const StretchJob& job);

// The walk's step from one destination pixel (or row) to the next: the
// counter gives up one destination pixel and takes a source pixel's extent
// for each source pixel passed. Gives how many were passed.
inline int WalkOn(std::int64_t* counter, std::int64_t extent)
{
    int passed = 0;
    *counter -= 65536;
    while (*counter <= 0) {
        ++passed;
        *counter += extent;
    }
    return passed;
}

constexpr int kVectorColumns = static_cast<int>(sizeof(PaintScratch.StretchColumns) / sizeof(std::int32_t)) - 16;

// The job's copy in vector rows: the columns of the walk, the same for every
// row, are taken once from the walk itself; the rows follow as the loops'.
void StretchCopyRows(const StretchJob& j, StretchCopyRowFn row)
{
    std::int32_t* columns = PaintScratch.StretchColumns;
    const std::int32_t step = j.srcStepX < 0 ? -1 : 1;
    std::int32_t at = 0;
    std::int64_t cx = j.cx0;
    for (int i = 0; i < j.cw; ++i) {
        if (i > 0) at += step * WalkOn(&cx, j.xstep);
        columns[i] = at;
    }
    for (int i = j.cw; i < ((j.cw + 15) & ~15); ++i) columns[i] = 0;
    const std::uint8_t* srow = j.src;
    std::int64_t cy = j.cy0;
    for (int y = 0; y < j.ch; ++y) {
        if (y > 0) srow += WalkOn(&cy, j.ystep) * j.srcStepY;
        row(srow, columns, j.dst + y * j.dstPitch, j.cw, j.px.key, j.px.keyBits);
    }
}

// The stretched painter's loops: the 16-bit alpha loops use the difference
// table, there is no halving or add-at-255 form, subtraction at 255 subtracts
// the unscaled source one pixel at a time, and multiply under transparency
// leaves alpha-0 pixels alone.
constexpr PixelConfig StretchConfig(int depth, bool palette, bool srcAlpha, int mode, bool blend, bool tint,
                                    bool trans, bool sub255, bool mmx)
{
    PixelConfig c;
    c.depth = depth;
    c.palette = palette;
    c.srcAlpha = srcAlpha && !palette;
    c.mode = mode;
    c.blend = blend;
    c.tint = tint;
    c.trans = trans;
    c.shortcut = sub255 ? PaintShortcut::Unscaled255 : PaintShortcut::None;
    c.mmx = sub255 && mmx && depth == 32;
    c.mulAlpha0Keeps = true;
    return c;
}

constexpr PixelConfigList StretchConfigList()
{
    PixelConfigList list;
    for (int depth : {16, 32}) {
        for (int kind = 0; kind < 3; ++kind) {
            const bool palette = kind == 0;
            const bool alpha = kind == 2;
            for (int mode = 0; mode <= 4; ++mode) {
                for (int flags = 0; flags < 8; ++flags) {
                    list.Add(StretchConfig(depth, palette, alpha, mode, flags & 1, flags & 2, flags & 4, false, false));
                }
            }
            if (alpha) {
                continue;
            }
            for (bool trans : {false, true}) {
                list.Add(StretchConfig(depth, palette, false, 3, false, false, trans, true, false));
                if (depth == 32) {
                    list.Add(StretchConfig(depth, palette, false, 3, false, false, trans, true, true));
                }
            }
        }
    }
    return list;
}

constexpr PixelConfigList kStretchList = StretchConfigList();
constexpr auto kStretchConfigs = PixelConfigArray<kStretchList>();

template <PixelConfig C>
struct StretchLoop {
    static void Run(const StretchJob& job)
    {
        // A copy of its own: the pixel stores may alias anything, and would
        // make every field be read again at each pixel.
        const StretchJob j = job;
        constexpr int db = C.depth / 8;
        const std::uint8_t* srow = j.src;
        const std::uint8_t* brow = j.blend;
        std::int64_t cy = j.cy0;
        for (int y = 0; y < j.ch; ++y) {
            if (y > 0) {
                const int rows = WalkOn(&cy, j.ystep);
                srow += rows * j.srcStepY;
                if constexpr (C.blend) {
                    brow += rows * j.blendStepY;
                }
            }
            const std::uint8_t* s = srow;
            const std::uint8_t* b = brow;
            std::uint8_t* d = j.dst + y * j.dstPitch;
            std::int64_t cx = j.cx0;
            for (int i = 0; i < j.cw; ++i) {
                if (i > 0) {
                    cx -= 65536;
                    while (cx <= 0) {
                        s += j.srcStepX;
                        if constexpr (C.blend) {
                            b += j.blendStepX;
                        }
                        cx += j.xstep;
                    }
                }
                PaintPixel<C>(j.px, s, C.blend ? *b : 0u, d + i * db);
            }
        }
    }
};

constexpr auto kStretchLoops = MakeLoopTable<kStretchConfigs, StretchLoop, StretchLoopFn>();

}  // namespace

int PaintMemImgStretch(MEMIMG* dst, const MEMIMG* src, const int* rect, int trans, const MEMIMG* blend)
{
    if (dst == nullptr || src == nullptr || rect == nullptr) {
        return 0;
    }
    if (src->ColorType != dst->ColorType || dst->PaletteFlag == 1 || dst->AlphaFlag == 1) {
        return 0;
    }
    const long long left = rect[0] < rect[2] ? rect[0] : rect[2];
    const long long right = rect[0] < rect[2] ? rect[2] : rect[0];
    const long long top = rect[1] < rect[3] ? rect[1] : rect[3];
    const long long bottom = rect[1] < rect[3] ? rect[3] : rect[1];
    const bool mirrorX = rect[2] < rect[0];
    const bool mirrorY = rect[3] < rect[1];
    const long long dw = right - left;
    const long long dh = bottom - top;
    if (dw == 0 || dh == 0) {
        return 0;
    }
    const int sw = src->Width;
    const int sh = src->Height;
    if (sw == dw && sh == dh && !mirrorX && !mirrorY) {
        return PaintMemImg(dst, src, static_cast<int>(left), static_cast<int>(top), trans, blend);
    }
    if (sw <= 0 || sh <= 0 || src->Pixels == nullptr || dst->Pixels == nullptr) {
        return 0;
    }
    // The 16.16 steps and the walk are 64 bits wide, so that a rectangle of
    // any extent (beyond 32767 pixels its steps leave 32 bits) is painted.
    // A source so much larger than the rectangle that a step is 0 cannot be
    // walked: nothing is painted.
    const std::int64_t xstep = dw * 65536 / sw;
    const std::int64_t ystep = dh * 65536 / sh;
    if (xstep == 0 || ystep == 0) {
        return 0;
    }
    // The walk must end inside the source (it does for sources below 65536
    // pixels); check the last sampled column and row once.
    if ((dw - 1) * 65536 / xstep >= sw || (dh - 1) * 65536 / ystep >= sh) {
        return 0;
    }

    const PaintState& rs = CurrentPaintState;
    RECT area = rs.DrawArea;
    area.left = area.left < 0 ? 0 : area.left;
    area.top = area.top < 0 ? 0 : area.top;
    area.right = area.right > dst->Width ? dst->Width : area.right;
    area.bottom = area.bottom > dst->Height ? dst->Height : area.bottom;
    area.right = area.right < area.left ? area.left : area.right;
    area.bottom = area.bottom < area.top ? area.top : area.bottom;
    RECT r = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
    ClipRectBody(&r, &area);
    const int cw = r.right - r.left;
    const int ch = r.bottom - r.top;
    if (cw <= 0 || ch <= 0) {
        return 0;
    }
    // The destination pixels cut away before the first painted one.
    const std::int64_t kx = r.left - left;
    const std::int64_t ky = r.top - top;
    const int sx0 = static_cast<int>(kx * 65536 / xstep);
    const std::int64_t cx0 = xstep - (kx * 65536) % xstep;
    const int sy0 = static_cast<int>(ky * 65536 / ystep);
    const std::int64_t cy0 = ystep - (ky * 65536) % ystep;

    const int colourType = src->ColorType;
    if (colourType != 0 && colourType != 1) {
        return 0;
    }
    const int param = rs.DrawBlendParam & 0xFF;
    const int mode = EffectivePaintMode(rs.DrawBlendMode, param);
    if (mode < 0) {
        return 0;
    }
    if (blend != nullptr && (blend->Pixels == nullptr || blend->Width < sw || blend->Height < sh)) {
        return 0;
    }
    const int depth = colourType == 0 ? 16 : 32;
    const bool palette = src->PaletteFlag == 1;
    const bool alpha = !palette && src->AlphaFlag == 1;
    const bool tint = (rs.DrawBright & 0xFFFFFFu) != 0xFFFFFFu;
    const bool hasBlend = blend != nullptr;
    const bool sub255 = mode == 3 && param == 255 && !hasBlend && !tint && !alpha;
    const int sb = palette ? 1 : (alpha ? 4 : depth / 8);

    const int col = mirrorX ? sw - 1 - sx0 : sx0;
    const int row = mirrorY ? sh - 1 - sy0 : sy0;
    StretchJob j{};
    j.src = src->Pixels + static_cast<std::ptrdiff_t>(row) * src->Pitch + static_cast<std::ptrdiff_t>(col) * sb;
    j.srcStepX = mirrorX ? -sb : sb;
    j.srcStepY = mirrorY ? -static_cast<std::ptrdiff_t>(src->Pitch) : src->Pitch;
    if (hasBlend) {
        j.blend = blend->Pixels + static_cast<std::ptrdiff_t>(row) * blend->Pitch + col;
        j.blendStepX = mirrorX ? -1 : 1;
        j.blendStepY = mirrorY ? -static_cast<std::ptrdiff_t>(blend->Pitch) : blend->Pitch;
    }
    j.dst = dst->Pixels + static_cast<std::ptrdiff_t>(r.top) * dst->Pitch +
            static_cast<std::ptrdiff_t>(r.left) * (depth / 8);
    j.dstPitch = dst->Pitch;
    j.cw = cw;
    j.ch = ch;
    j.xstep = xstep;
    j.ystep = ystep;
    j.cx0 = cx0;
    j.cy0 = cy0;

    if (palette) {
        CopyPaletteToScratch(PaintScratch.StretchPalette, src->Palette, src->PaletteCount, depth == 16 ? 2 : 4);
    }
    j.px.param = static_cast<std::uint32_t>(param);
    j.px.bright = rs.DrawBright;
    SetSourceKey(j.px, src->TransColor, src->TransIgnoredBits, palette, depth);
    // Only the subtract-at-255 loops read the counted copy; the others read
    // the source's own palette.
    j.px.palette = (sub255 || src->Palette == nullptr) ? static_cast<const void*>(PaintScratch.StretchPalette)
                                                       : static_cast<const void*>(src->Palette);
    j.px.diffRow = BlendDiffRow(param);
    j.px.border = BlendBorderTable;

    // 32-bit pixels copied as they are go in vector rows where they can.
    if (cw <= kVectorColumns && CopiedInRows(dst, src, trans, mode, tint, hasBlend)) {
        StretchCopyRows(j, StretchCopyRowFor(trans != 0));
        return 0;
    }
    const PixelConfig c =
        StretchConfig(depth, palette, alpha, mode, hasBlend, tint, trans != 0, sub255, ScreenMmxAvailable == 1);
    const StretchLoopFn loop = kStretchLoops[PixelConfigSlot(c)];
    if (loop != nullptr) {
        loop(j);
    }
    return 0;
}
