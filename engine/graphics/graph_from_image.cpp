// Graphs from pictures (graph_from_image.h).
#include "engine/graphics/graph_from_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/d3d/texture_split.h"
#include "engine/ddraw/screen.h"
#include "engine/d3d/d3d.h"
#include "engine/graphics/surface_list.h"
#include "engine/ddraw/surface2d.h"
#include "engine/files/file_access.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/message_pump.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/image_loader.h"
#include "engine/graphics/movie.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/color_format.h"

int SetGraphFileName(int handle, const char* name)
{
    GraphHandleData* g = GetGraphRecord(handle);
    if (g == nullptr) return -1;
    return StoreGraphFileName(g, name != nullptr ? name : "");
}

int MakeGraphForImage(const GraphImage* image, const GraphImage* alpha, int textureAllowed)
{
    G_D3D_EndScene();
    WaitWhileInactive();
    if (image == nullptr || image->Width <= 0 || image->Height <= 0) return -1;
    if (alpha != nullptr && (alpha->Width != image->Width || alpha->Height != image->Height)) return -1;
    const int alphaChannel = image->Format.AW != 0 || alpha != nullptr ? 1 : 0;
    const int palette = image->Format.PixelByte == 1 && image->Format.AW == 0 && alpha == nullptr ? 1 : 0;
    return MakeGraphWithSurface(image->Width, image->Height, textureAllowed, alphaChannel, palette);
}

int BltImageToGraph(const GraphImage* image, const GraphImage* alpha, const char* name, int x, int y, int handle)
{
    if (GetGraphRecord(handle) == nullptr || image == nullptr) return -1;
    SetGraphFileName(handle, name);
    GraphHandleData* g = GetGraphRecord(handle);
    g->SrcX = x;
    g->SrcY = y;
    if (g->Flags.Texture != 0) return BltImageToGraph3D(&image->Format, nullptr, nullptr, x, y, g, 0, image, alpha);
    return BltImageToGraph2D(&image->Format, nullptr, nullptr, x, y, g, 0, image, alpha);
}

int BltImageRectToGraph(const GraphImage* image, const GraphImage* alpha, const char* name, const RECT* rect, int x,
                        int y, int handle)
{
    if (GetGraphRecord(handle) == nullptr || image == nullptr || rect == nullptr) return -1;
    SetGraphFileName(handle, name);
    GraphHandleData* g = GetGraphRecord(handle);
    if (g->Flags.Texture != 0) {
        return BltImageRectToGraph3D(&image->Format, nullptr, nullptr, rect, x, y, g, 0, image, alpha);
    }
    return BltImageRectToGraph2D(&image->Format, nullptr, nullptr, rect, x, y, g, 0, image, alpha);
}

int BuildGraphFromImage(GraphImage* image, GraphImage* alpha, int textureAllowed)
{
    if (image == nullptr) return -1;
    UpdateColorFormatNoneMask(&image->Format);
    if (alpha != nullptr) UpdateColorFormatNoneMask(&alpha->Format);
    G_D3D_EndScene();
    const int handle = MakeGraphForImage(image, alpha, textureAllowed);
    if (handle == -1) return -1;
    if (BltImageToGraph(image, alpha, nullptr, 0, 0, handle) < 0) {
        // A graph that never got its pixels would show whatever its store held.
        DeleteGraphHandle(handle, 0);
        return -1;
    }
    return handle;
}

int LoadGraphCore(const char* name, int textureAllowed)
{
    G_D3D_EndScene();
    WaitWhileInactive();
    if (name == nullptr) return -1;
    GraphImage image{}, alpha{};
    const int read = ReadGraphImageWithAlpha(name, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha);
    if (read == 0 || read == 1) {
        const int handle = BuildGraphFromImage(&image, read == 0 ? &alpha : nullptr, textureAllowed);
        if (handle != -1) SetGraphFileName(handle, name);
        FreeGraphImage(&image);
        if (read == 0) FreeGraphImage(&alpha);
        return handle;
    }
    const FileAccessHandle file = FileAccessOpen(name, 0, 1);
    if (file == 0 || file == static_cast<FileAccessHandle>(-1)) {
        LogFmtAdd("グラフィックファイル %s がありません", name);
        return -1;
    }
    FileAccessClose(file);
    // A file no picture loader takes is tried as a movie.
    int width = 0, height = 0;
    const int movie = OpenMovieToGraph(name, &width, &height, 0);
    if (movie < 0) {
        LogFmtAdd("右記のグラフィックファイルのロードに失敗しました：%s ", name);
        return -1;
    }
    const int alphaChannel = GetNewGraphAlphaChannel(), bitDepth = GetNewGraphBitDepth(),
              memImg = GetNewGraphMemImg();
    SetNewGraphBitDepth(gScreenState.MemImgBits != 0 ? gScreenState.MemImgBits : 16);
    SetNewGraphAlphaChannel(0);
    SetNewGraphMemImg(1);
    // The texture setting is left as it is: a movie's graph is made of
    // texture pieces whenever graphs are.
    const int handle = MakeGraphWithSurface(width, height, textureAllowed, 0, 0);
    SetNewGraphAlphaChannel(alphaChannel);
    SetNewGraphBitDepth(bitDepth);
    SetNewGraphMemImg(memImg);
    GraphHandleData* g = handle == -1 ? nullptr : GetGraphRecord(handle);
    if (g == nullptr) {
        LogFmtAdd("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s", name);
        // No graph holds the movie: it is closed here.
        CloseMovie(movie);
        return -1;
    }
    g->Movie = movie;
    return handle;
}

