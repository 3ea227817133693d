// Memory device contexts and the device-independent-bitmap converter.
#include "platform/gdi/memory_dc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gdi/bitmap_rows.h"
#include "platform/gdi/font.h"
#include "platform/host/host.h"

namespace {

// Keeps a table of memory contexts, each a number handed out as a handle, and converts
// device-independent bitmaps into the bitmap a context has selected. A handle is valid while it
// has an entry in the selected map, made at creation; the font map gains one only at the first
// font selection. SetDIBitsToDevice finds the target, has DescribeSource turn the header into a
// Source, clips the rectangle, then calls Source::Pixel for each pixel. One mutex guards both maps
// and the handle counter, but is not held during conversion.
struct MemoryDcs {
    std::mutex mutex;
    std::map<std::uintptr_t, HGDIOBJ> selected;  // context -> object selected
    std::map<std::uintptr_t, HGDIOBJ> fonts;     // context -> font selected (none: the stock font)
    std::uintptr_t next = 0x7A0000;
};

MemoryDcs& D()
{
    static MemoryDcs* const d = new MemoryDcs();
    return *d;
}

// What a fresh memory context holds before a bitmap is selected.
HGDIOBJ const kInitialBitmap = reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x7A0001));
// ... and the font it holds before one is selected (no glyphs).
HGDIOBJ const kInitialFont = reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x7A0003));

// One channel of a BI_BITFIELDS mask: shift and the largest value.
struct Channel {
    int shift = 0;
    std::uint32_t max = 0;
};

// Turns a mask into a shift and a maximum: 0x7C00 gives shift 10 and maximum 31. An empty mask, or
// one with bits above the pixel's width, is refused, so the loop below ends and Widen does not
// divide by zero. The width test skips 32 because shifting a 32-bit value by 32 is undefined.
bool MakeChannel(std::uint32_t mask, int bits, Channel* c)
{
    if (mask == 0 || (bits < 32 && (mask >> bits) != 0)) {
        return false;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    const std::uint32_t value = mask >> shift;
    if ((value & (value + 1)) != 0) {  // not contiguous
        return false;
    }
    c->shift = shift;
    c->max = value;
    return true;
}

// Scales a channel to 0..255, rounding to nearest through the added half: 16 of 31 gives (4080 +
// 15) / 31 = 132. The product is 64-bit since a wide mask could overflow 32 bits.
inline BYTE Widen(std::uint32_t pixel, const Channel& c)
{
    const std::uint32_t v = (pixel >> c.shift) & c.max;
    return static_cast<BYTE>((static_cast<std::uint64_t>(v) * 255 + c.max / 2) / c.max);
}

// The source: how to turn pixel x of a row into blue, green, red.
struct Source {
    int bits = 0;
    const RGBQUAD* palette = nullptr;
    unsigned paletteCount = 0;
    bool masks = false;
    Channel r, g, b;

    void Pixel(const BYTE* row, int x, BYTE* out) const
    {
        switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const int perByte = 8 / bits;
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 reads byte 1 with
            // shift 8 - 4 - 4 = 0, the low half.
            const int shift = 8 - bits - (x % perByte) * bits;
            const unsigned index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
            if (index < paletteCount) {
                out[0] = palette[index].rgbBlue;
                out[1] = palette[index].rgbGreen;
                out[2] = palette[index].rgbRed;
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            return;
        }
        case 16: {
            const std::uint32_t p = row[x * 2] | row[x * 2 + 1] << 8;
            out[0] = Widen(p, b);
            out[1] = Widen(p, g);
            out[2] = Widen(p, r);
            return;
        }
        case 24:
            std::memcpy(out, row + x * 3, 3);
            return;
        case 32: {
            const BYTE* s = row + x * 4;
            if (!masks) {
                std::memcpy(out, s, 3);
                return;
            }
            const std::uint32_t p = static_cast<std::uint32_t>(s[0]) | s[1] << 8 | s[2] << 16 |
                                    static_cast<std::uint32_t>(s[3]) << 24;
            out[0] = Widen(p, b);
            out[1] = Widen(p, g);
            out[2] = Widen(p, r);
            return;
        }
        default:
            out[0] = out[1] = out[2] = 0;
        }
    }
};

bool DescribeSource(const BITMAPINFO* info, Source* s)
{
    const BITMAPINFOHEADER& h = info->bmiHeader;
    s->bits = h.biBitCount;
    if (h.biPlanes > 1) {
        return false;
    }
    if (h.biCompression == BI_RGB) {
        switch (h.biBitCount) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const unsigned full = 1u << h.biBitCount;
            s->palette = info->bmiColors;
            // A count of 0, or one beyond what the depth can index, means the full palette; with
            // 16 colours used at 8 bits, indexes 16 to 255 come out black in Pixel.
            s->paletteCount = h.biClrUsed != 0 && h.biClrUsed < full ? h.biClrUsed : full;
            return true;
        }
        case 16:
            return MakeChannel(0x7C00, 16, &s->r) && MakeChannel(0x3E0, 16, &s->g) && MakeChannel(0x1F, 16, &s->b);
        case 24:
        case 32:
            return true;
        default:
            return false;
        }
    }
    if (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)) {
        std::uint32_t m[3];
        std::memcpy(m, info->bmiColors, sizeof m);
        s->masks = true;
        return MakeChannel(m[0], h.biBitCount, &s->r) && MakeChannel(m[1], h.biBitCount, &s->g) &&
               MakeChannel(m[2], h.biBitCount, &s->b);
    }
    return false;
}

}  // namespace

