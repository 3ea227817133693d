// Texture pieces of graphs (texture_split.h).
#include "engine/d3d/texture_split.h"

#include <algorithm>
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/graphics/surface_list.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/start/engine_init.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/convert_blt.h"
#include "platform/gdi/bitmap.h"

namespace {

// The low 16 bits span 0 to 65535, exactly the size of the piece table, so the result can index
// Pieces without a range check.
int SlotOf(int handle)
{
    return handle & 0xFFFF;
}

// The diagonal is the line y = graphHeight - q * x. In a 200 x 100 graph q is 0.5: the corner
// (100, 50) gives 50 >= 50 and side 1, while (200, 100) gives 0 >= 100 and side 0. The graph width
// is a divisor and must not be 0.
void SetCornerSides(Surface3DData* p, int graphWidth, int graphHeight)
{
    const double q = static_cast<double>(graphHeight) / static_cast<double>(graphWidth);
    for (int i = 0; i < 4; ++i) {
        const double x = p->Corners[i].x, y = p->Corners[i].y;
        p->CornerSide[i] = graphHeight - q * x >= y ? 1 : 0;
    }
}

// Bit 0 of the corner index picks right, bit 1 picks bottom. Positions come from the piece's place
// in the graph, but u and v are divided by the texture's size, since the piece may fill just part
// of it: 100 pixels from the left edge of a texture 128 wide end at u = 0.78125.
void BuildCorners(Surface3DData* p, const SurfaceData* tex)
{
    const float W = static_cast<float>(tex->Width), H = static_cast<float>(tex->Height);
    const float px[4] = {0, 1, 0, 1}, py[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        VertexTLTex& v = p->Corners[i];
        v.x = static_cast<float>(p->X + px[i] * p->Width);
        v.y = static_cast<float>(p->Y + py[i] * p->Height);
        v.z = 0.0f;
        v.rhw = 1.0f;
        v.diffuse = 0xFFFFFFFF;
        v.u = (static_cast<float>(p->TexX) + px[i] * static_cast<float>(p->Width)) / W;
        v.v = (static_cast<float>(p->TexY) + py[i] * static_cast<float>(p->Height)) / H;
    }
}

bool Up()
{
    return gD3D.Direct3DObject != nullptr;
}

// Cuts [p, p + len) of a source piece to the window [lo, lo + size): the
// start inside the window, the offset added inside the piece and the length,
// or false when they do not meet.
bool CutSpan(int p, int len, int lo, int size, int* start, int* added, int* out)
{
    // The piece starts inside the window. With the window at 200, size 100, a piece at 256 of
    // length 64 gives start 56, offset 0 and length 300 - 256 = 44.
    if (p >= lo && p < lo + size) {
        *start = p - lo;
        *added = 0;
        *out = p + len < lo + size ? len : lo + size - p;
        return true;
    }
    // The piece starts before the window and reaches into it. With the same window, a piece at 0
    // of length 256 gives start 0, offset 200 and length 56; together with the 44 of its neighbour
    // this fills the 100.
    if (p < lo && p + len > lo) {
        *start = 0;
        *added = lo - p;
        *out = p + len < lo + size ? p + len - lo : size;
        return true;
    }
    // Spans that merely touch end here too, so a piece of length 0 is not produced by a shared
    // edge.
    return false;
}

}  // namespace

// The top five bits must match the handle base, and bits 16 to 26 must equal the check value
// stored in the piece. A handle kept after its piece was deleted therefore fails even when the
// slot has been filled again, until the check counter has come round to the same value.
Surface3DData* GetSurface3DData(int handle)
{
    if (handle < 0 || (handle & 0xF8000000) != kPieceHandleBase) return nullptr;
    Surface3DData* p = gD3D.Pieces[SlotOf(handle)];
    if (p == nullptr || (p->check << 16) != (handle & 0x07FF0000)) return nullptr;
    return p;
}

Surface3DData* FindSurface3DData(int handle)
{
    return GetSurface3DData(handle);
}

