// The image-loader chain, the reading entry points, the alpha-image name and
// the operations on a GraphImage.
#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/graphics/image_input.h"
#include "engine/graphics/image_loader.h"
#include "engine/soft/convert_blt.h"

// RunImageLoaderChain finds the end of the table by its null entry, not by its length, so null
// must stay last. The size 7 also stands in the header's declaration and has to change with this
// one when a loader is added.
const ImageLoader ImageLoaderTable[7] = {LoadBmpImage,  LoadJpegImage, LoadPngImage, LoadBgraImage,
                                         LoadTgaImage, LoadDdsImage,  nullptr};

int RunImageLoaderChain(DataStream* stream, GraphImage* image)
{
    for (const ImageLoader* loader = ImageLoaderTable; *loader != nullptr; ++loader) {
        // The loader tried before may have stopped anywhere in the stream, and each one expects to
        // start at offset 0.
        stream->ops.Seek(stream->handle, 0, 0);
        // Nothing is cleaned up between attempts, so the chain depends on a refusing loader
        // leaving image untouched and holding no memory.
        if ((*loader)(stream, image) == 0) {
            return 0;
        }
    }
    return -1;
}

namespace {

// Opens the stream over a file or a memory block; false when it cannot be.
bool OpenImageStream(const char* name, const void* data, int size, int fromMemory, DataStream* stream)
{
    // The stream is filled in only on the paths that return true, so a caller must not close it
    // after false.
    if (fromMemory == 0) {
        if (name == nullptr) {
            return false;
        }
        const FileAccessHandle file = FileAccessOpen(name, 0, 1);
        if (file == 0) {
            return false;
        }
        stream->ops = *GetFileStreamOps();
        stream->handle = file;
        return true;
    }
    if (data == nullptr || size < 0) {
        return false;
    }
    MemStream* memory = MemStreamOpen(data, size);
    if (memory == nullptr) {
        return false;
    }
    stream->ops = *GetMemStreamOps();
    stream->handle = FromMemStream(memory);
    return true;
}

}  // namespace

int LoadImageToGraphImage(const char* name, const void* data, int size, int fromMemory, int makeDib,
                          GraphImage* image, BITMAPINFOHEADER** dibHeader, void** dibBits)
{
    DataStream stream;
    if (!OpenImageStream(name, data, size, fromMemory, &stream)) {
        return -1;
    }
    // Decoding goes into a local record, so the caller's *image is written only once everything
    // has succeeded.
    GraphImage local;
    std::memset(&local, 0, sizeof local);
    const int decoded = RunImageLoaderChain(&stream, &local);
    // The stream is closed exactly once, whatever the outcome: a second close
    // of a file handle could close another file that took its slot.
    stream.ops.Close(stream.handle);
    if (decoded != 0) {
        return -1;
    }
    if (makeDib == 0) {
        *image = local;
        return 0;
    }
    // The block has four zero bytes beyond the 40-byte header.
    auto* header = static_cast<BITMAPINFOHEADER*>(AllocTrackedBlockZero(44, __FILE__, __LINE__));
    if (header == nullptr) {
        FreeGraphImage(&local);
        return -1;
    }
    void* bits = nullptr;
    const int made = ConvertGraphImageToDib24(&local, header, &bits);
    if (made < 0) {
        // A failed conversion leaves the decoded pixels with local, so both they and the header
        // block have to be freed here.
        FreeGraphImage(&local);
        FreeTrackedBlock(header);
        return -1;
    }
    // With 1 the rows are a new block and the decoded pixels are no longer needed. With 0 bits is
    // local.Pixels itself, and freeing it would leave the caller with a dangling *dibBits.
    if (made == 1) {
        FreeTrackedBlock(local.Pixels);
    }
    local.Pixels = nullptr;  // the rows now belong to the caller as *dibBits
    *image = local;
    *dibHeader = header;
    *dibBits = bits;
    return 0;
}

