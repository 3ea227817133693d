// Screen capture into texture graphs (capture.h).
#include "engine/d3d/capture.h"

#include <algorithm>

#include "engine/d3d/d3d.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/window_mode.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/convert_blt.h"
#include "platform/kernel/base.h"
#include "platform/kernel/sync.h"

// Copies a rectangle of the draw screen, or of the desktop, into the textures behind a graph.
// G_D3D_GetDrawScreenGraph finishes pending drawing, then tries the methods in this table in order
// until one gives 0, and remembers its index for the next capture. Each method takes its source
// from DrawScreenSource or SourceFor, checks the request with Valid, and walks the graph's pieces,
// asking PieceSpan which part of the source lies under each one. They differ in how the pixels
// travel: locked memory, a DirectDraw blit, or GDI, with or without a work texture. The closing
// nullptr ends the search loop.
const CaptureMethod CaptureMethodTable[6] = {
    G_D3D_GetDrawScreenGraphFunction5, G_D3D_GetDrawScreenGraphFunction1, G_D3D_GetDrawScreenGraphFunction3,
    G_D3D_GetDrawScreenGraphFunction2, G_D3D_GetDrawScreenGraphFunction4, nullptr,
};

namespace {

// Where the pixels come from: the draw target (or, for the front screen of
// a window when the flag is 0, the desktop), its size and the offset of the
// draw screen on it.
struct Source {
    DirectDrawSurface* surface;
    // These sizes are the limits for the caller's coordinates, which do not include the offset.
    // The offset is added just when a rectangle on the surface itself is built.
    int width, height;
    int offsetX, offsetY;
};

// The desktop is read when three things hold together: flag 0, window mode, and the front screen
// (-4) as the draw target. Otherwise the source is the draw screen, so in full screen the flag
// makes no difference.
bool ReadsDesktop(int flag)
{
    return flag == 0 && IsWindowMode() == 1 && GetDrawTarget() == -4;
}

bool Valid(int x1, int y1, int x2, int y2, const GraphHandleData* g, const Source& s)
{
    // x2 and y2 must make a non-empty range no larger than the graph, but they may pass the
    // source's edge, since PieceSpan cuts there. No method uses them after this check: a 100x100
    // request into a 256x256 graph still fills up to 256x256 pixels. x1 equal to the width passes
    // too, and then there is simply nothing to copy.
    return x1 >= 0 && x1 < x2 && y1 >= 0 && y1 < y2 && x1 <= s.width && y1 <= s.height && x2 - x1 <= g->Width &&
           y2 - y1 <= g->Height;
}

Source DrawScreenSource()
{
    // The offset is where the draw screen begins on the surface, so (0, 0) of the request reads
    // the surface at (left, top) of FrontDrawOffsetRect.
    Source s{GetDrawTargetSurface(), 0, 0, gRenderState.FrontDrawOffsetRect.left, gRenderState.FrontDrawOffsetRect.top};
    GetGraphDimensions(gRenderState.DrawScreenHandle, &s.width, &s.height);
    return s;
}

Source SourceFor(int flag)
{
    if (ReadsDesktop(flag)) {
        // Same surface as for the draw screen, but with the desktop's size and no offset, so x1
        // and y1 count from the desktop's top-left corner.
        return Source{GetDrawTargetSurface(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0, 0};
    }
    return DrawScreenSource();
}

// The part of the source under one piece: false when the piece lies beyond it.
bool PieceSpan(const Source& s, int x1, int y1, const Surface3DData* p, RECT* src, int* cw, int* ch)
{
    // Example with a source 640 wide and x1 = 600: a piece at X 0 with Width 256 gets cw = 640 -
    // 600 = 40, and the next piece at X 256 starts at 856 and is skipped.
    if (x1 + p->X > s.width || y1 + p->Y > s.height) return false;
    *cw = x1 + p->X + p->Width > s.width ? s.width - (x1 + p->X) : p->Width;
    *ch = y1 + p->Y + p->Height > s.height ? s.height - (y1 + p->Y) : p->Height;
    // Catches a piece that starts exactly on the edge, which the first test lets through: it would
    // have a width or height of 0.
    if (*cw <= 0 || *ch <= 0) return false;
    // The cut above works in draw screen coordinates. The offset comes in afterwards, because src
    // is a rectangle on the surface.
    const int left = s.offsetX + x1 + p->X, top = s.offsetY + y1 + p->Y;
    *src = RECT{left, top, left + *cw, top + *ch};
    return true;
}

// Methods 3 and 4: the source by device context into a work texture of the
// piece's texture size; then `finish` moves it into the piece's texture.
template <class Finish>
int ThroughWorkTexture(int number, int x1, int y1, int x2, int y2, GraphHandleData* g, int flag, Finish finish)
{
    const Source s = SourceFor(flag);
    if (s.surface == nullptr || !Valid(x1, y1, x2, y2, g, s)) return -1;
    HDC sdc = nullptr;
    // This device context stays open over the whole loop, so failures inside the loop set result
    // and leave through the ReleaseDC at the end instead of returning.
    HRESULT hr = s.surface->GetDC(&sdc);
    if (FAILED(hr)) {
        LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction%d 　ＤＣ取得に失敗しました  GetDC  ReturnValue:%d", number,
                  static_cast<int>(hr));
        return -1;
    }
    int result = 0;
    for (int i = 0; i < g->PartCount && result == 0; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        SurfaceData* e = GetSurface3DTexture(p);
        // A piece without a texture is passed over here and the rest still succeed, whereas
        // methods 1 and 2 fail the whole capture for it.
        if (e == nullptr || e->Surface == nullptr) continue;
        RECT src;
        int cw, ch;
        if (!PieceSpan(s, x1, y1, p, &src, &cw, &ch)) continue;
        HRESULT made = DD_OK;
        // A new work texture is made for each piece, and each way out of the iteration from here
        // on has to release it.
        DirectDrawSurface* work = CreateSystemMemoryTexture(e, &made);
        if (work == nullptr) {
            LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction%d 　作業用テクスチャサーフェスの作成に失敗しました  "
                      "CreateSurface  ReturnValue:%d",
                      number, static_cast<int>(made));
            result = -1;
            break;
        }
        HDC wdc = nullptr;
        hr = work->GetDC(&wdc);
        if (FAILED(hr)) {
            LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction%d 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  "
                      "ReturnValue:%d",
                      number, static_cast<int>(hr));
            work->Release();
            result = -1;
            break;
        }
        // The pixels go to the same TexX, TexY they will have in the piece's texture, so finish
        // can use one rectangle for both surfaces.
        if (!BitBlt(wdc, p->TexX, p->TexY, cw, ch, sdc, src.left, src.top, SRCCOPY)) {
            LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction%d 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  "
                      "BitBlt  ErrorCode:%x",
                      number, static_cast<unsigned>(GetLastError()));
            result = -1;
        }
        // The context is given back even after a failed BitBlt, and before finish runs, because a
        // DirectDraw surface with an open device context cannot be locked or copied from. The
        // result of ReleaseDC counts only when the copy succeeded, so the first error is the one
        // logged.
        hr = work->ReleaseDC(wdc);
        if (result == 0 && FAILED(hr)) {
            LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction%d 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  "
                      "ReleaseDC  ReturnValue:%d",
                      number, static_cast<int>(hr));
            result = -1;
        }
        if (result == 0) result = finish(e, work, p, cw, ch, s, x1, y1);
        work->Release();
        if (result == 0) SetSurfaceColorKey(p->Texture);
    }
    s.surface->ReleaseDC(sdc);
    return result;
}

}  // namespace

