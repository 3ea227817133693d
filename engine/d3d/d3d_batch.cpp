// Vertex batching of a device slot, scenes, the texture and render-target
// switches, viewports and the indexed strip mesh; and the draw-screen
// settings that carry the render state into the device.
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/graphics/surface_list.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/surface2d.h"
#include "engine/ddraw/draw_target.h"
#include "engine/graphics/graph.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/texture_draw_screen.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/window_mode.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/render_state.h"

namespace {

Device3DSlot* Usable(int slot)
{
    if (gD3D.Direct3DObject == nullptr || slot < 0 || slot >= kDeviceSlots) return nullptr;
    Device3DSlot* s = &gD3DSlots[slot];
    return s->InUse != 0 && s->Device != nullptr ? s : nullptr;
}

void DrawQueued(Device3DSlot* s)
{
    s->Device->DrawPrimitive(s->PrimitiveType, kVertexFormats[s->VertexKind], s->ArrayStart[s->VertexKind],
                             static_cast<DWORD>(s->Queued), 0);
}

}  // namespace

int G_D3D_FlushVertexBatch(int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (s->Queued > 0 && s->DropFlag == 0) DrawQueued(s);
    s->Queued = 0;
    s->WritePosition = s->ArrayStart[s->VertexKind];
    return 0;
}

namespace {
D3DCallCounts gCalls;
}

const D3DCallCounts& G_D3D_CallCounts()
{
    return gCalls;
}

int G_D3D_FlushCurrentVertexBatch()
{
    ++gCalls.flushes;
    return G_D3D_FlushVertexBatch(gD3D.CurrentSlot);
}

void* G_D3D_ReserveVertices(int slot, int count)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return nullptr;
    if (s->BlendDirty != 0 || s->TextureDirty != 0) G_D3D_ApplyBlendState(gD3D.CurrentSlot);
    // A reservation larger than the array could never be served.
    if (count < 0 || count > kVertexCapacity[s->VertexKind]) return nullptr;
    if (s->PrimitiveType == D3DPT_TRIANGLELIST && s->Queued + count <= kVertexCapacity[s->VertexKind]) {
        return s->WritePosition;
    }
    // A full array is emptied as a flush empties it: under the drop flag
    // its vertices are discarded, not drawn.
    if (s->Queued > 0 && s->DropFlag == 0) DrawQueued(s);
    s->Queued = 0;
    s->WritePosition = s->ArrayStart[s->VertexKind];
    s->PrimitiveType = D3DPT_TRIANGLELIST;
    return s->WritePosition;
}

int G_D3D_SetTexture(DirectDrawSurface* texture, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (texture == s->Texture && s->ReapplyFlag == 0) return 0;
    G_D3D_FlushVertexBatch(slot);
    s->TextureDirty = 1;
    if ((texture == nullptr) != (s->Texture == nullptr)) s->BlendDirty = 1;
    s->Texture = texture;
    return 0;
}

int G_D3D_BeginDeviceScene(int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (s->SceneOpen == 0) {
        s->Device->BeginScene();
        s->SceneOpen = 1;
    }
    return 0;
}

int G_D3D_EndDeviceScene(int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (s->SceneOpen != 0) {
        G_D3D_FlushVertexBatch(slot);
        s->Device->EndScene();
        s->SceneOpen = 0;
    }
    return 0;
}

int G_D3D_SetRenderTarget(DirectDrawSurface* surface, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (surface == s->CurrentTarget && s->ReapplyFlag == 0) return 0;
    if (surface != nullptr) {
        G_D3D_FlushVertexBatch(slot);
        s->Device->SetRenderTarget(surface, 0);
        s->CurrentTarget = surface;
    } else if (s->CurrentTarget != nullptr) {
        G_D3D_FlushVertexBatch(slot);
        s->Device->SetRenderTarget(s->DefaultTarget, 0);
        s->CurrentTarget = s->DefaultTarget;
    }
    return 0;
}

int G_D3D_SetViewport(const D3DVIEWPORT7* viewport, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr || viewport == nullptr || s->CurrentTarget == nullptr) return -1;
    const D3DVIEWPORT7& c = s->Viewport;
    if (s->ReapplyFlag == 0 && viewport->dwX == c.dwX && viewport->dwY == c.dwY && viewport->dwWidth == c.dwWidth &&
        viewport->dwHeight == c.dwHeight) {
        return 0;
    }
    G_D3D_FlushVertexBatch(slot);
    const HRESULT r = s->Device->SetViewport(viewport);
    s->Viewport = *viewport;
    if (r != D3D_OK) {
        LogAdd("ビューポートのセットに失敗しました\n");
        return -1;
    }
    return 0;
}

Direct3DDevice* G_D3D_GetDevice(int slot)
{
    if (gD3D.Direct3DObject == nullptr || slot < 0 || slot >= kDeviceSlots || gD3DSlots[slot].InUse == 0) {
        return nullptr;
    }
    return gD3DSlots[slot].Device;
}