Surface3DData* LookupSurface3DData(int handle)
{
    return GetSurface3DData(handle);
}

// The caller owns the returned surface and must Release it. The texture record is read without a
// null test.
DirectDrawSurface* CreateSystemMemoryTexture(const SurfaceData* texture, HRESULT* result)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = texture->Width;
    desc.dwHeight = texture->Height;
    desc.ddpfPixelFormat = *G_D3D_GetTexturePixelFormat(texture->FormatIndex);
    DirectDrawSurface* surface = nullptr;
    const HRESULT hr = gScreenState.DirectDrawObject != nullptr
                           ? gScreenState.DirectDrawObject->CreateSurface(&desc, &surface)
                           : DDERR_GENERIC;
    if (result != nullptr) *result = hr;
    return SUCCEEDED(hr) ? surface : nullptr;
}

SurfaceData* GetSurface3DTexture(const Surface3DData* piece)
{
    return piece != nullptr ? GetSurfaceRecord(piece->Texture) : nullptr;
}

// Builds the piece completely before it enters the table, so each failure on the way just frees
// the block and leaves table, count and check counter as they were. With a shared piece the
// texture size and flags are ignored; without one, flags must be given.
int AddSurface3DData(int texWidth, int texHeight, int x, int y, int w, int h, int srcX, int srcY, int owner,
                     int shared, int texX, int texY, const GraphCreateFlags* flags)
{
    if (!Up()) {
        LogAdd("３Ｄグラフィックエンジンが初期化されていません\n");
        return -1;
    }
    if (gD3D.PieceCount >= kPieceTableSize) {
        LogAdd("３Ｄグラフィックの数が許容量を越えました。\n");
        return -1;
    }
    // New pieces go to the end of the used area while there is room; after that the first hole is
    // taken. The search ends inside the table because the count test above has shown that at least
    // one slot is free.
    int slot = gD3D.PieceAreaEnd;
    if (slot >= kPieceTableSize) {
        slot = 0;
        while (gD3D.Pieces[slot] != nullptr) ++slot;
    }
    const Surface3DData* base = nullptr;
    if (shared != -1) {
        base = GetSurface3DData(shared);
        if (base == nullptr) return -1;
    }
    auto* p = static_cast<Surface3DData*>(AllocTrackedBlockZero(sizeof(Surface3DData), __FILE__, __LINE__));
    if (p == nullptr) {
        LogAdd("メモリの確保に失敗しました in AddSurface3DData \n");
        return -1;
    }
    if (base != nullptr) {
        // The reference must be taken before the texture number is stored: DeleteSurface3DData
        // gives one back for each piece, and the texture has to outlive the piece it was borrowed
        // from.
        if (AddSurfaceRef(base->Texture) < 0) {
            FreeTrackedBlock(p);
            return -1;
        }
        p->Texture = base->Texture;
    } else {
        if (flags == nullptr) {
            FreeTrackedBlock(p);
            return -1;
        }
        p->Texture = AddSurfaceListEntry(1, texWidth, texHeight, gRenderState.GraphTransColor, flags);
        if (p->Texture == -1) {
            FreeTrackedBlock(p);
            return -1;
        }
    }
    p->X = static_cast<WORD>(x);
    p->Y = static_cast<WORD>(y);
    // Offsets add up along a chain of derived graphs: a base piece starting at texture column 32
    // and a texX of 16 give 48. SrcX and SrcY add up the same way, so they still point into the
    // image the first graph was made from.
    p->TexX = static_cast<WORD>(texX + (base != nullptr ? base->TexX : 0));
    p->TexY = static_cast<WORD>(texY + (base != nullptr ? base->TexY : 0));
    p->SrcX = static_cast<WORD>(srcX + (base != nullptr ? base->SrcX : 0));
    p->SrcY = static_cast<WORD>(srcY + (base != nullptr ? base->SrcY : 0));
    p->Width = static_cast<WORD>(w);
    p->Height = static_cast<WORD>(h);
    p->Owner = owner;
    p->check = gD3D.PieceCheckCounter;
    // The check value stays within 0 to 2047 because the handle has 11 bits for it; a larger one
    // would spill into the type bits.
    gD3D.PieceCheckCounter = gD3D.PieceCheckCounter >= 2047 ? 0 : gD3D.PieceCheckCounter + 1;
    // Needs the texture, the place and the size set above, as the texture coordinates are worked
    // out from them.
    BuildCorners(p, GetSurfaceRecord(p->Texture));
    gD3D.Pieces[slot] = p;
    ++gD3D.PieceCount;
    if (slot == gD3D.PieceAreaEnd) ++gD3D.PieceAreaEnd;
    // For example, check value 5 and slot 3 give 0x30050003.
    return kPieceHandleBase + (p->check << 16) + slot;
}

