// Fonts and text: font handles with their glyph caches, text measuring and
// drawing, and the painters that copy cached glyphs into memory images.
//
// A font handle is an engine handle of type 4 (0x20000000 | check << 16 |
// slot, slot 0-39). Every font keeps its glyphs in square cells of a cache: a
// system-memory bitmap (a memory cache, drawn by the painters here into a
// MEMIMG) or a texture (drawn as textured quads by the 3D path). Strings are
// Shift-JIS byte strings (any top-bit byte starts a two-byte character with
// charset index 2).
//
// Everything runs under the engine lock; nothing here has a thread of its own.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/soft/graph_image.h"
#include "engine/soft/memimg.h"
#include "platform/gdi/font.h"

constexpr int kFontHandleMax = 40;
constexpr int kGlyphCacheEntries = 2025;  // at most 2024 used; the entry after the last used one is a marker
constexpr int kGlyphCacheMax = 2024;
constexpr int kGlyphBatchMax = 256;
constexpr int kTextCharListMax = 512;
constexpr int kFontHandleType = 4;
// The largest font size either way (a negative size is the em's height) and
// thickness (the weight in hundreds, which must fit an int) that a font is
// made with; -1 takes the default.
constexpr int kFontSizeMax = 65535;
constexpr int kFontThicknessMax = INT_MAX / 100;

// One character of a string: its key (the bytes as a little-endian 16-bit
// value) and a zero byte.
struct CharListEntry {
    BYTE Bytes[3];
};

inline int CharKey(const CharListEntry& e) { return e.Bytes[0] | e.Bytes[1] << 8; }

struct GlyphCacheEntry {
    WORD Used;        // 1 when the entry holds a glyph
    short XOffset;    // pen position to the left of the glyph box
    short YOffset;    // top of the line to the top of the glyph box
    short Advance;    // pen step, with twice the edge size for edged fonts
    int CacheSlot;    // the cell number (entry i holds cell i); -1 in the marker
    short BoxWidth;   // stored box, with the ring for edged fonts; 0 for spaces
    short BoxHeight;
    int BackLink;     // the character key whose code-map entry points here, -1 for none
};

// Character key to cache entry. The entry is an index into the glyph cache
// entries (a pointer would double the map's size).
struct FontCodeMapEntry {
    int Cached;  // 1 while a cache entry holds the character
    int Entry;   // that entry's index
};

struct FontHandleData {
    int Check;
    int* DeleteFlag;
    GlyphCacheEntry Glyphs[kGlyphCacheEntries];
    FontCodeMapEntry CodeMap[65536];
    int RingIndex;
    int Capacity;
    BYTE* CacheBitmap;  // memory cache only
    int CacheRowBytes;
    int CacheBitsPerPixel;  // 1 for type 0, 8 for types 1 to 3
    char FaceName[256];
    int Thickness;
    int Size;
    int LineHeight;
    int Spacing;
    int CellSide;
    HFONT Font;
    int Type;  // bit 0 edged, bit 1 antialiased
    int CharsetIndex;
    int EdgeSize;
    int CacheWidth, CacheHeight;
    int CellsPerColumn;
    int DrawScreen;
    int DrawScreenLost;
    int CacheGraph;
    int EdgeGraph;
    int CacheGraphLost;
    GraphImage WorkImage;
    int TextureCache;
};

// GDI character sets by charset index.
extern const DWORD FontCharsetTable[3];

struct DefaultFontRequestData {
    char FaceName[128];
    int Size, Thickness, Type, CharsetIndex, EdgeSize, Spacing;
};
extern DefaultFontRequestData DefaultFontRequest;

// Font handles.
int CreateFontToHandleBody(const char* face, int size, int thickness, int type, int charset, int edgeSize,
                           int slot, int check);
int DeleteFontHandle(int font);
int RegisterFontDeleteFlag(int font, int* flag);
int SetFontSpacing(int spacing, int font);
int GetFontHandleSize(int font);
int GetFontHandleInfo(int font, char* face, int* size, int* thickness);
FontHandleData* GetFontRecord(int font);
int IsFontHandleValid(int font);
int ReadDefaultFontHandle();
int SetDefaultFontSize(const char* face, int size, int thickness);
int RecreateDefaultFont();
int PrepareFontScreens(int font);
int ClearGlyphCache(int font);
int InitFontSystem();
int EndFontSystem();
int RecreateAllFonts();
// Deletes every font left and starts the default request afresh (the
// graphics manager's start). The check counter runs on, so that no handle
// from before names a font made since.
void ResetFontTable();

