// Keyed rows of the surface copies (surface_copy.h): `rows` rows of n
// pixels from s to d (each a pitch further on; a pitch may be negative),
// leaving out the pixels v with (v - low), wrapped to the depth, at most
// `range`, i.e. those within [low, low + range]. The one-pixel form is
// below; the vector forms give the same bytes, each built for
// its instruction set: surface_copy_sse2.cpp and surface_copy_avx2.cpp are
// made from the template below, surface_copy_avx512.cpp stores under lane
// masks. s and d never share bytes.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/types.h"

namespace surface_copy {

using KeyedRows = void (*)(BYTE* d, std::ptrdiff_t dpitch, const BYTE* s, std::ptrdiff_t spitch, LONG n, LONG rows,
                           DWORD low, DWORD range);

// Rows of 1, 2 and 4 bytes a pixel (3-byte pixels go one by one).
struct KeyedRowSet {
    KeyedRows bytes1, bytes2, bytes4;
};

KeyedRowSet Sse2KeyedRows();
// Call only where the processor has AVX2.
KeyedRowSet Avx2KeyedRows();
// Call only where the processor has AVX-512 with its byte and word forms.
KeyedRowSet Avx512KeyedRows();

}  // namespace surface_copy

// The one-pixel rows, for every depth (3-byte pixels included). In an
// unnamed namespace, so that each file, built for its own processor, keeps
// its own copy.
namespace {

template <int Bytes>
inline DWORD ReadOne(const BYTE* p)
{
    DWORD v = 0;
    std::memcpy(&v, p, Bytes);  // little-endian
    return v;
}

template <int Bytes>
void ScalarKeyedRows(BYTE* d, std::ptrdiff_t dpitch, const BYTE* s, std::ptrdiff_t spitch, LONG n, LONG rows, DWORD low,
                     DWORD range)
{
    constexpr DWORD kMask = Bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * Bytes)) - 1u;
    for (LONG y = 0; y < rows; ++y) {
        BYTE* dy = d + y * dpitch;
        const BYTE* sy = s + y * spitch;
        for (LONG i = 0; i < n; ++i)
            if (((ReadOne<Bytes>(sy + i * Bytes) - low) & kMask) > range)
                std::memcpy(dy + i * Bytes, sy + i * Bytes, Bytes);
    }
}

}  // namespace

// The vector rows over a set of lanes L (one per instruction set; see the
// vector files). Each file gets its own copy: nothing here is shared between
// code built for different processors.
#ifdef SURFACE_COPY_VECTOR_ROWS
namespace {

// Whether each pixel of v lies in the key: all ones in its lanes where it
// does (the destination keeps its own), zero where it is copied.
template <class L, int Bytes>
inline typename L::V KeptLanes(typename L::V v, typename L::V low, typename L::V limit)
{
    if constexpr (Bytes == 1) {
        return L::Eq8(L::SubsU8(L::Sub8(v, low), limit), L::Zero());
    } else if constexpr (Bytes == 2) {
        return L::Eq16(L::SubsU16(L::Sub16(v, low), limit), L::Zero());
    } else {
        // (v - low) <= range, unsigned: range + 1 > (v - low), both moved by
        // the sign bit for the signed comparison. (A range of every value
        // never comes here: such a key leaves the whole copy out.)
        const typename L::V sign = L::Set32(0x80000000u);
        return L::Gt32(limit, L::Xor(L::Sub32(v, low), sign));
    }
}

template <class L, int Bytes>
void VectorKeyedRows(BYTE* d, std::ptrdiff_t dpitch, const BYTE* s, std::ptrdiff_t spitch, LONG n, LONG rows, DWORD low,
                     DWORD range)
{
    constexpr LONG kLanes = static_cast<LONG>(sizeof(typename L::V)) / Bytes;
    if (n < kLanes) {
        ScalarKeyedRows<Bytes>(d, dpitch, s, spitch, n, rows, low, range);
        return;
    }
    typename L::V vlow, vlimit;
    if constexpr (Bytes == 1) {
        vlow = L::Set8(static_cast<BYTE>(low));
        vlimit = L::Set8(static_cast<BYTE>(range));
    } else if constexpr (Bytes == 2) {
        vlow = L::Set16(static_cast<WORD>(low));
        vlimit = L::Set16(static_cast<WORD>(range));
    } else {
        vlow = L::Set32(low);
        vlimit = L::Set32((range + 1u) ^ 0x80000000u);
    }
    // Whole vectors, then one more ending at the last pixel: it overlaps
    // pixels already done, which come out the same again (a kept pixel keeps
    // the destination, a copied one is copied once more).
    const std::ptrdiff_t lastStep = static_cast<std::ptrdiff_t>(n - kLanes) * Bytes;
    for (LONG y = 0; y < rows; ++y) {
        BYTE* dy = d + y * dpitch;
        const BYTE* sy = s + y * spitch;
        const auto step = [&](std::ptrdiff_t at) {
            const typename L::V v = L::Load(sy + at);
            const typename L::V kept = KeptLanes<L, Bytes>(v, vlow, vlimit);
            const unsigned bits = L::Bits(kept);
            if (bits == 0) {
                L::Store(dy + at, v);
            } else if (bits != L::kAllBits) {
                const typename L::V old = L::Load(dy + at);
                L::Store(dy + at, L::Or(L::And(kept, old), L::AndNot(kept, v)));
            }
        };
        std::ptrdiff_t at = 0;
        for (; at < lastStep; at += kLanes * Bytes) step(at);
        step(lastStep);
    }
}

template <class L>
surface_copy::KeyedRowSet MakeKeyedRows()
{
    return {&VectorKeyedRows<L, 1>, &VectorKeyedRows<L, 2>, &VectorKeyedRows<L, 4>};
}

}  // namespace
#endif
