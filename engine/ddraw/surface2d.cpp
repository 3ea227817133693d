// The 2D surface table and its transfers (see surface2d.h).
#include "engine/ddraw/surface2d.h"

#include <algorithm>
#include <cstring>

#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/screen.h"
#include "engine/d3d/d3d.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/memimg.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/window_mode.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/image_loader.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/convert_blt.h"
#include "engine/soft/image_transfer.h"
#include "platform/gdi/memory_dc.h"

// Ties the parts of graphs to rectangles of surface-list entries and moves pixels into those
// rectangles. AddSurface2D either makes a new entry or takes a reference on a shared one, and
// DeleteSurface2D gives it back. A transfer goes from the graph's part handles to a record, from
// there to its entry, and then to either a memory image or a DirectDraw surface. Every table
// change and most transfers depend on the global screen state, whose DirectDraw object must exist
// before records can be added. Failures are reported as -1.
Surface2DTableType Surface2DTable;

namespace {

bool DirectDrawUp()
{
    return gScreenState.DirectDrawObject != nullptr;
}

// Ends the Direct3D scene before DirectDraw touches a surface it may draw on.
void EndSceneIfAsked()
{
    if (gScreenState.EndSceneBeforeDirectDraw == 1) G_D3D_EndScene();
}

// A bitmap's bits described as an image in `format`; false when it is no bitmap.
bool DescribeBitmap(HBITMAP bitmap, const ColorFormat* format, GraphImage* out)
{
    BITMAP bm{};
    // GDI reports bmBits only for a device-independent bitmap section, so a device-dependent
    // bitmap is refused here as well.
    if (bitmap == nullptr || format == nullptr || GetObjectA(bitmap, sizeof bm, &bm) == 0 || bm.bmBits == nullptr)
        return false;
    out->Format = *format;
    out->Width = bm.bmWidth;
    out->Height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes take 15 bytes, which gives
    // a pitch of 16.
    out->Pitch = (bm.bmWidth * format->PixelByte + 3) / 4 * 4;
    out->Pixels = bm.bmBits;
    return true;
}

// Finds the palette index of the transparent colour in an entry's palette
// image; 0 when it is not there.
unsigned PaletteIndexOfTransColour(const SurfaceData* e)
{
    const DWORD key = static_cast<DWORD>(GetGraphTransColor());
    const ColorFormat* cf = GetMemImgColorFormat(e->Flags.ColorBitDepth == 16 ? 0 : 1, e->Flags.AlphaChFlag, 0);
    // The key is packed as 0xRRGGBB and is first turned into the palette's own pixel format, so
    // that the entries can be compared directly.
    const unsigned want = MakeFormatColor(cf, (key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF, 255);
    const MemImgPalette* pal = e->Image.Palette;
    if (pal == nullptr) return 0;
    for (unsigned i = 0; i < 256; ++i) {
        // 32-bit entries are compared without their top byte, so alpha plays no part. The first
        // match wins, and a result of 0 can mean either index 0 or no match.
        if (e->Flags.ColorBitDepth == 16 ? pal->Color16[i] == (want & 0xFFFF)
                                         : (pal->Color32[i] & 0xFFFFFF) == (want & 0xFFFFFF))
            return i;
    }
    return 0;
}

}  // namespace

void ClearSurface2DTable()
{
    Surface2DTable.Clear();
}

Surface2D* GetSurface2D(int handle)
{
    return Surface2DTable.Find(handle);
}

Surface2D* GetSurface2DChecked(int handle)
{
    return Surface2DTable.Find(handle);
}

int EndSurface2DAccess()
{
    return 0;
}

// Returns the new record's handle or -1. With shared null the record gets an entry of its own,
// made with the given flags; otherwise flags is not used and the record joins the shared record's
// entry. All limits are tested before anything is allocated, so those refusals have nothing to
// undo.
int AddSurface2D(int width, int height, int graphX, int graphY, int owner, Surface2D* shared, int imageX,
                 int imageY, const GraphCreateFlags* flags)
{
    if (!DirectDrawUp()) {
        LogAdd("Telvaが初期化されていません\n");
        return -1;
    }
    // The record keeps its size and places in 16 bits.
    const auto place = [](int v) { return v >= 0 && v <= SURFACE_SIDE_MAX; };
    // A value beyond the limit must be refused, because the casts to WORD below would cut it
    // silently: 65536 would be stored as 0.
    if (!SurfaceSideFits(width) || !SurfaceSideFits(height) || !place(graphX) || !place(graphY) || !place(imageX) ||
        !place(imageY)) {
        LogFmtAdd("２Ｄグラフィックの大きさ %d x %d は扱えません", width, height);
        return -1;
    }
    // Tested before the record and entry exist, so a full table leaves neither behind.
    if (Surface2DTable.IsFull()) {
        LogAdd("２Ｄグラフィックの量が許容量を越えました\n");
        return -1;
    }
    auto* r = static_cast<Surface2D*>(AllocTrackedBlockZero(sizeof(Surface2D), "TvDraw", __LINE__));
    if (r == nullptr) {
        LogAdd("メモリの確保に失敗しました in AddSurface2D \n");
        return -1;
    }
    if (shared == nullptr) {
        r->SurfaceDataHandle =
            AddSurfaceListEntry(1, width, height, static_cast<DWORD>(GetGraphTransColor()), flags);
        if (r->SurfaceDataHandle == -1) {
            LogAdd("メモリの確保に失敗しました in AddSurface2D \n");
            FreeTrackedBlock(r);
            return -1;
        }
    } else {
        r->SurfaceDataHandle = shared->SurfaceDataHandle;
        // Each sharing record holds its own reference, so the graphs on one entry can be deleted
        // in any order. DeleteSurface2D takes the reference back.
        AddSurfaceRef(r->SurfaceDataHandle);
    }
    r->GraphX = static_cast<WORD>(graphX);
    r->GraphY = static_cast<WORD>(graphY);
    r->Owner = owner;
    r->ImageX = static_cast<WORD>(imageX);
    r->ImageY = static_cast<WORD>(imageY);
    r->Width = static_cast<WORD>(width);
    r->Height = static_cast<WORD>(height);
    return Surface2DTable.Add(r);
}

// An unknown handle counts as already deleted and gives 0. The entry goes only when its last
// reference is released. The record is freed last, since its entry handle is needed first and the
// table must not be left pointing at freed memory. The owning graph's part list is not touched
// here.
int DeleteSurface2D(int handle)
{
    Surface2D* r = GetSurface2D(handle);
    if (r == nullptr) return 0;
    if (ReleaseSurfaceRef(r->SurfaceDataHandle) == 0) DeleteSurfaceListEntry(r->SurfaceDataHandle);
    Surface2DTable.Remove(handle);
    FreeTrackedBlock(r);
    return 0;
}

int DeleteAllSurface2D()
{
    if (!DirectDrawUp()) return -1;
    for (int slot = 0; slot < Surface2DTable.AreaEnd(); ++slot) {
        const int handle = Surface2DTable.HandleOfSlot(slot);
        // Empty slots give -1 and are passed over.
        if (handle != -1) DeleteSurface2D(handle);
    }
    return 0;
}

int DeleteAllSurface2DChecked()
{
    return DirectDrawUp() ? DeleteAllSurface2D() : -1;
}

// The record keeps the caller's pointer, so the int must outlive the record or be withdrawn by
// passing null. It is set to 0 on registration; with an unknown handle it is left as it was, and
// the call still returns 0.
int SetSurface2DLostFlagPtr(int handle, int* flag)
{
    Surface2D* r = GetSurface2D(handle);
    if (r == nullptr) return 0;
    r->LostFlag = flag;
    if (flag != nullptr) *flag = 0;
    return 0;
}

// Gives the graph a single part of its full size, at the origin of an entry of its own.
int CreateGraphSurface2D(GraphHandleData* graph)
{
    if (!DirectDrawUp() || graph == nullptr) return -1;
    graph->PartCount = 1;
    graph->PartHandles[0] = AddSurface2D(graph->Width, graph->Height, 0, 0, graph->Handle, nullptr, 0, 0, &graph->Flags);
    if (graph->PartHandles[0] == -1) {
        // Loops over the parts run up to PartCount, so it goes back to 0 and the failed handle is
        // never looked up.
        graph->PartCount = 0;
        return -1;
    }
    return 0;
}

// Makes a view that copies no pixels. Only the source's first part is used. If that part lies at
// (32, 16) in the entry, a view at (8, 4) is recorded at (40, 20), so a view of a view still
// points straight at the entry. On failure the new graph's part list stays unchanged.
int CreateDerivedGraphSurface2D(GraphHandleData* graph, int x, int y, int width, int height,
                                GraphHandleData* source)
{
    if (graph == nullptr || source == nullptr || source->PartCount < 1) return -1;
    Surface2D* from = GetSurface2D(source->PartHandles[0]);
    if (from == nullptr) return -1;
    // The source may itself be a view of shared pixels: its own place is added.
    const int handle = AddSurface2D(width, height, 0, 0, graph->Handle, from, from->ImageX + x, from->ImageY + y,
                                    &graph->Flags);
    EndSurface2DAccess();
    if (handle == -1) return -1;
    graph->PartHandles[0] = handle;
    graph->PartCount = 1;
    return 0;
}

// For a derived graph this drops just its reference; the source keeps the pixels. PartCount
// becomes 0, so a second call finds nothing to delete.
int DeleteGraphSurface2D(GraphHandleData* graph)
{
    if (!DirectDrawUp()) return -1;
    int result = 0;
    for (int i = 0; i < graph->PartCount; ++i) result |= DeleteSurface2D(graph->PartHandles[i]);
    graph->PartCount = 0;
    return result;
}

namespace {

// A palette screen's picture copy: GDI maps the colours of a 24-bit bitmap,
// the caller's or one made from the image, onto the surface's palette.
int BltThroughGdi(DirectDrawSurface* surface, HBITMAP bitmap, const GraphImage* image, const RECT* rect, int x, int y)
{
    // Set only for a bitmap created here, so the cleanup paths never delete the caller's bitmap.
    HBITMAP made = nullptr;
    if (bitmap == nullptr) {
        if (image == nullptr) return -1;
        BITMAPINFO info{};
        void* bits = nullptr;
        // A negative result is a failure. A result of 1 means the bits are a block that has to be
        // freed here; after any other result they are left alone.
        const int converted = ConvertGraphImageToDib24(image, &info.bmiHeader, &bits);
        if (converted < 0) {
            LogAdd("GraphImage を BMP に変換する処理が失敗しました\n");
            return -1;
        }
        // Rows of a 24-bit bitmap are padded to four bytes: a width of 5 gives (15 + 3) & ~3 = 16.
        const int pitch = (image->Width * 3 + 3) & ~3;
        made = CreateDibFromBitmapInfo(&info, bits, pitch * image->Height);
        // Freed only after the bitmap has been made from the bits, and before the null check, so
        // that success and failure both release the block.
        if (converted == 1) FreeTrackedBlock(bits);
        if (made == nullptr) {
            LogAdd("ＢＭＰデータからＢＭＰハンドルを作成する処理が失敗しました\n");
            return -1;
        }
        bitmap = made;
    }
    HDC memory = CreateCompatibleDC(nullptr);
    HDC target = nullptr;
    // The surface's context is requested only if the memory context exists. Whatever was made up
    // to this point is released before giving up.
    if (memory == nullptr || FAILED(surface->GetDC(&target))) {
        if (memory != nullptr) DeleteDC(memory);
        if (made != nullptr) DeleteObject(made);
        return -1;
    }
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    BitBlt(target, x, y, w, h, memory, rect->left, rect->top, SRCCOPY);
    surface->ReleaseDC(target);
    // GDI does not delete a bitmap that is still selected into a context, so the old one is put
    // back before made is deleted.
    if (previous != nullptr) SelectObject(memory, previous);
    DeleteDC(memory);
    if (made != nullptr) DeleteObject(made);
    return 0;
}

}  // namespace

// The common end of the image transfers: rect is the area in the source, (x, y) the place in the
// entry's pixels, not in the graph. The source is either a bitmap, described as an image first, or
// the image itself. The destination decides the route: memory image, GDI copy on an 8-bit screen,
// or conversion into a locked surface. The separate alpha picture is used on the memory route
// only. The pixel change is noted before the checks, so a failing call notes it too.
int BltImageToSurface2D(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, const RECT* rect, int x, int y,
                        int handle, int bitmapFlag, const GraphImage* image, const GraphImage* alphaImage,
                        int alphaFromRed)
{
    NoteGraphPixelsChanged();
    if (!DirectDrawUp() || rect == nullptr) return -1;
    Surface2D* r = GetSurface2D(handle);
    if (r == nullptr) return -1;
    SurfaceData* e = GetSurfaceRecord(r->SurfaceDataHandle);
    if (e == nullptr) return -1;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    GraphImage bitmapImage{}, bitmapAlpha{};
    const GraphImage* src = image;
    const GraphImage* srcAlpha = alphaImage;
    if (bitmapFlag == 1) {
        if (!DescribeBitmap(bitmap, format, &bitmapImage)) return -1;
        src = &bitmapImage;
        // A missing or unreadable alpha bitmap is no error; the transfer goes on without it. It is
        // read in the same format as the colour bitmap.
        srcAlpha = DescribeBitmap(alphaBitmap, format, &bitmapAlpha) ? &bitmapAlpha : nullptr;
    }
    if (src == nullptr) return -1;
    // Software entries take the software path on every screen depth (they
    // have no surface a device context could be had of).
    if (e->Software) {
        if (BltGraphImageToMemImg(src, srcAlpha, &e->Image, rect->left, rect->top, w, h, x, y) != 0) return -1;
        // The transparent index depends on the palette the entry holds after the copy, so it is
        // looked up now and not before.
        if (e->Flags.Palette) e->Image.TransColor = PaletteIndexOfTransColour(e);
    } else {
        if (e->Surface == nullptr) return -1;
        // The converter is not used for palette screens, because colours there must be matched to
        // the surface's palette, which GDI does.
        if (gScreenState.ScreenBits == 8) {
            if (BltThroughGdi(e->Surface, bitmapFlag == 1 ? bitmap : nullptr, image, rect, x, y) != 0) return -1;
            SetSurfaceColorKey(r->SurfaceDataHandle);
            EndSurface2DAccess();
            return 0;
        }
        // Only the target area is locked. For (32, 16) and a size of 8 x 4 that is 32 to 40 across
        // and 16 to 20 down, with right and bottom exclusive.
        const RECT d{x, y, x + w, y + h};
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (FAILED(e->Surface->Lock(&d, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
            LogAdd("２Ｄサーフェスのロックに失敗しました\n");
            return -1;
        }
        // The locked pointer is the rectangle's first pixel: convert to (0, 0).
        ConvertPixelsBlt(desc.lpSurface, desc.lPitch, &gScreenState.ScreenColorFormat, src->Pixels, src->Pitch,
                         &src->Format, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0,
                         bitmapFlag == 1 ? GetDitherImagesFlag() : 0, 0, bitmapFlag == 1 ? 0 : alphaFromRed, 0);
        // DirectDraw wants the same rectangle here that was given to Lock.
        e->Surface->Unlock(&d);
    }
    SetSurfaceColorKey(r->SurfaceDataHandle);
    EndSurface2DAccess();
    return 0;
}

// Fills the record's whole part: the source area starts at (srcX, srcY) and takes its size from
// the record. With srcX 10 and a width of 64 it reads columns 10 to 73.
int BltImageToSurface2DAt(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, int srcX, int srcY,
                          int handle, int bitmapFlag, const GraphImage* image, const GraphImage* alphaImage,
                          int alphaFromRed)
{
    Surface2D* r = GetSurface2D(handle);
    if (r == nullptr) return -1;
    const RECT rect{srcX, srcY, srcX + r->Width, srcY + r->Height};
    return BltImageToSurface2D(format, bitmap, alphaBitmap, &rect, r->ImageX, r->ImageY, handle, bitmapFlag, image,
                               alphaImage, alphaFromRed);
}

// Each part reads the source at its own place within the graph, so the parts together show one
// picture. The first failure ends the loop, and parts already written keep their new pixels.
int BltImageToGraph2D(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, int srcX, int srcY,
                      GraphHandleData* graph, int bitmapFlag, const GraphImage* image, const GraphImage* alphaImage)
{
    for (int i = 0; i < graph->PartCount; ++i) {
        Surface2D* p = GetSurface2D(graph->PartHandles[i]);
        if (p == nullptr) return -1;
        if (BltImageToSurface2DAt(format, bitmap, alphaBitmap, srcX + p->GraphX, srcY + p->GraphY,
                                  graph->PartHandles[i], bitmapFlag, image, alphaImage, 0) != 0)
            return -1;
    }
    return 0;
}

// Copies rect to (x, y) of the graph by cutting it at the part borders. Take a rect from 0 to 100
// placed at x = 50 over parts 64 wide. The first part gets source columns 0 to 14 at its column
// 50, the second gets 14 to 78 at its column 0, and the rest falls to a third part or is dropped.
// A negative x or y is clipped in the same way.
int BltImageRectToGraph2D(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, const RECT* rect, int x,
                          int y, GraphHandleData* graph, int bitmapFlag, const GraphImage* image,
                          const GraphImage* alphaImage)
{
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    for (int i = 0; i < graph->PartCount; ++i) {
        Surface2D* p = GetSurface2D(graph->PartHandles[i]);
        if (p == nullptr) return -1;
        const int gx = p->GraphX, gy = p->GraphY, pw = p->Width, ph = p->Height;
        // The ranges are half-open, so a part that merely touches the area is skipped, and the
        // sizes computed below stay above zero for a non-empty rect.
        if (!(gx < x + w && x < gx + pw && gy < y + h && y < gy + ph)) continue;
        RECT r = *rect;
        int dx, dy;
        // When the area begins before the part, the source start moves forward by the gap;
        // otherwise the start inside the part moves instead.
        if (x < gx) {
            r.left += gx - x;
            dx = 0;
        } else {
            dx = x - gx;
        }
        if (y < gy) {
            r.top += gy - y;
            dy = 0;
        } else {
            dy = y - gy;
        }
        // The left edge has already moved, so the difference is the width still to copy. It is
        // limited by the room from the first covered column to the part's right edge.
        r.right = r.left + std::min<int>(r.right - r.left, gx + pw - std::max(x, gx));
        r.bottom = r.top + std::min<int>(r.bottom - r.top, gy + ph - std::max(y, gy));
        // Inside the part, which may lie anywhere in shared pixels.
        if (BltImageToSurface2D(format, bitmap, alphaBitmap, &r, p->ImageX + dx, p->ImageY + dy, graph->PartHandles[i],
                                bitmapFlag, image, alphaImage, 0) != 0)
            return -1;
    }
    return 0;
}

int BltMovieFrameToGraph(const MovieFrameSource* movie, GraphHandleData* graph)
{
    NoteGraphPixelsChanged();
    if (movie == nullptr || graph == nullptr || graph->PartCount < 1 || movie->FrameSurface == nullptr) return -1;
    Surface2D* p = GetSurface2D(graph->PartHandles[0]);
    if (p == nullptr) return -1;
    SurfaceData* e = GetSurfaceRecord(p->SurfaceDataHandle);
    if (e == nullptr) return -1;
    DDSURFACEDESC2 frame{};
    frame.dwSize = sizeof frame;
    // The frame is locked first and the target second, so a failing target lock must release the
    // frame before returning.
    if (FAILED(movie->FrameSurface->Lock(nullptr, &frame, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) {
        LogAdd("ムービーグラフィックサーフェスのロックに失敗しました\n");
        return -1;
    }
    BYTE* dst;
    int dstPitch;
    const ColorFormat* dstFormat;
    bool locked = false;
    if (IsSoftwareScreen() || e->Software) {
        // A memory image receives the frame in its own format.
        dst = e->Image.Pixels;
        dstPitch = e->Image.Pitch;
        dstFormat = e->Image.Format;
    } else {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (e->Surface == nullptr || FAILED(e->Surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
            LogAdd("ムービーグラフィック転送先サーフェスのロックに失敗しました\n");
            movie->FrameSurface->Unlock(nullptr);
            return -1;
        }
        // Only a surface locked here is unlocked at the end; a memory image has no lock.
        locked = true;
        dst = static_cast<BYTE*>(desc.lpSurface);
        dstPitch = desc.lPitch;
        dstFormat = &gScreenState.ScreenColorFormat;
    }
    // Without target pixels or a format the copy is skipped, but both locks are still released and
    // the result is 0.
    if (dst != nullptr && dstFormat != nullptr) {
        // The smaller size counts on each axis, so nothing is scaled: a 320 x 240 frame in a 256 x
        // 256 graph copies 256 x 240.
        const int w = std::min<int>(graph->Width, movie->Width), h = std::min<int>(graph->Height, movie->Height);
        // Mode 2 or differing depths need conversion; otherwise the bytes are copied unchanged.
        if (movie->Mode == 2 || movie->Format->ColorBitDepth != dstFormat->ColorBitDepth) {
            const RECT r{0, 0, w, h};
            ConvertPixelsBlt(dst, dstPitch, dstFormat, frame.lpSurface, frame.lPitch, movie->Format, nullptr, 0,
                             nullptr, 0, 0, &r, 0, 0, 0, GetDitherImagesFlag(), 0, 0, 0);
        } else {
            const int rowBytes = w * dstFormat->PixelByte;
            const BYTE* src = static_cast<const BYTE*>(frame.lpSurface);
            // Copied row by row, because the two pitches may differ from each other and from the
            // bytes in a row.
            for (int row = 0; row < h; ++row)
                std::memcpy(dst + static_cast<long>(row) * dstPitch, src + static_cast<long>(row) * frame.lPitch,
                            static_cast<size_t>(rowBytes));
        }
    }
    if (locked) e->Surface->Unlock(nullptr);
    movie->FrameSurface->Unlock(nullptr);
    EndSurface2DAccess();
    return 0;
}

namespace {

// The draw screen as a capture reads it: a surface or a memory image.
struct CaptureSource {
    // At most one of the two is set. Both stay null when the draw target has no pixels to read,
    // and the capture then fails.
    DirectDrawSurface* surface = nullptr;
    MEMIMG* image = nullptr;
};

CaptureSource DrawScreenSource()
{
    CaptureSource c;
    const int target = GetDrawTarget();
    ScreenState& s = gScreenState;
    // -2 is the back screen and -4 the front one, each with an image and a surface form. Other
    // values are looked up as graph handles.
    if (target == -2 || target == -4) {
        if (IsSoftwareScreen()) {
            c.image = target == -2 ? &s.BackMemImg : &s.FrontMemImg;
        } else {
            c.surface = target == -2 ? s.BackSurface : s.PrimarySurface;
        }
        return c;
    }
    GraphHandleData* g = GetGraphRecord(target);
    Surface2D* p = g != nullptr && g->PartCount > 0 ? GetSurface2D(g->PartHandles[0]) : nullptr;
    SurfaceData* e = p != nullptr ? GetSurfaceRecord(p->SurfaceDataHandle) : nullptr;
    if (e != nullptr) {
        if (e->Software)
            c.image = &e->Image;
        else
            c.surface = e->Surface;
    }
    return c;
}

}  // namespace

// Source and target may each be a memory image or a surface, which gives four routes. Two images
// use the rectangle copy, two surfaces use Blt, and the mixed pairs lock the surface and convert.
// Sizes must match exactly and the area must lie inside the draw screen, so no route clips or
// scales.
int CaptureScreenToGraph(int x1, int y1, int x2, int y2, GraphHandleData* graph)
{
    NoteGraphPixelsChanged();
    if (!DirectDrawUp() || graph == nullptr) return -1;
    EndSceneIfAsked();
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 0 || h <= 0 || w != graph->Width || h != graph->Height) return -1;
    if (x1 < 0 || y1 < 0 || x2 > gRenderState.DrawScreenWidth || y2 > gRenderState.DrawScreenHeight) return -1;
    const RECT s{x1, y1, x2, y2};
    const RECT t{0, 0, w, h};
    Surface2D* p = graph->PartCount > 0 ? GetSurface2D(graph->PartHandles[0]) : nullptr;
    SurfaceData* e = p != nullptr ? GetSurfaceRecord(p->SurfaceDataHandle) : nullptr;
    if (e == nullptr) return -1;
    const CaptureSource src = DrawScreenSource();
    if (e->Software && !HasMemImgPixels(&e->Image)) return -1;
    if (src.image != nullptr) {
        // The window may show a newer picture than the front image (a
        // present since the last front draw): read it back first.
        if (GetDrawTarget() == -4 && CopyFrontToMemImg() < 0) return -1;
        if (e->Software) return CopyMemImgRect(&e->Image, src.image, &s, p->ImageX, p->ImageY) < 0 ? -1 : 0;
        if (e->Surface == nullptr) return -1;
        // The place of the graph's part in the entry, which is not (0, 0) for a view of shared
        // pixels. Locking just this area makes the conversion write from (0, 0).
        const RECT dt{p->ImageX, p->ImageY, p->ImageX + w, p->ImageY + h};
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (FAILED(e->Surface->Lock(&dt, &desc, DDLOCK_WAIT, nullptr))) return -1;
        ConvertPixelsBlt(desc.lpSurface, desc.lPitch, &gScreenState.ScreenColorFormat, src.image->Pixels,
                         src.image->Pitch, src.image->Format, nullptr, 0, nullptr, 0, 0, &s, 0, 0, 0, 0, 0, 0, 0);
        e->Surface->Unlock(&dt);
        return 0;
    }
    if (src.surface == nullptr) return -1;
    RECT from = s;
    // The primary surface spans the desktop, so window coordinates are moved by the client area's
    // corner: with the client at x = 200, column 10 is read at 210.
    if (GetDrawTarget() == -4) {
        RECT client{};
        GetClientScreenRect(&client);
        from = {s.left + client.left, s.top + client.top, s.right + client.left, s.bottom + client.top};
    }
    // 3D draws still waiting in the batch would be absent from the surface, so they are sent
    // before it is read.
    G_D3D_FlushCurrentVertexBatch();
    EndSceneIfAsked();
    if (!e->Software) {
        if (e->Surface == nullptr) return -1;
        const RECT dt{p->ImageX, p->ImageY, p->ImageX + w, p->ImageY + h};
        return FAILED(e->Surface->Blt(&dt, src.surface, &from, DDBLT_WAIT, nullptr)) ? -1 : 0;
    }
    // A surface into a memory image: read the rectangle through a lock.
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // The lock returns the first pixel of the area, so the conversion reads through t, which
    // starts at (0, 0), and not through s.
    if (FAILED(src.surface->Lock(&from, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) return -1;
    ConvertPixelsBlt(e->Image.Pixels, e->Image.Pitch, e->Image.Format, desc.lpSurface, desc.lPitch,
                     &gScreenState.ScreenColorFormat, nullptr, 0, nullptr, p->ImageX, p->ImageY, &t, 0, 0, 0, 0, 0, 0,
                     0);
    src.surface->Unlock(&from);
    return 0;
}

// Fills every part with one colour. Batched 3D draws are flushed first, so that they do not land
// on top of the fill later. A part without a record stops the call, with earlier parts already
// filled.
int FillGraph2D(GraphHandleData* graph, int r, int g, int b, int a)
{
    NoteGraphPixelsChanged();
    if (!DirectDrawUp() || graph == nullptr) return -1;
    EndSceneIfAsked();
    G_D3D_FlushCurrentVertexBatch();
    for (int i = 0; i < graph->PartCount; ++i) {
        Surface2D* p = GetSurface2D(graph->PartHandles[i]);
        if (p == nullptr) return -1;
        // A cell shares its entry with its siblings: only its own pixels.
        const RECT part{p->ImageX, p->ImageY, p->ImageX + p->Width, p->ImageY + p->Height};
        FillSurfaceData(p->SurfaceDataHandle, r, g, b, a, &part);
    }
    return 0;
}

// The parts' results are joined with OR, so 0 means that each restore reported 0. Parts sharing an
// entry check it once each.
int CheckGraphSurface2DLost(GraphHandleData* graph)
{
    if (!DirectDrawUp() || graph == nullptr) return -1;
    int result = 0;
    for (int i = 0; i < graph->PartCount; ++i) {
        Surface2D* p = GetSurface2D(graph->PartHandles[i]);
        if (p == nullptr) return -1;
        result |= RestoreLostSurface(p->SurfaceDataHandle);
    }
    return result;
}

// Takes the screen's own surfaces first, then the entry of each record in the table. A failure
// does not stop the walk, so the remaining surfaces still get their restore; a -1 stays -1 through
// the OR.
int CheckAllSurface2DLost()
{
    if (!DirectDrawUp()) return -1;
    int result = RestoreLostScreenSurfaces();
    for (int slot = 0; slot < Surface2DTable.AreaEnd(); ++slot) {
        Surface2D* p = Surface2DTable.At(slot);
        if (p != nullptr) result |= RestoreLostSurface(p->SurfaceDataHandle);
    }
    return result;
}
