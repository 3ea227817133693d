// Font handles: the font table, creation with the cache's kind and geometry,
// deletion, the default font and the font system's start and end.
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/render_state.h"
#include "platform/kernel/system.h"

const DWORD FontCharsetTable[3] = {DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGEUL_CHARSET};
DefaultFontRequestData DefaultFontRequest = {"", 16, 6, 0, 1, 1, 0};

namespace {

FontHandleData* FontHandleTable[kFontHandleMax] = {};
int gFontCheckCounter = 0;
int gDefaultFont = -1;

int MakeHandle(int check, int slot) { return 0x20000000 | check << 16 | slot; }

// The software screen's colour depth (16 before a mode is set).
int SoftScreenDepth()
{
    if (gScreenState.ScreenBits == 8) return 8;
    return GetDrawColorBits();
}

// The texture formats of the caches: 16 bits with a 4-bit alpha channel
// (antialiased fonts) and with a 1-bit alpha for the alpha test (the others).
const ColorFormat* AlphaChannelFormat() { return G_D3D_GetTextureFormat(1, 0, 0, 0); }
const ColorFormat* AlphaTestFormat() { return G_D3D_GetTextureFormat(0, 1, 0, 0); }

bool HasWidths(const ColorFormat* f, int r, int g, int b, int a)
{
    return f != nullptr && f->ColorBitDepth == 16 && f->RW == r && f->GW == g && f->BW == b && f->AW == a;
}

// Texture caches are drawn by the 3D path: they need graphs held as textures
// and both 16-bit cache formats. Otherwise every font takes a memory cache.
bool TextureCacheUsable()
{
    return gGraphics.Direct3DUsable != 0 && gRenderState.UseTextureGraphs != 0 && GetSoftwareModeFlag() == 0 &&
           HasWidths(AlphaChannelFormat(), 4, 4, 4, 4) && HasWidths(AlphaTestFormat(), 5, 5, 5, 1);
}

// Copies at most 255 bytes of a Shift-JIS name, never splitting a character.
void CopyFaceName(char* out, const char* face, int charsetIndex)
{
    int n = 0;
    if (face != nullptr) {
        while (face[n] != '\0') {
            const int step = IsMultiByteLead(face + n, charsetIndex) && face[n + 1] != '\0' ? 2 : 1;
            if (n + step > 255) break;
            n += step;
        }
        std::memcpy(out, face, static_cast<std::size_t>(n));
    }
    out[n] = '\0';
}

// Deletes what is left of a texture cache's graphs. Their deletion flags
// point into the record, so they are taken off first.
void DeleteCacheGraphs(FontHandleData* f)
{
    for (int* graph : {&f->EdgeGraph, &f->CacheGraph}) {
        if (*graph != -1 && GetGraphRecord(*graph) != nullptr) {
            RegisterGraphDeleteFlag(*graph, nullptr);
            DeleteGraphHandle(*graph, 0);
        }
        *graph = -1;
    }
}

HFONT MakeGdiFont(const FontHandleData& f, DWORD charset)
{
    return CreateFontA(f.Size, 0, 0, 0, f.Thickness * 100, 0, 0, 0, charset, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH,
                       f.FaceName[0] != '\0' ? f.FaceName : nullptr);
}

}  // namespace

namespace {

// The cells of a memory cache, for cell sides of any size.
long long MemoryCacheCells(long long cellSide)
{
    return std::clamp<long long>(0x50000 / (cellSide * cellSide), 20, kGlyphCacheMax);
}

}  // namespace

int MemoryCacheCapacity(int cellSide)
{
    return static_cast<int>(MemoryCacheCells(cellSide));
}

void TextureCacheGeometry(int cellSide, int* width, int* height, int* capacity)
{
    int w = 512, h = 512, c;
    for (;;) {
        c = (w / cellSide) * (h / cellSide);
        if (c >= 10) break;
        if (w > h) {
            h *= 2;
        } else {
            w *= 2;
        }
    }
    *width = w;
    *height = h;
    *capacity = std::min(c, kGlyphCacheMax);
}

FontHandleData* GetFontRecord(int font)
{
    if (font < 0 || ((font >> 27) & 0xF) != kFontHandleType) return nullptr;
    const int slot = font & 0xFFFF;
    if (slot >= kFontHandleMax) return nullptr;
    FontHandleData* f = FontHandleTable[slot];
    if (f == nullptr || (f->Check << 16) != (font & 0x07FF0000)) return nullptr;
    return f;
}

