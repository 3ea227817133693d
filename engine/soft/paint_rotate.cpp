/*
 * Paints a turned, magnified image by walking the destination box and stepping a source position
 * along with it. SetupRotate turns the corners forward to find the box, then maps the box's left
 * edge backward to get the start position and the steps. PaintMemImgRotate mirrors that mapping if
 * asked, tries the vector rows first, and otherwise builds row address tables and runs one
 * specialised pixel loop. Source positions are unsigned 14.18 values that wrap, so a position left
 * of or above the image becomes a huge number and one comparison per axis rejects it.
 */
#include "engine/soft/paint_rotate.h"

#include "engine/frame/base/heap.h"
#include "engine/frame/base/numbers.h"
#include "engine/soft/paint_transform_rows.h"
#include "engine/soft/paint_setup.h"
#include "engine/soft/paint_triangle.h"

namespace {

// With 18 fraction bits, -8192 pixels is -2^31 and the exclusive end, 8192, is 2^31: a value in
// range is exactly one that fits an int32. The end itself does not fit, hence 64 bits.
constexpr std::int64_t kFixedLow = static_cast<std::int64_t>(kFixedMinPixel) * kFixedOne;
constexpr std::int64_t kFixedHigh = (static_cast<std::int64_t>(kFixedMaxPixel) + 1) * kFixedOne;

bool InFixed(std::int64_t v)
{
    return v >= kFixedLow && v < kFixedHigh;
}

// One turned corner coordinate: the float sum truncated, plus the centre.
bool CornerCoordinate(float sum, int centre, std::int32_t* out)
{
    // Written as a negated range test so that a NaN sum is refused too, before the conversion to
    // int.
    if (!(sum > -2147483648.0f && sum < 2147483648.0f)) return false;
    // Added in 64 bits, since a sum and a centre that each fit 32 bits can exceed them together.
    const std::int64_t v = static_cast<std::int64_t>(FloatToInt(sum)) + static_cast<std::int64_t>(centre) * kFixedOne;
    if (!InFixed(v)) return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

// A fixed-point source position from p (or q): p / scale rounded to float,
// truncated, plus the half extent.
std::uint32_t MapToSource(std::int32_t p, float scale, int half)
{
    const float q = static_cast<float>(static_cast<double>(p) / static_cast<double>(scale));
    // The unsigned sum may wrap. A position of -1 pixel becomes 2^32 - 2^18, which lies above any
    // image limit.
    return static_cast<std::uint32_t>(FloatToInt(q)) + static_cast<std::uint32_t>(half) * static_cast<std::uint32_t>(kFixedOne);
}

// Row address tables: the scratch block's tables when the image fits them,
// otherwise a block sized to the image for this call.
class RowTable {
public:
    // img null: no table.
    RowTable(const MEMIMG* img, const std::uint8_t** scratch, int scratchRows)
    {
        if (img == nullptr) return;
        if (img->Height <= scratchRows) {
            rows_ = scratch;
        } else {
            // Only this block is recorded in owned_, so the destructor never hands the shared
            // scratch table to the heap.
            owned_ = static_cast<const std::uint8_t**>(
                AllocTrackedBlock(static_cast<int>(sizeof(std::uint8_t*)) * img->Height, __FILE__, __LINE__));
            rows_ = owned_;
        }
        // A failed allocation leaves rows() null, which callers must check before indexing.
        if (rows_ == nullptr) return;
        for (int i = 0; i < img->Height; ++i) rows_[i] = img->Pixels + static_cast<long>(i) * img->Pitch;
    }
    ~RowTable() { FreeTrackedBlock(owned_); }
    // A copy would free the same owned block a second time.
    RowTable(const RowTable&) = delete;
    RowTable& operator=(const RowTable&) = delete;
    const std::uint8_t* const* rows() const { return rows_; }

private:
    const std::uint8_t** rows_ = nullptr;
    const std::uint8_t** owned_ = nullptr;
};

// 32-bit pixels copied as they are go in vector rows where they can (false
// where they cannot, and nothing is painted).
bool RotateCopyInVectors(MEMIMG* dst, const MEMIMG* src, const PaintCallState& st, int trans, const MEMIMG* blendImage,
                         const RotateSetup& r, std::uint32_t uLimit, std::uint32_t vLimit)
{
    // The rows address a pixel by its index in 32 bits.
    if (src->Pitch % 4 != 0 || static_cast<std::int64_t>(src->Pitch / 4) * src->Height > INT32_MAX ||
        !CopiedInRows(dst, src, trans, EffectivePaintMode(st.mode, st.param), PaintTinted(st.bright),
                      blendImage != nullptr)) {
        return false;
    }
    const RotateCopyRowFn paintRow = RotateCopyRowFor(trans != 0);
    PixelContext key;
    SetSourceKey(key, src->TransColor, src->TransIgnoredBits, false, 32);
    RotateCopyRow row{};
    row.pixels = src->Pixels;
    // Exact only because a pitch that is not a multiple of 4 was turned away above.
    row.pitchPixels = src->Pitch / 4;
    row.u = r.u0;
    row.v = r.v0;
    row.du = static_cast<std::uint32_t>(r.duCol);
    row.dv = static_cast<std::uint32_t>(r.dvCol);
    row.uLimit = uLimit;
    row.vLimit = vLimit;
    row.count = r.box.right - r.box.left;
    row.key = key.key;
    row.keyBits = key.keyBits;
    for (int y = r.box.top; y < r.box.bottom; ++y) {
        row.dst = dst->Pixels + static_cast<long>(y) * dst->Pitch + static_cast<long>(r.box.left) * 4;
        paintRow(row);
        // The row start moves by the row step in wrapping arithmetic; the row's own column steps
        // do not feed into it.
        row.u += static_cast<std::uint32_t>(r.duRow);
        row.v += static_cast<std::uint32_t>(r.dvRow);
    }
    return true;
}

constexpr int kScratchRows = static_cast<int>(sizeof(PaintScratch.RotateSourceRows) / sizeof(PaintScratch.RotateSourceRows[0]));

}  // namespace

// Without withMapping only the corners are filled in; box, start and steps stay unset. The corners
// use the angle itself, the mapping its negative, because finding the source pixel undoes the
// turn.
bool SetupRotate(int width, int height, int cx, int cy, float angle, float scale, const RECT& area, bool withMapping,
                 RotateSetup* r)
{
    if (cx < kFixedMinPixel || cx > kFixedMaxPixel || cy < kFixedMinPixel || cy > kFixedMaxPixel) return false;
    float sinN, cosN, sinP, cosP;
    ComputeSineCosine(-angle, &sinN, &cosN);
    ComputeSineCosine(angle, &sinP, &cosP);
    const std::int32_t si = FloatToInt(sinN * 262144.0f), ci = FloatToInt(cosN * 262144.0f);
    const std::int32_t sn = FloatToInt(sinP * 262144.0f), cs = FloatToInt(cosP * 262144.0f);
    const float hw = static_cast<float>(static_cast<unsigned>(width)) * scale * 0.5f;
    const float hh = static_cast<float>(static_cast<unsigned>(height)) * scale * 0.5f;
    const float a = static_cast<float>(cs) * hw, b = static_cast<float>(sn) * hw;
    const float c = static_cast<float>(cs) * hh, d = static_cast<float>(sn) * hh;
    // Each pair is a half-extent offset turned by the angle. For a 100 x 50 image at scale 2,
    // unturned, about (200, 100), a is 100 pixels, c is 50 and b and d are 0, giving P0 at (100,
    // 50) and P2 at (300, 150).
    const float sums[4][2] = {{-a + d, -b - c}, {-a - d, -b + c}, {a - d, b + c}, {a + d, b - c}};
    for (int i = 0; i < 4; ++i) {
        if (!CornerCoordinate(sums[i][0], cx, &r->corner[i][0]) || !CornerCoordinate(sums[i][1], cy, &r->corner[i][1])) {
            return false;
        }
    }
    if (!withMapping) return true;

    std::int32_t xmin = r->corner[0][0], xmax = xmin, ymin = r->corner[0][1], ymax = ymin;
    for (int i = 1; i < 4; ++i) {
        if (r->corner[i][0] < xmin) xmin = r->corner[i][0];
        if (r->corner[i][0] > xmax) xmax = r->corner[i][0];
        if (r->corner[i][1] < ymin) ymin = r->corner[i][1];
        if (r->corner[i][1] > ymax) ymax = r->corner[i][1];
    }
    // The division truncates toward zero, and the margin covers the lost fractions. The example
    // above gives the box (98, 48, 304, 154) before clipping.
    r->box = {xmin / kFixedOne - 2, ymin / kFixedOne - 2, xmax / kFixedOne + 4, ymax / kFixedOne + 4};
    ClipPaintRect(&r->box, area);
    if (r->box.right <= r->box.left || r->box.bottom <= r->box.top) return false;
    // A zero scale puts all corners on the centre and leaves here at the latest, ahead of the
    // divisions by scale below.
    if (r->corner[0][1] == r->corner[1][1] && r->corner[0][1] == r->corner[2][1] && r->corner[0][1] == r->corner[3][1]) {
        return false;
    }
    // p and q turn a destination offset back into source directions, still magnified. Unsigned
    // products let large offsets wrap instead of overflowing a signed int.
    const auto p = [&](int x, int y) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(ci) * static_cast<std::uint32_t>(x - cx) -
                                         static_cast<std::uint32_t>(si) * static_cast<std::uint32_t>(y - cy));
    };
    const auto q = [&](int x, int y) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(si) * static_cast<std::uint32_t>(x - cx) +
                                         static_cast<std::uint32_t>(ci) * static_cast<std::uint32_t>(y - cy));
    };
    const int L = r->box.left, T = r->box.top, B = r->box.bottom;
    const int hx = width >> 1, hy = height >> 1;
    // In the example, L = 98 is 102 pixels left of the centre: -102 / 2 + 50 = -1, one pixel
    // before the source's first column.
    r->u0 = MapToSource(p(L, T), scale, hx);
    r->v0 = MapToSource(q(L, T), scale, hy);
    const std::uint32_t uB = MapToSource(p(L, B), scale, hx);
    const std::uint32_t vB = MapToSource(q(L, B), scale, hy);
    const std::int64_t rows = B - T;
    // The row step is the average over the whole box, read as a signed difference. In the example
    // v runs from -1 to 52 over 106 rows, half a source pixel per row. The non-empty box keeps
    // rows above zero.
    r->duRow = static_cast<std::int32_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(uB - r->u0)) / rows);
    r->dvRow = static_cast<std::int32_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(vB - r->v0)) / rows);
    // Cosine is the same for the angle and its negative, so cs serves here, while dvCol needs the
    // sine of the negative angle.
    r->duCol = FloatToInt(static_cast<float>(static_cast<double>(cs) / static_cast<double>(scale)));
    r->dvCol = FloatToInt(static_cast<float>(static_cast<double>(si) / static_cast<double>(scale)));
    return true;
}