int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphHandleData* g, int flag)
{
    if (gD3D.Direct3DObject == nullptr || g == nullptr) return -1;
    // Success without touching the graph: it keeps the pixels it had.
    if (gD3D.D3DDrawDisabled != 0) return 0;
    // Batched vertices must reach the draw target before it is read, or the capture would lack the
    // latest draws. The scene is then ended because the methods lock surfaces and open device
    // contexts on them.
    G_D3D_FlushVertexBatch(gD3D.CurrentSlot);
    G_D3D_EndScene();
    // The first piece's texture stands for the whole graph when the remembered method is chosen.
    const SurfaceData* e = GetSurface3DTexture(g->PartCount > 0 ? GetSurface3DData(g->PartHandles[0]) : nullptr);
    if (e == nullptr) return -1;
    // Textures with alpha and those without keep separate memories, as a method that works for one
    // pixel format may fail for the other. This is a reference, so the assignments to memo below
    // write into gD3D.
    int& memo = e->Flags.AlphaChFlag != 0 || e->Flags.AlphaTestFlag != 0 ? gD3D.AlphaCaptureMethod
                                                                          : gD3D.PlainCaptureMethod;
    // The memo holds an index into the table, not a method's number: 2 means Function3. The bound
    // 5 is the count of entries before the nullptr and must change with the table.
    if (memo >= 0 && memo < 5) {
        const int result = CaptureMethodTable[memo](x1, y1, x2, y2, g, flag);
        if (result >= 0) return result;
    }
    // Reached with no remembered method or after it failed. The search starts from the first
    // entry, so the one that just failed may be tried again, and pieces it had already filled are
    // written anew.
    for (int i = 0; CaptureMethodTable[i] != nullptr; ++i) {
        if (CaptureMethodTable[i](x1, y1, x2, y2, g, flag) == 0) {
            memo = i;
            return 0;
        }
    }
    // A request that Valid refuses ends here as well, since each method gives -1 for it, so the
    // next capture searches from the start.
    memo = -1;
    return -1;
}

