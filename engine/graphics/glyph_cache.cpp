// The glyph cache: a string's uncached characters rendered in one batch into
// cells taken in ring order, with the edge ring of edged fonts.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "engine/ddraw/screen.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/start/engine_init.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph_from_image.h"

namespace {

// The level (0 to 16) of the glyph's pixel (x, y): its bit in a two-level
// glyph, its byte in a graded one.
int GlyphLevel(const FontHandleData* f, const BYTE* bits, int pitch, int x, int y)
{
    const BYTE* row = bits + static_cast<std::ptrdiff_t>(pitch) * y;
    if ((f->Type & 2) == 0) return (row[x / 8] >> (7 - x % 8)) & 1 ? 16 : 0;
    return row[x];
}

// GlyphEdgeMasks: the shapes of the edge ring for edge sizes 2 to 4, squares
// of side 2 x edge size + 1 centred on the glyph pixel, top row first (X: part
// of the ring).
const char* const GlyphEdgeMasks[3][9] = {
    {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."},
    {"...X...", ".XXXXX.", ".XXXXX.", "XXXXXXX", ".XXXXX.", ".XXXXX.", "...X..."},
    {"..XXXXX..", ".XXXXXXX.", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", ".XXXXXXX.",
     "..XXXXX.."},
};

// The ring of an edge wider than 4 follows each position's level E as its
// distance to full, c = 16 - E: a glyph pixel of level L takes c to
// ceil(c (16 - L) / 16), which is E' = (256 - (16 - E) (16 - L)) >> 4. The
// steps do not commute (they round), so a run of glyph pixels is kept as
// their composition in order: the table of what the run makes of each c.
using RingRun = std::array<BYTE, 17>;

RingRun RunOfLevel(int level)
{
    RingRun run;
    for (int c = 0; c <= 16; ++c) run[c] = static_cast<BYTE>((c * (16 - level) + 15) / 16);
    return run;
}

// `first`, then `second`.
RingRun Then(const RingRun& first, const RingRun& second)
{
    RingRun run;
    for (int c = 0; c <= 16; ++c) run[c] = second[first[c]];
    return run;
}

// out[i] = in[i], then in[i + 1], ..., then in[i + k - 1], for i from 0 to
// n - k, with three compositions a position whatever k is: cut into blocks
// of k, every window is the end of one block (tail) followed by the start of
// the next (head), or one whole block.
void WindowRuns(const RingRun* in, int n, int k, RingRun* out, RingRun* head, RingRun* tail)
{
    for (int i = 0; i < n; ++i) head[i] = i % k == 0 ? in[i] : Then(head[i - 1], in[i]);
    for (int i = n - 1; i >= 0; --i) tail[i] = i % k == k - 1 || i == n - 1 ? in[i] : Then(in[i], tail[i + 1]);
    for (int i = 0; i + k <= n; ++i) out[i] = i % k == 0 ? tail[i] : Then(tail[i], head[i + k - 1]);
}

// For an edge wider than 4 around the glyph's clipped box (w by h): gives
// put(x, y, own, ring) every position of the (w + 2e) by (h + 2e) box that
// holds the glyph and its ring, with the level (0 to 16) of the glyph pixel
// there (0 outside the glyph) and the ring's level there.
template <typename Put>
void EachSquareRingPosition(const FontHandleData* f, const BYTE* bits, int pitch, int w, int h, int e, Put put)
{
    const int ringW = w + 2 * e, ringH = h + 2 * e;
    if (w <= 0 || h <= 0) {
        for (int y = 0; y < ringH; ++y)
            for (int x = 0; x < ringW; ++x) put(x, y, 0, 0);
        return;
    }
    const long long bytes = static_cast<long long>(w) * h + static_cast<long long>(ringW) * ringH;
    auto* block = bytes <= INT_MAX ? static_cast<BYTE*>(AllocTrackedBlock(static_cast<int>(bytes), __FILE__, __LINE__))
                                   : nullptr;
    if (block == nullptr) FatalErrorExit("アンチエイリアス文字取得用バッファの確保に失敗しました");
    BYTE* const levels = block;
    BYTE* const ring = block + static_cast<std::ptrdiff_t>(w) * h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            levels[static_cast<std::ptrdiff_t>(y) * w + x] = static_cast<BYTE>(GlyphLevel(f, bits, pitch, x, y));
    SquareEdgeRingLevels(levels, w, h, e, ring);
    for (int y = 0; y < ringH; ++y) {
        for (int x = 0; x < ringW; ++x) {
            const bool inside = x >= e && x < w + e && y >= e && y < h + e;
            put(x, y, inside ? levels[static_cast<std::ptrdiff_t>(y - e) * w + (x - e)] : 0,
                ring[static_cast<std::ptrdiff_t>(y) * ringW + x]);
        }
    }
    FreeTrackedBlock(block);
}

bool IsSpace(const CharListEntry& c)
{
    return (c.Bytes[0] == 0x20 && c.Bytes[1] == 0) || (c.Bytes[0] == 0x81 && c.Bytes[1] == 0x40);
}

// Composes the glyph's clipped box (w by h) into its memory-cache cell.
void ComposeMemoryCell(FontHandleData* f, BYTE* cell, const BYTE* bits, int pitch, int w, int h, int e)
{
    const int rowBytes = f->CacheRowBytes;
    const auto glyphLevel = [&](int x, int y) { return GlyphLevel(f, bits, pitch, x, y); };
    switch (f->Type) {
    case 0:
        for (int y = 0; y < h; ++y) {
            BYTE* out = cell + rowBytes * y;
            const BYTE* in = bits + static_cast<std::ptrdiff_t>(pitch) * y;
            const int whole = w / 8;
            std::memcpy(out, in, static_cast<std::size_t>(whole));
            if (w % 8 != 0) out[whole] = static_cast<BYTE>(in[whole] & (0xFF00 >> (w % 8)));
        }
        return;
    case 2:
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int level = glyphLevel(x, y);
                if (level > 0) cell[rowBytes * y + x] = static_cast<BYTE>(level - 1);
            }
        }
        return;
    default:
        break;
    }
    if (e > 4) {
        // The same bytes as the pixel by pixel painting below, in a time that
        // does not grow with the square of the edge.
        EachSquareRingPosition(f, bits, pitch, w, h, e, [&](int x, int y, int own, int ring) {
            BYTE& at = cell[rowBytes * y + x];
            if (f->Type == 1) {
                at = static_cast<BYTE>(own != 0 ? 1 : ring != 0 ? 2 : 0);
            } else {
                at = static_cast<BYTE>(std::max(ring - 1, 0) << 4 | std::max(own - 1, 0));
            }
        });
        return;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int level = glyphLevel(x, y);
            if (level == 0) continue;
            BYTE* at = cell + rowBytes * (y + e) + (x + e);
            if (f->Type == 1) {
                *at = 1;
            } else {
                *at = static_cast<BYTE>((*at & 0xF0) | (level - 1));
            }
            for (int dy = -e; dy <= e; ++dy) {
                for (int dx = -e; dx <= e; ++dx) {
                    if (!GlyphEdgeMaskAt(e, dx, dy)) continue;
                    BYTE* ring = cell + rowBytes * (y + e + dy) + (x + e + dx);
                    if (f->Type == 1) {
                        if (*ring != 1) *ring = 2;
                    } else {
                        // The ring's level E (0 to 16) is combined as the
                        // texture cache combines it, E' = (256 - (16 - E)
                        // (16 - L)) >> 4, and kept as E' - 1. A kept 0 stands
                        // for E 0 or 1, which give the same E' for every L.
                        const int kept = *ring >> 4;
                        const int next = (256 - (16 - (kept + 1)) * (16 - level)) >> 4;
                        *ring = static_cast<BYTE>((*ring & 0x0F) | std::max(next - 1, 0) << 4);
                    }
                }
            }
        }
    }
}

