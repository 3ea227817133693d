/*
 * Turns channel masks into widths and shifts, and uses those to build, split and convert single
 * pixel values. The mask-based builders go through FillFromMasks, which ends by deriving NM from
 * the fields just stored. The standard records are built together on first use and then handed out
 * by pointer, with StandardRow mapping an image kind to its index. The screen functions treat an
 * 8-bit display as a palette search or lookup, and otherwise pick a layout through
 * ChooseScreenFormat.
 */
#include "engine/soft/color_format.h"

#include <array>
#include <cstring>

namespace {

// Shift and width of one channel mask: the shift is the lowest set bit, the
// width the run of ones from there; bits above a gap are ignored.
void AnalyseMask(DWORD mask, BYTE* width, BYTE* shift)
{
    *width = 0;
    *shift = 0;
    // An empty mask has no lowest set bit, so the search below would run past bit 31. Width and
    // shift stay 0, which marks the channel as absent.
    if (mask == 0) {
        return;
    }
    int bit = 0;
    while ((mask >> bit & 1) == 0) {
        ++bit;
    }
    *shift = static_cast<BYTE>(bit);
    int count = 0;
    // The bound stops before a shift by 32, which a mask reaching bit 31 would otherwise cause.
    // For 0x07E0 the search gives shift 5 and this loop counts 6 ones.
    while (bit + count < 32 && (mask >> (bit + count) & 1) != 0) {
        ++count;
    }
    *width = static_cast<BYTE>(count);
}

void FillFromMasks(ColorFormat* cf, int depth, DWORD rMask, DWORD gMask, DWORD bMask, DWORD aMask)
{
    cf->ColorBitDepth = static_cast<WORD>(depth);
    cf->PixelByte = static_cast<WORD>(depth / 8);
    cf->RM = rMask;
    cf->GM = gMask;
    cf->BM = bMask;
    cf->AM = aMask;
    AnalyseMask(rMask, &cf->RW, &cf->RL);
    AnalyseMask(gMask, &cf->GW, &cf->GL);
    AnalyseMask(bMask, &cf->BW, &cf->BL);
    AnalyseMask(aMask, &cf->AW, &cf->AL);
    // Must come last, because it reads the depth, masks and widths stored above.
    UpdateColorFormatNoneMask(cf);
}

// The top `width` bits of an 8-bit component, placed at `shift`. Channels wider
// than 8 bits take the component shifted up (the single-value layouts).
DWORD PlaceComponent(unsigned c, unsigned width, unsigned shift)
{
    c &= 0xFF;
    // An absent channel has width 0, so the component is shifted right by 8 and contributes
    // nothing. For width 5 and shift 11, 255 becomes 31 and lands as 0xF800.
    const DWORD v = width <= 8 ? c >> (8 - width) : c << (width - 8);
    return shift < 32 ? v << shift : 0;
}

// A channel value scaled to 0..255, truncating; 0 for an absent channel.
unsigned ExpandToByte(unsigned value, DWORD mask, unsigned shift, unsigned width)
{
    if (width == 0) {
        return 0;
    }
    const unsigned field = (value & mask) >> shift;
    // The same quotient without a 64-bit division where the product fits in
    // 32 bits (a field can be wider than its width when the mask has a gap).
    if (width == 8) return field;
    // The bound on field keeps field * 255 within 32 bits, and the bound on width avoids a shift
    // by 32. A 5-bit field of 16 gives 4080 / 31 = 131.
    if (width < 32 && field < (1u << 24)) return field * 255u / ((1u << width) - 1u);
    return static_cast<unsigned>(static_cast<unsigned long long>(field) * 255 / ((1ULL << width) - 1));
}

// One channel of ConvertFormatColor: moved down to its bits, then to the new width.
DWORD ConvertChannel(unsigned value, DWORD srcMask, unsigned srcShift, int srcWidth, int dstWidth)
{
    DWORD x = (value & srcMask) >> srcShift;
    // Widening shifts in zeros instead of stretching the range, so a full 5-bit 31 becomes 248 in
    // 8 bits, whereas ExpandToByte would give 255.
    const int d = srcWidth - dstWidth;
    if (d > 0) {
        x = d < 32 ? x >> d : 0;
    } else if (d < 0) {
        x = -d < 32 ? x << -d : 0;
    }
    return x;
}

const ColorFormat* ChooseScreenFormat(const ScreenColorSource* screen)
{
    // The software images' own layout matters only when their depth differs from the display's.
    // Otherwise, and on 8-bit screens, the display's layout is returned.
    if (screen->SoftwareMode != 0 && screen->ScreenBits != 8 && screen->MemImgBits != screen->ScreenBits) {
        return GetMemImgColorFormat(screen->MemImgBits == 16 ? MEMIMG_R5G6B5 : MEMIMG_X8R8G8B8, 0, 0);
    }
    return screen->ScreenColorFormat;
}

// Row of the standard tables for a memory-image kind, or -1.
int StandardRow(int colourType, int alpha, int palette)
{
    // Reducing the flags to 0 or 1 keeps the row arithmetic within its group of four. X8R8G8B8
    // with alpha and no palette gives 4 + 0 + 1 = row 5.
    const int a = alpha != 0 ? 1 : 0;
    const int p = palette != 0 ? 1 : 0;
    switch (colourType) {
    case MEMIMG_R5G6B5:
    case MEMIMG_X8R8G8B8:
        // Rows 0-3 (type 0) and 4-7 (type 1): (alpha, palette) = (1,1), (1,0), (0,1), (0,0).
        return colourType * 4 + (1 - a) * 2 + (1 - p);
    case MEMIMG_VALUE8:
        return 8;
    case MEMIMG_VALUE16:
        return 9;
    default:
        return -1;
    }
}

// The two arrays run in parallel: one row index names the same image kind in both.
struct StandardRecords {
    std::array<ColorFormat, 10> color{};
    std::array<DDPIXELFORMAT, 10> pixel{};
};

StandardRecords BuildStandardRecords()
{
    struct Row {
        int depth;
        DWORD r, g, b, a;
    };
    // The order must match the arithmetic in StandardRow, since nothing else ties a row to its
    // image kind.
    static constexpr Row kRgbRows[8] = {
        {8, 0xF800, 0x07E0, 0x001F, 0xFF0000},      // 565 palette with alpha
        {32, 0xF800, 0x07E0, 0x001F, 0xFF0000},     // 565 with alpha byte
        {8, 0xF800, 0x07E0, 0x001F, 0},             // 565 palette
        {16, 0xF800, 0x07E0, 0x001F, 0},            // 565
        {8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},    // 8888 palette with alpha
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},   // 8888
        {8, 0xFF0000, 0xFF00, 0xFF, 0},             // X888 palette
        {32, 0xFF0000, 0xFF00, 0xFF, 0},            // X888
    };
    // The member initialisers zero both arrays, so fields that the code below does not assign,
    // such as the palettes, read as 0.
    StandardRecords s;
    for (int i = 0; i < 8; ++i) {
        const Row& row = kRgbRows[i];
        MakeColorFormatBody(&s.color[i], row.depth, row.r, row.g, row.b, row.a);
        MakePixelFormatBody(&s.pixel[i], row.depth, row.r, row.g, row.b, row.a);
    }
    // The single-value layouts: all four channels name the one value.
    for (int i = 8; i < 10; ++i) {
        const int bits = i == 8 ? 8 : 16;
        const DWORD mask = i == 8 ? 0xFF : 0xFFFF;
        ColorFormat& cf = s.color[i];
        cf.ColorBitDepth = static_cast<WORD>(bits);
        cf.PixelByte = static_cast<WORD>(bits / 8);
        cf.RW = cf.GW = cf.BW = cf.AW = static_cast<BYTE>(bits);
        cf.RL = cf.GL = cf.BL = cf.AL = 0;
        cf.RM = cf.GM = cf.BM = cf.AM = mask;
        cf.NM = 0;
        DDPIXELFORMAT& pf = s.pixel[i];
        pf.dwRGBBitCount = static_cast<DWORD>(bits);
        pf.dwRBitMask = pf.dwGBitMask = pf.dwBBitMask = pf.dwRGBAlphaBitMask = mask;
    }
    return s;
}

