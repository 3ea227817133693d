/*
 * Pixel conversion is left to ConvertPixelsBlt, which gets pointer, pitch and ColorFormat of both
 * sides. A transfer from a decoded image into a MEMIMG then brings the rest of the record in line:
 * palette entries are translated to the image's colour type, and the run table is rebuilt or
 * marked stale. That work follows the conversion, because the run codes are derived from the new
 * pixels and TransColor.
 */
#include "engine/soft/image_transfer.h"

#include "engine/soft/convert_blt.h"

#include <cstring>

namespace {

// The transparent colour of a colour image as 0x00RRGGBB, the form the
// blitter's key alpha expects: each channel's bits moved to the top of its byte.
unsigned TransColorAsRgb(const MEMIMG* img)
{
    const ColorFormat* cf = img->Format;
    auto channel = [&](DWORD mask, int shift, int width) -> unsigned {
        if (width == 0 || width > 8) {
            return 0;
        }
        // In R5G6B5, 0xF81F gives red 31 << 3 = 0xF8, green 0 and blue 0xF8, so 0x00F800F8; the
        // low bits stay zero.
        return ((img->TransColor & mask) >> shift) << (8 - width);
    };
    return channel(cf->RM, cf->RL, cf->RW) << 16 | channel(cf->GM, cf->GL, cf->GW) << 8 |
           channel(cf->BM, cf->BL, cf->BW);
}

enum class PixelKind : BYTE { Transparent = MEMIMG_RUN_TRANSPARENT, Opaque = MEMIMG_RUN_OPAQUE, Partial = MEMIMG_RUN_PARTIAL };

PixelKind KindOf(const MEMIMG* img, const BYTE* p)
{
    if (img->PaletteFlag != 0) {
        return p[0] == img->TransColor ? PixelKind::Transparent : PixelKind::Opaque;
    }
    // TransColor plays no part once pixels carry alpha. The alpha byte follows the two colour
    // bytes of a 16-bit image and is the last byte of a 32-bit one.
    if (img->AlphaFlag != 0) {
        const BYTE alpha = img->ColorType == MEMIMG_R5G6B5 ? p[2] : p[3];
        return alpha == 0 ? PixelKind::Transparent : alpha == 255 ? PixelKind::Opaque : PixelKind::Partial;
    }
    // Zeroed first, since a 16-bit pixel fills just two of the four bytes. A 32-bit pixel is
    // compared with its top byte included.
    DWORD v = 0;
    std::memcpy(&v, p, img->ColorType == MEMIMG_R5G6B5 ? 2 : 4);
    return v == img->TransColor ? PixelKind::Transparent : PixelKind::Opaque;
}

}  // namespace

void RebuildMemImgRunTable(MEMIMG* img)
{
    if (img->RunTable == nullptr || (img->ColorType != MEMIMG_R5G6B5 && img->ColorType != MEMIMG_X8R8G8B8)) {
        return;
    }
    const int bytes = img->Format->PixelByte;
    BYTE* out = img->RunTable;
    for (int y = 0; y < img->Height; ++y) {
        const BYTE* p = img->Pixels + static_cast<long>(y) * img->Pitch;
        int x = 0;
        while (x < img->Width) {
            const PixelKind kind = KindOf(img, p + x * bytes);
            int run = 1;
            // Stopping at 64 keeps run - 1 within the six bits below the kind. A row of 100 opaque
            // pixels becomes 0x7F (64), 0x63 (36) and the end code. At worst a row takes Width + 1
            // bytes.
            while (run < MEMIMG_RUN_MAX && x + run < img->Width && KindOf(img, p + (x + run) * bytes) == kind) {
                ++run;
            }
            *out++ = static_cast<BYTE>(static_cast<BYTE>(kind) | (run - 1));
            x += run;
        }
        *out++ = MEMIMG_RUN_END;
    }
    img->RunTableFlag = 1;
}