int IsFontHandleValid(int font) { return GetFontRecord(font) != nullptr ? 1 : 0; }

int ClearGlyphCache(int font)
{
    FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    std::memset(f->CodeMap, 0, sizeof f->CodeMap);
    std::memset(f->Glyphs, 0, sizeof f->Glyphs);
    for (int i = 0; i < kGlyphCacheEntries; ++i) {
        f->Glyphs[i].CacheSlot = i < f->Capacity ? i : -1;
        f->Glyphs[i].BackLink = -1;
    }
    f->RingIndex = 0;
    return 0;
}

int PrepareFontScreens(int font)
{
    FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    // The screen-sized image a blending software draw goes through. The 2D
    // table never raises the lost flag itself, so a draw screen deleted with
    // all 2D records (a restore, a mode change) is also found gone here.
    if (f->DrawScreenLost == 1 || (f->DrawScreen != -1 && GetSurface2DChecked(f->DrawScreen) == nullptr)) {
        f->DrawScreenLost = 0;
        f->DrawScreen = -1;
        int width = gScreenState.ScreenWidth, height = gScreenState.ScreenHeight;
        if (width == 0 || height == 0) width = 640, height = 480;
        GraphCreateFlags flags{};
        flags.AlphaChFlag = static_cast<BYTE>((f->Type >> 1) & 1);
        flags.SystemMemory = 1;
        flags.ColorBitDepth = static_cast<BYTE>(GetDrawColorBits());
        const int screen = AddSurface2D(width, height, 0, 0, -1, nullptr, 0, 0, &flags);
        if (screen == -1) return -1;
        f->DrawScreen = screen;
        SetSurface2DLostFlagPtr(screen, &f->DrawScreenLost);
    }
    // The cache graph, made again (empty) whenever it was deleted.
    if (f->CacheGraphLost != 1) return 0;
    f->CacheGraphLost = 0;
    DeleteCacheGraphs(f);
    const int keptAlphaTest = GetNewGraphAlphaTest(), keptAlpha = GetNewGraphAlphaChannel();
    const int keptBits = GetNewGraphBitDepth(), keptTextures = gRenderState.UseTextureGraphs;
    // A plain texture whatever graphs the program asks for now.
    const int keptDrawValid = gRenderState.NewGraphDrawValid, keptMemImg = GetNewGraphMemImg();
    SetNewGraphDrawValid(0);
    SetNewGraphMemImg(0);
    const bool antialiased = (f->Type & 2) != 0, edged = (f->Type & 1) != 0;
    SetNewGraphAlphaChannel(antialiased ? 1 : 0);
    SetNewGraphAlphaTest(antialiased ? 0 : 1);
    SetNewGraphBitDepth(16);
    SetUseTextureGraphs(1);
    const int graph = MakeBlankGraph(edged ? 2 * f->CacheWidth : f->CacheWidth, f->CacheHeight);
    if (graph != -1 && edged) {
        f->EdgeGraph = DeriveGraph(f->CacheWidth, 0, f->CacheWidth, f->CacheHeight, graph);
    }
    SetNewGraphAlphaTest(keptAlphaTest);
    SetNewGraphAlphaChannel(keptAlpha);
    SetNewGraphBitDepth(keptBits);
    SetUseTextureGraphs(keptTextures);
    SetNewGraphDrawValid(keptDrawValid);
    SetNewGraphMemImg(keptMemImg);
    if (graph == -1) return -1;
    if (edged && f->EdgeGraph == -1) {
        DeleteGraphHandle(graph, 0);
        return -1;
    }
    f->CacheGraph = graph;
    RegisterGraphDeleteFlag(graph, &f->CacheGraphLost);
    // Either half gone means both are made again.
    if (f->EdgeGraph != -1) RegisterGraphDeleteFlag(f->EdgeGraph, &f->CacheGraphLost);
    ColorFillGraph(graph, 255, 255, 255, 0);
    ClearGlyphCache(font);
    return 0;
}