const StandardRecords& Standard()
{
    // Built once on the first call, and initialisation of a local static is thread-safe in C++.
    // Callers keep pointers into this object, so it must not be rebuilt or moved.
    static const StandardRecords records = BuildStandardRecords();
    return records;
}

}  // namespace

int MakeColorFormatBody(ColorFormat* cf, int depth, unsigned rMask, unsigned gMask, unsigned bMask, unsigned aMask)
{
    if (cf == nullptr) return -1;
    FillFromMasks(cf, depth, rMask, gMask, bMask, aMask);
    return 0;
}

int ColorFormatFromPixelFormat(const DDPIXELFORMAT* pf, ColorFormat* cf)
{
    FillFromMasks(cf, static_cast<int>(pf->dwRGBBitCount), pf->dwRBitMask, pf->dwGBitMask, pf->dwBBitMask,
                  pf->dwRGBAlphaBitMask);
    return 0;
}

void UpdateColorFormatNoneMask(ColorFormat* cf)
{
    const int widths = cf->RW + cf->GW + cf->BW + cf->AW;
    // Widths that add up to the depth are taken to mean that the channels cover the whole pixel,
    // so no bit is left over.
    if (widths == cf->ColorBitDepth) {
        cf->NM = 0;
        return;
    }
    // Depth 32 is handled apart because shifting a 32-bit one by 32 is undefined. For X8R8G8B8 the
    // widths total 24, and the bits outside the masks give NM = 0xFF000000.
    const DWORD all = cf->ColorBitDepth >= 32 ? 0xFFFFFFFFu : (1u << cf->ColorBitDepth) - 1;
    cf->NM = all & ~(cf->RM | cf->GM | cf->BM | cf->AM);
}