int LoadGraphFromFileBody(const char* name)
{
    return LoadGraphCore(name, 1);
}

int DeriveGraph(int x, int y, int width, int height, int parent)
{
    const GraphHandleData* p = GetGraphRecord(parent);
    if (p == nullptr) return -1;
    // A rectangle that starts outside the parent or holds no pixel has
    // nothing to share.
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return -1;
    if (x >= p->Width || y >= p->Height) return -1;
    if (width > p->Width - x) width = p->Width - x;
    if (height > p->Height - y) height = p->Height - y;
    const GraphCreateFlags parentFlags = p->Flags;
    GraphHandleData* g = nullptr;
    const int handle =
        AllocGraphHandle(width, height, parentFlags.Texture, &g, parentFlags.AlphaChFlag, parentFlags.Palette);
    if (handle == -1 || g == nullptr) return -1;
    // The table may have moved records while the new one was added.
    GraphHandleData* from = GetGraphRecord(parent);
    g->Movie = from->Movie;
    std::memcpy(g->FileName, from->FileName, sizeof g->FileName);
    std::memcpy(g->Directory, from->Directory, sizeof g->Directory);
    g->SrcX = from->SrcX + x;
    g->SrcY = from->SrcY + y;
    g->Flags = from->Flags;
    const int made = g->Flags.Texture != 0 ? DivideDerivedGraphToSurface3D(g, x, y, width, height, from)
                                           : CreateDerivedGraphSurface2D(g, x, y, width, height, from);
    if (made < 0) {
        LogAdd("グラフィックの派生に失敗しました終了します\n");
        // Nobody holds the new handle yet: the record goes with the failure.
        DeleteGraphHandle(handle, 0);
        return -1;
    }
    return handle;
}

int CreateDivGraphFromGraphImage(GraphImage* image, GraphImage* alpha, int count, int across, int down, int cellWidth,
                                 int cellHeight, int* handles, int textureAllowed, int* made)
{
    if (made != nullptr) *made = 0;
    // No cells asked for, or cells of no pixels, are refused. A grid of no
    // cells is done at once: none of the entries asked for holds a graph.
    if (count < 1 || handles == nullptr) return -1;
    if (across <= 0 || down <= 0) {
        std::fill(handles, handles + count, -1);
        return 0;
    }
    if (cellWidth <= 0 || cellHeight <= 0) return -1;
    const int whole = BuildGraphFromImage(image, alpha, textureAllowed);
    // The cells are collected apart so that a failed division leaves the
    // caller's array as it was.
    std::vector<int> out;
    int n = 0;
    for (int r = 0; n < count && r < down; ++r) {
        for (int c = 0; n < count && c < across; ++c) {
            const int cell = whole == -1 ? -1 : DeriveGraph(c * cellWidth, r * cellHeight, cellWidth, cellHeight, whole);
            if (cell == -1) {
                LogAdd("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                for (int i = 0; i < n; ++i) DeleteGraphHandle(out[i], 0);
                if (whole != -1) DeleteGraphHandle(whole, 0);
                return -1;
            }
            out.push_back(cell);
            ++n;
        }
    }
    // The cells keep the pixel stores alive through their user counts.
    DeleteGraphHandle(whole, 0);
    // Entries asked for past the grid hold no graph.
    std::copy(out.begin(), out.end(), handles);
    std::fill(handles + n, handles + count, -1);
    if (made != nullptr) *made = n;
    return 0;
}

int LoadDivGraphCore(const char* name, int count, int across, int down, int cellWidth, int cellHeight, int* handles,
                     int textureAllowed)
{
    WaitWhileInactive();
    if (name == nullptr) return -1;
    GraphImage image{}, alpha{};
    const int read = ReadGraphImageWithAlpha(name, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha);
    if (read == -1) {
        LogFmtAdd("右記のグラフィックファイルのロードに失敗しました：%s", name);
        return -1;
    }
    int made = 0;
    const int result = CreateDivGraphFromGraphImage(&image, read == 0 ? &alpha : nullptr, count, across, down,
                                                    cellWidth, cellHeight, handles, textureAllowed, &made);
    // Only the cells made are named: the rest of the caller's array may hold
    // handles of other graphs.
    for (int i = 0; i < made; ++i) SetGraphFileName(handles[i], name);
    FreeGraphImage(&image);
    if (read == 0) FreeGraphImage(&alpha);
    return result;
}

int LoadDivGraphFromFileBody(const char* name, int count, int across, int down, int cellWidth, int cellHeight,
                             int* handles)
{
    return LoadDivGraphCore(name, count, across, down, cellWidth, cellHeight, handles, 1);
}
