// The display layer's blitter (rules in surface_copy.h): the plain, keyed
// and scaled copies with their overlap handling, the one-pixel keyed rows,
// the choice of vector rows, and the colour fill.
#include "platform/ddraw/surface_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ddraw/surface_copy_rows.h"

namespace {

using surface_copy::KeyedRows;
using surface_copy::KeyedRowSet;

// ---- one pixel at a time (surface_copy_rows.h) ----

constexpr KeyedRowSet kScalarRows{&ScalarKeyedRows<1>, &ScalarKeyedRows<2>, &ScalarKeyedRows<4>};

// ---- the vector width ----

int ProcessorVectorBytes()
{
    static const int bytes = [] {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return 64;
        return __builtin_cpu_supports("avx2") ? 32 : 16;
    }();
    return bytes;
}

struct RowChoice {
    int bytes;
    KeyedRowSet rows;
};

RowChoice ChoiceFor(int bytes)
{
    if (bytes >= 64 && ProcessorVectorBytes() >= 64) return {64, surface_copy::Avx512KeyedRows()};
    if (bytes >= 32 && ProcessorVectorBytes() >= 32) return {32, surface_copy::Avx2KeyedRows()};
    if (bytes >= 16) return {16, surface_copy::Sse2KeyedRows()};
    return {0, kScalarRows};
}

RowChoice& Choice()
{
    static RowChoice choice = ChoiceFor(ProcessorVectorBytes());
    return choice;
}

KeyedRows RowsFor(int bytes)
{
    const KeyedRowSet& rows = Choice().rows;
    switch (bytes) {
    case 1: return rows.bytes1;
    case 2: return rows.bytes2;
    case 3: return &ScalarKeyedRows<3>;
    default: return rows.bytes4;
    }
}

// ---- helpers ----

bool Meet(const RECT& a, const RECT& b)
{
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

BYTE* At(const SurfacePixels& p, LONG x, LONG y, int bytes)
{
    return p.bits + static_cast<std::ptrdiff_t>(y) * p.pitch + static_cast<std::ptrdiff_t>(x) * bytes;
}

// The bytes from the first pixel of r to the end of its last, as addresses.
void Span(const SurfacePixels& p, const RECT& r, int bytes, std::uintptr_t* first, std::uintptr_t* end)
{
    *first = reinterpret_cast<std::uintptr_t>(At(p, r.left, r.top, bytes));
    *end = reinterpret_cast<std::uintptr_t>(At(p, r.left, r.bottom - 1, bytes)) +
           static_cast<std::uintptr_t>(r.right - r.left) * static_cast<std::uintptr_t>(bytes);
}

// How the pixels read (within sr) meet those written (within area).
enum class Overlap {
    None,      // apart
    SameView,  // one view of one memory: coordinates tell the direction
    Other,     // shared bytes seen through different views
};

Overlap OverlapOf(const SurfacePixels& dst, const RECT& area, const SurfacePixels& src, const RECT& sr, int bytes)
{
    if (dst.bits == src.bits && dst.pitch == src.pitch) return Meet(area, sr) ? Overlap::SameView : Overlap::None;
    std::uintptr_t sFirst, sEnd, dFirst, dEnd;
    Span(src, sr, bytes, &sFirst, &sEnd);
    Span(dst, area, bytes, &dFirst, &dEnd);
    return sFirst < dEnd && dFirst < sEnd ? Overlap::Other : Overlap::None;
}

// A copy of the source rectangle, taken before anything is written; the
// copy is then read as the source at (0, 0).
struct AsideCopy {
    std::vector<BYTE> bytes;
    SurfacePixels view{};
    RECT rect{};
};

void TakeAside(AsideCopy* aside, const SurfacePixels& src, const RECT& sr, int bytes)
{
    const LONG w = sr.right - sr.left, h = sr.bottom - sr.top;
    const std::size_t row = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes);
    aside->bytes.resize(row * static_cast<std::size_t>(h));
    for (LONG y = 0; y < h; ++y)
        std::memcpy(aside->bytes.data() + row * static_cast<std::size_t>(y), At(src, sr.left, sr.top + y, bytes), row);
    aside->view = {aside->bytes.data(), static_cast<LONG>(row), w, h};
    aside->rect = {0, 0, w, h};
}

// The source row or column of a destination one: the source pixel under the
// centre of destination pixel i of n (0 <= i < n), over m source pixels. A
// destination may be 2^32 - 1 pixels across (from LONG's least to its
// greatest): (2i + 1) m is then below 2^64.
LONG Scaled(std::uint64_t i, std::uint64_t m, std::uint64_t n) { return static_cast<LONG>((2 * i + 1) * m / (2 * n)); }

// The extent of a rectangle's side, from LONG's least to its greatest.
std::int64_t Extent(LONG from, LONG to) { return std::int64_t{to} - from; }

// Scaled rows: the source bytes of each destination column (as byte offsets
// in a source row), gathered into d.
template <int Bytes>
void Gather(BYTE* d, const BYTE* row, const std::uint32_t* offsets, LONG n)
{
    for (LONG i = 0; i < n; ++i, d += Bytes) std::memcpy(d, row + offsets[i], Bytes);
}

void GatherRow(BYTE* d, const BYTE* row, const std::uint32_t* offsets, LONG n, int bytes)
{
    switch (bytes) {
    case 1: Gather<1>(d, row, offsets, n); break;
    case 2: Gather<2>(d, row, offsets, n); break;
    case 3: Gather<3>(d, row, offsets, n); break;
    default: Gather<4>(d, row, offsets, n); break;
    }
}

void CopyScaled(const SurfacePixels& dst, const RECT& dr, const RECT& area, const SurfacePixels& src, const RECT& sr,
                int bytes, bool keyed, DWORD low, DWORD range)
{
    const std::uint64_t dw = static_cast<std::uint64_t>(Extent(dr.left, dr.right));
    const std::uint64_t dh = static_cast<std::uint64_t>(Extent(dr.top, dr.bottom));
    const std::uint64_t sw = static_cast<std::uint64_t>(Extent(sr.left, sr.right));
    const std::uint64_t sh = static_cast<std::uint64_t>(Extent(sr.top, sr.bottom));
    const LONG n = area.right - area.left;
    const std::size_t rowBytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(bytes);
    // The column table, stepped without division: column i of dr reads
    // sr.left + (2i + 1) sw / (2 dw).
    // Both are the call's own: copies may run on more than one thread, and
    // nothing of the platform is destroyed at exit or at a thread's end.
    std::vector<std::uint32_t> offsets(static_cast<std::size_t>(n));
    std::vector<BYTE> gathered;
    {
        const std::uint64_t den = 2 * dw, step = 2 * sw;
        const std::uint64_t first = (2 * static_cast<std::uint64_t>(Extent(dr.left, area.left)) + 1) * sw;
        std::uint64_t q = first / den, r = first % den;
        const std::uint64_t stepQ = step / den, stepR = step % den;
        for (LONG i = 0; i < n; ++i) {
            offsets[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>((sr.left + static_cast<LONG>(q)) * bytes);
            q += stepQ;
            r += stepR;
            if (r >= den) {
                ++q;
                r -= den;
            }
        }
    }
    const KeyedRows keyedRows = keyed ? RowsFor(bytes) : nullptr;
    if (keyed) gathered.resize(rowBytes);
    LONG lastRow = -1;
    for (LONG y = area.top; y < area.bottom; ++y) {
        const LONG sy = sr.top + Scaled(static_cast<std::uint64_t>(Extent(dr.top, y)), sh, dh);
        BYTE* d = At(dst, area.left, y, bytes);
        const BYTE* row = At(src, 0, sy, bytes);
        if (!keyed) {
            // A row read again (scaled up) is the row above once more.
            if (sy == lastRow)
                std::memcpy(d, d - dst.pitch, rowBytes);
            else
                GatherRow(d, row, offsets.data(), n, bytes);
        } else {
            if (sy != lastRow) GatherRow(gathered.data(), row, offsets.data(), n, bytes);
            keyedRows(d, 0, gathered.data(), 0, n, 1, low, range);
        }
        lastRow = sy;
    }
}

}  // namespace

int SurfaceCopyVectorBytes() { return Choice().bytes; }

int SetSurfaceCopyVectorBytes(int bytes)
{
    Choice() = ChoiceFor(bytes);
    return Choice().bytes;
}

void CopySurfacePixels(const SurfacePixels& dst, const RECT& dr, const SurfacePixels& src, const RECT& sr,
                       const RECT& clip, int bytes, const DDCOLORKEY* key)
{
    if (bytes < 1 || bytes > 4) return;
    const std::int64_t dw = Extent(dr.left, dr.right), dh = Extent(dr.top, dr.bottom);
    const std::int64_t sw = Extent(sr.left, sr.right), sh = Extent(sr.top, sr.bottom);
    const RECT area = IntersectRects(dr, clip);
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || area.right <= area.left || area.bottom <= area.top) return;