int MakePixelFormatBody(DDPIXELFORMAT* pf, int bitCount, unsigned rMask, unsigned gMask, unsigned bMask, unsigned aMask)
{
    if (pf == nullptr) return -1;
    std::memset(pf, 0, sizeof *pf);
    pf->dwSize = kPixelFormatBytes;
    pf->dwFlags = DDPF_RGB;
    pf->dwRGBBitCount = static_cast<DWORD>(bitCount);
    pf->dwRBitMask = rMask;
    pf->dwGBitMask = gMask;
    pf->dwBBitMask = bMask;
    pf->dwRGBAlphaBitMask = aMask;
    return 0;
}

int IsSamePixelFormat(const DDPIXELFORMAT* pf, const ColorFormat* cf)
{
    return pf->dwRGBBitCount == cf->ColorBitDepth && pf->dwRBitMask == cf->RM && pf->dwGBitMask == cf->GM &&
                   pf->dwBBitMask == cf->BM && pf->dwRGBAlphaBitMask == cf->AM
               ? 1
               : 0;
}

int SetColorFormatIndexed8(ColorFormat* cf)
{
    cf->ColorBitDepth = 8;
    cf->PixelByte = 1;
    cf->RM = 0xFF0000;
    cf->GM = 0xFF00;
    cf->BM = 0xFF;
    cf->AM = 0;
    cf->RW = cf->GW = cf->BW = 8;
    cf->AW = 0;
    cf->RL = 16;
    cf->GL = 8;
    cf->BL = 0;
    cf->AL = 0;
    // This describes the unused top byte of a 32-bit palette entry, not of the 8-bit pixel.
    // UpdateColorFormatNoneMask would work from the depth of 8 and replace it with 0.
    cf->NM = 0xFF000000;
    return 0;
}

int SetColorFormatRGB24(ColorFormat* cf)
{
    // Borrows the 8-bit channel masks, widths and shifts, so the depth, byte count and NM must be
    // overwritten afterwards.
    SetColorFormatIndexed8(cf);
    cf->ColorBitDepth = 24;
    cf->PixelByte = 3;
    cf->NM = 0;
    return 0;
}

int SetColorFormatGray8(ColorFormat* cf)
{
    SetColorFormatIndexed8(cf);
    for (DWORD i = 0; i < 256; ++i) {
        cf->Palette[i] = i << 16 | i << 8 | i;
    }
    return 0;
}