// Composes the glyph's clipped box (w by h) into the font's work image and
// uploads it into the cell at (cellX, cellY) of the cache graph (and, for
// edged fonts, the ring into the same cell of the edge graph).
void ComposeTextureCell(FontHandleData* f, int cellX, int cellY, const BYTE* bits, int pitch, int w, int h, int e)
{
    GraphImage& work = f->WorkImage;
    const ColorFormat& cf = work.Format;
    const WORD colour = static_cast<WORD>(cf.RM | cf.GM | cf.BM);
    const WORD opaque = static_cast<WORD>(colour | cf.AM);
    auto at = [&](int x, int y) -> WORD& {
        return *reinterpret_cast<WORD*>(static_cast<BYTE*>(work.Pixels) + static_cast<std::ptrdiff_t>(work.Pitch) * y +
                                        2 * x);
    };
    const auto glyphLevel = [&](int x, int y) { return GlyphLevel(f, bits, pitch, x, y); };
    // Level L (0 to 16) as white with alpha L - 1; level 0 is the colour alone.
    const int alphaTop = cf.AW + cf.AL - 4;
    const auto levelTexel = [&](int level) -> WORD {
        return static_cast<WORD>(level == 0 ? colour : (((level << alphaTop) - 1) | colour));
    };
    const int side = f->CellSide;
    const auto upload = [&] {
        const RECT box{0, 0, w + 2 * e, h + 2 * e};
        BltImageRectToGraph(&work, nullptr, nullptr, &box, cellX, cellY, f->CacheGraph);
        if ((f->Type & 1) != 0) {
            const RECT ring{side, 0, side + w + 2 * e, h + 2 * e};
            BltImageRectToGraph(&work, nullptr, nullptr, &ring, cellX + f->CacheWidth, cellY, f->CacheGraph);
        }
    };
    if (e > 4) {
        // The same texels as the pixel by pixel painting below, in a time
        // that does not grow with the square of the edge.
        EachSquareRingPosition(f, bits, pitch, w, h, e, [&](int x, int y, int own, int ring) {
            if (f->Type == 1) {
                at(x, y) = own != 0 ? opaque : 0;
                at(side + x, y) = ring != 0 ? opaque : 0;
            } else {
                at(x, y) = levelTexel(own);
                at(side + x, y) = levelTexel(ring);
            }
        });
        upload();
        return;
    }
    switch (f->Type) {
    case 0:
    case 2:
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int level = glyphLevel(x, y);
                at(x, y) = f->Type == 0 ? (level != 0 ? opaque : colour) : levelTexel(level);
            }
        }
        break;
    case 1:
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (glyphLevel(x, y) == 0) continue;
                at(x + e, y + e) = opaque;
                for (int dy = -e; dy <= e; ++dy) {
                    for (int dx = -e; dx <= e; ++dx) {
                        if (!GlyphEdgeMaskAt(e, dx, dy)) continue;
                        WORD& ring = at(side + x + e + dx, y + e + dy);
                        if ((ring & cf.AM) == 0) ring = opaque;
                    }
                }
            }
        }
        break;
    default:  // 3: plain levels first, the ring combined with rounding, then converted
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int level = glyphLevel(x, y);
                at(x + e, y + e) = static_cast<WORD>(level);
                for (int dy = -e; dy <= e; ++dy) {
                    for (int dx = -e; dx <= e; ++dx) {
                        if (!GlyphEdgeMaskAt(e, dx, dy)) continue;
                        WORD& ring = at(side + x + e + dx, y + e + dy);
                        ring = static_cast<WORD>((256 - (16 - ring) * (16 - level)) >> 4);
                    }
                }
            }
        }
        for (int y = 0; y < h + 2 * e; ++y) {
            for (int x = 0; x < w + 2 * e; ++x) {
                at(x, y) = levelTexel(at(x, y));
                at(side + x, y) = levelTexel(at(side + x, y));
            }
        }
        break;
    }
    upload();
}

}  // namespace

