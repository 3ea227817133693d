// Graphs over a test's own stores (see graph_registration.h).
#include "support/graph_registration.h"

#include <cstring>
#include <vector>

#include "engine/ddraw/surface2d.h"
#include "engine/frame/base/heap.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/render_state.h"
#include "engine/graphics/surface_list.h"

namespace {

// Stands as the DirectDraw object of the software screen.
int gSoftwareScreenObject = 0;

// A graph record over a borrowed store: a software entry viewing the
// caller's image, or an entry holding a reference to the caller's surface.
GraphHandleData* NewGraph(int x, int y, int width, int height, int entryWidth, int entryHeight, SurfaceData** data)
{
    auto* e = static_cast<SurfaceData*>(AllocTrackedBlockZero(sizeof(SurfaceData), __FILE__, __LINE__));
    e->Width = static_cast<WORD>(entryWidth);
    e->Height = static_cast<WORD>(entryHeight);
    e->UserCount = 1;
    e->Flags.DrawValid = 1;
    const int entry = SurfaceDataTable.Add(e);
    auto* part = static_cast<Surface2D*>(AllocTrackedBlockZero(sizeof(Surface2D), __FILE__, __LINE__));
    part->ImageX = static_cast<WORD>(x);
    part->ImageY = static_cast<WORD>(y);
    part->Width = static_cast<WORD>(width);
    part->Height = static_cast<WORD>(height);
    part->SurfaceDataHandle = entry;
    GraphHandleData* g = nullptr;
    AllocGraphHandle(width, height, 0, &g, 0, 0);
    part->Owner = g->Handle;
    g->PartHandles[0] = Surface2DTable.Add(part);
    g->PartCount = 1;
    *data = e;
    return g;
}

}  // namespace

namespace graph_registration {

void Reset()
{
    // The graphs made here borrow their stores: forget them before the
    // records go.
    for (int slot = 0; slot < SurfaceDataTable.AreaEnd(); ++slot) {
        SurfaceData* e = SurfaceDataTable.At(slot);
        if (e == nullptr) continue;
        if (e->Image.ExternalPixels == 1) e->Image = MEMIMG{};
    }
    for (int slot = 0; slot < GraphHandleTable.AreaEnd(); ++slot) {
        const int handle = GraphHandleTable.HandleOfSlot(slot);
        GraphHandleData* g = GetGraphRecord(handle);
        if (g == nullptr) continue;
        for (int i = 0; i < g->PartCount; ++i) DeleteSurface2D(g->PartHandles[i]);
        g->PartCount = 0;
        FreeTrackedBlock(GraphHandleTable.Remove(handle));
    }
    // A lent mask store is forgotten; one the mask screen made is freed.
    if (gMaskScreen.MemImg.ExternalPixels == 1) gMaskScreen.MemImg = MEMIMG{};
    if (gMaskScreen.Surface != nullptr) gMaskScreen.Surface->Release();
    FreeMemImg(&gMaskScreen.MemImg);
    if (gMaskScreen.Buffer != nullptr) FreeTrackedBlock(gMaskScreen.Buffer);
    gMaskScreen = MaskScreenState{};
    gScreenState = ScreenState{};
    // No graphics start: the back screen is the draw screen.
    gRenderState = RenderState{};
    gRenderState.DrawScreenHandle = -2;
    gRenderState.BlendGraphHandle = -1;
}

void UseSoftwareScreen(MEMIMG* target)
{
    gScreenState.DirectDrawObject = reinterpret_cast<DirectDraw*>(&gSoftwareScreenObject);
    gScreenState.SoftwareMode = 1;
    gScreenState.ScreenBits = target->ColorType == 0 ? 16 : 32;
    gScreenState.DrawTarget = DrawTargetState{nullptr, 0, 0, target, nullptr};
}

GraphHandleData* AddGraph(MEMIMG* image, int x, int y, int width, int height)
{
    SurfaceData* e = nullptr;
    GraphHandleData* g = NewGraph(x, y, width, height, image->Width, image->Height, &e);
    e->Software = 1;
    e->Flags.SystemMemory = 1;
    e->Flags.AlphaChFlag = static_cast<BYTE>(image->AlphaFlag);
    e->Image = *image;
    e->Image.ExternalPixels = 1;
    return g;
}

GraphHandleData* AddSurfaceGraph(DirectDrawSurface* surface, int systemMemory, int x, int y, int width, int height)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    surface->GetSurfaceDesc(&desc);
    SurfaceData* e = nullptr;
    GraphHandleData* g = NewGraph(x, y, width, height, static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight), &e);
    // Each entry holds a reference: deleting the graph releases it.
    surface->AddRef();
    e->Surface = surface;
    e->Flags.SystemMemory = static_cast<BYTE>(systemMemory);
    return g;
}

void SetMask(MEMIMG* mask, int inEffect)
{
    gMaskScreen.MemImg = *mask;
    gMaskScreen.MemImg.ExternalPixels = 1;
    gMaskScreen.IsMemImg = 1;
    gRenderState.MaskInEffect = inEffect;
}

}  // namespace graph_registration