Direct3DDevice* G_D3D_GetCurrentDevice()
{
    return G_D3D_GetDevice(gD3D.CurrentSlot);
}

int G_D3D_DrawIndexedStripMesh(const VertexTLTex* vertices, int columns, int rows, int slot)
{
    Device3DSlot* s = Usable(slot);
    // A strip of more than 499 columns would not fit the index list.
    if (s == nullptr || vertices == nullptr || columns < 2 || rows < 2 || columns > 499 || columns * rows > 65536) {
        return -1;
    }
    G_D3D_FlushVertexBatch(slot);
    WORD list[1000];
    int length = 0;
    const DWORD count = static_cast<DWORD>(columns * rows);
    auto draw = [&]() {
        s->Device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, kVertexFormats[1], vertices, count, list,
                                        static_cast<DWORD>(length), 0);
        length = 0;
    };
    int v = 0;
    for (int pair = 0; pair < rows - 1; ++pair) {
        if (length + 2 * columns + 2 > 1000) draw();
        if (length > 0) list[length++] = static_cast<WORD>(v + columns);
        for (int c = 0; c < columns; ++c, ++v) {
            list[length++] = static_cast<WORD>(v + columns);
            list[length++] = static_cast<WORD>(v);
        }
        if (pair < rows - 2) {
            list[length] = list[length - 1];
            ++length;
        }
    }
    if (length > 0) draw();
    return 0;
}

// The draw screen and the 3D draw settings.

int G_D3D_EndScene()
{
    ++gCalls.endScenes;
    return G_D3D_EndDeviceScene(gD3D.CurrentSlot);
}

int G_D3D_SetDrawScreen(int screen)
{
    if (gD3D.Direct3DObject == nullptr) return 0;
    const int slot = gD3D.CurrentSlot;
    G_D3D_FlushVertexBatch(slot);
    G_D3D_EndScene();
    G_D3D_SetRenderTarget(nullptr, slot);
    G_D3D_SetTexture(nullptr, slot);
    if (screen == -4) {
        G_D3D_SetRenderTarget(GetPrimarySurface(), slot);
        gD3D.D3DDrawDisabled = 0;
        gD3D.EndSceneEveryDraw = 1;
        return 0;
    }
    if (screen == -2) {
        G_D3D_SetRenderTarget(GetBackSurface(), slot);
        gD3D.D3DDrawDisabled = 0;
        gD3D.EndSceneEveryDraw = 0;
        return 0;
    }
    const GraphHandleData* g = GetGraphRecord(screen);
    if (g == nullptr) return -1;
    // A texture graph drawn on through the DirectDraw layer's stage (several
    // pieces, or a piece inside a shared texture): the stage is the target.
    if (DirectDrawSurface* stage = g->Flags.Texture != 0 ? GetDrawTargetStage(screen) : nullptr) {
        G_D3D_SetRenderTarget(stage, slot);
        gD3D.D3DDrawDisabled = 0;
        gD3D.EndSceneEveryDraw = 0;
        return 0;
    }
    // A texture graph of several pieces without a stage cannot be drawn into.
    if (g->PartCount != 1) return g->Flags.Texture != 0 ? -1 : 0;
    const SurfaceData* e = nullptr;
    if (g->Flags.Texture != 0) {
        // The rasteriser renders into any texture in its own layout, made to
        // be rendered into or not; a piece at another place than the origin
        // of its texture is reached only through the stage.
        const Surface3DData* piece = GetSurface3DData(g->PartHandles[0]);
        e = piece != nullptr ? GetSurface3DTexture(piece) : nullptr;
        if (e == nullptr || piece->TexX != 0 || piece->TexY != 0) return -1;
    } else {
        const Surface2D* part = GetSurface2DChecked(g->PartHandles[0]);
        e = part != nullptr ? GetSurfaceRecord(part->SurfaceDataHandle) : nullptr;
        if (e == nullptr) return -1;
        // The device cannot render into system memory: the software painters
        // take over boxes and circles there.
        if (e->Software != 0 || e->Flags.SystemMemory != 0 || e->Surface == nullptr) {
            gD3D.D3DDrawDisabled = 1;
            return -1;
        }
    }
    if (e->Surface == nullptr) return -1;
    G_D3D_SetRenderTarget(e->Surface, slot);
    gD3D.D3DDrawDisabled = 0;
    gD3D.EndSceneEveryDraw = 0;
    return 0;
}

int G_D3D_SetViewportFromRect(const RECT* rect)
{
    if (gD3D.Direct3DObject == nullptr || rect == nullptr) return -1;
    if (gD3D.D3DDrawDisabled != 0) return 0;
    if (rect->right - rect->left == 0 || rect->bottom - rect->top == 0) return -1;
    const RECT offset = gRenderState.FrontDrawOffsetRect;
    const D3DVIEWPORT7 vp{static_cast<DWORD>(rect->left + offset.left), static_cast<DWORD>(rect->top + offset.top),
                          static_cast<DWORD>(rect->right - rect->left), static_cast<DWORD>(rect->bottom - rect->top),
                          0.0f, 1.0f};
    return G_D3D_SetViewport(&vp, gD3D.CurrentSlot);
}