unsigned MakeFormatColor(const ColorFormat* cf, unsigned r, unsigned g, unsigned b, unsigned a)
{
    // Adding works like OR as long as the channels and NM occupy separate bits. In 565, red 255
    // and green 128 give 0xF800 + 0x0400 = 0xFC00.
    DWORD v = PlaceComponent(r, cf->RW, cf->RL) + PlaceComponent(g, cf->GW, cf->GL) +
              PlaceComponent(b, cf->BW, cf->BL) + cf->NM;
    if (cf->AW != 0) {
        v += PlaceComponent(a, cf->AW, cf->AL);
    }
    return v;
}

unsigned ConvertFormatColor(const ColorFormat* dst, const ColorFormat* src, unsigned value)
{
    const DWORD r = ConvertChannel(value, src->RM, src->RL, src->RW, dst->RW);
    const DWORD g = ConvertChannel(value, src->GM, src->GL, src->GW, dst->GW);
    const DWORD b = ConvertChannel(value, src->BM, src->BL, src->BW, dst->BW);
    // A source without alpha counts as opaque: the shifted mask is the largest alpha the
    // destination can hold, or 0 if it has none.
    const DWORD a = src->AW == 0 ? dst->AM >> dst->AL : ConvertChannel(value, src->AM, src->AL, src->AW, dst->AW);
    return r << dst->RL | dst->NM | b << dst->BL | g << dst->GL | a << dst->AL;
}

unsigned MakeScreenColorFrom(const ScreenColorSource* screen, unsigned r, unsigned g, unsigned b)
{
    if (screen->ScreenBits == 8) {
        // Nearest palette colour by squared distance; strict comparison keeps the first of equals.
        DWORD best = 0xFFFFFF;
        unsigned index = 0;
        for (unsigned i = 0; i < 256; ++i) {
            const BYTE* e = screen->PaletteEntries + i * 4;
            // The subtraction may wrap, but the square is still right modulo 2^32: 10 - 20 squares
            // to 100. For components up to 255 the distance is at most 195075, below the starting
            // value of best.
            const DWORD dr = e[0] - r;
            const DWORD dg = e[1] - g;
            const DWORD db = e[2] - b;
            const DWORD distance = dr * dr + dg * dg + db * db;
            if (distance < best) {
                best = distance;
                index = i;
            }
        }
        return index;
    }
    const ColorFormat* cf = ChooseScreenFormat(screen);
    // Alpha is left out even if the chosen layout has it, while NM is still included.
    return PlaceComponent(r, cf->RW, cf->RL) + cf->NM + PlaceComponent(g, cf->GW, cf->GL) +
           PlaceComponent(b, cf->BW, cf->BL);
}

int SplitScreenColorFrom(const ScreenColorSource* screen, unsigned value, unsigned* r, unsigned* g, unsigned* b)
{
    if (screen->ScreenBits == 8) {
        // The signed conversion turns values from 0x80000000 up into negative numbers, so the
        // range test below rejects them too.
        const int index = static_cast<int>(value);
        if (index < 0 || index > 255) {
            return -1;
        }
        const BYTE* e = screen->PaletteEntries + index * 4;
        *r = e[0];
        *g = e[1];
        *b = e[2];
        return 0;
    }
    const ColorFormat* cf = ChooseScreenFormat(screen);
    *r = ExpandToByte(value, cf->RM, cf->RL, cf->RW);
    *g = ExpandToByte(value, cf->GM, cf->GL, cf->GW);
    *b = ExpandToByte(value, cf->BM, cf->BL, cf->BW);
    return 0;
}

const ColorFormat* GetMemImgColorFormat(int colourType, int alpha, int palette)
{
    // The negative row must be caught before Standard() is indexed.
    const int row = StandardRow(colourType, alpha, palette);
    return row < 0 ? nullptr : &Standard().color[row];
}

const DDPIXELFORMAT* LookupMemImgPixelFormat(int colourType, int alpha, int palette)
{
    const int row = StandardRow(colourType, alpha, palette);
    return row < 0 ? nullptr : &Standard().pixel[row];
}
