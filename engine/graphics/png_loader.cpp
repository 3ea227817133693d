// PNG through libpng: every colour type and bit depth, interlaced or not,
// decoded to 8 bits a channel in blue-green-red order.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/graphics/image_input.h"
#include "engine/graphics/image_loader.h"

namespace {

// Exactly length bytes from the stream, or the library's error "Read Error".
void PngStreamRead(png_structp png, png_bytep destination, png_size_t length)
{
    auto* in = static_cast<ImageInput*>(png_get_io_ptr(png));
    if (in->ReadExact(destination, static_cast<std::int64_t>(length)) != 0) {
        png_error(png, "Read Error");
    }
}

// The library's errors come back to the loader's recovery point; its
// warnings are not written anywhere.
[[noreturn]] void PngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

int SetPngStreamSource(png_structp png, ImageInput* in)
{
    png_set_read_fn(png, in, PngStreamRead);
    return 0;
}

}  // namespace

int LoadPngImage(DataStream* stream, GraphImage* image)
{
    ImageInput in(stream);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr) {
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return -1;
    }
    // Blocks made after the recovery point, freed there when the library fails.
    BYTE* volatile pixels = nullptr;
    png_bytepp volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)) != 0) {
        if (rows != nullptr) {
            FreeTrackedBlock(rows);
        }
        if (pixels != nullptr) {
            FreeTrackedBlock(pixels);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    // The library reads some ancillary chunks (suggested palettes among them)
    // into a block of the length they declare before their bytes are there,
    // so a few bytes could ask for gigabytes. None but the transparency
    // chunk changes the decoded pixels: the others are passed over unread.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    SetPngStreamSource(png, &in);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool grey = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    const bool expand = (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) || transparency;
    if (expand) {
        png_set_expand(png);
    }
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::int64_t rowBytes = static_cast<std::int64_t>(png_get_rowbytes(png, info));
    const int channels = png_get_channels(png, info);
    const std::int64_t bytes = ImageBlockBytes(width, height, rowBytes);
    if (bytes < 0) {
        png_error(png, "image too large");
    }
    pixels = static_cast<BYTE*>(IMAGE_ALLOC(bytes));
    rows = static_cast<png_bytepp>(AllocTrackedBlock(static_cast<int>(height * sizeof(png_bytep)), __FILE__,
                                                     __LINE__));
    if (pixels == nullptr || rows == nullptr) {
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = pixels + y * rowBytes;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    FreeTrackedBlock(rows);
    rows = nullptr;

    GraphImage out;
    std::memset(&out, 0, sizeof out);
    if (colorType == PNG_COLOR_TYPE_PALETTE && !expand) {
        SetColorFormatIndexed8(&out.Format);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) != 0) {
            for (int i = 0; i < count && i < 256; ++i) {
                out.Format.Palette[i] = static_cast<DWORD>(entries[i].blue) |
                                        static_cast<DWORD>(entries[i].green) << 8 |
                                        static_cast<DWORD>(entries[i].red) << 16;
            }
        }
    } else if (grey) {
        if (rowBytes < std::int64_t{2} * width) {
            SetColorFormatGray8(&out.Format);
        } else {
            MakeColorFormatBody(&out.Format, 16, 0xFF, 0xFF, 0xFF, 0);  // the alpha byte is in the none-mask
        }
    } else if (channels == 4) {
        SetColorFormatBgra32(&out.Format);
    } else {
        SetColorFormatRGB24(&out.Format);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    out.Width = static_cast<int>(width);
    out.Height = static_cast<int>(height);
    out.Pitch = static_cast<int>(rowBytes);
    out.Pixels = pixels;
    *image = out;
    return 0;
}
