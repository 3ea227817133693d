// The stretched and rotated painters' copy rows of 32-bit pixels, eight
// pixels a vector, two vectors a step (paint_transform_rows.h). Built for
// AVX2 (every file named *_avx2.cpp is); called only where the processor has
// it.
//
// A step gathers both of its vectors before it compares either with the key
// and writes it: on processors where a gather does not overlap the work
// around it, what hangs off a gather (the key's comparison and the blend)
// then waits once in two vectors, not after each; elsewhere it is the same
// work in another order.
//
// A whole vector with lanes left alone (the key, or outside the source) is
// written in one of two ways, chosen by the processor's maker: on AMD's, the
// destination's own pixels are loaded and blended in and the vector goes
// back by a plain store, since a masked store of eight lanes costs several
// plain ones there; on Intel's (and any other), by a masked store of the
// painted lanes, which costs there about what a plain one does, and saves the
// load and the blend: the keyed rows then run nearly as fast as the unkeyed.
// The lanes past the row's end always go under a masked store, which touches
// nothing beyond them. (Testing for vectors with no lane left alone, or none
// painted, to store or load less, measured no faster on one processor and
// slower on another: the branch is on the gathered pixels, and where it is
// mispredicted, as at sprites' edges, the work begun after it is done again,
// gathers included.)
#include <immintrin.h>

#include "engine/soft/paint_transform_rows.h"

namespace {

inline __m256i Lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

// The lanes of the first n pixels (n below 8).
inline __m256i FirstLanes(int n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), Lanes()); }

// The lanes whose pixel is the key.
inline __m256i KeyLanes(__m256i px, __m256i key, __m256i bits)
{
    return _mm256_cmpeq_epi32(_mm256_and_si256(px, bits), key);
}

// The lanes of `in` whose pixel is not the key (all of `in` unkeyed).
template <bool keyed>
inline __m256i Painted(__m256i in, __m256i px, __m256i key, __m256i bits)
{
    if constexpr (keyed) {
        return _mm256_andnot_si256(KeyLanes(px, key, bits), in);
    } else {
        return in;
    }
}

inline __m256i Load8(const int* d) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)); }
inline void Store8(int* d, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v); }

// The lanes `painted` of px written at d, a whole vector (see above).
template <bool masked>
inline void PutLanes(int* d, __m256i px, __m256i painted)
{
    if constexpr (masked) {
        _mm256_maskstore_epi32(d, painted, px);
    } else {
        Store8(d, _mm256_blendv_epi8(Load8(d), px, painted));
    }
}

// Whether whole vectors go under masked stores: not on AMD's processors.
bool MaskedStores()
{
    static const bool masked = __builtin_cpu_is("amd") == 0;
    return masked;
}

// A whole vector of a stretched row: its pixels, but the destination's own
// where they are the key.
template <bool keyed, bool masked>
inline void PutStretched(int* d, __m256i px, __m256i key, __m256i bits)
{
    if constexpr (keyed) {
        PutLanes<masked>(d, px, _mm256_xor_si256(KeyLanes(px, key, bits), _mm256_set1_epi32(-1)));
    } else {
        Store8(d, px);
    }
}

template <bool keyed, bool masked = false>
inline void StretchRow(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                       std::uint32_t key, std::uint32_t keyBits)
{
    const int* base = reinterpret_cast<const int*>(row);
    int* d = reinterpret_cast<int*>(dst);
    const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
    const __m256i bits = _mm256_set1_epi32(static_cast<int>(keyBits));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i first = _mm256_i32gather_epi32(base, Load8(columns + i), 4);
        const __m256i second = _mm256_i32gather_epi32(base, Load8(columns + i + 8), 4);
        PutStretched<keyed, masked>(d + i, first, k, bits);
        PutStretched<keyed, masked>(d + i + 8, second, k, bits);
    }
    if (i + 8 <= count) {
        PutStretched<keyed, masked>(d + i, _mm256_i32gather_epi32(base, Load8(columns + i), 4), k, bits);
        i += 8;
    }
    if (i < count) {
        const __m256i in = FirstLanes(count - i);
        const __m256i px = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, Load8(columns + i), in, 4);
        _mm256_maskstore_epi32(d + i, Painted<keyed>(in, px, k, bits), px);
    }
}