int CreateFontToHandleBody(const char* face, int size, int thickness, int type, int charset, int edgeSize,
                           int slot, int check)
{
    if (GetDirectDrawObject() == nullptr) return -1;
    if (type == -1) type = 0;
    if (type < 0 || type > 3) return -1;
    if (edgeSize > 0) type |= 1;
    if (size == -1) size = 16;
    if (thickness == -1) thickness = 6;
    if (edgeSize < 0) edgeSize = 1;  // -1 and every other negative size
    if (charset == -1) charset = GetOEMCP() == 949 ? 2 : 1;
    if (charset < 0 || charset > 2) return -1;
    if (check < -1 || check > 2047) return -1;
    // The font layer takes a height of at most a surface's side either way
    // (negative: the em's height) and a weight that is neither negative nor
    // beyond an int in hundreds.
    if (size < -kFontSizeMax || size > kFontSizeMax || thickness < 0 || thickness > kFontThicknessMax) {
        LogFmtAdd("フォントのサイズ %d 又は太さ %d が扱える範囲を超えています", size, thickness);
        return -1;
    }

    if (slot == -1) {
        for (slot = 0; slot < kFontHandleMax && FontHandleTable[slot] != nullptr; ++slot) {
        }
        if (slot == kFontHandleMax) {
            LogFmtAdd("作成できるフォントハンドル数 %d の限界を超えました", kFontHandleMax);
            return -1;
        }
    } else if (slot < 0 || slot >= kFontHandleMax || FontHandleTable[slot] != nullptr) {
        return -1;
    }

    auto* f = static_cast<FontHandleData*>(AllocTrackedBlockZero(sizeof(FontHandleData), __FILE__, __LINE__));
    if (f == nullptr) {
        LogAdd("フォント管理用メモリ領域の確保に失敗しました\n");
        return -1;
    }
    FontHandleTable[slot] = f;
    f->DrawScreen = -1;
    f->CacheGraph = -1;
    f->EdgeGraph = -1;
    if (SoftScreenDepth() == 8) type &= ~2;
    f->Size = size;
    f->Thickness = thickness;
    f->Type = type;
    f->EdgeSize = edgeSize;
    f->Spacing = 0;
    if (check == -1) {
        check = gFontCheckCounter;
        gFontCheckCounter = (gFontCheckCounter + 1) & 2047;
    }
    f->Check = check;
    const int handle = MakeHandle(check, slot);
    f->TextureCache = TextureCacheUsable() ? 1 : 0;
    CopyFaceName(f->FaceName, face, charset);
    f->CharsetIndex = charset;

    HFONT gdi = MakeGdiFont(*f, FontCharsetTable[charset]);
    if (gdi == nullptr && f->FaceName[0] != '\0') {
        gdi = MakeGdiFont(*f, DEFAULT_CHARSET);
        if (gdi == nullptr) gdi = MakeGdiFont(*f, SHIFTJIS_CHARSET);
        if (gdi == nullptr) LogAdd("指定のフォントの作成に失敗しました\n");
    } else if (gdi == nullptr) {
        gdi = MakeGdiFont(*f, DEFAULT_CHARSET);
        if (gdi == nullptr) LogAdd("フォントの作成に失敗しました\n");
    }
    auto fail = [&]() {
        if (gdi != nullptr && f->Font == nullptr) DeleteObject(gdi);
        f->Check = 0;
        DeleteFontHandle(MakeHandle(0, slot));
        return -1;
    };
    if (gdi == nullptr) return fail();

    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        LogAdd("ＤＣの取得に失敗しました\n");
        return fail();
    }
    HGDIOBJ old = SelectObject(dc, gdi);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // A face that is not there (or holds no Japanese text) is served by
    // another, which the log names.
    char used[256];
    if (f->FaceName[0] != '\0' && GetTextFaceA(dc, sizeof used, used) > 1 && std::strcmp(used, f->FaceName) != 0) {
        LogFmtAdd("指定のフォント %s が無いため、%s を使用します", f->FaceName, used);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    // Sizes in 64 bits: an edge or a face of any size gives a true cell.
    const long long edged = (type & 1) != 0 ? 2LL * edgeSize : 0;
    // At least one 8-pixel cell, whatever the metrics say.
    const long long side = std::max<long long>(8, (tm.tmMaxCharWidth + edged + 7) / 8 * 8);
    long long line = tm.tmHeight + edged;
    if (line % 2 != 0) ++line;
    // Every font can fall back to a memory cache, whose bitmap is one block
    // of the tracked heap: a font whose cache could not be such a block is
    // refused (a texture cache's work image is smaller still).
    const bool fits = side <= SURFACE_SIDE_MAX && line <= INT_MAX &&
                      ((type == 0 ? 1 : 8) * side + 7) / 8 * MemoryCacheCells(side) * side <= INT_MAX;
    if (!fits) {
        LogAdd("フォントが大きすぎるため、文字キャッシュを作成できません\n");
        return fail();
    }
    // An edge wider than the font's glyphs can be (its height, or its widest
    // character) shows nothing more of a glyph: beyond that its ring only
    // widens a solid band, while the cell grows with the square of the edge.
    const int glyphSpan = std::max<int>(tm.tmHeight, tm.tmMaxCharWidth);
    if ((type & 1) != 0 && edgeSize > glyphSpan) {
        LogFmtAdd("フォントの縁の太さ %d が文字の大きさ %d を超えています", edgeSize, glyphSpan);
        return fail();
    }
    f->CellSide = static_cast<int>(side);
    f->LineHeight = static_cast<int>(line);
    f->Font = gdi;

    if (f->TextureCache == 1) {
        TextureCacheGeometry(f->CellSide, &f->CacheWidth, &f->CacheHeight, &f->Capacity);
        f->CellsPerColumn = f->CacheHeight / f->CellSide;
        f->CacheGraphLost = 1;
        if (PrepareFontScreens(handle) != 0) {
            LogAdd("テクスチャ文字キャッシュの作成に失敗しました\n");
            f->TextureCache = 0;
        } else {
            const ColorFormat* format = (type & 2) != 0 ? AlphaChannelFormat() : AlphaTestFormat();
            GraphImage& work = f->WorkImage;
            work.Format = *format;
            const int edgedRoom = (type & 1) != 0 ? edgeSize : 0;
            work.Width = (type & 1) != 0 ? 2 * f->CellSide : f->CellSide;
            work.Height = f->CellSide + 2 * edgedRoom;
            work.Pitch = work.Width * format->PixelByte;
            work.Pixels = AllocTrackedBlockZero(work.Pitch * work.Height, __FILE__, __LINE__);
            if (work.Pixels == nullptr) {
                LogAdd("文字キャッシュ処理用メモリの確保に失敗しました\n");
                return fail();
            }
        }
    }
    if (f->TextureCache == 0) {
        f->CacheBitsPerPixel = type == 0 ? 1 : 8;
        f->Capacity = MemoryCacheCapacity(f->CellSide);
        f->CacheWidth = f->CellSide;
        f->CacheHeight = f->Capacity * f->CellSide;
        f->CellsPerColumn = f->Capacity;
        f->CacheRowBytes = (f->CacheBitsPerPixel * f->CellSide + 7) / 8;
        f->CacheBitmap = static_cast<BYTE*>(
            AllocTrackedBlock(f->CacheRowBytes * f->CacheHeight, __FILE__, __LINE__));
        if (f->CacheBitmap == nullptr) {
            LogAdd("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return fail();
        }
        f->DrawScreenLost = 1;
        if (PrepareFontScreens(handle) != 0) {
            LogAdd("フォント用描画スクリーンの作成に失敗しました\n");
            return fail();
        }
    }
    ClearGlyphCache(handle);
    f->DeleteFlag = nullptr;
    return handle;
}

int DeleteFontHandle(int font)
{
    FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    if (f->Font != nullptr) DeleteObject(f->Font);
    f->Font = nullptr;
    if (f->CacheBitmap != nullptr) FreeTrackedBlock(f->CacheBitmap);
    f->CacheBitmap = nullptr;
    if (f->DrawScreen != -1) DeleteSurface2D(f->DrawScreen);
    f->DrawScreen = -1;
    DeleteCacheGraphs(f);
    if (f->WorkImage.Pixels != nullptr) FreeTrackedBlock(f->WorkImage.Pixels);
    f->WorkImage.Pixels = nullptr;
    if (f->DeleteFlag != nullptr) *f->DeleteFlag = 1;
    FontHandleTable[font & 0xFFFF] = nullptr;
    FreeTrackedBlock(f);
    return 0;
}

int RegisterFontDeleteFlag(int font, int* flag)
{
    FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    f->DeleteFlag = flag;
    if (flag != nullptr) *flag = 0;
    return 0;
}

int SetFontSpacing(int spacing, int font)
{
    FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    f->Spacing = spacing;
    return 0;
}

int GetFontHandleSize(int font)
{
    FontHandleData* f = GetFontRecord(font);
    return f == nullptr ? -1 : f->Size;
}

int GetFontHandleInfo(int font, char* face, int* size, int* thickness)
{
    FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    if (face != nullptr) std::memcpy(face, f->FaceName, sizeof f->FaceName);
    if (size != nullptr) *size = f->Size;
    if (thickness != nullptr) *thickness = f->Thickness;
    return 0;
}

int ReadDefaultFontHandle() { return gDefaultFont; }

int RecreateDefaultFont()
{
    const DefaultFontRequestData& r = DefaultFontRequest;
    if (FontHandleData* f = GetFontRecord(gDefaultFont)) {
        if (std::strcmp(f->FaceName, r.FaceName) == 0 && f->Type == r.Type && f->Size == r.Size &&
            f->Thickness == r.Thickness && f->CharsetIndex == r.CharsetIndex && f->EdgeSize == r.EdgeSize) {
            return 0;
        }
        DeleteFontHandle(gDefaultFont);
    }
    gDefaultFont = CreateFontToHandleBody(r.FaceName, r.Size, r.Thickness, r.Type, r.CharsetIndex,
                                          (r.Type & 1) != 0 ? r.EdgeSize : -1, -1, -1);
    SetFontSpacing(r.Spacing, gDefaultFont);
    return 0;
}

int SetDefaultFontSize(const char* /*face*/, int size, int thickness)
{
    if (GetDirectDrawObject() == nullptr) return -1;
    DefaultFontRequest.Size = size == -1 ? 16 : size;
    DefaultFontRequest.Thickness = thickness == -1 ? 6 : thickness;
    return RecreateDefaultFont();
}

void ResetFontTable()
{
    for (int slot = 0; slot < kFontHandleMax; ++slot) {
        if (FontHandleData* f = FontHandleTable[slot]) DeleteFontHandle(MakeHandle(f->Check, slot));
    }
    // The check counter runs on for the life of the program, as the graph
    // and surface counters do: a handle from before is refused, never taken
    // for a font made since in its slot.
    gDefaultFont = -1;
    DefaultFontRequest = DefaultFontRequestData{"", 16, 6, 0, 1, 1, 0};
}

int InitFontSystem()
{
    if (GetDirectDrawObject() == nullptr) return -1;
    LogAdd("フォントの初期化を行います\n");
    LogIndent();
    bool kept = false;
    char face[256] = "";
    int size = 16, thickness = 6, type = -1, charset = -1;
    if (FontHandleData* f = GetFontRecord(gDefaultFont)) {
        kept = true;
        std::memcpy(face, f->FaceName, sizeof face);
        size = f->Size;
        thickness = f->Thickness;
        type = f->Type;
        charset = f->CharsetIndex;
    }
    for (int slot = 0; slot < kFontHandleMax; ++slot) {
        if (FontHandleData* f = FontHandleTable[slot]) DeleteFontHandle(MakeHandle(f->Check, slot));
    }
    gDefaultFont = kept ? CreateFontToHandleBody(face, size, thickness, type, charset, -1, -1, -1)
                        : CreateFontToHandleBody(nullptr, 16, 6, -1, -1, -1, -1, -1);
    LogUnindent();
    LogAdd("フォントの初期化は正常に終了しました\n");
    return 0;
}

int EndFontSystem()
{
    InitFontSystem();
    DeleteFontHandle(gDefaultFont);
    // Without a screen InitFontSystem deletes nothing: the fonts go here.
    for (int slot = 0; slot < kFontHandleMax; ++slot) {
        if (FontHandleData* f = FontHandleTable[slot]) DeleteFontHandle(MakeHandle(f->Check, slot));
    }
    return 0;
}

int RecreateAllFonts()
{
    for (int slot = 0; slot < kFontHandleMax; ++slot) {
        FontHandleData* f = FontHandleTable[slot];
        if (f == nullptr) continue;
        char face[256];
        std::memcpy(face, f->FaceName, sizeof face);
        const int size = f->Size, thickness = f->Thickness, type = f->Type, charset = f->CharsetIndex;
        const int check = f->Check;
        // An edged font keeps its edge (a plain one takes none: an edge size
        // would make it edged), and every font its spacing.
        const int edge = (type & 1) != 0 ? f->EdgeSize : -1, spacing = f->Spacing;
        // The handle keeps its value, so its owner keeps its deletion flag.
        int* flag = f->DeleteFlag;
        f->DeleteFlag = nullptr;
        DeleteFontHandle(MakeHandle(check, slot));
        const int again = CreateFontToHandleBody(face, size, thickness, type, charset, edge, slot, check);
        if (again == -1) {
            if (flag != nullptr) *flag = 1;
        } else {
            SetFontSpacing(spacing, again);
            RegisterFontDeleteFlag(again, flag);
        }
    }
    return 0;
}
