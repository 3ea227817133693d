// The restore of the graphics system after a device loss (graphics_restore.h).
#include "engine/graphics/graphics_restore.h"

#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/files/file_access.h"
#include "engine/frame/base/log.h"
#include "engine/graphics/draw_entries.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/ddraw/draw_target.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/image_loader.h"
#include "engine/graphics/movie.h"
#include "engine/graphics/render_state.h"
#include "engine/input/input.h"

namespace {

void DefaultRestoreCallback()
{
    ReloadGraphsFromFiles();
}

// The picture read for one graph must cover it at its place, and an alpha
// image must match the picture: a file replaced since the graph was made may
// be smaller.
bool PictureCovers(const GraphImage& image, const GraphImage* alpha, const GraphHandleData& g)
{
    if (g.SrcX < 0 || g.SrcY < 0 || g.SrcX + g.Width > image.Width || g.SrcY + g.Height > image.Height) return false;
    return alpha == nullptr || (alpha->Width == image.Width && alpha->Height == image.Height);
}

}  // namespace

int SetRestoreCallback(void (*callback)())
{
    gGraphics.RestoreCallback = callback != nullptr ? callback : DefaultRestoreCallback;
    return 0;
}

int HasRestoreCallback()
{
    return gGraphics.RestoreCallback != nullptr ? 1 : 0;
}

int RestoreGraphicsSystem()
{
    // Nothing to restore before the screen was made or after it ended.
    if (gScreenState.DirectDrawUp == 0 || gScreenState.DirectDrawObject == nullptr) return 0;
    LogAdd("グラフィックシステムの復帰を行います\n");
    LogIndent();
    // Movies let go of their surfaces before the DirectDraw object goes (the
    // window procedure does it first on a display change; here for the
    // restore of a lost full screen).
    ReleaseAllMovieStreams();
    G_D3D_ReleaseObject();
    ReleaseMaskScreen();
    ReleaseScreenSurfaces();
    CloseInputDevices();
    ReleaseSurface2DImages();
    ReleaseClipperForRestore();
    ReleaseDirectDrawForRestore();
    // Making the object again also sets the display mode, makes the 2D
    // stores and the window clipper; each is done once.
    ReacquireDirectDraw();
    CreateScreenSurfaces();
    RecreatePaletteForRestore();
    SetDrawTarget(GetDrawTarget());
    G_D3D_ReacquireObject();
    // A texture graph as draw screen: the painters are pointed at its
    // texture's new surface (or a stage made for it now that its textures
    // are back) ...
    SetDrawTarget(GetDrawTarget());
    // ... and the device at what it renders into.
    if (gGraphics.Direct3DUsable != 0 && G_D3D_SetDrawScreen(GetDrawTarget()) == 0)
        G_D3D_SetViewportFromRect(&gRenderState.DrawArea);
    ClearScreenBody();
    PresentScreenBody();
    MarkGraphsForReload();
    ReopenAllMovies();
    RecreateMaskScreen();
    LogUnindent();
    LogAdd("グラフィックシステムの復帰は終了しました\n");
    return 0;
}

int MarkGraphsForReload()
{
    RecreateAllFonts();
    for (int slot = 0; slot < GraphHandleTable.AreaEnd(); ++slot) {
        GraphHandleData* g = GraphHandleTable.At(slot);
        if (g != nullptr) g->ReloadPending = 1;
    }
    if (gGraphics.RestoreCallback != nullptr) gGraphics.RestoreCallback();
    return 0;
}

int ReloadGraphsFromFiles()
{
    LogAdd("グラフィックを復帰します\n");
    char saved[MAX_PATH] = {};
    FileAccessGetDir(saved);
    GraphImage image{}, alpha{};
    int held = -1;  // -1 none, 0 picture and alpha image, 1 picture only
    const GraphHandleData* last = nullptr;
    const auto drop = [&] {
        if (held != -1) FreeGraphImage(&image);
        if (held == 0) FreeGraphImage(&alpha);
        held = -1;
    };
    const int end = GraphHandleTable.AreaEnd();
    for (int slot = 0; slot < end; ++slot) {
        GraphHandleData* g = GraphHandleTable.At(slot);
        if (g == nullptr || g->ReloadPending == 0 || g->FileName[0] == '\0') continue;
        const int handle = GraphHandleTable.HandleOfSlot(slot);
        // The cells of one divided picture lie one after another: the picture
        // read for the one before serves them all.
        const bool reuse = held != -1 && last != nullptr && std::strcmp(last->FileName, g->FileName) == 0 &&
                           std::strcmp(last->Directory, g->Directory) == 0;
        if (!reuse) {
            drop();
            last = nullptr;
            if (FileAccessSetDir(g->Directory) != 0) {
                LogFmtAdd("パス:%s が見つからないため ファイル:%s をロードできませんでした", g->Directory,
                          g->FileName);
                g->ReloadPending = 0;
                continue;
            }
            LogFmtAdd("パス:%s ファイル:%s をロードします", g->Directory, g->FileName);
            held = ReadGraphImageWithAlpha(g->FileName, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha);
            if (held == -1) {
                LogFmtAdd("パス:%s ファイル:%s がロードできませんでした", g->Directory, g->FileName);
                g->ReloadPending = 0;
                continue;
            }
        }
        const GraphImage* a = held == 0 ? &alpha : nullptr;
        if (!PictureCovers(image, a, *g)) {
            LogFmtAdd("パス:%s ファイル:%s がロードできませんでした", g->Directory, g->FileName);
            g->ReloadPending = 0;
            last = g;
            continue;
        }
        // The transfer keeps the name with the current folder, which is the
        // graph's own.
        char name[GRAPH_FILE_NAME_BYTES];
        std::memcpy(name, g->FileName, sizeof name);
        BltImageToGraph(&image, a, name, g->SrcX, g->SrcY, handle);
        g = GraphHandleTable.At(slot);
        if (g == nullptr) continue;
        g->ReloadPending = 0;
        last = g;
    }
    drop();
    return FileAccessSetDir(saved);
}

int RestoreAllGraphSurfaces()
{
    if (gGraphics.Up == 0) return 0;
    RestoreLostScreenSurfaces();
    for (int slot = 0; slot < GraphHandleTable.AreaEnd(); ++slot) {
        const int handle = GraphHandleTable.HandleOfSlot(slot);
        if (handle != -1) RestoreGraphSurface(handle);
    }
    return 0;
}

int RestoreGraphSurface(int handle)
{
    GraphHandleData* g = GetGraphRecord(handle);
    if (g == nullptr) return -1;
    if (g->Flags.Texture != 0) {
        CheckGraphSurface3DLost(g);
    } else {
        CheckGraphSurface2DLost(g);
    }
    // A movie's sample surface is a store of its own.
    if (g->Movie != -1) RestoreMovieSurfaces(g->Movie);
    return 0;
}
