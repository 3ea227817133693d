// The display layer's surface copies against the copy they replaced, kept
// here as the model: on random cases (depths of 1 to 4 bytes, sizes, keys of
// every kind, scaled up and down, clips, pitches with padding) every byte of
// the destination comes out the same, one pixel at a time and in vectors of
// each width (a case each, skipped where the processor lacks it). Where
// source and destination share memory and overlap, the model reads a copy of
// the source taken before the copy. The keyed rows themselves, the 64-byte
// ones also built over stand-ins that run on any processor, against the
// one-pixel rows at every length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "platform/ddraw/surface_copy.h"
#include "platform/ddraw/surface_copy_rows.h"
#include "support/avx512_standin_forms.h"
#include "support/vector_widths.h"

namespace {

// ---- the model: the copy as it was, one pixel at a time ----

DWORD ModelReadPixel(const BYTE* p, int bpp)
{
    switch (bpp) {
    case 1: return p[0];
    case 2: return static_cast<DWORD>(p[0] | p[1] << 8);
    case 3: return static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16);
    default:
        return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
               static_cast<DWORD>(p[3]) << 24;
    }
}

RECT ModelIntersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

void ModelCopy(const SurfacePixels& dst, const RECT& dr, const SurfacePixels& src, const RECT& sr, const RECT& clip,
               int bpp, const DDCOLORKEY* key)
{
    const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const RECT area = ModelIntersect(dr, clip);
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || area.right <= area.left || area.bottom <= area.top) return;
    BYTE* dbase = dst.bits;
    const BYTE* sbase = src.bits;
    const LONG dpitch = dst.pitch, spitch = src.pitch;
    const bool plain = dw == sw && dh == sh && key == nullptr;
    for (LONG y = area.top; y < area.bottom; ++y) {
        const LONG sy =
            plain ? sr.top + (y - dr.top) : sr.top + static_cast<LONG>((2LL * (y - dr.top) + 1) * sh / (2LL * dh));
        BYTE* d = dbase + static_cast<std::ptrdiff_t>(y) * dpitch + static_cast<std::ptrdiff_t>(area.left) * bpp;
        const BYTE* s = sbase + static_cast<std::ptrdiff_t>(sy) * spitch;
        if (plain) {
            std::memmove(d, s + static_cast<std::ptrdiff_t>(sr.left + (area.left - dr.left)) * bpp,
                         static_cast<std::size_t>(area.right - area.left) * bpp);
            continue;
        }
        for (LONG x = area.left; x < area.right; ++x, d += bpp) {
            const LONG sx = sr.left + static_cast<LONG>((2LL * (x - dr.left) + 1) * sw / (2LL * dw));
            const BYTE* sp = s + static_cast<std::ptrdiff_t>(sx) * bpp;
            if (key != nullptr) {
                const DWORD v = ModelReadPixel(sp, bpp);
                if (v >= key->dwColorSpaceLowValue && v <= key->dwColorSpaceHighValue) continue;
            }
            std::memcpy(d, sp, static_cast<std::size_t>(bpp));
        }
    }
}

// ---- random cases ----

struct Buffer {
    std::vector<BYTE> bytes;
    SurfacePixels view{};
};

