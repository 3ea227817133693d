// Stand-in graph records for the draw-target code (see standin_screen.h).
#include "engine/ddraw/standin_screen.h"

#include <cstring>
#include <vector>

namespace {

// Keeps a small in-memory set of graphs that answers the draw code's record lookups and sets up a
// software screen. Registering a graph fills three linked records in one slot, and the lookups
// turn a handle back into that slot's record. The graphs, blend image and mask live in one shared
// object, while the screen state is global. Reset clears all of it, so it has to come before the
// screen and graphs are set up.
constexpr int kGraphType = 1 << 27;
constexpr int kSurface2DType = 5 << 27;
constexpr int kSurfaceDataType = 7 << 27;

// Each graph is its own heap block, so record pointers stay valid while the vector of pointers
// grows.
struct Graph {
    GraphHandleData graph;
    Surface2D part;
    SurfaceData data;
};

struct Standin {
    std::vector<Graph*> graphs;
    MEMIMG* blend = nullptr;
    MEMIMG* mask = nullptr;
    int maskInEffect = 0;
    // Only its address is used, as a non-null DirectDraw object; nothing may be called through it.
    int dummyObject = 0;
};

Standin& S()
{
    static Standin s;
    return s;
}

// Bits 27 to 30 of a handle carry the type and the low 16 bits the slot. Slot 3 gives 0x08000003
// for the graph, 0x28000003 for its part and 0x38000003 for its data. Negative handles, another
// type or a slot past the end give null.
Graph* Find(int handle, int type)
{
    if (handle < 0 || (handle & 0x78000000) != type) return nullptr;
    const std::size_t slot = static_cast<std::size_t>(handle & 0xFFFF);
    return slot < S().graphs.size() ? S().graphs[slot] : nullptr;
}

Graph* NewGraph(int x, int y, int width, int height, int entryWidth, int entryHeight)
{
    Standin& s = S();
    const int slot = static_cast<int>(s.graphs.size());
    Graph* g = new Graph{};
    g->graph.Handle = kGraphType | slot;
    g->graph.PartHandles[0] = kSurface2DType | slot;
    g->graph.PartCount = 1;
    g->graph.Width = width;
    g->graph.Height = height;
    g->part = {0, 0, static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(width), static_cast<WORD>(height),
               g->graph.Handle, kSurfaceDataType | slot};
    g->data.Width = static_cast<WORD>(entryWidth);
    g->data.Height = static_cast<WORD>(entryHeight);
    s.graphs.push_back(g);
    return g;
}

}  // namespace

GraphHandleData* GetGraphRecord(int handle)
{
    Graph* g = Find(handle, kGraphType);
    return g != nullptr ? &g->graph : nullptr;
}

Surface2D* GetSurface2DChecked(int handle)
{
    Graph* g = Find(handle, kSurface2DType);
    return g != nullptr ? &g->part : nullptr;
}

SurfaceData* GetSurfaceRecord(int handle)
{
    Graph* g = Find(handle, kSurfaceDataType);
    return g != nullptr ? &g->data : nullptr;
}

MEMIMG* GetBlendGraphImage() { return S().blend; }
MEMIMG* GetMaskMemImg() { return S().mask; }
DirectDrawSurface* GetMaskSurface() { return nullptr; }
int GetMaskInEffect() { return S().maskInEffect; }
int DeleteAllSurface2D() { return 0; }

namespace standin_screen {

void Reset()
{
    Standin& s = S();
    // The vector holds bare pointers, so the graphs are deleted before the assignment drops them.
    // Slots then restart at 0, and an old handle can find a new graph.
    for (Graph* g : s.graphs) delete g;
    s = Standin{};
    gScreenState = ScreenState{};
    gDrawScreen = DrawScreenValues{};
}

void UseSoftwareScreen(MEMIMG* target)
{
    gScreenState.DirectDrawObject = reinterpret_cast<DirectDraw*>(&S().dummyObject);
    gScreenState.SoftwareMode = 1;
    gScreenState.ScreenBits = target->ColorType == 0 ? 16 : 32;
    gScreenState.DrawTarget = DrawTargetState{nullptr, 0, 0, target, nullptr};
}

GraphHandleData* AddGraph(MEMIMG* image, int x, int y, int width, int height)
{
    Graph* g = NewGraph(x, y, width, height, image->Width, image->Height);
    g->data.Software = 1;
    g->data.Flags.SystemMemory = 1;
    g->data.Flags.AlphaChFlag = static_cast<BYTE>(image->AlphaFlag);
    g->data.Image = *image;
    g->data.Image.ExternalPixels = 1;
    return &g->graph;
}

GraphHandleData* AddSurfaceGraph(DirectDrawSurface* surface, int systemMemory, int x, int y, int width, int height)
{
    DDSURFACEDESC2 desc{};
    // DirectDraw checks this size before it fills the description.
    desc.dwSize = sizeof desc;
    surface->GetSurfaceDesc(&desc);
    Graph* g = NewGraph(x, y, width, height, static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight));
    g->data.Surface = surface;
    g->data.Flags.SystemMemory = static_cast<BYTE>(systemMemory);
    return &g->graph;
}

void SetBlendImage(MEMIMG* blend) { S().blend = blend; }
void SetMask(MEMIMG* mask, int inEffect)
{
    S().mask = mask;
    S().maskInEffect = inEffect;
}

}  // namespace standin_screen
