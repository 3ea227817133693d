// GDI bitmaps from pictures: a 24-bit top-down DIB section filled through a
// memory device context.
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/graphics/image_loader.h"
#include "platform/gdi/memory_dc.h"

namespace {

// The section of width x height with the DIB drawn in, or null (logging why
// when log is set).
HBITMAP MakeFilledSection(const BITMAPINFO* info, const void* bits, int bitsSize, bool log)
{
    const LONG width = info->bmiHeader.biWidth;
    // A negative biHeight marks a source stored top row first, so only its magnitude counts as the
    // height: -480 and 480 both give 480 rows.
    const LONG height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        return nullptr;
    }
    BITMAPINFO section{};
    section.bmiHeader.biSize = 40;
    section.bmiHeader.biWidth = width;
    // GDI takes a negative height as top-down, so the section's first row in memory is the top of
    // the picture whichever way the source runs.
    section.bmiHeader.biHeight = -height;
    section.bmiHeader.biPlanes = 1;
    section.bmiHeader.biBitCount = 24;
    section.bmiHeader.biCompression = BI_RGB;
    void* sectionBits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &section, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    if (bitmap == nullptr) {
        if (log) {
            LogAdd("ＤＩＢの作成に失敗しました3\n");
        }
        DeleteDC(dc);
        return nullptr;
    }
    if (sectionBits == nullptr) {
        if (log) {
            LogAdd("ＤＩＢの作成に失敗しました2\n");
        }
        DeleteObject(bitmap);
        DeleteDC(dc);
        return nullptr;
    }
    // Drawing through the context reaches the section only while it is selected. The earlier
    // bitmap goes back before DeleteDC, which leaves the section free to be returned or deleted.
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const int lines = SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                        static_cast<UINT>(height), bits, info, DIB_RGB_COLORS,
                                        static_cast<DWORD>(bitsSize));
    SelectObject(dc, previous);
    DeleteDC(dc);
    // The call returns the number of scan lines set, so zero means nothing was drawn and the blank
    // section is dropped.
    if (lines <= 0) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

}  // namespace

// Failures give null without a log line. The caller keeps its info and bits, and owns the returned
// bitmap, to be released with DeleteObject.
HBITMAP CreateDibFromBitmapInfo(const BITMAPINFO* info, const void* bits, int bitsSize)
{
    if (info == nullptr || bits == nullptr) {
        return nullptr;
    }
    return MakeFilledSection(info, bits, bitsSize, false);
}

HBITMAP CreateDIBGraph(const char* name, const void* data, int size, int fromMemory)
{
    GraphImage image;
    BITMAPINFOHEADER* header = nullptr;
    void* bits = nullptr;
    if (LoadImageToGraphImage(name, data, size, fromMemory, 1, &image, &header, &bits) != 0) {
        return nullptr;
    }
    // DIB rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16, while
    // a width of 4 stays at 12.
    const int pitch = (header->biWidth * 3 + 3) & ~3;
    const int bitsSize = pitch * image.Height;  // within the image cap
    HBITMAP bitmap =
        MakeFilledSection(reinterpret_cast<const BITMAPINFO*>(header), bits, bitsSize, true);
    // The section holds its own copy of the pixels, so both loader blocks are released whether or
    // not a bitmap was made.
    FreeTrackedBlock(bits);
    FreeTrackedBlock(header);
    return bitmap;
}

HBITMAP CreateDibFromFile(const char* path)
{
    return CreateDIBGraph(path, nullptr, 0, 0);
}