// A surface of random pixels, about a third of them one of `common` (the
// key's values and their neighbours), in runs as sprites have them.
void MakeSurface(Buffer* b, int bytes, std::mt19937& rng, const std::vector<DWORD>& common, LONG least = 1)
{
    const LONG w = least + static_cast<LONG>(rng() % 90), h = 1 + static_cast<LONG>(rng() % 40);
    const LONG pitch = w * bytes + static_cast<LONG>(rng() % 3 == 0 ? 0 : rng() % 12);
    b->bytes.assign(static_cast<std::size_t>(pitch) * h, 0);
    for (BYTE& v : b->bytes) v = static_cast<BYTE>(rng());
    for (LONG y = 0; y < h; ++y) {
        DWORD run = 0;
        int left = 0;
        for (LONG x = 0; x < w; ++x) {
            if (left == 0 && rng() % 3 == 0) {
                run = common[rng() % common.size()];
                left = 1 + static_cast<int>(rng() % 20);
            }
            if (left > 0) {
                --left;
                BYTE* p = b->bytes.data() + y * pitch + x * bytes;
                for (int i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(run >> (8 * i));
            }
        }
    }
    b->view = {b->bytes.data(), pitch, w, h};
}

RECT RandomInside(LONG w, LONG h, std::mt19937& rng)
{
    const LONG l = static_cast<LONG>(rng() % w), t = static_cast<LONG>(rng() % h);
    const LONG r = l + 1 + static_cast<LONG>(rng() % (w - l)), b = t + 1 + static_cast<LONG>(rng() % (h - t));
    return {l, t, r, b};
}

struct KeyCase {
    bool keyed;
    DDCOLORKEY key;
};

// Keys as callers set them (one value, as the engine does), ranges, and the
// odd ones: low above high, values beyond the depth, every value.
KeyCase RandomKey(int bytes, std::mt19937& rng, std::vector<DWORD>* common)
{
    const DWORD most = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
    const DWORD v = static_cast<DWORD>(rng()) & most;
    const DWORD w = static_cast<DWORD>(rng()) & most;
    KeyCase k{true, {v, v}};
    switch (rng() % 12) {
    case 0:
    case 1:
    case 2: k.keyed = false; break;
    case 3:
    case 4:
    case 5: break;  // one value
    case 6: k.key = {0, 0}; break;
    case 7: k.key = {std::min(v, w), std::max(v, w)}; break;
    case 8: k.key = {std::max(v, w), std::min(v, w)}; break;
    case 9: k.key = {v, v + static_cast<DWORD>(rng() % 5)}; break;
    case 10: k.key = {v, 0xFFFFFFFFu - static_cast<DWORD>(rng() % 3)}; break;
    default: {
        const DWORD odd[][2] = {{0, 0xFFFFFFFFu}, {0, most}, {most + 1u, most + 5u},
                                {most, most},     {1, most}, {0, most - 1u}};
        const auto& o = odd[rng() % 6];
        k.key = {o[0], o[1]};
        break;
    }
    }
    common->clear();
    for (DWORD c : {k.key.dwColorSpaceLowValue, k.key.dwColorSpaceHighValue}) {
        for (DWORD d : {c - 1u, c, c + 1u}) common->push_back(d & most);
    }
    common->push_back(0);
    common->push_back(most);
    return k;
}

// A case for each width of the keyed rows: one pixel at a time, 16 (SSE2),
// 32 (AVX2) and 64 bytes (AVX-512).
class SurfaceCopyTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (SetSurfaceCopyVectorBytes(GetParam()) != GetParam()) GTEST_SKIP() << vector_widths::NotRun(GetParam());
    }
    void TearDown() override { SetSurfaceCopyVectorBytes(64); }
};

enum class Memory {
    Apart,     // two surfaces
    Same,      // a surface onto itself
    Reviewed,  // a view of other pitch and origin over the destination's memory
};