int G_D3D_GetDrawScreenGraphFunction5(int x1, int y1, int x2, int y2, GraphHandleData* g, int flag)
{
    const Source s = DrawScreenSource();
    if (s.surface == nullptr || !Valid(x1, y1, x2, y2, g, s)) return -1;
    // This method reads just the draw screen. For the desktop it gives -1 and the search goes on
    // to the methods that use SourceFor.
    if (ReadsDesktop(flag)) return -1;
    DirectDrawSurface* work = GetWorkSurface();
    if (work == nullptr) return -1;
    // The whole graph receives the screen under it, as the other methods
    // give it, not only the requested rectangle: the area of the graph's
    // size from (x1, y1), cut at the screen's edge.
    const int w = std::min(g->Width, s.width - x1), h = std::min(g->Height, s.height - y1);
    // Valid lets x1 equal the screen's width. With x1 = 640 on a 640 wide screen w is 0, which
    // counts as a capture of nothing, not a failure. It also keeps the casts to DWORD below from
    // seeing a negative size.
    if (w <= 0 || h <= 0) return 0;
    // A draw screen larger than the work surface is left to the other methods.
    DDSURFACEDESC2 room{};
    room.dwSize = sizeof room;
    if (FAILED(work->GetSurfaceDesc(&room)) || static_cast<DWORD>(w) > room.dwWidth ||
        static_cast<DWORD>(h) > room.dwHeight)
        return -1;
    const RECT from{x1 + s.offsetX, y1 + s.offsetY, x1 + s.offsetX + w, y1 + s.offsetY + h};
    // The screen area lands at (0, 0) of the work surface, so from here on a piece's X and Y are
    // directly its place there, without x1, y1 or the offset.
    if (BltSurfaceToSurface(work, s.surface, 0, 0, &from, -1) != 0) return -1;
    const RECT whole{0, 0, w, h};
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    const HRESULT hr = work->Lock(&whole, &lock, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (FAILED(hr)) {
        LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction5 　作業用テクスチャサーフェスのロックに失敗しました  Lock  "
                  "ReturnValue:%d",
                  static_cast<int>(hr));
        return -1;
    }
    const int dither = GetDitherImagesFlag() != 0 ? 1 : 0;
    int result = 0;
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        const SurfaceData* e = GetSurface3DTexture(p);
        if (e == nullptr || e->Surface == nullptr) continue;
        RECT src;
        int cw, ch;
        // Only cw and ch are used here; src describes the screen surface, while this loop reads
        // from the work surface.
        if (!PieceSpan(s, x1, y1, p, &src, &cw, &ch)) continue;
        const RECT to{p->TexX, p->TexY, p->TexX + cw, p->TexY + ch};
        DDSURFACEDESC2 dst{};
        dst.dwSize = sizeof dst;
        // Locking just the piece's rectangle makes lpSurface point at its top-left pixel, which is
        // why the conversion below writes to (0, 0) and not to TexX, TexY.
        const HRESULT lr = e->Surface->Lock(&to, &dst, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
        if (FAILED(lr)) {
            LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction5 　転送先テクスチャサーフェスのロックに失敗しました  Lock  "
                      "ReturnValue:%d",
                      static_cast<int>(lr));
            result = -1;
            // Leaves the loop rather than the function, so the work surface is unlocked below.
            break;
        }
        const RECT part{p->X, p->Y, p->X + cw, p->Y + ch};
        // Converts from the screen's colour format to the texture's, so this method also serves
        // textures whose format differs from the screen's.
        ConvertPixelsBlt(dst.lpSurface, dst.lPitch, G_D3D_GetTextureColorFormat(e->FormatIndex), lock.lpSurface,
                         lock.lPitch, GetScreenColorFormat(), nullptr, 0, nullptr, 0, 0, &part, 0, 0, 0, dither, 0, 0, 0);
        e->Surface->Unlock(&to);
        SetSurfaceColorKey(p->Texture);
    }
    work->Unlock(&whole);
    return result;
}