// Cell geometry of a memory or texture cache for a cell side (a multiple of 8).
int MemoryCacheCapacity(int cellSide);
void TextureCacheGeometry(int cellSide, int* width, int* height, int* capacity);

// Glyph cache.
// Collects at most kTextCharListMax characters into list; *used receives the
// bytes they take (may be null), so that longer strings go in pieces.
int CacheStringGlyphs(int font, const char* text, int length, CharListEntry* list, int* count, int* used);
GlyphCacheEntry* RenderGlyphsToCache(int count, const CharListEntry* batch, int font);
// The shapes of the edge ring: true where the offset (dx, dy), |dx|, |dy| <= e,
// is part of it: for edge size 0 the pixel itself, 1 its four neighbours, 2 to 4
// the rows of GlyphEdgeMasks, above 4 the whole square.
bool GlyphEdgeMaskAt(int edgeSize, int dx, int dy);
// The ring of an edge wider than 4 (the whole square) around a w by h glyph
// of levels 0 to 16 (levels, row by row): the level E, 0 to 16, of each of
// the (w + 2 edgeSize) by (h + 2 edgeSize) ring positions, into ring (row by
// row). Each position combines the glyph pixels within reach as the cell
// painting does, one by one from the top row down and each row from the
// left: E' = (256 - (16 - E) (16 - L)) >> 4 from E = 0. A two-level glyph
// (levels 0 and 16) gives 16 within reach of its pixels and 0 elsewhere. The
// time taken grows with the ring's area, not with the square's.
void SquareEdgeRingLevels(const BYTE* levels, int w, int h, int edgeSize, BYTE* ring);

// Text drawing and measuring.
int IsMultiByteLead(const char* p, int charsetIndex);
int DrawTextCore(int draw, int x, int y, const char* text, int colour, MEMIMG* dest, const RECT* clip, int trans,
                 int font, int edgeColour, int length, int vertical, int* size);
// DrawTextCore with colours that are already the painters' values in the
// destination's layout (tinted and converted by the caller): drawn as given.
int DrawTextCoreUntinted(int draw, int x, int y, const char* text, int colour, MEMIMG* dest, const RECT* clip,
                         int trans, int font, int edgeColour, int length, int vertical, int* size);
// DrawTextCore for an antialiased memory-cache font, its glyphs blended into
// dest (of the screen's depth, without alpha) by their coverage as the
// device blends a texture-cache font's glyphs: the edge, then the glyph, by
// coverage times weight (255, or the blend parameter of an alpha blend).
int DrawTextCoreBlended(int x, int y, const char* text, int colour, MEMIMG* dest, const RECT* clip, int font,
                        int edgeColour, int vertical, int weight);
int MeasureTextWidthBody(const char* text, int length, int font, int vertical);
int PutStringWithFontBody(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical);

// One glyph of a memory-cache font painted into a memory image: the cell
// (cellLeft, cellTop, w by h) of the cache goes to the destination rectangle
// whose top-left (horizontal) or top-right (vertical, right exclusive) is
// (destX, destY), clipped to clip and to the image. depth is the software
// screen's (8, 16 or 32).
struct GlyphPaint {
    BYTE* Pixels;
    int Pitch;
    int ImageWidth, ImageHeight;
    RECT Clip;
    int DestX, DestY;
    const BYTE* Cache;
    int CacheRowBytes;
    int CellLeft, CellTop, W, H;
    int Type;
    unsigned Colour, EdgeColour;
    int Trans;
    int Vertical;
    int Depth;
    // Types 2 and 3 with Blend 1: blended into a destination without alpha
    // (R5G6B5 at depth 16, X8R8G8B8 at 32) instead of written with their
    // coverage, from the colours as 0xRRGGBB, by coverage times Weight / 255.
    int Blend;
    unsigned ColourRgb, EdgeRgb;
    unsigned Weight;
};
void PaintGlyphToMemImg(const GlyphPaint& p);
