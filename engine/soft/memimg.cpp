/*
 * Every MEMIMG record gets its geometry, format and ownership here, either through SetupMemImg or,
 * for views, by direct assignment. SetupMarker carries the life cycle: set-up refuses a record
 * that has it, and FreeMemImg ignores one that lacks it. ExternalPixels decides whether the pixel
 * block is released with the record. Views borrow pixels, and derived ones the palette too, so the
 * lender must outlive them.
 */
#include "engine/soft/memimg.h"

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/soft/render_state.h"

namespace {

// Image memory comes from the tracked heap; sizes beyond what it can track are refused.
void* AllocImageBlock(long long bytes)
{
    // Callers multiply in 64 bits so that this test sees the true size. 40000 rows of 160000 bytes
    // are 6,400,000,000; cut to int that would be 2,105,032,704, a block far too small.
    if (bytes < 0 || bytes > INT_MAX) {
        return nullptr;
    }
    return AllocTrackedBlock(static_cast<int>(bytes), __FILE__, __LINE__);
}

void FreeImageBlock(void* block)
{
    FreeTrackedBlock(block);
}

int BytesPerPixel(int colourType, int palette, int alpha)
{
    // Palette is tested first because indices take one byte whatever the colour type. The table
    // lookup below needs a colour type from 0 to 3.
    if (palette != 0) {
        return 1;
    }
    if (colourType == MEMIMG_R5G6B5 && alpha != 0) {
        return 4;
    }
    return MemImgPixelBytes[colourType];
}

// log2 of the smallest power of two not below rowBytes (at least 1) when the
// pitch equals it, else -1.
int Log2PitchOf(int pitch, int rowBytes)
{
    // 500 row bytes give bit_width(499) = 9, which matches a pitch of 512. 4 row bytes give 2, so
    // a pitch of 16 yields -1 although it is a power of two.
    const int n = rowBytes <= 1 ? 0 : std::bit_width(static_cast<unsigned>(rowBytes - 1));
    return pitch == (1LL << n) ? n : -1;
}

template <typename T>
void FillRows(BYTE* first, int pitch, int width, int height, T value)
{
    for (int y = 0; y < height; ++y) {
        BYTE* p = first + static_cast<long>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            // memcpy because external pixels may start at an address not aligned for T.
            std::memcpy(p + x * sizeof(T), &value, sizeof(T));
        }
    }
}

}  // namespace

int SetupMemImg(MEMIMG* img, int width, int height, int pitch, unsigned transColour, int colourType, int palette,
                int alpha, int withRunTable)
{
    // Apart from the marker, the record must be zeroed or freed: leftover Pixels would be taken as
    // external memory, and a leftover RunTable would be kept and later freed.
    if (img->SetupMarker == MEMIMG_SETUP_MARKER) {
        return -1;
    }
    if (colourType < MEMIMG_R5G6B5 || colourType > MEMIMG_VALUE16 || width < 0 || height < 0) {
        return -1;
    }
    // Palette wins over alpha, and value images have neither. This is settled first because pixel
    // size and format both depend on the flags.
    palette = palette != 0 ? 1 : 0;
    alpha = alpha != 0 && palette == 0 ? 1 : 0;
    if (colourType == MEMIMG_VALUE8 || colourType == MEMIMG_VALUE16) {
        palette = 0;
        alpha = 0;
    }
    img->Width = width;
    img->Height = height;
    img->TransColor = transColour;
    img->ColorType = colourType;
    img->PaletteFlag = palette;
    img->AlphaFlag = alpha;
    img->RunTableFlag = 0;
    img->Palette = &img->InlinePalette;

    const int bpp = BytesPerPixel(colourType, palette, alpha);
    if (static_cast<long long>(width) * bpp > INT_MAX - 15) {  // width > (INT_MAX - 15) / bpp, without dividing
        return -1;
    }
    const int rowBytes = width * bpp;
    // Computed pitches round up to 16 bytes: 250 two-byte pixels are 500 bytes, giving 512. A
    // supplied pitch is used as it is and compared with itself below, so any power of two gets its
    // log2.
    img->Pitch = pitch == -1 ? (rowBytes + 15) / 16 * 16 : pitch;
    img->Log2Pitch = Log2PitchOf(img->Pitch, pitch == -1 ? rowBytes : pitch);
    img->Format = GetMemImgColorFormat(colourType, alpha, palette);

    // Remembers a block allocated by this call, so that the failure path below releases that one
    // and leaves external pixels alone.
    BYTE* ownPixels = nullptr;
    if (img->Pixels == nullptr) {
        ownPixels = static_cast<BYTE*>(AllocImageBlock(static_cast<long long>(height) * img->Pitch));
        if (ownPixels == nullptr) {
            return -1;
        }
        img->Pixels = ownPixels;
        img->ExternalPixels = 0;
    } else {
        img->ExternalPixels = 1;
    }
    // A row whose neighbouring pixels all differ needs width + 1 codes, so width + 5 leaves room.
    // RunTableFlag stays 0 until RebuildMemImgRunTable fills the table.
    if (withRunTable != 0 && colourType != MEMIMG_VALUE8 && img->RunTable == nullptr) {
        img->RunTable = static_cast<BYTE*>(AllocImageBlock((static_cast<long long>(width) + 5) * height));
        if (img->RunTable == nullptr) {
            // Leave nothing behind: the record stays not set up and owns nothing.
            if (ownPixels != nullptr) {
                FreeImageBlock(ownPixels);
                img->Pixels = nullptr;
            }
            return -1;
        }
    }
    // Set last, so a failed set-up leaves a record that FreeMemImg ignores.
    img->SetupMarker = MEMIMG_SETUP_MARKER;
    return 0;
}

