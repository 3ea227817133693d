// Graph handles, graph records and the graphics manager (see graph.h).
#include "engine/graphics/font.h"
#include "engine/graphics/graph.h"

#include <cstring>

#include "engine/d3d/capture.h"
#include "engine/d3d/draw3d.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/files/file_access.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/base/strings.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/window/message_pump.h"
#include "engine/d3d/d3d.h"
#include "engine/d3d/texture_split.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/surface_list.h"
#include "engine/graphics/movie.h"
#include "engine/graphics/render_state.h"
#include "platform/kernel/base.h"

GraphHandleTableType GraphHandleTable;
GraphicsManagerState gGraphics;

GraphHandleData* GetGraphRecord(int handle)
{
    return GraphHandleTable.Find(handle);
}

int GetGraphRecordHandle(const GraphHandleData* record)
{
    return record != nullptr ? record->Handle : -1;
}

int AllocGraphHandle(int width, int height, int textureAllowed, GraphHandleData** out, int alphaChannel,
                     int palette)
{
    // A full table or no memory refuses the graph; the program goes on with
    // the graphs it has.
    if (GraphHandleTable.IsFull()) {
        LogAdd("グラフィックの数が許容量を越えました終了します\n");
        return -1;
    }
    auto* g = static_cast<GraphHandleData*>(AllocTrackedBlockZero(sizeof(GraphHandleData), __FILE__, __LINE__));
    if (g == nullptr) {
        LogAdd("メモリの確保に失敗しました\n");
        return -1;
    }
    const int handle = GraphHandleTable.Add(g);
    g->Handle = handle;
    g->Width = width;
    g->Height = height;
    g->Movie = -1;
    g->DeletionFlag = nullptr;

    const RenderState& r = gRenderState;
    GraphCreateFlags& f = g->Flags;
    f.Texture = textureAllowed != 0 && r.UseTextureGraphs != 0 && gGraphics.Direct3DUsable != 0 &&
                        GetSoftwareModeFlag() == 0
                    ? 1
                    : 0;
    f.Palette = 0;
    if (r.NewGraphDrawValid == 1) {
        f.DrawValid = 1;
        f.AlphaChFlag = 0;
        f.AlphaTestFlag = 0;
    } else {
        f.DrawValid = 0;
        f.AlphaChFlag = static_cast<BYTE>(alphaChannel);
        f.AlphaTestFlag = static_cast<BYTE>(r.NewGraphAlphaTest);
    }
    const int memImgBits = gScreenState.MemImgBits;
    if (f.Texture) {
        f.ColorBitDepth = static_cast<BYTE>(r.NewGraphBitDepth != 0 ? r.NewGraphBitDepth
                                            : alphaChannel == 1     ? 32
                                            : memImgBits != 0       ? memImgBits
                                                                    : 16);
        f.SystemMemory = 0;
    } else {
        f.ColorBitDepth = static_cast<BYTE>(r.NewGraphBitDepth != 0 ? r.NewGraphBitDepth
                                            : memImgBits != 0       ? memImgBits
                                                                    : 16);
        f.SystemMemory = static_cast<BYTE>(r.NewGraphMemImg);
        f.Palette = static_cast<BYTE>(palette);
    }
    if (out != nullptr) *out = g;
    return handle;
}

int MakeGraphWithSurface(int width, int height, int textureAllowed, int alphaChannel, int palette)
{
    // The stores keep sizes in 16 bits: a larger or empty graph is refused
    // before it has a record.
    if (!SurfaceSideFits(width) || !SurfaceSideFits(height)) {
        LogFmtAdd("グラフィックの大きさ %d x %d は扱えません", width, height);
        return -1;
    }
    GraphHandleData* g = nullptr;
    const int handle = AllocGraphHandle(width, height, textureAllowed, &g, alphaChannel, palette);
    if (handle == -1) return -1;
    const int made = g->Flags.Texture ? DivideGraphToSurface3D(g) : CreateGraphSurface2D(g);
    if (made == -1) {
        LogAdd("グラフィックの作成に失敗しました\n");
        // A record without pixels is of no use and nobody holds its handle.
        DeleteGraphHandle(handle, 0);
        return -1;
    }
    return handle;
}

int MakeBlankGraph(int width, int height)
{
    return MakeGraphWithSurface(width, height, 1, gRenderState.NewGraphAlphaCh, 0);
}

int DeleteGraphHandle(int handle, int logFlag)
{
    GraphHandleData* g = GetGraphRecord(handle);
    if (g == nullptr) return -1;
    CloseGraphMovie(handle);
    // Nothing may go on drawing into or blending with a deleted graph: the
    // device, the draw target and the mask let go of its pixels before they
    // are freed (what is queued for them is drawn first).
    if (gRenderState.DrawScreenHandle == handle) {
        if (gGraphics.Up && SelectDrawTargetBody(-2) != 0) gRenderState.DrawScreenHandle = -2;
        if (!gGraphics.Up) gRenderState.DrawScreenHandle = -2;
    }
    if (gRenderState.BlendGraphHandle == handle) {
        SelectBlendGraph(-1, 0, 0);
        ForgetBlendGraphImage();
    }
    if (g->Flags.Texture) {
        DeleteGraphSurface3D(g);
    } else {
        DeleteGraphSurface2D(g);
    }
    if (logFlag) LogFmtAdd("グラフィック %s の削除", g->FileName);
    GraphHandleTable.Remove(handle);
    if (g->DeletionFlag != nullptr) *g->DeletionFlag = 1;
    FreeTrackedBlock(g);
    return 0;
}