TEST_P(SurfaceCopyTest, CopiesGiveTheBytesOfTheModel)
{
    const int width = GetParam();
    std::mt19937 rng(53);
    int overlapping = 0, keyedChanged = 0, scaledChanged = 0;
    for (int n = 0; n < 6000; ++n) {
        const int bytes = 1 + static_cast<int>(rng() % 4);
        std::vector<DWORD> common;
        const KeyCase k = RandomKey(bytes, rng, &common);
        const Memory memory = rng() % 3 == 0 ? Memory::Same : (rng() % 8 == 0 ? Memory::Reviewed : Memory::Apart);
        Buffer src, dst;
        MakeSurface(&dst, bytes, rng, common);
        SurfacePixels from = dst.view;
        if (memory == Memory::Apart) {
            MakeSurface(&src, bytes, rng, common);
            from = src.view;
        } else if (memory == Memory::Reviewed) {
            // Rows of another pitch from some byte of the same memory.
            const LONG skip = static_cast<LONG>(rng() % (dst.bytes.size() / 2 + 1));
            const LONG pitch = bytes + static_cast<LONG>(rng() % (dst.view.pitch + 8));
            const LONG room = static_cast<LONG>(dst.bytes.size()) - skip;
            const LONG w = std::max<LONG>(1, std::min<LONG>(pitch / bytes, 1 + static_cast<LONG>(rng() % 40)));
            const LONG h = room >= w * bytes ? 1 + (room - w * bytes) / pitch : 0;
            if (h == 0) continue;
            from = {dst.bytes.data() + skip, pitch, w, h};
        }
        const RECT sr = RandomInside(from.width, from.height, rng);
        const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
        // The same size, or any other; placed anywhere near the destination
        // (a clip inside the destination keeps the writes within it).
        const bool sameSize = rng() % 2 == 0;
        const LONG dw = sameSize ? sw : 1 + static_cast<LONG>(rng() % 120);
        const LONG dh = sameSize ? sh : 1 + static_cast<LONG>(rng() % 60);
        const LONG dx = static_cast<LONG>(rng() % (dst.view.width + 20)) - 15;
        const LONG dy = static_cast<LONG>(rng() % (dst.view.height + 20)) - 15;
        RECT dr{dx, dy, dx + dw, dy + dh};
        if (memory == Memory::Same && rng() % 2 == 0) {
            // Moved a little, in any direction, as a picture drawn onto itself.
            const LONG mx = static_cast<LONG>(rng() % 7) - 3, my = static_cast<LONG>(rng() % 7) - 3;
            dr = {sr.left + mx, sr.top + my, sr.left + mx + dw, sr.top + my + dh};
        }
        const RECT clip = rng() % 3 == 0 ? RECT{0, 0, dst.view.width, dst.view.height}
                                         : RandomInside(dst.view.width, dst.view.height, rng);
        const DDCOLORKEY* key = k.keyed ? &k.key : nullptr;

        // The model reads a copy of the source memory taken first.
        const std::vector<BYTE> before = dst.bytes;
        std::vector<BYTE> snapshot = memory == Memory::Apart ? src.bytes : dst.bytes;
        SurfacePixels snapView = from;
        snapView.bits = snapshot.data() + (from.bits - (memory == Memory::Apart ? src.bytes.data() : dst.bytes.data()));
        std::vector<BYTE> want = before;
        SurfacePixels wantView = dst.view;
        wantView.bits = want.data();
        ModelCopy(wantView, dr, snapView, sr, clip, bytes, key);
        const RECT area = ModelIntersect(dr, clip);
        const RECT met = ModelIntersect(area, sr);
        const bool meet =
            memory == Memory::Reviewed || (memory == Memory::Same && met.right > met.left && met.bottom > met.top);
        if (meet && want != before) ++overlapping;
        if (want != before && key != nullptr) ++keyedChanged;
        if (want != before && !sameSize) ++scaledChanged;

        const std::ptrdiff_t fromOffset = memory == Memory::Apart ? 0 : from.bits - dst.view.bits;
        dst.bytes = before;
        dst.view.bits = dst.bytes.data();
        if (memory != Memory::Apart) from.bits = dst.bytes.data() + fromOffset;
        CopySurfacePixels(dst.view, dr, from, sr, clip, bytes, key);
        if (dst.bytes != want) {
            std::size_t at = 0;
            while (dst.bytes[at] == want[at]) ++at;
            std::ostringstream what;
            what << "case " << n << ", " << bytes << " bytes, vectors of " << width << ", memory "
                 << static_cast<int>(memory) << ": " << from.width << "x" << from.height << " pitch " << from.pitch
                 << " rect " << sr.left << "," << sr.top << "," << sr.right << "," << sr.bottom << " onto "
                 << dst.view.width << "x" << dst.view.height << " pitch " << dst.view.pitch << " rect " << dr.left
                 << "," << dr.top << "," << dr.right << "," << dr.bottom << " clip " << clip.left << "," << clip.top
                 << "," << clip.right << "," << clip.bottom;
            if (key != nullptr)
                what << " key " << std::hex << key->dwColorSpaceLowValue << "-" << key->dwColorSpaceHighValue
                     << std::dec;
            what << "; first difference at row " << at / dst.view.pitch << ", byte " << at % dst.view.pitch;
            FAIL() << what.str();
        }
    }
    // The cases reach what they are for.
    EXPECT_GT(overlapping, 200) << overlapping;
    EXPECT_GT(keyedChanged, 800) << keyedChanged;
    EXPECT_GT(scaledChanged, 800) << scaledChanged;
}