void SetupMemImgView(MEMIMG* img, BYTE* pixels, int width, int height, int pitch, unsigned transColour, int colourType)
{
    // These are the cases where SetupMemImg could neither fail, compute a pitch nor allocate. Null
    // pixels go the long way and get memory the record owns. The type test must precede the table
    // lookup it guards.
    const bool plain = (colourType == MEMIMG_R5G6B5 || colourType == MEMIMG_X8R8G8B8) && width >= 0 && height >= 0 &&
                       pitch != -1 && pixels != nullptr &&
                       static_cast<long long>(width) * MemImgPixelBytes[colourType] <= INT_MAX - 15;
    if (!plain) {
        // Every other case (a failed set-up included) as it always was.
        BYTE* record = reinterpret_cast<BYTE*>(img);
        constexpr std::size_t paletteStart = offsetof(MEMIMG, InlinePalette);
        constexpr std::size_t paletteEnd = paletteStart + sizeof(MEMIMG::InlinePalette);
        std::memset(record, 0, paletteStart);
        std::memset(record + paletteEnd, 0, sizeof(MEMIMG) - paletteEnd);
        img->Pixels = pixels;
        SetupMemImg(img, width, height, pitch, transColour, colourType, 0, 0, 0);
        return;
    }
    // Nothing is zeroed on this path, so a field added to MEMIMG must be assigned here too, or it
    // keeps whatever the record held before.
    img->SetupMarker = MEMIMG_SETUP_MARKER;
    img->Width = width;
    img->Height = height;
    img->Pitch = pitch;
    img->Log2Pitch = Log2PitchOf(pitch, pitch);
    // The standard formats stay where they are for the whole run.
    static const ColorFormat* const formats[2] = {GetMemImgColorFormat(MEMIMG_R5G6B5, 0, 0),
                                                  GetMemImgColorFormat(MEMIMG_X8R8G8B8, 0, 0)};
    img->Format = formats[colourType];
    img->TransColor = transColour;
    img->ColorType = colourType;
    img->PaletteFlag = 0;
    img->PaletteCount = 0;
    img->AlphaFlag = 0;
    img->RunTableFlag = 0;
    img->ExternalPixels = 1;
    img->Palette = &img->InlinePalette;
    img->Pixels = pixels;
    img->RunTable = nullptr;
    img->TransIgnoredBits = 0;
}

namespace {
int g_screenColorType = MEMIMG_R5G6B5;
}

void SetScreenMemImgColorType(int colourType)
{
    g_screenColorType = colourType;
}