int DeleteSurface3DData(int handle)
{
    Surface3DData* p = GetSurface3DData(handle);
    if (p == nullptr) return -1;
    // The texture entry goes with its last reference, so deleting a piece of a derived graph
    // leaves the source's texture in place, and the other way round.
    if (ReleaseSurfaceRef(p->Texture) == 0) DeleteSurfaceListEntry(p->Texture);
    const int slot = SlotOf(handle);
    gD3D.Pieces[slot] = nullptr;
    --gD3D.PieceCount;
    // Removing the topmost piece pulls the end of the used area down over any holes below it. With
    // slots 0, 1 and 4 in use, deleting 4 moves the end from 5 to 2. Holes lower down stay until
    // the table end is reached and AddSurface3DData looks for them.
    if (slot == gD3D.PieceAreaEnd - 1) {
        int end = slot;
        while (end > 0 && gD3D.Pieces[end - 1] == nullptr) --end;
        gD3D.PieceAreaEnd = gD3D.PieceCount == 0 ? 0 : end;
    }
    FreeTrackedBlock(p);
    return 0;
}

int DeleteAllSurface3DData()
{
    if (!Up() && gD3D.Direct3DReady == 0) return -1;
    // Going downwards is what keeps this loop right: each deletion may lower PieceAreaEnd, which
    // was read just once at the start. The handle is rebuilt from the slot and the stored check
    // value so that the normal deletion path accepts it.
    for (int slot = gD3D.PieceAreaEnd - 1; slot >= 0; --slot) {
        const Surface3DData* p = gD3D.Pieces[slot];
        if (p != nullptr) DeleteSurface3DData(kPieceHandleBase + (p->check << 16) + slot);
    }
    return 0;
}

// Stricter than the call it wraps: it refuses as soon as the Direct3D object is absent, even if
// Direct3DReady is still set.
int DeleteAllSurface3DDataChecked()
{
    if (!Up()) return -1;
    return DeleteAllSurface3DData();
}