bool GlyphEdgeMaskAt(int e, int dx, int dy)
{
    if (std::abs(dx) > e || std::abs(dy) > e) return false;
    switch (e) {
    case 0:
        return dx == 0 && dy == 0;
    case 1:
        return std::abs(dx) + std::abs(dy) == 1;
    case 2:
    case 3:
    case 4:
        return GlyphEdgeMasks[e - 2][dy + e][dx + e] == 'X';
    default:
        return true;
    }
}

void SquareEdgeRingLevels(const BYTE* levels, int w, int h, int e, BYTE* ring)
{
    const int k = 2 * e + 1, ringW = w + 2 * e, ringH = h + 2 * e;
    RingRun steps[17];
    for (int level = 0; level <= 16; ++level) steps[level] = RunOfLevel(level);
    const RingRun& none = steps[0];
    // Across: rows[y][X], the run of glyph row y's pixels within reach of
    // ring column X (glyph columns X - 2e to X). Then down each ring column:
    // the runs of the glyph rows within reach, from the top.
    const long long rowsBytes = static_cast<long long>(h) * ringW * sizeof(RingRun);
    const int longest = std::max(w, h) + 4 * e;
    const long long scratchBytes = 4LL * longest * static_cast<long long>(sizeof(RingRun));
    if (rowsBytes + scratchBytes > INT_MAX) FatalErrorExit("アンチエイリアス文字取得用バッファの確保に失敗しました");
    auto* block = static_cast<RingRun*>(
        AllocTrackedBlock(static_cast<int>(rowsBytes + scratchBytes), __FILE__, __LINE__));
    if (block == nullptr) FatalErrorExit("アンチエイリアス文字取得用バッファの確保に失敗しました");
    RingRun* rows = block;
    RingRun* line = rows + static_cast<std::ptrdiff_t>(h) * ringW;
    RingRun* head = line + longest;
    RingRun* tail = head + longest;
    RingRun* down = tail + longest;
    const int across = w + 4 * e;
    for (int y = 0; y < h; ++y) {
        for (int t = 0; t < across; ++t) {
            const int x = t - 2 * e;
            line[t] = x >= 0 && x < w ? steps[levels[static_cast<std::ptrdiff_t>(y) * w + x]] : none;
        }
        WindowRuns(line, across, k, rows + static_cast<std::ptrdiff_t>(y) * ringW, head, tail);
    }
    const int downward = h + 4 * e;
    for (int x = 0; x < ringW; ++x) {
        for (int t = 0; t < downward; ++t) {
            const int y = t - 2 * e;
            line[t] = y >= 0 && y < h ? rows[static_cast<std::ptrdiff_t>(y) * ringW + x] : none;
        }
        WindowRuns(line, downward, k, down, head, tail);
        for (int y = 0; y < ringH; ++y) ring[static_cast<std::ptrdiff_t>(y) * ringW + x] = static_cast<BYTE>(16 - down[y][16]);
    }
    FreeTrackedBlock(block);
}