// x < limit for unsigned lanes (limit above 0).
inline __m256i Below(__m256i x, __m256i lastInside) { return _mm256_cmpeq_epi32(_mm256_min_epu32(x, lastInside), x); }

// Eight pixels of a rotated row: the lanes inside the source, their
// pixels' indices in it and, once gathered, the pixels (0 outside).
struct RotatedLanes {
    __m256i in, at, px;
};

class RotatedRowLanes {
public:
    explicit RotatedRowLanes(const RotateCopyRow& r)
        : base_(reinterpret_cast<const int*>(r.pixels)),
          uLast_(_mm256_set1_epi32(static_cast<int>(r.uLimit - 1u))),
          vLast_(_mm256_set1_epi32(static_cast<int>(r.vLimit - 1u))),
          pitch_(_mm256_set1_epi32(r.pitchPixels))
    {
    }

    // The pixels at u, v; `within`: the lanes of the row (all of them but in
    // its last vector).
    RotatedLanes Locate(__m256i u, __m256i v, __m256i within) const
    {
        const __m256i in = _mm256_and_si256(_mm256_and_si256(Below(u, uLast_), Below(v, vLast_)), within);
        const __m256i at =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(v, 18), pitch_), _mm256_srli_epi32(u, 18));
        return {in, at, _mm256_setzero_si256()};
    }

    void Gather(RotatedLanes* l) const { l->px = _mm256_mask_i32gather_epi32(l->px, base_, l->at, l->in, 4); }

private:
    const int* base_;
    __m256i uLast_, vLast_, pitch_;
};

template <bool keyed, bool masked>
inline void RotateRow(const RotateCopyRow& r)
{
    const RotatedRowLanes source(r);
    int* d = reinterpret_cast<int*>(r.dst);
    const __m256i k = _mm256_set1_epi32(static_cast<int>(r.key));
    const __m256i bits = _mm256_set1_epi32(static_cast<int>(r.keyBits));
    const __m256i all = _mm256_set1_epi32(-1);
    const __m256i lanes = Lanes();
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(r.u)),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(r.du))));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(r.v)),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(r.dv))));
    const __m256i du8 = _mm256_set1_epi32(static_cast<int>(r.du * 8u));
    const __m256i dv8 = _mm256_set1_epi32(static_cast<int>(r.dv * 8u));
    // A whole vector: its painted lanes.
    const auto put = [&](int* at, const RotatedLanes& l) {
        PutLanes<masked>(at, l.px, Painted<keyed>(l.in, l.px, k, bits));
    };
    const int count = r.count;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i u2 = _mm256_add_epi32(u, du8), v2 = _mm256_add_epi32(v, dv8);
        RotatedLanes first = source.Locate(u, v, all);
        RotatedLanes second = source.Locate(u2, v2, all);
        source.Gather(&first);
        source.Gather(&second);
        put(d + i, first);
        put(d + i + 8, second);
        u = _mm256_add_epi32(u2, du8);
        v = _mm256_add_epi32(v2, dv8);
    }
    if (i + 8 <= count) {
        RotatedLanes one = source.Locate(u, v, all);
        source.Gather(&one);
        put(d + i, one);
        u = _mm256_add_epi32(u, du8);
        v = _mm256_add_epi32(v, dv8);
        i += 8;
    }
    if (i < count) {
        RotatedLanes last = source.Locate(u, v, FirstLanes(count - i));
        source.Gather(&last);
        _mm256_maskstore_epi32(d + i, Painted<keyed>(last.in, last.px, k, bits), last.px);
    }
}

}  // namespace

void StretchCopyRowAvx2(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                        std::uint32_t key, std::uint32_t keyBits)
{
    StretchRow<false>(row, columns, dst, count, key, keyBits);
}

void StretchCopyRowKeyedAvx2(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                             std::uint32_t key, std::uint32_t keyBits)
{
    MaskedStores() ? StretchRow<true, true>(row, columns, dst, count, key, keyBits)
                   : StretchRow<true, false>(row, columns, dst, count, key, keyBits);
}

void RotateCopyRowAvx2(const RotateCopyRow& row)
{
    MaskedStores() ? RotateRow<false, true>(row) : RotateRow<false, false>(row);
}

void RotateCopyRowKeyedAvx2(const RotateCopyRow& row)
{
    MaskedStores() ? RotateRow<true, true>(row) : RotateRow<true, false>(row);
}