// Works in steps: small sizes get one texture at once, then an upper edge is chosen, then one
// texture is tried, and finally edges are laid out from large to small until n is covered. The sum
// of the sizes may exceed n; the callers clip the drawn size.
int G_D3D_SplitTextureSize(int n, int* sizes, int flag)
{
    const int mn = gD3D.MinTextureSize, mx = gD3D.MaxTextureSize;
    int sw = 0;
    GetScreenSizeBody(&sw, nullptr);
    const int lo = mn > 32 ? mn : 32;
    // Small dimensions take one edge, halved while n still fits and the device minimum allows it.
    // With a minimum of 1, n = 5 goes 32, 16, 8 and stops, as 4 would be too short.
    if (n <= lo) {
        int e = lo;
        while (e > mn && n <= e / 2) e >>= 1;
        sizes[0] = e;
        return 1;
    }
    int hi = mx;
    // Without flag 1 the largest edge is the first power of two that covers the screen width: 1024
    // for a screen 640 wide. This keeps textures from growing to the device's limit without need.
    if (flag != 1 && sw <= mx) {
        hi = 8;
        while (hi < sw) hi <<= 1;
    }
    // A screen wider than the largest texture keeps the device's limit.
    if (hi > mx) hi = mx;
    // Finds the largest edge not above n, but does not go below lo.
    int e = hi;
    while (e > lo && e > n) e >>= 1;
    // One texture of the next size up is accepted for flag 1 or for a dimension smaller than the
    // screen width. On a 640 screen n = 600 gives a single 1024, while n = 640 falls through to
    // the loop and becomes 512 + 128.
    if (hi >= 2 * e && (flag == 1 || n < sw)) {
        sizes[0] = n > e ? 2 * e : e;
        return 1;
    }
    int k = 0, rest = n;
    for (;;) {
        sizes[k] = e;
        rest -= e;
        if (rest <= 0) break;
        // When the rest is more than three quarters of the current edge, doubling this edge covers
        // it with one texture instead of two. For n = 1000 on a 640 screen, 512 leaves 488, which
        // is above 384, so the result is one edge of 1024.
        if (rest > 3 * e / 4 && e < hi) {
            sizes[k] = 2 * e;
            break;
        }
        // One more size than the array holds: far beyond what a graph may
        // be divided into, so the rest does not matter.
        if (k + 1 == kSplitSizesMax) return kSplitSizesMax;
        // The same edge still fits into the rest, so it is used again; otherwise the edge is
        // halved until it fits or reaches lo.
        if (e <= rest) {
            ++k;
            continue;
        }
        while (e > rest && e > lo) e >>= 1;
        ++k;
    }
    // Two equal edges at the end are joined if the double is allowed. On a 640 screen with lo =
    // 32, n = 1076 gives 1024, 32, 32 and ends as 1024, 64.
    if (k > 0 && sizes[k - 1] == sizes[k] && 2 * sizes[k - 1] <= hi) {
        --k;
        sizes[k] *= 2;
    }
    return k + 1;
}