int G_D3D_GetDrawScreenGraphFunction1(int x1, int y1, int x2, int y2, GraphHandleData* g, int flag)
{
    const Source s = SourceFor(flag);
    if (s.surface == nullptr || !Valid(x1, y1, x2, y2, g, s)) return -1;
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        const SurfaceData* e = GetSurface3DTexture(p);
        if (e == nullptr || e->Surface == nullptr) return -1;
        RECT src;
        int cw, ch;
        if (!PieceSpan(s, x1, y1, p, &src, &cw, &ch)) continue;
        // BltFast converts no pixel formats, so a texture whose format differs from the source is
        // expected to fail here and be left to a later method. Flags 0 means no colour key, so
        // black pixels are copied too, and no waiting: a busy surface also counts as a failure.
        const HRESULT hr = e->Surface->BltFast(p->TexX, p->TexY, s.surface, &src, 0);
        if (FAILED(hr)) {
            LogFmtAdd("Error G_D3D_GetDrawScreenGraphFunction1  BltFast ReturnValue:%d", static_cast<int>(hr));
            return -1;
        }
        SetSurfaceColorKey(p->Texture);
    }
    return 0;
}

int G_D3D_GetDrawScreenGraphFunction2(int x1, int y1, int x2, int y2, GraphHandleData* g, int flag)
{
    const Source s = SourceFor(flag);
    if (s.surface == nullptr || !Valid(x1, y1, x2, y2, g, s)) return -1;
    HDC sdc = nullptr;
    HRESULT hr = s.surface->GetDC(&sdc);
    if (FAILED(hr)) {
        LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction2  ＤＣ取得に失敗しました  GetDC ReturnValue:%d",
                  static_cast<int>(hr));
        return -1;
    }
    int result = 0;
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        const SurfaceData* e = GetSurface3DTexture(p);
        if (e == nullptr || e->Surface == nullptr) {
            result = -1;
            break;
        }
        RECT src;
        int cw, ch;
        if (!PieceSpan(s, x1, y1, p, &src, &cw, &ch)) continue;
        HDC tdc = nullptr;
        // GDI draws straight into the texture here, with no work texture between, and converts the
        // colour depth itself. A texture that gives no device context fails the method.
        hr = e->Surface->GetDC(&tdc);
        if (FAILED(hr)) {
            LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC "
                      "ReturnValue:%d",
                      static_cast<int>(hr));
            result = -1;
            break;
        }
        if (!BitBlt(tdc, p->TexX, p->TexY, cw, ch, sdc, src.left, src.top, SRCCOPY)) {
            LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  "
                      "BitBlt  ErrorCode:%x",
                      static_cast<unsigned>(GetLastError()));
            // The texture's context must be given back before leaving; the source's is released
            // after the loop.
            e->Surface->ReleaseDC(tdc);
            result = -1;
            break;
        }
        hr = e->Surface->ReleaseDC(tdc);
        if (FAILED(hr)) {
            LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  "
                      "ReleaseDC ReturnValue:%d",
                      static_cast<int>(hr));
            result = -1;
            break;
        }
        SetSurfaceColorKey(p->Texture);
    }
    s.surface->ReleaseDC(sdc);
    return result;
}