int BltGraphImageToMemImg(const GraphImage* image, const GraphImage* alphaImage, MEMIMG* dst, int x, int y, int width,
                          int height, int dstX, int dstY)
{
    const RECT rect = {x, y, x + width, y + height};
    if (dst->ColorType == MEMIMG_VALUE8 || dst->ColorType == MEMIMG_VALUE16) {
        ConvertPixelsBlt(dst->Pixels, dst->Pitch, dst->Format, image->Pixels, image->Pitch, &image->Format, nullptr, 0,
                         nullptr, dstX, dstY, &rect, 0, 0, 0, 0, 1, 1, 0);
    } else {
        const void* mask = alphaImage != nullptr ? alphaImage->Pixels : nullptr;
        const int maskPitch = alphaImage != nullptr ? alphaImage->Pitch : 0;
        const ColorFormat* maskFormat = alphaImage != nullptr ? &alphaImage->Format : nullptr;
        const int result = ConvertPixelsBlt(dst->Pixels, dst->Pitch, dst->Format, image->Pixels, image->Pitch,
                                            &image->Format, mask, maskPitch, maskFormat, dstX, dstY, &rect, 0, 1,
                                            TransColorAsRgb(dst), 0, 0, 0, 0);
        if (result < 0) {
            return -1;
        }
        // Here the result is taken as the largest index present: 17 makes the count at least 18.
        if (dst->PaletteFlag != 0) {
            // Earlier conversions may have used higher indices: the count never shrinks.
            if (result + 1 > dst->PaletteCount) {
                dst->PaletteCount = result + 1;
            }
        }
    }

    // The write goes through dst->Palette, so converting into a derived view changes its parent's
    // colours. In R5G6B5 the entry 0x00FF8040 becomes 31 << 11 | 32 << 5 | 8 = 0xFC08.
    if (dst->PaletteFlag != 0) {
        for (int i = 0; i < 256; ++i) {
            const DWORD e = image->Format.Palette[i];
            const DWORD r = e >> 16 & 0xFF, g = e >> 8 & 0xFF, b = e & 0xFF;
            if (dst->ColorType == MEMIMG_R5G6B5) {
                dst->Palette->Color16[i] = static_cast<WORD>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
            } else {
                dst->Palette->Color32[i] = r << 16 | g << 8 | b;
            }
        }
    }

    // The old codes no longer match the pixels. After a partial conversion, or without a table,
    // the flag stays 0.
    dst->RunTableFlag = 0;
    if (width == dst->Width && height == dst->Height) {
        RebuildMemImgRunTable(dst);
    }
    return 0;
}

void BltMemImgToGraphImage(const GraphImage* dst, const MEMIMG* src, int x, int y, int width, int height, int dstX,
                           int dstY, unsigned key, int keepDest)
{
    if ((src->ColorType != MEMIMG_R5G6B5 && src->ColorType != MEMIMG_X8R8G8B8) || src->PaletteFlag != 0 ||
        src->AlphaFlag != 0) {
        return;
    }
    const RECT rect = {x, y, x + width, y + height};
    ConvertPixelsBlt(dst->Pixels, dst->Pitch, &dst->Format, src->Pixels, src->Pitch, src->Format, nullptr, 0, nullptr,
                     dstX, dstY, &rect, 0, 0, key, 0, 0, 0, keepDest);
}

int CopyMemImgRect(MEMIMG* dst, const MEMIMG* src, const RECT* srcRect, int x, int y)
{
    // A null srcRect means the extent of src, not of dst, so a smaller dst needs an explicit
    // rectangle.
    const RECT all = {0, 0, src->Width, src->Height};
    return ConvertPixelsBlt(dst->Pixels, dst->Pitch, dst->Format, src->Pixels, src->Pitch, src->Format, nullptr, 0,
                            nullptr, x, y, srcRect != nullptr ? srcRect : &all, 0, 0, 0, 0, 0, 0, 0);
}