int PaintMemImgRotate(MEMIMG* dst, const MEMIMG* src, int cx, int cy, float angle, float scale, int trans, int turn,
                      const MEMIMG* blendImage)
{
    if (dst->ColorType != src->ColorType || dst->PaletteFlag != 0 || dst->AlphaFlag != 0) return 0;
    // Keeps the limits below within range: 8191 << 18 is still under 2^31, so wrapped negative
    // positions stay above them.
    if (src->Width > kFixedMaxPixel || src->Height > kFixedMaxPixel) return 0;
    if (blendImage != nullptr && (blendImage->ColorType != MEMIMG_VALUE8 || blendImage->Width < src->Width ||
                                  blendImage->Height < src->Height)) {
        return 0;
    }
    const PaintCallState st = ReadPaintCallState(dst);
    RotateSetup r;
    if (!SetupRotate(src->Width, src->Height, cx, cy, angle, scale, st.area, true, &r)) return 0;
    const std::uint32_t uLimit = static_cast<std::uint32_t>(src->Width) << 18;
    const std::uint32_t vLimit = static_cast<std::uint32_t>(src->Height) << 18;
    if (turn != 0) {
        // Mirrored left to right before it is turned: every pixel takes the
        // column at the other side of the one it would show, u becoming
        // uLimit - 1 - u. The inside test keeps the same pixels, so the
        // mirrored picture covers what the picture covers.
        r.u0 = uLimit - 1u - r.u0;
        r.duRow = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(r.duRow));
        r.duCol = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(r.duCol));
    }

    // Tried before the row tables are built, since the vector rows address the source by pixel
    // index and need none.
    if (RotateCopyInVectors(dst, src, st, trans, blendImage, r, uLimit, vLimit)) return 0;

    RowTable srcRows(src, PaintScratch.RotateSourceRows, kScratchRows);
    if (srcRows.rows() == nullptr) return 0;
    RowTable blendRows(blendImage, PaintScratch.RotateBlendRows, kScratchRows);
    // A null table is an error only when there is a blend image; without one it is the normal
    // state.
    if (blendImage != nullptr && blendRows.rows() == nullptr) return 0;
    const std::uint8_t* const* sRows = srcRows.rows();
    const std::uint8_t* const* bRows = blendRows.rows();

    const int cols = r.box.right - r.box.left;
    DispatchTexel(src, st, trans, blendImage != nullptr, [&](const auto& pixel) {
        using Pixel = std::remove_cvref_t<decltype(pixel)>;
        std::uint32_t ur = r.u0, vr = r.v0;
        const std::uint32_t duCol = static_cast<std::uint32_t>(r.duCol), dvCol = static_cast<std::uint32_t>(r.dvCol);
        for (int y = r.box.top; y < r.box.bottom; ++y) {
            BYTE* p = dst->Pixels + static_cast<long>(y) * dst->Pitch + static_cast<long>(r.box.left) * Pixel::kDstBytes;
            std::uint32_t u = ur, v = vr;
            // The positions advance in the loop header, so a skipped pixel still moves the mapping
            // on.
            for (int i = 0; i < cols; ++i, p += Pixel::kDstBytes, u += duCol, v += dvCol) {
                // This test bounds the table and pixel reads below. A blend image may be larger
                // than the source, but only its part of the source's size is read.
                if (u >= uLimit || v >= vLimit) continue;
                const std::uint32_t col = u >> 18, row = v >> 18;
                // kBlend is a compile-time constant, so the null table of a call without a blend
                // image is never indexed.
                const std::uint32_t b = Pixel::kBlend ? bRows[row][col] : 0;
                pixel(p, sRows[row] + col * Pixel::kSrcBytes, b);
            }
            ur += static_cast<std::uint32_t>(r.duRow);
            vr += static_cast<std::uint32_t>(r.dvRow);
        }
    });
    return 0;
}
