// Fonts and glyph outlines: a font made by face name, cell height, weight and
// character set, selected into a memory context, with its text metrics and
// its glyphs as 1-bit or 17-level bitmaps.
//
// The faces are real outline fonts found through the host's font
// configuration; a face name no installed face serves with Japanese text
// falls back to the default Japanese face (IPA Gothic), whose name
// GetTextFaceA then gives. Codes are read in
// the character set's code page (Shift-JIS for the default and Shift-JIS
// sets, one-byte codes only for the Hangul set).
//
// Sizing follows the cell-height rule: a positive height is the cell (ascent
// plus descent) in pixels, a negative one the character height (the em).
// Weights of 550 and above on a face without a bold style are emboldened by
// one pixel, which widens every glyph box, advance and the maximum width by 1.
#pragma once

#include "platform/gdi/memory_dc.h"

struct HFONT__;
using HFONT = HFONT__*;

constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr DWORD HANGEUL_CHARSET = 129;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD FIXED_PITCH = 1;

constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_GRAY4_BITMAP = 5;
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;  // x: pen to the box's left; y: baseline to the box's top (up)
    short gmCellIncX;
    short gmCellIncY;
};

struct FIXED {
    WORD fract;
    short value;
};

struct MAT2 {
    FIXED eM11, eM12, eM21, eM22;
};

// Null when no face can be opened for the request, or at the fault point
// "CreateFontA" (which also takes the character set into account as
// "CreateFontA:<charset>").
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* face);
// FALSE when no font is selected into dc.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* out);
// The glyph of code (one byte, or lead << 8 | trail) of the font selected
// into dc. With no buffer (or size 0) gives the bitmap's size; with a buffer
// at least that large writes the bitmap, rows top-down padded to 4 bytes:
// GGO_BITMAP one bit per pixel, most significant first; GGO_GRAY4_BITMAP one
// byte per pixel, 0 to 16. A blank glyph has size 0 and a 0 by 0 box. A code
// the face does not hold gives the missing-glyph box. GDI_ERROR for no font,
// an unknown format, too small a buffer, or the fault point "GetGlyphOutlineA".
DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix);
// Width and height of the first `length` bytes of text.
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size);
// The face name of the font selected into dc, in Shift-JIS: the name the
// font was made with when a face of that family (its name or one of its
// other names) serves it, else the family name of the face that does
// instead (the default Japanese face for a face without Japanese text or a
// name no face has). Writes at most size bytes with the terminator (the name
// cut short) and gives the bytes written with it; with no buffer, the size
// the whole name needs. 0 when no font is selected.
int GetTextFaceA(HDC dc, int size, char* name);

// Fonts alive.
int LiveFontCount();
// For the memory-context and object calls: 1 when object is a font; frees one.
bool IsFontObject(HGDIOBJ object);
bool DeleteFontObject(HGDIOBJ object);
// The font file a font renders from (its path), empty for an unknown font.
const char* FontFilePath(HFONT font);
