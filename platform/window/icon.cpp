// Icons as pictures for the host's windows: an icon handle names a resource
// of the program (kIconResourceType) that holds an icon file; its largest
// picture that reads is the window's icon. Read once, kept for the run.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/resource.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_readout.h"

namespace winsys {

namespace {

unsigned Get16(const unsigned char* p)
{
    return p[0] | unsigned(p[1]) << 8;
}

std::uint32_t Get32(const unsigned char* p)
{
    return Get16(p) | std::uint32_t(Get16(p + 2)) << 16;
}

// One picture of an icon file: a bitmap header, the colour rows (bottom
// first), then the mask rows, whose set bits make pixels clear. A 32-bit
// picture with any alpha of its own is clear by that alpha instead.
bool ReadPicture(const unsigned char* p, std::size_t size, NativeIcon* out)
{
    if (size < 40 || Get32(p) < 40 || Get32(p) > size || Get32(p + 16) != 0 || Get16(p + 12) != 1) return false;
    const std::int32_t width = static_cast<std::int32_t>(Get32(p + 4));
    const std::int32_t doubled = static_cast<std::int32_t>(Get32(p + 8));
    const unsigned bits = Get16(p + 14);
    if (width <= 0 || width > 256 || doubled <= 0 || doubled % 2 != 0 || doubled / 2 > 256) return false;
    if (bits != 32 && bits != 24) return false;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(doubled / 2);
    const std::size_t bytes = bits / 8;
    const std::size_t colourStride = (w * bytes + 3) / 4 * 4;
    const std::size_t maskStride = (w + 31) / 32 * 4;
    const std::size_t header = Get32(p);
    if (size - header < (colourStride + maskStride) * h) return false;
    const unsigned char* colours = p + header;
    const unsigned char* mask = colours + colourStride * h;
    bool ownAlpha = false;
    if (bits == 32) {
        for (std::size_t y = 0; y < h && !ownAlpha; ++y)
            for (std::size_t x = 0; x < w && !ownAlpha; ++x) ownAlpha = colours[y * colourStride + x * 4 + 3] != 0;
    }
    out->width = width;
    out->height = static_cast<int>(h);
    out->pixels.assign(w * h, 0);
    for (std::size_t y = 0; y < h; ++y) {
        const unsigned char* row = colours + (h - 1 - y) * colourStride;
        const unsigned char* maskRow = mask + (h - 1 - y) * maskStride;
        for (std::size_t x = 0; x < w; ++x) {
            const unsigned char* px = row + x * bytes;
            const std::uint32_t alpha = ownAlpha ? px[3] : (maskRow[x / 8] & (0x80 >> (x % 8))) != 0 ? 0 : 255;
            out->pixels[y * w + x] = alpha << 24 | std::uint32_t(px[2]) << 16 | std::uint32_t(px[1]) << 8 | px[0];
        }
    }
    return true;
}

// The largest picture of an icon file that reads.
std::unique_ptr<NativeIcon> ReadIconFile(const unsigned char* p, std::size_t size)
{
    if (size < 6 || Get16(p) != 0 || Get16(p + 2) != 1) return nullptr;
    const std::size_t count = Get16(p + 4);
    if (size < 6 + count * 16) return nullptr;
    std::unique_ptr<NativeIcon> best;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = p + 6 + i * 16;
        const std::size_t length = Get32(entry + 8);
        const std::size_t offset = Get32(entry + 12);
        if (offset > size || length > size - offset) continue;
        auto picture = std::make_unique<NativeIcon>();
        if (!ReadPicture(p + offset, length, picture.get())) continue;
        if (best == nullptr || picture->width * picture->height > best->width * best->height) {
            best = std::move(picture);
        }
    }
    return best;
}

}  // namespace

const NativeIcon* IconPicture(HICON icon)
{
    static auto* mutex = new std::mutex;
    static auto* pictures = new std::map<HICON, std::unique_ptr<NativeIcon>>;
    if (icon == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(*mutex);
    auto found = pictures->find(icon);
    if (found == pictures->end()) {
        std::unique_ptr<NativeIcon> picture;
        const int id = IconResourceId(icon);
        HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(kIconResourceType));
        if (resource != nullptr) {
            const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource)));
            picture = ReadIconFile(bytes, SizeofResource(nullptr, resource));
        }
        found = pictures->emplace(icon, std::move(picture)).first;
    }
    return found->second.get();
}

}  // namespace winsys