HDC CreateCompatibleDC(HDC /*dc*/)
{
    if (HostFaultPoint("CreateCompatibleDC")) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(D().mutex);
    const std::uintptr_t id = D().next;
    // Steps of 4 keep handles multiples of 4, so none equals the placeholders 0x7A0001 and
    // 0x7A0003.
    D().next += 4;
    D().selected[id] = kInitialBitmap;
    return reinterpret_cast<HDC>(id);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    std::lock_guard<std::mutex> lock(D().mutex);
    auto it = D().selected.find(reinterpret_cast<std::uintptr_t>(dc));
    if (it == D().selected.end() || object == nullptr) {
        return nullptr;
    }
    // Fonts go into their own map, so choosing one leaves the selected bitmap in place. A new map
    // entry starts null and is reported as the stock font, which can be selected again later to
    // restore the first state.
    if (object == kInitialFont || IsFontObject(object)) {
        HGDIOBJ& font = D().fonts[it->first];
        HGDIOBJ previous = font != nullptr ? font : kInitialFont;
        font = object;
        return previous;
    }
    BitmapRows rows;
    // The lookup only proves that the object is a bitmap; its rows are discarded. The placeholder
    // is let through so a caller can put back what the first selection returned.
    if (object != kInitialBitmap && !FindBitmapRows(object, &rows)) {
        return nullptr;
    }
    HGDIOBJ previous = it->second;
    it->second = object;
    return previous;
}

HGDIOBJ MemoryDcFont(HDC dc)
{
    std::lock_guard<std::mutex> lock(D().mutex);
    auto it = D().fonts.find(reinterpret_cast<std::uintptr_t>(dc));
    return it == D().fonts.end() || it->second == kInitialFont ? nullptr : it->second;
}

BOOL DeleteDC(HDC dc)
{
    std::lock_guard<std::mutex> lock(D().mutex);
    D().fonts.erase(reinterpret_cast<std::uintptr_t>(dc));
    return D().selected.erase(reinterpret_cast<std::uintptr_t>(dc)) != 0 ? TRUE : FALSE;
}

bool FindMemoryDcRows(HDC dc, BitmapRows* out)
{
    HGDIOBJ object;
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        auto it = D().selected.find(reinterpret_cast<std::uintptr_t>(dc));
        if (it == D().selected.end() || it->second == kInitialBitmap) {
            return false;
        }
        object = it->second;
    }
    return FindBitmapRows(object, out);
}

int LiveMemoryDcCount()
{
    std::lock_guard<std::mutex> lock(D().mutex);
    return static_cast<int>(D().selected.size());
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startLine,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage, DWORD bitsSize)
{
    if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS || startLine != 0) {
        return 0;
    }
    HGDIOBJ target;
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        auto it = D().selected.find(reinterpret_cast<std::uintptr_t>(dc));
        if (it == D().selected.end()) {
            return 0;
        }
        target = it->second;
    }
    BitmapRows dst;
    if (!FindBitmapRows(target, &dst) || (dst.bitsPixel != 24 && dst.bitsPixel != 32)) {
        return 0;
    }
    Source src;
    if (!DescribeSource(info, &src)) {
        return 0;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const std::int64_t srcWidth = h.biWidth;
    const bool srcTopDown = h.biHeight < 0;
    // Widened before the sign change, because negating the lowest 32-bit height would overflow.
    const std::int64_t srcHeight = srcTopDown ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
    if (srcWidth <= 0 || srcHeight <= 0 || srcWidth > 65536 || srcHeight > 65536) {
        return 0;
    }
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, giving 151 / 32 * 4 = 16
    // bytes.
    const std::int64_t srcPitch = (srcWidth * h.biBitCount + 31) / 32 * 4;
    if (srcPitch * srcHeight > bitsSize || lines < srcHeight) {
        return 0;
    }
    // Clip the rectangle to the source and to the destination.
    std::int64_t w = width, hgt = height, sx = sourceX, sy = sourceY, dx = x, dy = y;
    // Cutting a negative start on one side moves the other side by the same amount, keeping pixels
    // paired: x = -2 with width 10 and sourceX 0 becomes dx 0, sx 2, width 8. The source goes
    // first; the destination steps can only raise sx and sy, so no start is negative afterwards.
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { hgt += sy; dy -= sy; sy = 0; }
    if (dx < 0) { w += dx; sx -= dx; dx = 0; }
    if (dy < 0) { hgt += dy; sy -= dy; dy = 0; }
    w = std::min<std::int64_t>(w, std::min(srcWidth - sx, dst.width - dx));
    hgt = std::min<std::int64_t>(hgt, std::min(srcHeight - sy, dst.height - dy));
    if (w <= 0 || hgt <= 0) {
        return 0;
    }
    const BYTE* base = static_cast<const BYTE*>(bits);
    const int dstBytes = dst.bitsPixel / 8;
    for (std::int64_t row = 0; row < hgt; ++row) {
        const std::int64_t srcRow = sy + row;
        const BYTE* s = base + (srcTopDown ? srcRow : srcHeight - 1 - srcRow) * srcPitch;
        const std::int64_t dstRow = dy + row;
        BYTE* d = dst.memory + (dst.topDown ? dstRow : dst.height - 1 - dstRow) * dst.pitch + dx * dstBytes;
        for (std::int64_t col = 0; col < w; ++col) {
            // Pixel writes blue, green and red only; the fourth byte of a 32-bit destination keeps
            // its old value.
            src.Pixel(s, static_cast<int>(sx + col), d + col * dstBytes);
        }
    }
    return static_cast<int>(hgt);
}