int G_D3D_GetDrawScreenGraphFunction3(int x1, int y1, int x2, int y2, GraphHandleData* g, int flag)
{
    return ThroughWorkTexture(3, x1, y1, x2, y2, g, flag,
                              [](SurfaceData* e, DirectDrawSurface* work, const Surface3DData* p, int cw, int ch,
                                 const Source&, int, int) {
                                  DDSURFACEDESC2 dst{}, src{};
                                  dst.dwSize = src.dwSize = sizeof dst;
                                  // Locked whole, unlike in method 5, so lpSurface is the
                                  // texture's first pixel and the conversion below needs TexX,
                                  // TexY on both sides.
                                  HRESULT hr = e->Surface->Lock(nullptr, &dst, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
                                  if (FAILED(hr)) {
                                      LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction3 　転送先テクスチャサーフェスのロック"
                                                "に失敗しました  Lock  ReturnValue:%d",
                                                static_cast<int>(hr));
                                      return -1;
                                  }
                                  hr = work->Lock(nullptr, &src, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
                                  if (FAILED(hr)) {
                                      // The texture is already locked at this point and would stay
                                      // so if this path returned without unlocking it.
                                      e->Surface->Unlock(nullptr);
                                      LogFmtAdd("Error  G_D3D_GetDrawScreenGraphFunction3 　作業用テクスチャサーフェスのロック"
                                                "に失敗しました  Lock  ReturnValue:%d",
                                                static_cast<int>(hr));
                                      return -1;
                                  }
                                  // Only the copied rectangle: the rest of the texture
                                  // may hold other cells of a divided picture.
                                  const ColorFormat* cf = G_D3D_GetTextureColorFormat(e->FormatIndex);
                                  const RECT part{p->TexX, p->TexY, p->TexX + cw, p->TexY + ch};
                                  // Both sides use the same colour format, as the work texture was
                                  // made from this texture's data; GDI already did the conversion
                                  // from the screen when it filled the work texture.
                                  ConvertPixelsBlt(dst.lpSurface, dst.lPitch, cf, src.lpSurface, src.lPitch, cf, nullptr,
                                                   0, nullptr, p->TexX, p->TexY, &part, 0, 0, 0,
                                                   GetDitherImagesFlag() != 0 ? 1 : 0, 0, 0, 0);
                                  work->Unlock(nullptr);
                                  e->Surface->Unlock(nullptr);
                                  return 0;
                              });
}

int G_D3D_GetDrawScreenGraphFunction4(int x1, int y1, int x2, int y2, GraphHandleData* g, int flag)
{
    return ThroughWorkTexture(
        4, x1, y1, x2, y2, g, flag,
        [](SurfaceData* e, DirectDrawSurface* work, const Surface3DData* p, int cw, int ch, const Source& s, int x,
           int y) {
            // Only the copied rectangle, at its place in the texture.
            Direct3DDevice* device = G_D3D_GetCurrentDevice();
            // The target point equals the top-left of the source rectangle, because the work
            // texture has the same layout as the piece's texture.
            const POINT at{p->TexX, p->TexY};
            const RECT all{p->TexX, p->TexY, p->TexX + cw, p->TexY + ch};
            // Stays in force when there is no current device: the loop is then skipped and the
            // call ends in the log lines and -1.
            HRESULT hr = DDERR_GENERIC;
            // Only a busy surface is worth another try, after Restore and a pause of at least a
            // millisecond, up to ten times. Success or another error leaves the loop at once.
            for (int attempt = 0; attempt < 10 && device != nullptr; ++attempt) {
                hr = device->Load(e->Surface, &at, work, &all, 0);
                if (hr != DDERR_SURFACEBUSY) break;
                e->Surface->Restore();
                Sleep(1);
            }
            if (hr == D3D_OK) return 0;
            // The source, x and y are passed to this step just for these log lines; the copy
            // itself needs only the piece and cw, ch.
            int sw = 0, sh = 0;
            GetScreenSizeBody(&sw, &sh);
            LogFmtAdd("hr:%d  W:%d  H:%d  FullMode:%d  Point x:%d y:%d   Rect top:%d bottom:%d left:%d right:%d",
                      static_cast<int>(hr), sw, sh, IsWindowMode() == 1 ? 0 : 1, static_cast<int>(at.x),
                      static_cast<int>(at.y), static_cast<int>(all.top),
                      static_cast<int>(all.bottom), static_cast<int>(all.left), static_cast<int>(all.right));
            LogFmtAdd("AlphaCh:%d  AlphaTest:%d  ColorBitDepth:%d", e->Flags.AlphaChFlag, e->Flags.AlphaTestFlag,
                      e->Flags.ColorBitDepth);
            LogFmtAdd("ScreenColor:%d  SizeX:%d  SizeY:%d  DrawPointX:%d  DrawPointY:%d  WndRect.left:%d  "
                      "WndRect.top:%d  left:%d  top:%d",
                      GetDrawColorBits(), cw, ch, p->X, p->Y, s.offsetX, s.offsetY, x, y);
            return -1;
        });
}