// Long rows keyed in vectors: every alignment of the start and every length
// up to a few vectors, at each depth, against the model.
TEST_P(SurfaceCopyTest, KeyedRowsOfEveryLengthAndStart)
{
    const int width = GetParam();
    std::mt19937 rng(7);
    for (int bytes = 1; bytes <= 4; ++bytes) {
        const DWORD key = bytes == 1 ? 0x40u : (bytes == 2 ? 0x1234u : (bytes == 3 ? 0x123456u : 0x00102030u));
        const DDCOLORKEY k{key, key};
        for (int start = 0; start < 8; ++start)
            for (int length = 1; length <= 80; ++length) {
                Buffer src, dst;
                const std::vector<DWORD> common{key, key + 1u, 0};
                MakeSurface(&src, bytes, rng, common, start + length);
                MakeSurface(&dst, bytes, rng, common, length);
                const LONG rows = std::min(src.view.height, dst.view.height);
                const RECT sr{start, 0, start + length, rows};
                const LONG left = static_cast<LONG>(rng() % (dst.view.width - length + 1));
                const RECT drect{left, 0, left + length, rows};
                std::vector<BYTE> want = dst.bytes;
                SurfacePixels wantView = dst.view;
                wantView.bits = want.data();
                ModelCopy(wantView, drect, src.view, sr, drect, bytes, &k);
                CopySurfacePixels(dst.view, drect, src.view, sr, drect, bytes, &k);
                ASSERT_EQ(dst.bytes, want)
                    << bytes << " bytes, start " << start << ", length " << length << ", vectors of " << width;
            }
    }
}

// The keyed rows of one width: the processor's (run where it has the width)
// or the 64-byte rows over the stand-ins (run on any processor).
struct RowForm {
    const char* name;
    surface_copy::KeyedRowSet (*rows)();
    int needs;  // the width the processor must have; 0: none
};

void PrintTo(const RowForm& form, std::ostream* os) { *os << form.name; }

const RowForm kRowForms[] = {
    {"Sse2Bytes16", &surface_copy::Sse2KeyedRows, 16},
    {"Avx2Bytes32", &surface_copy::Avx2KeyedRows, 32},
    {"Avx512Bytes64", &surface_copy::Avx512KeyedRows, 64},
    {"Avx512Bytes64OverStandIns", &avx512_standin::surface_copy::Avx512KeyedRows, 0},
};

class KeyedRowForms : public ::testing::TestWithParam<RowForm> {
protected:
    void SetUp() override
    {
        const int needs = GetParam().needs;
        const bool runs = needs == 0 || SetSurfaceCopyVectorBytes(needs) == needs;
        SetSurfaceCopyVectorBytes(64);
        if (!runs) GTEST_SKIP() << vector_widths::NotRun(needs);
    }
};