// The handles are gathered in a local array and reach the graph after the last piece is made, so a
// failure leaves its part list untouched. Success overwrites that list without deleting what it
// held, so the graph must come here without pieces.
int DivideGraphToSurface3D(GraphHandleData* g)
{
    if (!Up() || g == nullptr) return -1;
    const int flag = g->Flags.DrawValid;
    int widths[kSplitSizesMax], heights[kSplitSizesMax];
    // Places and sizes are stored in the pieces as WORD, hence the limit of 65535.
    if (g->Width <= 0 || g->Height <= 0 || g->Width > 65535 || g->Height > 65535) return -1;
    const int columns = G_D3D_SplitTextureSize(g->Width, widths, flag);
    const int rows = G_D3D_SplitTextureSize(g->Height, heights, flag);
    // This also catches a size list that was cut short at kSplitSizesMax, before its incomplete
    // sizes are used.
    if (columns * rows > GRAPH_PART_MAX) {
        LogFmtAdd("エラー：画像の分割数が最大数の %d を超えました", GRAPH_PART_MAX);
        return -1;
    }
    struct Cell {
        int x, y, w, h;
    };
    Cell cells[GRAPH_PART_MAX];
    int count = 0;
    // In both loop headers the position must advance before the index, because it grows by the
    // size of the cell just finished.
    for (int i = 0, y = 0; i < rows; y += heights[i], ++i) {
        for (int j = 0, x = 0; j < columns; x += widths[j], ++j) cells[count++] = {x, y, widths[j], heights[i]};
    }
    if ((gD3D.DeviceDesc.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0) {
        // The count is fixed here because the loop appends cells; those are square already and
        // need no second look.
        const int grid = count;
        for (int c = 0; c < grid; ++c) {
            Cell& cell = cells[c];
            if (cell.w == cell.h) continue;
            const int s = std::min(cell.w, cell.h);
            const bool taller = cell.h > cell.w;
            // A cell of 256 x 64 gives q = 4: the cell itself becomes the first 64 x 64 square and
            // three more are appended at offsets 64, 128 and 192. That is why the limit is tested
            // with q - 1 and k starts at 1.
            const int q = (taller ? cell.h : cell.w) / s;
            if (count + q - 1 > GRAPH_PART_MAX) {
                LogFmtAdd("エラー：画像の分割数が最大数の %d を超えました", GRAPH_PART_MAX);
                return -1;
            }
            for (int k = 1; k < q; ++k) {
                cells[count++] = {taller ? cell.x : cell.x + k * s, taller ? cell.y + k * s : cell.y, s, s};
            }
            // Must come after the loop above, which still reads the cell's place; the first square
            // keeps that place.
            cell.w = cell.h = s;
        }
    }
    // Cells that lie wholly outside the graph (the tail of a square cut)
    // hold no pixel.
    int made = 0;
    int handles[GRAPH_PART_MAX];
    for (int c = 0; c < count; ++c) {
        const Cell& cell = cells[c];
        if (cell.x >= g->Width || cell.y >= g->Height) continue;
        // The texture keeps the full cell size while the drawn size is clipped to the graph: a 600
        // wide graph in one 1024 texture gets a piece 600 wide.
        const int w = std::min(cell.w, g->Width - cell.x), h = std::min(cell.h, g->Height - cell.y);
        const int piece =
            AddSurface3DData(cell.w, cell.h, cell.x, cell.y, w, h, cell.x, cell.y, g->Handle, -1, 0, 0, &g->Flags);
        if (piece == -1) {
            // Pieces made for a graph that failed are of no use to anyone.
            for (int k = 0; k < made; ++k) DeleteSurface3DData(handles[k]);
            return -1;
        }
        SetCornerSides(GetSurface3DData(piece), g->Width, g->Height);
        handles[made++] = piece;
    }
    std::copy(handles, handles + made, g->PartHandles);
    g->PartCount = made;
    return 0;
}

// Makes no textures and copies no pixels: each new piece refers to the texture of a source piece,
// so drawing into one graph's texture shows in the other.
int DivideDerivedGraphToSurface3D(GraphHandleData* g, int x, int y, int w, int h, GraphHandleData* src)
{
    if (!Up() || g == nullptr || src == nullptr) return -1;
    g->PartCount = 0;
    // A source of one piece needs no cutting: the rectangle becomes one piece at (0, 0), and
    // AddSurface3DData adds the source's own texture offset. The rectangle is not clipped here, so
    // the caller must give one that lies inside the source.
    if (src->PartCount == 1) {
        if (GetSurface3DData(src->PartHandles[0]) == nullptr) return -1;
        const int piece = AddSurface3DData(0, 0, 0, 0, w, h, x, y, g->Handle, src->PartHandles[0], x, y, nullptr);
        if (piece == -1) return -1;
        SetCornerSides(GetSurface3DData(piece), g->Width, g->Height);
        g->PartHandles[0] = piece;
        g->PartCount = 1;
        return 0;
    }
    int made = 0;
    for (int i = 0; i < src->PartCount; ++i) {
        const Surface3DData* sp = GetSurface3DData(src->PartHandles[i]);
        int nx = 0, ny = 0, ax = 0, ay = 0, nw = 0, nh = 0;
        // Source pieces outside the rectangle are skipped. For a source cut into 256 and 64 and a
        // rectangle from x = 200 with width 100, the new pieces lie at 0 with width 56 and at 56
        // with width 44.
        if (sp != nullptr && (!CutSpan(sp->X, sp->Width, x, w, &nx, &ax, &nw) ||
                              !CutSpan(sp->Y, sp->Height, y, h, &ny, &ay, &nh))) {
            continue;
        }
        // An invalid source piece is turned into -1 so that it takes the same clean-up path as a
        // failed creation.
        const int piece = sp == nullptr ? -1
                                        : AddSurface3DData(0, 0, nx, ny, nw, nh, ax, ay, g->Handle, src->PartHandles[i],
                                                           ax, ay, nullptr);
        if (piece == -1) {
            for (int k = 0; k < made; ++k) DeleteSurface3DData(g->PartHandles[k]);
            g->PartCount = 0;
            return -1;
        }
        SetCornerSides(GetSurface3DData(piece), g->Width, g->Height);
        g->PartHandles[made++] = piece;
        g->PartCount = made;
    }
    return 0;
}

int DeleteGraphSurface3D(GraphHandleData* g)
{
    if (!Up() || g == nullptr) return -1;
    for (int i = 0; i < g->PartCount; ++i) DeleteSurface3DData(g->PartHandles[i]);
    g->PartCount = 0;
    return 0;
}

// The rectangle is passed on as it is, so it counts in texture pixels, not from the piece's own
// start; a caller has to add TexX and TexY itself. The lock is on the whole texture entry, which
// other pieces may share.
int LockSurface3DData(int piece, int* pitch, void** pixels, int writeOnly, const RECT* rect,
                      const ColorFormat** format)
{
    const Surface3DData* p = GetSurface3DData(piece);
    if (p == nullptr) return -1;
    return LockSurfaceData(p->Texture, pitch, pixels, writeOnly, rect, format);
}

int UnlockSurface3DData(int piece, const RECT* rect)
{
    const Surface3DData* p = GetSurface3DData(piece);
    if (p == nullptr) return -1;
    return UnlockSurfaceData(p->Texture, rect);
}

namespace {

// A GDI bitmap described as an image in the given layout: its memory as it
// lies (rows from the first in memory), rows padded to 4 bytes.
bool BitmapImage(void* bitmap, const ColorFormat* format, GraphImage* out)
{
    // GetObject gives a pixel pointer just for DIB sections; a device-dependent bitmap has bmBits
    // null and is refused.
    BITMAP bm{};
    if (bitmap == nullptr || format == nullptr ||
        GetObjectA(static_cast<HGDIOBJ>(bitmap), sizeof bm, &bm) != static_cast<int>(sizeof bm) ||
        bm.bmBits == nullptr || bm.bmBitsPixel != format->ColorBitDepth) {
        return false;
    }
    out->Format = *format;
    out->Width = bm.bmWidth;
    out->Height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    // Rounds the row length up to a multiple of 4: ten pixels of 24 bits take 30 bytes and give a
    // pitch of 32.
    out->Pitch = (bm.bmWidthBytes + 3) / 4 * 4;
    out->Pixels = bm.bmBits;
    return true;
}

}  // namespace

int BltImageToSurface3DData(const ColorFormat* format, void* bitmap, void* maskBitmap, const RECT* rect, int ox,
                            int oy, int piece, int mode, const GraphImage* image, const GraphImage* mask)
{
    if (!Up()) return -1;
    // Triangles already queued may use this texture. They have to be drawn before its pixels
    // change, or they would show the new picture.
    G_D3D_FlushVertexBatch(gD3D.CurrentSlot);
    const Surface3DData* p = GetSurface3DData(piece);
    // GDI bitmaps (mode 1) are read through their own description, in the
    // layout the caller gives; the mask bitmap shares it.
    GraphImage bitmapImage{}, maskImage{};
    if (mode == 1) {
        if (!BitmapImage(bitmap, format, &bitmapImage)) return -1;
        image = &bitmapImage;
        // A mask bitmap that cannot be read is dropped and the transfer goes on without a mask,
        // whereas an unreadable picture bitmap ends the call with -1.
        mask = maskBitmap != nullptr && BitmapImage(maskBitmap, format, &maskImage) ? &maskImage : nullptr;
    }
    if (p == nullptr || rect == nullptr || image == nullptr || image->Pixels == nullptr) return -1;
    SurfaceData* tex = GetSurfaceRecord(p->Texture);
    if (tex == nullptr) return -1;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    // An empty or reversed rectangle counts as done, not as an error.
    if (w <= 0 || h <= 0) return 0;
    // Never write outside the texture or read outside the picture.
    if (ox < 0 || oy < 0 || ox + w > tex->Width || oy + h > tex->Height || rect->left < 0 || rect->top < 0 ||
        rect->right > image->Width || rect->bottom > image->Height) {
        return -1;
    }
    // A mask that does not cover the rectangle is ignored. Left and top need no test here, as they
    // were checked against 0 above.
    if (mask != nullptr && (mask->Pixels == nullptr || rect->right > mask->Width || rect->bottom > mask->Height)) {
        mask = nullptr;
    }
    const ColorFormat* dstFormat = G_D3D_GetTextureColorFormat(tex->FormatIndex);
    if (dstFormat == nullptr) return -1;
    const RECT d{ox, oy, ox + w, oy + h};
    // Alpha comes from the transparent colour where nothing else gives it:
    // into a texture with alpha, from a source without it and no mask.
    const int alphaFromKey = dstFormat->AW != 0 && mask == nullptr && image->Format.AW == 0 ? 1 : 0;
    const int dither = GetDitherImagesFlag() != 0 ? 1 : 0;
    // One conversion serves both ways of writing; they differ in the target memory and in where
    // the rectangle starts within it.
    auto convert = [&](void* dst, int pitch, int dx, int dy) {
        ConvertPixelsBlt(dst, pitch, dstFormat, image->Pixels, image->Pitch, &image->Format,
                         mask != nullptr ? mask->Pixels : nullptr, mask != nullptr ? mask->Pitch : 0,
                         mask != nullptr ? &mask->Format : nullptr, dx, dy, rect, 0, alphaFromKey, tex->ColorKey,
                         dither, 0, 0, 0);
    };
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* lockedFormat = nullptr;
    if (LockSurfaceData(p->Texture, &pitch, &pixels, 1, &d, &lockedFormat) != -1) {
        // The lock covers just the target rectangle, so writing starts at (0, 0) of the locked
        // memory. The system-memory texture below is locked as a whole and needs (ox, oy) instead.
        convert(pixels, pitch, 0, 0);
        UnlockSurfaceData(p->Texture, &d);
    } else {
        // The texture cannot be locked: the pixels go through a system-memory
        // texture and the device's load.
        DirectDrawSurface* temp = CreateSystemMemoryTexture(tex);
        if (temp == nullptr) {
            FatalErrorExit("テンポラリテクスチャサーフェスの作成に失敗しました");
        }
        DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof locked;
        if (SUCCEEDED(temp->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
            convert(locked.lpSurface, locked.lPitch, ox, oy);
            temp->Unlock(nullptr);
        }
        // A surface whose memory was lost cannot be loaded into, so it is restored first.
        if (tex->Surface != nullptr) tex->Surface->Restore();
        Direct3DDevice* device = G_D3D_GetCurrentDevice();
        const POINT at{ox, oy};
        // The temporary texture has the size of the target, so the pixels sit at the same place in
        // both and the load copies d to its own top-left corner.
        if (device == nullptr || tex->Surface == nullptr || device->Load(tex->Surface, &at, temp, &d, 0) != D3D_OK) {
            temp->Release();
            FatalErrorExit("作業用テクスチャサーフェスから描画用テクスチャサーフェスへの画像転送に失敗しました");
        }
        temp->Release();
    }
    SetSurfaceColorKey(p->Texture);
    return 0;
}

// The image is read at the piece's place in the graph plus (x, y): a piece at X = 512 with width
// 88 and x = 10 reads columns 522 to 597 + 3, that is up to but not including 610. The image must
// cover every piece, or the call stops with -1 and the pieces done before keep their new pixels.
int BltImageToGraph3D(const ColorFormat* format, void* bitmap, void* maskBitmap, int x, int y, GraphHandleData* g,
                      int mode, const GraphImage* image, const GraphImage* mask)
{
    if (g == nullptr) return -1;
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (p == nullptr) return -1;
        const RECT r{x + p->X, y + p->Y, x + p->X + p->Width, y + p->Y + p->Height};
        if (BltImageToSurface3DData(format, bitmap, maskBitmap, &r, p->TexX, p->TexY, g->PartHandles[i], mode, image,
                                    mask) != 0) {
            return -1;
        }
    }
    return 0;
}

int BltImageRectToGraph3D(const ColorFormat* format, void* bitmap, void* maskBitmap, const RECT* rect, int x, int y,
                          GraphHandleData* g, int mode, const GraphImage* image, const GraphImage* mask)
{
    if (g == nullptr || rect == nullptr) return -1;
    const int rw = rect->right - rect->left, rh = rect->bottom - rect->top;
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (p == nullptr) return -1;
        const int px = p->X, py = p->Y, pw = p->Width, ph = p->Height;
        // Pieces that the placed rectangle does not overlap are skipped; touching edges do not
        // count as overlap.
        if (!(px < x + rw && x < px + pw && py < y + rh && y < py + ph)) continue;
        RECT r = *rect;
        // Column and row are where the pixels start inside the piece. If the rectangle begins left
        // of or above the piece, the part before it is cut from the image side and the start
        // becomes 0.
        int col = x - px, row = y - py;
        if (x < px) {
            r.left += px - x;
            col = 0;
        }
        if (y < py) {
            r.top += py - y;
            row = 0;
        }
        // Cuts what runs past the piece. An image 100 wide placed at x = 200 over pieces of 256
        // and 64 puts its columns 0 to 55 at column 200 of the first piece and columns 56 to 99 at
        // column 0 of the second.
        if (r.right - r.left > pw - col) r.right = r.left + pw - col;
        if (r.bottom - r.top > ph - row) r.bottom = r.top + ph - row;
        if (r.right <= r.left || r.bottom <= r.top) continue;
        if (BltImageToSurface3DData(format, bitmap, maskBitmap, &r, p->TexX + col, p->TexY + row, g->PartHandles[i],
                                    mode, image, mask) != 0) {
            return -1;
        }
    }
    return 0;
}