int CacheStringGlyphs(int font, const char* text, int length, CharListEntry* list, int* count, int* used)
{
    FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    int n = static_cast<int>(std::strlen(text));
    if (length != -1 && length < n) n = std::max(0, length);
    CharListEntry batch[kGlyphBatchMax];
    int batchCount = 0, listCount = 0, pos = 0;
    while (pos < n && listCount < kTextCharListMax) {
        CharListEntry c{};
        c.Bytes[0] = static_cast<BYTE>(text[pos]);
        // A lead byte right before the terminator is a character of its own.
        if (IsMultiByteLead(text + pos, f->CharsetIndex) && text[pos + 1] != '\0') {
            c.Bytes[1] = static_cast<BYTE>(text[pos + 1]);
            pos += 2;
        } else {
            pos += 1;
        }
        list[listCount++] = c;
        if (f->CodeMap[CharKey(c)].Cached == 0 && batchCount < kGlyphBatchMax && batchCount < f->Capacity) {
            batch[batchCount++] = c;
        }
    }
    if (batchCount > 0) RenderGlyphsToCache(batchCount, batch, font);
    *count = listCount;
    if (used != nullptr) *used = pos;
    return 0;
}

GlyphCacheEntry* RenderGlyphsToCache(int count, const CharListEntry* batch, int font)
{
    FontHandleData* f = GetFontRecord(font);
    if (f == nullptr || GetDirectDrawObject() == nullptr) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc != nullptr ? SelectObject(dc, f->Font) : nullptr;
    if (old == nullptr) {
        if (dc != nullptr) DeleteDC(dc);
        FatalErrorExit("テキストキャッシュサーフェスのＤＣの取得に失敗しました");
    }
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    const int e = (f->Type & 1) != 0 ? f->EdgeSize : 0;
    // The room a glyph box has in its cell: larger glyphs are cut to it.
    const int room = std::max(0, f->CellSide - 2 * e);
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GlyphCacheEntry* last = nullptr;
    for (int i = 0; i < count; ++i) {
        const CharListEntry& c = batch[i];
        const int index = f->RingIndex;
        GlyphCacheEntry* g = &f->Glyphs[index];
        if (g->Used != 0) {
            if (g->BackLink >= 0) f->CodeMap[g->BackLink] = FontCodeMapEntry{0, 0};
            g->Used = 0;
        }
        const int key = CharKey(c);
        f->CodeMap[key] = FontCodeMapEntry{1, index};
        g->BackLink = key;
        g->Used = 1;

        BYTE* cell = nullptr;
        if (f->TextureCache != 0) {
            std::memset(f->WorkImage.Pixels, 0, static_cast<std::size_t>(f->WorkImage.Pitch) * f->WorkImage.Height);
        } else {
            const int row = g->CacheSlot % f->CellsPerColumn;
            cell = f->CacheBitmap + static_cast<std::ptrdiff_t>(f->CacheRowBytes) * f->CellSide * row;
            std::memset(cell, 0, static_cast<std::size_t>(f->CacheRowBytes) * f->CellSide);
        }
        const UINT format = (f->Type & 2) != 0 ? GGO_GRAY4_BITMAP : GGO_BITMAP;
        const UINT code = c.Bytes[1] != 0 ? static_cast<UINT>(c.Bytes[0]) << 8 | c.Bytes[1] : c.Bytes[0];
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineA(dc, code, format, &gm, 0, nullptr, &identity);
        if (size == GDI_ERROR) FatalErrorExit("GetGlyphOutline 関数が失敗しました");
        g->XOffset = 0;
        g->YOffset = 0;
        g->Advance = gm.gmCellIncX;
        g->BoxWidth = 0;
        g->BoxHeight = 0;
        // Spaces, and every glyph without ink, keep only their advance.
        if (!IsSpace(c) && size != 0 && gm.gmBlackBoxX != 0 && gm.gmBlackBoxY != 0) {
            const int pitch = static_cast<int>(size / gm.gmBlackBoxY) / 4 * 4;
            const int bytes = static_cast<int>(size) + 2 * pitch;
            auto* buffer = static_cast<BYTE*>(AllocTrackedBlockZero(bytes, __FILE__, __LINE__));
            if (buffer == nullptr) FatalErrorExit("アンチエイリアス文字取得用バッファの確保に失敗しました");
            BYTE* bits = buffer + pitch;
            if (GetGlyphOutlineA(dc, code, format, &gm, size, bits, &identity) == GDI_ERROR) {
                FatalErrorExit("GetGlyphOutline 関数が失敗しました");
            }
            const int w = std::min(static_cast<int>(gm.gmBlackBoxX), room);
            const int h = std::min(static_cast<int>(gm.gmBlackBoxY), room);
            g->XOffset = static_cast<short>(gm.gmptGlyphOrigin.x);
            g->YOffset = static_cast<short>(tm.tmAscent - gm.gmptGlyphOrigin.y);
            g->BoxWidth = static_cast<short>(w);
            g->BoxHeight = static_cast<short>(h);
            if (cell != nullptr) {
                ComposeMemoryCell(f, cell, bits, pitch, w, h, e);
            } else {
                ComposeTextureCell(f, (g->CacheSlot / f->CellsPerColumn) * f->CellSide,
                                   (g->CacheSlot % f->CellsPerColumn) * f->CellSide, bits, pitch, w, h, e);
            }
            FreeTrackedBlock(buffer);
        }
        if (e != 0) {
            g->Advance = static_cast<short>(g->Advance + 2 * e);
            g->BoxWidth = static_cast<short>(g->BoxWidth + 2 * e);
            g->BoxHeight = static_cast<short>(g->BoxHeight + 2 * e);
        }
        f->RingIndex = f->RingIndex + 1 == f->Capacity ? 0 : f->RingIndex + 1;
        last = g;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return last;
}