// One to three rows of every length from 1 to past three vectors of 64
// bytes (every tail of every width), with pitches of either sign and bytes
// around each row that no row may touch, under keys of every reach: against
// the one-pixel rows.
TEST_P(KeyedRowForms, RowsOfEveryLengthGiveTheOnePixelRows)
{
    const RowForm& form = GetParam();
    const surface_copy::KeyedRowSet set = form.rows();
    std::mt19937 rng(59);
    long kept = 0, copied = 0;
    for (int bytes : {1, 2, 4}) {
        const DWORD most = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
        const surface_copy::KeyedRows rows = bytes == 1 ? set.bytes1 : (bytes == 2 ? set.bytes2 : set.bytes4);
        const surface_copy::KeyedRows oneByOne =
            bytes == 1 ? &ScalarKeyedRows<1> : (bytes == 2 ? &ScalarKeyedRows<2> : &ScalarKeyedRows<4>);
        for (LONG n = 1; n <= 200; ++n) {
            const LONG count = 1 + static_cast<LONG>(rng() % 3);
            const DWORD low = rng() & most;
            // A key of one value, of a few, or of most of them (never of
            // every value, which the copies leave out before the rows).
            const DWORD reaches[] = {0, static_cast<DWORD>(1 + rng() % 8),
                                     static_cast<DWORD>(most / 2 + (rng() & (most / 4)))};
            const DWORD range = reaches[rng() % 3];
            const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(n) * bytes;
            const std::ptrdiff_t spitch = row + static_cast<std::ptrdiff_t>(rng() % 9);
            const std::ptrdiff_t dpitch = row + 8 + static_cast<std::ptrdiff_t>(rng() % 9);
            std::vector<BYTE> src(static_cast<std::size_t>(spitch * count));
            for (std::size_t i = 0; i < src.size(); i += bytes) {
                // A third of the pixels in the key.
                const DWORD v = rng() % 3 == 0 ? (low + rng() % (range + 1u)) & most : rng() & most;
                std::memcpy(&src[i], &v, static_cast<std::size_t>(std::min<std::size_t>(bytes, src.size() - i)));
            }
            std::vector<BYTE> got(static_cast<std::size_t>(dpitch * count + 16));
            for (BYTE& b : got) b = static_cast<BYTE>(rng());
            std::vector<BYTE> want = got;
            // Rows from the last upwards half of the time.
            const bool up = rng() % 2 == 0;
            const std::ptrdiff_t sfirst = up ? spitch * (count - 1) : 0, dfirst = 8 + (up ? dpitch * (count - 1) : 0);
            oneByOne(want.data() + dfirst, up ? -dpitch : dpitch, src.data() + sfirst, up ? -spitch : spitch, n, count,
                     low, range);
            rows(got.data() + dfirst, up ? -dpitch : dpitch, src.data() + sfirst, up ? -spitch : spitch, n, count, low,
                 range);
            if (got != want) {
                std::size_t at = 0;
                while (got[at] == want[at]) ++at;
                FAIL() << form.name << ": " << bytes << " bytes, " << n << " pixels, " << count << " rows "
                       << (up ? "upwards" : "downwards") << ", key " << std::hex << low << " and " << range
                       << " above; " << std::dec << "first difference at byte " << static_cast<long>(at) - dfirst;
            }
            for (LONG i = 0; i < n; ++i) {
                DWORD v = 0;
                std::memcpy(&v, src.data() + sfirst + i * bytes, static_cast<std::size_t>(bytes));
                ((v - low) & most) <= range ? ++kept : ++copied;
            }
        }
    }
    EXPECT_GT(kept, 3 * 200 * 100 / 4);
    EXPECT_GT(copied, 3 * 200 * 100 / 4);
}

INSTANTIATE_TEST_SUITE_P(Widths, SurfaceCopyTest, ::testing::Values(0, 16, 32, 64), vector_widths::CaseName());
INSTANTIATE_TEST_SUITE_P(Forms, KeyedRowForms, ::testing::ValuesIn(kRowForms),
                         [](const ::testing::TestParamInfo<RowForm>& info) { return std::string(info.param.name); });

}  // namespace