int G_D3D_SetMaskScreenTarget(int on)
{
    if (gD3D.Direct3DObject == nullptr) return -1;
    const int slot = gD3D.CurrentSlot;
    G_D3D_FlushVertexBatch(slot);
    const RenderState& r = gRenderState;
    // A texture graph the mask does not reach is rendered into directly: the
    // mask's steps copy between the mask and the DirectDraw draw target,
    // which cannot stand for it.
    if (!MaskReachesDrawScreen()) {
        G_D3D_SetViewportFromRect(&r.DrawArea);
        return 0;
    }
    DirectDrawSurface* mask = GetMaskSurface();
    if (on == 0 || mask == nullptr) {
        // Back to the draw screen's own target; one the device cannot render
        // into leaves the default one.
        G_D3D_SetRenderTarget(gD3D.D3DDrawDisabled != 0 ? nullptr : GetDrawTargetSurface(), slot);
        G_D3D_SetViewportFromRect(&r.DrawArea);
        return 0;
    }
    G_D3D_SetRenderTarget(mask, slot);
    // The mask has the screen's size and no window offset: the viewport is
    // the draw area cut to it.
    RECT area = r.DrawArea;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    mask->GetSurfaceDesc(&desc);
    area.right = area.right < static_cast<LONG>(desc.dwWidth) ? area.right : static_cast<LONG>(desc.dwWidth);
    area.bottom = area.bottom < static_cast<LONG>(desc.dwHeight) ? area.bottom : static_cast<LONG>(desc.dwHeight);
    if (area.right <= area.left || area.bottom <= area.top) return 0;
    if (IsDrawTargetPrimary() == 0) {
        G_D3D_SetViewportFromRect(&area);
        return 0;
    }
    gD3D.D3DDrawDisabled = 0;
    const D3DVIEWPORT7 vp{static_cast<DWORD>(area.left), static_cast<DWORD>(area.top),
                          static_cast<DWORD>(area.right - area.left), static_cast<DWORD>(area.bottom - area.top), 0.0f,
                          1.0f};
    if (G_D3D_SetViewport(&vp, slot) != 0) {
        LogAdd("ビューポートのセットに失敗しました\n");
        return -1;
    }
    return 0;
}

int G_D3D_SetBlendTexture(DirectDrawSurface* texture, int param, int range)
{
    const int slot = gD3D.CurrentSlot;
    Device3DSlot* s = Usable(slot);
    if (s != nullptr) {
        const bool unchanged = s->ReapplyFlag == 0 &&
                               ((texture != nullptr && texture == s->BlendTexture && param == s->BlendRatio &&
                                 range == s->BorderRange) ||
                                (texture == nullptr && s->BlendTexture == nullptr));
        if (!unchanged) {
            G_D3D_FlushVertexBatch(slot);
            s->BlendTexture = texture;
            if (param != -1) s->BlendRatio = param;
            if (range != -1) s->BorderRange = range;
            s->BlendDirty = 1;
        }
    }
    if (texture != nullptr) {
        DDSURFACEDESC2 desc{};
        if (texture->GetSurfaceDesc(&desc) == DD_OK && desc.dwWidth > 0 && desc.dwHeight > 0) {
            gD3D.BlendTexSize[0] = static_cast<float>(desc.dwWidth);
            gD3D.BlendTexSize[1] = static_cast<float>(desc.dwHeight);
            gD3D.BlendTexInvSize[0] = 1.0f / gD3D.BlendTexSize[0];
            gD3D.BlendTexInvSize[1] = 1.0f / gD3D.BlendTexSize[1];
        }
    }
    return 0;
}

int G_D3D_UpdateDrawColor(int /*mode*/, int /*param*/)
{
    return G_D3D_RefreshDrawColor();
}

int G_D3D_RefreshDrawColor()
{
    const PaintState& r = CurrentPaintState;
    const DWORD alpha = r.DrawBlendMode != 0 ? static_cast<DWORD>(r.DrawBlendParam & 0xFF) : 255u;
    gD3D.DrawVertexColor = alpha << 24 | (r.DrawBright & 0xFFFFFFu);
    return 0;
}

int G_D3D_SetDrawFilterMode(int mode)
{
    if (gD3D.Direct3DObject == nullptr) return -1;
    G_D3D_SetTextureFilter(mode, gD3D.CurrentSlot);
    return 0;
}

int G_D3D_SetWorldTransform(const float* matrix)
{
    return G_D3D_DeviceSetWorldTransform(matrix, gD3D.CurrentSlot);
}

int G_D3D_SetViewTransform(const float* matrix)
{
    return G_D3D_DeviceSetViewTransform(matrix, gD3D.CurrentSlot);
}

int G_D3D_SetProjectionTransform(const float* matrix)
{
    return G_D3D_DeviceSetProjectionTransform(matrix, gD3D.CurrentSlot);
}