int ReadGraphImage(const char* name, const void* data, int size, int fromMemory, GraphImage* image)
{
    // The two null pointers are never written through, because makeDib 0 returns before the DIB
    // part.
    return LoadImageToGraphImage(name, data, size, fromMemory, 0, image, nullptr, nullptr);
}

int MakeAlphaImageName(const char* name, char* out, int outSize)
{
    const std::size_t length = std::strlen(name);
    // Two characters for "_a" and one for the terminating zero: "face.bmp" has 8 characters and
    // needs 11 bytes.
    if (length + 3 > static_cast<std::size_t>(outSize)) {
        return -1;
    }
    const char* dot = std::strrchr(name, '.');
    // The suffix goes in at head: "face.bmp" has head 4 and becomes "face_a.bmp", while "face" has
    // no dot, so head is its length and the result is "face_a".
    const std::size_t head = dot != nullptr ? static_cast<std::size_t>(dot - name) : length;
    std::memcpy(out, name, head);
    out[head] = '_';
    out[head + 1] = 'a';
    // The added 1 takes the terminating zero along; for "face.bmp" that is 5 bytes, ".bmp" and the
    // zero.
    std::memcpy(out + head + 2, name + head, length - head + 1);
    return 0;
}

int ReadGraphImageWithAlpha(const char* name, const void* data, int size, int fromMemory, const void* alphaData,
                            int alphaSize, int alphaFromMemory, GraphImage* image, GraphImage* alphaImage)
{
    // Only a failure of the picture itself gives -1. From here on *image holds pixels that the
    // caller must free, even when the result is 1.
    if (ReadGraphImage(name, data, size, fromMemory, image) != 0) {
        return -1;
    }
    int read;
    if (alphaFromMemory != 0) {
        if (alphaData == nullptr) {
            return 1;
        }
        read = ReadGraphImage(nullptr, alphaData, alphaSize, 1, alphaImage);
    } else {
        if (name == nullptr) {
            return 1;
        }
        char alphaName[264];
        if (MakeAlphaImageName(name, alphaName, sizeof alphaName) != 0) {
            return 1;  // no file of that name can exist
        }
        read = ReadGraphImage(alphaName, nullptr, 0, 0, alphaImage);
    }
    return read == 0 ? 0 : 1;
}

int FreeGraphImage(GraphImage* image)
{
    if (image->Pixels != nullptr) {
        FreeTrackedBlock(image->Pixels);
    }
    // Clearing the record sets Pixels to null, so freeing the same record again does nothing.
    std::memset(image, 0, sizeof *image);
    return 0;
}

int ConvertGraphImageToDib24(const GraphImage* image, BITMAPINFOHEADER* header, void** bits)
{
    std::memset(header, 0, sizeof *header);
    header->biSize = 40;
    header->biWidth = image->Width;
    // A negative height marks the rows as stored top to bottom, the order in which GraphImage
    // keeps them.
    header->biHeight = -image->Height;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = BI_RGB;
    // Rows are rounded up to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels, and (15
    // + 3) & ~3 is 16.
    const std::int64_t pitch = (std::int64_t{image->Width} * 3 + 3) & ~std::int64_t{3};
    // This also refuses a width or height below 1. The header has already been filled by then, so
    // its contents mean nothing after -1.
    const std::int64_t bytes = ImageBlockBytes(image->Width, image->Height, pitch);
    if (bytes < 0 || image->Pixels == nullptr) {
        return -1;
    }
    const ColorFormat& f = image->Format;
    const bool bgr24 = f.ColorBitDepth == 24 && f.RM == 0xFF0000 && f.GM == 0xFF00 && f.BM == 0xFF;
    // The block can be shared only when the pitch matches too. A tightly packed image 4 pixels
    // wide has 12 bytes a row, as the DIB does; at 5 pixels it has 15 against 16 and must be
    // copied.
    if (bgr24 && image->Pitch == pitch) {
        *bits = image->Pixels;
        return 0;
    }
    auto* out = static_cast<BYTE*>(IMAGE_ALLOC(bytes));
    if (out == nullptr) {
        return -1;
    }
    // Only the pixel bytes of each row are copied; the padding keeps the zeros IMAGE_ALLOC put
    // there.
    if (bgr24) {
        for (int y = 0; y < image->Height; ++y) {
            std::memcpy(out + y * pitch, static_cast<const BYTE*>(image->Pixels) + std::int64_t{y} * image->Pitch,
                        static_cast<std::size_t>(image->Width) * 3);
        }
    } else {
        // Any other layout is converted pixel by pixel, the whole image onto the same place in the
        // new block.
        ColorFormat rgb24;
        std::memset(&rgb24, 0, sizeof rgb24);
        SetColorFormatRGB24(&rgb24);
        const RECT all{0, 0, image->Width, image->Height};
        if (ConvertPixelsBlt(out, static_cast<int>(pitch), &rgb24, image->Pixels, image->Pitch, &f, nullptr, 0,
                             nullptr, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0) < 0) {
            FreeTrackedBlock(out);
            return -1;
        }
    }
    *bits = out;
    return 1;
}