int CreateMemImg(MEMIMG* img, int width, int height, int colourType)
{
    // This also wipes any pixel pointer, so a record that owns memory must go through FreeMemImg
    // first or the block is lost.
    std::memset(img, 0, sizeof *img);
    if (colourType == -1) {
        colourType = g_screenColorType;
    }
    return SetupMemImg(img, width, height, -1, 0, colourType, 0, 0, 0);
}

int CreateZMemImg(MEMIMG* img, int width, int height)
{
    return CreateMemImg(img, width, height, MEMIMG_VALUE16);
}

MEMIMG* DeriveMemImg(MEMIMG* view, const MEMIMG* parent, int x, int y, int width, int height)
{
    view->SetupMarker = MEMIMG_SETUP_MARKER;
    view->Width = width;
    view->Height = height;
    view->Pitch = parent->Pitch;
    view->Log2Pitch = parent->Log2Pitch;
    view->Format = parent->Format;
    view->TransColor = parent->TransColor;
    view->TransIgnoredBits = parent->TransIgnoredBits;
    view->ColorType = parent->ColorType;
    view->PaletteFlag = parent->PaletteFlag;
    view->PaletteCount = parent->PaletteCount;
    view->AlphaFlag = parent->AlphaFlag;
    view->RunTableFlag = 0;
    // The memory is the parent's: a view freed by mistake must not release it.
    view->ExternalPixels = 1;
    // Points into the parent or its own lender, so the view's InlinePalette stays unused.
    view->Palette = parent->Palette;
    // With 2-byte pixels and a pitch of 512, (3, 2) starts 6 + 1024 = 1030 bytes in. Rows still
    // step by the parent's pitch.
    view->Pixels = parent->Pixels + static_cast<long>(x) * parent->Format->PixelByte + static_cast<long>(y) * parent->Pitch;
    view->RunTable = nullptr;
    return view;
}

bool MemImgPixelsMayOverlap(const MEMIMG* a, const MEMIMG* b)
{
    if (a->Pitch <= 0 || b->Pitch <= 0) return true;
    const std::uintptr_t a0 = reinterpret_cast<std::uintptr_t>(a->Pixels);
    const std::uintptr_t b0 = reinterpret_cast<std::uintptr_t>(b->Pixels);
    const std::uintptr_t a1 = a0 + static_cast<std::uintptr_t>(a->Pitch) * static_cast<std::uintptr_t>(a->Height);
    const std::uintptr_t b1 = b0 + static_cast<std::uintptr_t>(b->Pitch) * static_cast<std::uintptr_t>(b->Height);
    // Whole rows are compared, padding included, so two views side by side in one parent count as
    // overlapping although they share no pixel.
    return a0 < b1 && b0 < a1;
}

void FreeMemImg(MEMIMG* img)
{
    if (img->SetupMarker != MEMIMG_SETUP_MARKER) {
        return;
    }
    if (img->ExternalPixels == 0) {
        FreeImageBlock(img->Pixels);
    }
    img->Pixels = nullptr;
    // Freed even when the pixels are external, since set-up allocates the table separately from
    // them.
    if (img->RunTable != nullptr) {
        FreeImageBlock(img->RunTable);
        img->RunTable = nullptr;
    }
    img->SetupMarker = 0;
}

void FillMemImgRect(MEMIMG* img, const RECT* rect, unsigned value)
{
    const RECT whole = {0, 0, img->Width, img->Height};
    RECT r = whole;
    if (rect != nullptr) {
        r = *rect;
        ClipRectBody(&r, &whole);
    }
    if (r.left >= r.right || r.top >= r.bottom) {
        return;
    }
    const int bpp = img->Format->PixelByte;
    BYTE* first = img->Pixels + static_cast<long>(r.top) * img->Pitch + static_cast<long>(r.left) * bpp;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // The value is cut to the pixel size: 0x12345 is stored as 0x2345 in a 2-byte image. Palette
    // images take an index.
    switch (bpp) {
    case 1:
        FillRows<BYTE>(first, img->Pitch, w, h, static_cast<BYTE>(value));
        break;
    case 2:
        FillRows<WORD>(first, img->Pitch, w, h, static_cast<WORD>(value));
        break;
    case 4:
        FillRows<DWORD>(first, img->Pitch, w, h, static_cast<DWORD>(value));
        break;
    default:
        break;
    }
}