    // The key as a range from its low value; a key no pixel of the depth can
    // lie in makes a plain copy, one every pixel lies in no copy at all.
    bool keyed = false;
    DWORD low = 0, range = 0;
    if (key != nullptr) {
        const DWORD most = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
        const DWORD high = std::min(key->dwColorSpaceHighValue, most);
        if (key->dwColorSpaceLowValue <= high) {
            if (key->dwColorSpaceLowValue == 0 && high == most) return;
            keyed = true;
            low = key->dwColorSpaceLowValue;
            range = high - low;
        }
    }

    const bool scaled = dw != sw || dh != sh;
    const Overlap overlap = OverlapOf(dst, area, src, sr, bytes);
    // Rows of one size walk from the bottom when the picture moves down, so
    // that each source row is read before it is written; within one row a
    // plain copy moves its bytes as a whole. What that cannot order reads
    // from a copy taken first.
    const bool aside =
        overlap == Overlap::Other || (overlap == Overlap::SameView && (scaled || (keyed && dr.top == sr.top)));
    AsideCopy copy;
    const SurfacePixels* from = &src;
    RECT fromRect = sr;
    if (aside) {
        TakeAside(&copy, src, sr, bytes);
        from = &copy.view;
        fromRect = copy.rect;
    }
    if (scaled) {
        CopyScaled(dst, dr, area, *from, fromRect, bytes, keyed, low, range);
        return;
    }