int MirrorGraphImage(GraphImage* image)
{
    if (image->Width == 0 || image->Height == 0) {
        return -1;
    }
    const int bytes = image->Format.PixelByte;
    // An image without pixels or with an unexpected pixel size is left as it is and still counts
    // as success. The limit of 4 is also the size of the swap buffer t.
    if (image->Pixels == nullptr || bytes < 1 || bytes > 4) {
        return 0;
    }
    for (int y = 0; y < image->Height; ++y) {
        BYTE* row = static_cast<BYTE*>(image->Pixels) + std::int64_t{y} * image->Pitch;
        // Stopping at half the width keeps pairs from being swapped back. With a width of 5,
        // pixels 0 and 4 and then 1 and 3 change places, and the middle one stays.
        for (int x = 0; x < image->Width / 2; ++x) {
            BYTE* a = row + x * bytes;
            BYTE* b = row + (image->Width - 1 - x) * bytes;
            BYTE t[4];
            std::memcpy(t, a, bytes);
            std::memcpy(a, b, bytes);
            std::memcpy(b, t, bytes);
        }
    }
    return 0;
}

int GetGraphImagePixel(const GraphImage* image, int x, int y)
{
    const ColorFormat& f = image->Format;
    if (image->Pixels == nullptr || f.PixelByte < 2 || f.PixelByte > 4 || x < 0 || y < 0 || x >= image->Width ||
        y >= image->Height) {
        return 0;
    }
    const BYTE* p = static_cast<const BYTE*>(image->Pixels) + std::int64_t{y} * image->Pitch + x * f.PixelByte;
    // The bytes are joined lowest first, so the format's masks apply to v whatever the pixel size.
    std::uint32_t v = 0;
    for (int i = 0; i < f.PixelByte; ++i) {
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    }
    // Moves a channel down to bit 0 and then up until its highest bit lies just below top. Five
    // red bits at shift 11 with the value 31 become 31 << 19, which is 0xF80000; the low bits stay
    // zero, so full red is 0xF8 and not 0xFF.
    auto place = [v](std::uint32_t mask, int shift, int width, int top) -> std::uint32_t {
        // An absent channel would otherwise shift by the full top, which for alpha is 32 and
        // undefined; a channel wider than top would give a negative shift.
        if (width == 0 || width > top) {
            return 0;
        }
        return ((v & mask) >> shift) << (top - width);
    };
    std::uint32_t out = place(f.RM, f.RL, f.RW, 24) | place(f.GM, f.GL, f.GW, 16) | place(f.BM, f.BL, f.BW, 8);
    if (f.AW != 0) {
        out |= place(f.AM, f.AL, f.AW, 32);
    }
    return static_cast<int>(out);
}