int DeleteAllGraphs(int logFlag)
{
    if (gGraphics.Up == 0) return 0;
    for (int slot = 0; slot < GraphHandleTable.AreaEnd(); ++slot) {
        const int handle = GraphHandleTable.HandleOfSlot(slot);
        if (handle != -1) DeleteGraphHandle(handle, logFlag);
    }
    return 0;
}

int RegisterGraphDeleteFlag(int handle, int* flag)
{
    GraphHandleData* g = GetGraphRecord(handle);
    if (g == nullptr) return -1;
    g->DeletionFlag = flag;
    if (flag != nullptr) *flag = 0;
    return 0;
}

int GetGraphDimensions(int handle, int* width, int* height)
{
    int w, h;
    if (handle == -4 || handle == -2) {
        GetScreenSizeBody(&w, &h);
    } else {
        const GraphHandleData* g = GetGraphRecord(handle);
        if (g == nullptr) return -1;
        w = g->Width;
        h = g->Height;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

int SetUseTextureGraphs(int flag)
{
    if (gScreenState.DirectDrawObject == nullptr) SetDisable3D(flag == 0 ? 1 : 0);
    gRenderState.UseTextureGraphs = flag;
    return 0;
}

int StoreGraphFileName(GraphHandleData* graph, const char* name)
{
    if (graph == nullptr) return -1;
    char dir[MAX_PATH] = {};
    FileAccessGetDir(dir);
    if (name == nullptr || StrCopyInto(graph->FileName, GRAPH_FILE_NAME_BYTES, name) < 0 ||
        StrCopyInto(graph->Directory, GRAPH_DIRECTORY_BYTES, dir) < 0) {
        graph->FileName[0] = '\0';
        graph->Directory[0] = '\0';
        LogFmtAdd("ファイル名が長すぎるため、グラフィックを再読み込みできません: %.200s", name != nullptr ? name : "");
        return -1;
    }
    return 0;
}

int InitGraphicsManager()
{
    if (gGraphics.Up) return 0;
    LogAdd("グラフィック管理系の初期化を行います\n");
    LogIndent();
    void (*callback)() = gGraphics.RestoreCallback;
    gGraphics = GraphicsManagerState{};
    // Whatever is left of a previous start is released, then the tables are
    // emptied; their check counters run on for the life of the program, so a
    // handle from before is refused, never taken for a new graph.
    DeleteAllSurface2DChecked();
    DeleteAllSurfaceData();
    ClearSurface2DTable();
    GraphHandleTable.Clear();
    ClearSurfaceDataTable();
    ResetRenderState();
    gGraphics.RestoreCallback = callback;
    gGraphics.Up = 1;
    DeleteAllSurface2DChecked();
    gGraphics.Direct3DUsable = DeleteAllSurface3DDataChecked() != -1 ? 1 : 0;
    LogAdd(gGraphics.Direct3DUsable ? "３Ｄグラフィック描画機能を使用します\n" : "３Ｄグラフィック描画機能は使用しません\n");
    SetNewGraphBitDepth(0);
    gRenderState.MaskUse = 1;
    gRenderState.MaskInEffect = 0;
    gRenderState.DrawScreenHandle = -2;
    SelectDrawTargetBody(-4);
    int w = 0, h = 0;
    GetGraphDimensions(-4, &w, &h);
    SetDrawAreaRect(0, 0, w, h);
    ResetFontTable();
    InitFontSystem();
    LogUnindent();
    LogAdd("グラフィック管理系の初期化は正常に終了しました\n");
    return 0;
}

int EndGraphicsManager()
{
    if (!gGraphics.Up) return 0;
    FreeMaskScreen();
    FreeAllMaskData();
    DeleteAllGraphs(0);
    ForgetBlendGraphImage();
    EndFontSystem();
    gGraphics.Up = 0;
    LogAdd("グラフィック管理系の終了処理は正常に終了しました\n");
    return 0;
}

int InitDirectDrawForWindow(HWND window)
{
    SetScreenMainWindow(window);
    InitDirectDraw();
    return 0;
}

int EndDirectDrawLayer()
{
    TermDirectDraw();
    return 0;
}

// The names the window module uses.
int IsGraphHandleValid(int graph)
{
    return GetGraphRecord(graph) != nullptr ? 1 : 0;
}

int GetGraphSizeBody(int graph, int* width, int* height)
{
    return GetGraphDimensions(graph, width, height);
}

// Copies a rectangle of the draw screen into a graph of its size. The wait
// pumps messages, which may delete the graph: it is looked up again after.
int CopyScreenToGraph(int x1, int y1, int x2, int y2, int graph, int flag)
{
    if (GetGraphRecord(graph) == nullptr) return -1;
    WaitWhileInactive();
    G_D3D_EndScene();
    GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    if (g->Flags.Texture != 0) return G_D3D_GetDrawScreenGraph(x1, y1, x2, y2, g, flag);
    return CaptureScreenToGraph(x1, y1, x2, y2, g);
}

int ColorFillGraph(int graph, int r, int g, int b, int a)
{
    GraphHandleData* record = GetGraphRecord(graph);
    if (record == nullptr) return -1;
    if (record->Flags.Texture != 0) return FillGraph3D(record, r, g, b, a);
    return FillGraph2D(record, r, g, b, a);
}