    const LONG n = area.right - area.left, rows = area.bottom - area.top;
    const std::size_t rowBytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(bytes);
    BYTE* d = At(dst, area.left, area.top, bytes);
    const BYTE* s = At(*from, fromRect.left + (area.left - dr.left), fromRect.top + (area.top - dr.top), bytes);
    std::ptrdiff_t dpitch = dst.pitch, spitch = from->pitch;
    if (overlap == Overlap::SameView && !aside && dr.top > sr.top) {
        // From the last row up.
        d += dpitch * (rows - 1);
        s += spitch * (rows - 1);
        dpitch = -dpitch;
        spitch = -spitch;
    }
    if (keyed) {
        RowsFor(bytes)(d, dpitch, s, spitch, n, rows, low, range);
        return;
    }
    for (LONG y = 0; y < rows; ++y) std::memmove(d + y * dpitch, s + y * spitch, rowBytes);
}

void FillSurfacePixels(const SurfacePixels& dst, const RECT& r, DWORD value, int bytes)
{
    if (r.right <= r.left || r.bottom <= r.top || bytes < 1 || bytes > 4) return;
    const std::size_t row = static_cast<std::size_t>(r.right - r.left) * static_cast<std::size_t>(bytes);
    if (bytes == 2 || bytes == 4) {
        // A value of one repeated byte (black, white) is a byte fill.
        const BYTE b = static_cast<BYTE>(value);
        const bool repeated =
            static_cast<BYTE>(value >> 8) == b &&
            (bytes == 2 || (static_cast<BYTE>(value >> 16) == b && static_cast<BYTE>(value >> 24) == b));
        if (repeated) {
            for (LONG y = r.top; y < r.bottom; ++y) std::memset(At(dst, r.left, y, bytes), b, row);
            return;
        }
    }
    for (LONG y = r.top; y < r.bottom; ++y) {
        BYTE* p = At(dst, r.left, y, bytes);
        if (bytes == 2) {
            const WORD v = static_cast<WORD>(value);
            for (LONG x = r.left; x < r.right; ++x, p += 2) std::memcpy(p, &v, 2);
        } else if (bytes == 4) {
            for (LONG x = r.left; x < r.right; ++x, p += 4) std::memcpy(p, &value, 4);
        } else {
            for (LONG x = r.left; x < r.right; ++x, p += bytes)
                for (int i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
        }
    }
}