int BltSurfaceToGraph3D(const MovieFrameSource* movie, GraphHandleData* g)
{
    if (movie == nullptr || movie->FrameSurface == nullptr || movie->Format == nullptr || g == nullptr) return -1;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // The frame surface stays locked during the whole loop, as the frame image points straight
    // into its memory. For that reason the loop skips bad pieces instead of returning, so that the
    // Unlock below is reached.
    if (FAILED(movie->FrameSurface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) return -1;
    GraphImage frame{};
    frame.Format = *movie->Format;
    frame.Width = movie->Width;
    frame.Height = movie->Height;
    frame.Pitch = desc.lPitch;
    frame.Pixels = desc.lpSurface;
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (p == nullptr) continue;
        // SrcX and SrcY are used rather than X and Y, so a graph derived from a movie graph gets
        // its own section of the frame.
        const RECT r{p->SrcX, p->SrcY, p->SrcX + p->Width, p->SrcY + p->Height};
        BltImageToSurface3DData(nullptr, nullptr, nullptr, &r, p->TexX, p->TexY, g->PartHandles[i], 0, &frame, nullptr);
    }
    movie->FrameSurface->Unlock(nullptr);
    return 0;
}

int CheckGraphSurface3DLost(GraphHandleData* g)
{
    if (!Up() || g == nullptr) return -1;
    int result = 0;
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (p == nullptr) return -1;
        // The results are merged rather than returned at the first loss, so the remaining textures
        // are restored as well.
        result |= RestoreLostSurface(p->Texture);
    }
    return result;
}

int CheckAllSurface3DLost()
{
    if (!Up()) return -1;
    // The used area may contain holes, hence the null test. The results of the restores are not
    // reported.
    for (int slot = 0; slot < gD3D.PieceAreaEnd; ++slot) {
        if (gD3D.Pieces[slot] != nullptr) RestoreLostSurface(gD3D.Pieces[slot]->Texture);
    }
    return 0;
}

// The texture object goes for every piece that shares the entry, not just for this one.
void ReleaseSurface3DObjects(Surface3DData* piece)
{
    if (piece != nullptr) ReleaseSurfaceObject(piece->Texture);
}

void RestoreSurface3DObjects(Surface3DData* piece)
{
    if (piece == nullptr) return;
    // A texture shared by several pieces is made once: the others find it there.
    if (CreateSurfaceObject(piece->Texture) == 0) SetSurfaceColorKey(piece->Texture);
}
