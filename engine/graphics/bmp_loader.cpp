// BMP: palette images of 4 and 8 bits (plain or run-length coded) and 24-bit
// images are decoded here; every other kind is converted to 24 bits by GDI.
#include <algorithm>
#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/graphics/image_input.h"
#include "engine/graphics/image_loader.h"
#include "platform/gdi/memory_dc.h"

namespace {

// The header and what follows it, as handed to the decoders and to GDI:
// always room for 256 palette entries (three masks fit in the same room).
struct BmpInfo {
    // Header and table must stay adjacent and in this order, because ConvertThroughGdi passes the
    // whole struct as a BITMAPINFO.
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

// The sizes are 64-bit so that negating the lowest 32-bit height and multiplying rows by a pitch
// do not overflow.
struct BmpFile {
    std::int64_t width = 0;
    std::int64_t height = 0;  // as stored: negative for top-down rows
    std::int64_t rows = 0;    // |height|
    int bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t dataOffset = 0;
    // Counted from byte 14, where the info header starts; the palette is looked for at 14 +
    // headerSize.
    std::uint32_t headerSize = 0;
};

// h must hold the first 40 bytes of the info header. The fields are read as little-endian at fixed
// offsets.
void FillHeader(const unsigned char* h, BmpInfo* info)
{
    BITMAPINFOHEADER& b = info->header;
    b.biSize = 40;  // whatever the file's header size: the block holds 40 bytes of header
    b.biWidth = static_cast<LONG>(ReadLe32(h + 4));
    b.biHeight = static_cast<LONG>(ReadLe32(h + 8));
    b.biPlanes = static_cast<WORD>(ReadLe16(h + 12));
    b.biBitCount = static_cast<WORD>(ReadLe16(h + 14));
    b.biCompression = ReadLe32(h + 16);
    b.biSizeImage = ReadLe32(h + 20);
    b.biXPelsPerMeter = static_cast<LONG>(ReadLe32(h + 24));
    b.biYPelsPerMeter = static_cast<LONG>(ReadLe32(h + 28));
    b.biClrUsed = ReadLe32(h + 32);
    b.biClrImportant = ReadLe32(h + 36);
}

// Entries from `entries` up to the end stay zero. Blue 0x10, green 0x20 and red 0x30 pack to
// 0x00302010; the fourth byte of the file's entry is dropped. The format is 8-bit indexed for
// 4-bit files as well, since their pixels are widened to a byte.
void SetPalette(const BmpInfo& info, int entries, ColorFormat* format)
{
    SetColorFormatIndexed8(format);
    std::memset(format->Palette, 0, sizeof format->Palette);
    for (int i = 0; i < entries; ++i) {
        const RGBQUAD& q = info.colors[i];
        format->Palette[i] = static_cast<DWORD>(q.rgbBlue) | static_cast<DWORD>(q.rgbGreen) << 8 |
                             static_cast<DWORD>(q.rgbRed) << 16;
    }
}

// Run-length decoding into a zero-filled block of rows x pitch; pixels that
// fall outside the image are dropped, and decoding ends with the data.
void DecodeRle(const BYTE* in, std::int64_t n, BYTE* out, std::int64_t pitch, std::int64_t width,
               std::int64_t rows, bool bottomUp, bool nibbles)
{
    std::int64_t x = 0;
    // Counts rows in stored order; `put` turns it into the output row, so the codes below need not
    // know the direction.
    std::int64_t line = 0;
    auto put = [&](unsigned value) {
        if (x < width && line < rows) {
            out[(bottomUp ? rows - 1 - line : line) * pitch + x] = static_cast<BYTE>(value);
        }
        // Moves on even when the pixel was dropped, so the position stays in step with the codes.
        ++x;
    };
    std::int64_t pos = 0;
    // A code takes two bytes, so a single byte left at the end is ignored.
    while (pos + 2 <= n && line < rows) {
        const unsigned first = in[pos];
        const unsigned second = in[pos + 1];
        pos += 2;
        if (first > 0) {
            // A run of `first` pixels. With nibbles the two halves of `second` alternate, high
            // half first: 05 A3 gives A, 3, A, 3, A.
            for (unsigned i = 0; i < first; ++i) {
                put(nibbles ? ((i & 1) != 0 ? second & 0xF : second >> 4) : second);
            }
        } else if (second == 0) {
            x = 0;
            ++line;
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            if (pos + 2 > n) {
                break;
            }
            // A jump to the right and on by some lines; the pixels passed over keep the block's
            // zero.
            x += in[pos];
            line += in[pos + 1];
            pos += 2;
        } else {
            // Here `second` is 3 or more and counts literal pixels: 5 nibbles take 3 bytes, the
            // last one half used.
            const std::int64_t bytes = nibbles ? (second + 1) / 2 : second;
            const std::int64_t available = std::min(bytes, n - pos);
            for (unsigned i = 0; i < second; ++i) {
                const std::int64_t at = nibbles ? i / 2 : i;
                if (at >= available) {
                    break;
                }
                const unsigned byte = in[pos + at];
                put(nibbles ? ((i & 1) != 0 ? byte & 0xF : byte >> 4) : byte);
            }
            // Literal data is padded to an even length, so 3 bytes advance by 4. The limit keeps
            // pos from passing n when the data is cut short.
            pos += std::min((bytes + 1) & ~std::int64_t{1}, n - pos);
        }
    }
}

// The GDI conversion of any other kind to 24 bits: a top-down section drawn
// from the file's own header and pixels.
int ConvertThroughGdi(const BmpFile& file, const BmpInfo& info, const BYTE* data, std::int64_t dataSize,
                      GraphImage* image)
{
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO section{};
    section.bmiHeader.biSize = 40;
    section.bmiHeader.biWidth = static_cast<LONG>(file.width);
    // The negative height makes the section top-down, so the rows come out top first whichever way
    // the file stores them.
    section.bmiHeader.biHeight = static_cast<LONG>(-file.rows);
    section.bmiHeader.biPlanes = 1;
    section.bmiHeader.biBitCount = 24;
    section.bmiHeader.biCompression = BI_RGB;
    void* sectionBits = nullptr;
    HBITMAP bitmap = dc != nullptr ? CreateDIBSection(dc, &section, DIB_RGB_COLORS, &sectionBits, nullptr, 0)
                                   : nullptr;
    if (bitmap == nullptr || sectionBits == nullptr) {
        LogAdd("ＤＩＢの作成に失敗しました3\n");
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        if (dc != nullptr) {
            DeleteDC(dc);
        }
        return -1;
    }
    BITMAP described{};
    GetObjectA(bitmap, sizeof described, &described);
    const std::int64_t pitch = (described.bmWidthBytes + 3) & ~3;
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const int lines = SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(file.width), static_cast<DWORD>(file.rows),
                                        0, 0, 0, static_cast<UINT>(file.rows), data,
                                        reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                        static_cast<DWORD>(dataSize));
    // A bitmap cannot be deleted while it is selected into a DC, so the old object goes back
    // before either is released.
    SelectObject(dc, previous);
    DeleteDC(dc);
    // A kind GDI does not convert gives no lines: that is a refusal, not a blank picture.
    if (lines != file.rows) {
        DeleteObject(bitmap);
        return -1;
    }
    auto* pixels = static_cast<BYTE*>(IMAGE_ALLOC(pitch * file.rows));
    if (pixels == nullptr) {
        LogAdd("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        DeleteObject(bitmap);
        return -1;
    }
    // The section's memory goes away with the bitmap, so the pixels are copied to a tracked block
    // that the image can keep.
    std::memcpy(pixels, described.bmBits, static_cast<std::size_t>(pitch * file.rows));
    DeleteObject(bitmap);
    // Width and height are left to the caller, which has already set them and still owns `data`.
    SetColorFormatRGB24(&image->Format);
    image->Pitch = static_cast<int>(pitch);
    image->Pixels = pixels;
    return 0;
}

}  // namespace

// Checks the headers, reads the palette or masks, loads the pixel data and then picks a decoder by
// compression and depth. The result is built in a local image and copied out at the end, so a
// refusal leaves the caller's image as it was. From the loading of `data` on, each exit must free
// that block or hand it over as the pixels.
int LoadBmpImage(DataStream* stream, GraphImage* image)
{
    ImageInput in(stream);
    unsigned char fileHeader[14];
    if (in.ReadExact(fileHeader, 14) != 0 || fileHeader[0] != 'B' || fileHeader[1] != 'M') {
        return -1;
    }
    unsigned char h[40];
    if (in.ReadExact(h, 40) != 0) {
        return -1;
    }
    BmpFile file;
    file.dataOffset = ReadLe32(fileHeader + 10);
    file.headerSize = ReadLe32(h);
    BmpInfo info;
    std::memset(&info, 0, sizeof info);
    FillHeader(h, &info);
    file.width = info.header.biWidth;
    file.height = info.header.biHeight;
    file.rows = file.height < 0 ? -file.height : file.height;
    file.bits = info.header.biBitCount;
    file.compression = info.header.biCompression;
    // Older and smaller headers are not this layout; the size must be
    // representable, and the pixels must lie behind the headers.
    if (file.headerSize < 40 || file.headerSize > in.size - 14 || file.dataOffset < 54 ||
        file.dataOffset > in.size) {
        return -1;
    }
    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which gives 4 units or 16
    // bytes.
    const std::int64_t filePitch = (file.width * file.bits + 31) / 32 * 4;
    if (ImageBlockBytes(file.width, file.rows, filePitch) < 0 || ImageBlockBytes(file.width, file.rows,
                                                                                  file.width * 4) < 0) {
        return -1;
    }
    if (file.bits <= 8) {
        if (file.bits != 1 && file.bits != 2 && file.bits != 4 && file.bits != 8) {
            return -1;
        }
        // The palette sits right behind the header, whatever that header's size.
        if (in.SeekTo(14 + std::int64_t{file.headerSize}) != 0 ||
            in.ReadExact(info.colors, (std::int64_t{1} << file.bits) * 4) != 0) {
            return -1;
        }
    } else if (file.bits == 16 || file.bits == 32 || file.compression == BI_BITFIELDS) {
        // Read without a seek, from byte 54: the three masks stand there both behind a 40-byte
        // header and inside the longer standard ones.
        if (in.ReadExact(info.colors, 12) != 0) {
            return -1;
        }
    } else if (file.bits != 24) {
        return -1;
    }
    // Run-length codes fit one depth each.
    if ((file.compression == BI_RLE8 && file.bits != 8) || (file.compression == BI_RLE4 && file.bits != 4)) {
        return -1;
    }

    if (in.SeekTo(file.dataOffset) != 0) {
        return -1;
    }
    // Takes what is left of the stream and not the header's biSizeImage, so the decoders are
    // bounded by bytes that were really read.
    const std::int64_t dataSize = in.size - file.dataOffset;
    auto* data = static_cast<BYTE*>(IMAGE_ALLOC(dataSize));
    if (data == nullptr || in.ReadExact(data, dataSize) != 0) {
        if (data != nullptr) {
            FreeTrackedBlock(data);
        }
        return -1;
    }

    GraphImage out;
    std::memset(&out, 0, sizeof out);
    out.Width = static_cast<int>(file.width);
    out.Height = static_cast<int>(file.rows);
    // A positive height means that the file's first row is the bottom one; the output is top row
    // first.
    const bool bottomUp = file.height > 0;
    // A width of 5 gives a pitch of 8.
    const std::int64_t bytePitch = (file.width + 3) & ~std::int64_t{3};  // one byte a pixel

    if (file.compression == BI_RLE8 || file.compression == BI_RLE4) {
        auto* pixels = static_cast<BYTE*>(IMAGE_ALLOC(bytePitch * file.rows));
        if (pixels == nullptr) {
            FreeTrackedBlock(data);
            return -1;
        }
        // The coded length says nothing about the picture's size, so there is no size test as for
        // plain rows; DecodeRle checks the bounds itself.
        DecodeRle(data, dataSize, pixels, bytePitch, file.width, file.rows, bottomUp, file.compression == BI_RLE4);
        FreeTrackedBlock(data);
        SetPalette(info, file.bits == 8 ? 256 : 16, &out.Format);
        out.Pitch = static_cast<int>(bytePitch);
        out.Pixels = pixels;
    } else if (file.compression == BI_RGB && file.bits == 4) {
        // Plain rows must be present in full, otherwise the loops below would read past `data`.
        if (filePitch * file.rows > dataSize) {
            FreeTrackedBlock(data);
            return -1;
        }
        auto* pixels = static_cast<BYTE*>(IMAGE_ALLOC(bytePitch * file.rows));
        if (pixels == nullptr) {
            FreeTrackedBlock(data);
            return -1;
        }
        for (std::int64_t y = 0; y < file.rows; ++y) {
            const BYTE* src = data + (bottomUp ? file.rows - 1 - y : y) * filePitch;
            BYTE* dst = pixels + y * bytePitch;
            for (std::int64_t x = 0; x < file.width; ++x) {
                // The left pixel of a pair is in the high half: 0xA3 gives 0xA, then 3.
                dst[x] = (x & 1) != 0 ? src[x / 2] & 0xF : src[x / 2] >> 4;
            }
        }
        FreeTrackedBlock(data);
        SetPalette(info, 16, &out.Format);
        out.Pitch = static_cast<int>(bytePitch);
        out.Pixels = pixels;
    } else if (file.compression == BI_RGB && (file.bits == 8 || file.bits == 24)) {
        if (filePitch * file.rows > dataSize) {
            FreeTrackedBlock(data);
            return -1;
        }
        // Top-down rows already have the wanted order and pitch, so the loaded block itself
        // becomes the image and must not be freed.
        BYTE* pixels = data;
        if (bottomUp) {
            pixels = static_cast<BYTE*>(IMAGE_ALLOC(filePitch * file.rows));
            if (pixels == nullptr) {
                FreeTrackedBlock(data);
                return -1;
            }
            for (std::int64_t k = 0; k < file.rows; ++k) {
                // Mirrors the row order: of 3 rows, stored row 0 goes to row 2.
                std::memcpy(pixels + (file.rows - 1 - k) * filePitch, data + k * filePitch,
                            static_cast<std::size_t>(filePitch));
            }
            FreeTrackedBlock(data);
        }
        if (file.bits == 8) {
            SetPalette(info, 256, &out.Format);
        } else {
            SetColorFormatRGB24(&out.Format);
        }
        out.Pitch = static_cast<int>(filePitch);
        out.Pixels = pixels;
    } else {
        // Reached by 1-, 2-, 16- and 32-bit images and by compressions not handled above. The
        // converter copies what it needs, so `data` is freed whether or not it succeeds.
        const int converted = ConvertThroughGdi(file, info, data, dataSize, &out);
        FreeTrackedBlock(data);
        if (converted != 0) {
            return -1;
        }
    }
    *image = out;
    return 0;
}
