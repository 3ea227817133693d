// Archive records, name keys, inversion and the LZ decoder.
#include "engine/files/archive_format.h"

#include <cstring>

#include <emmintrin.h>

#include "engine/frame/base/strings.h"

void ParseArchiveHeader(const BYTE* bytes, ArchiveHeader* header)
{
    header->signature[0] = bytes[0];
    header->signature[1] = bytes[1];
    header->version = ReadLe16(bytes + 2);
    header->dirSize = ReadLe32(bytes + 4);
    header->dataOffset = ReadLe32(bytes + 8);
    header->dirOffset = ReadLe32(bytes + 12);
    header->fileTableOffset = ReadLe32(bytes + 16);
    header->folderTableOffset = ReadLe32(bytes + 20);
}

void StoreArchiveHeader(const ArchiveHeader& header, BYTE* bytes)
{
    bytes[0] = header.signature[0];
    bytes[1] = header.signature[1];
    WriteLe16(bytes + 2, header.version);
    WriteLe32(bytes + 4, header.dirSize);
    WriteLe32(bytes + 8, header.dataOffset);
    WriteLe32(bytes + 12, header.dirOffset);
    WriteLe32(bytes + 16, header.fileTableOffset);
    WriteLe32(bytes + 20, header.folderTableOffset);
}

int IsArchiveHeaderAccepted(const ArchiveHeader& header)
{
    return header.signature[0] == 'T' && header.signature[1] == 'V' && header.version <= kArchiveMaxVersion;
}

int MakeArchiveNameKey(ArchiveNameKey* key, const char* component, int* length)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(component);
    std::memset(key->name, 0, sizeof key->name);
    int n = 0;
    WORD sum = 0;
    auto put = [&](BYTE b) {
        if (n < kArchiveMaxNameBytes) key->name[n] = b;
        ++n;
        sum = static_cast<WORD>(sum + b);
    };
    for (int i = 0; p[i] != 0 && p[i] != '\\';) {
        BYTE b = p[i];
        if (IsSjisLeadByte(b)) {
            put(b);
            if (p[i + 1] == 0) break;  // a lone lead byte ends the name
            put(p[i + 1]);
            i += 2;
            continue;
        }
        put(b >= 'a' && b <= 'z' ? static_cast<BYTE>(b - 0x20) : b);
        ++i;
    }
    if (length) *length = n;
    if (n > kArchiveMaxNameBytes) {
        key->units = 0;
        key->sum = 0;
        return -1;
    }
    key->units = static_cast<WORD>((n + 4) / 4);
    key->sum = sum;
    return 0;
}

int ArchiveNameKeyMatches(const ArchiveNameKey& key, const BYTE* stored)
{
    if (ReadLe16(stored) != key.units || ReadLe16(stored + 2) != key.sum) return 0;
    return std::memcmp(stored + 4, key.name, 4u * key.units) == 0;
}

int StoreArchiveNameKey(const ArchiveNameKey& key, BYTE* out)
{
    WriteLe16(out, key.units);
    WriteLe16(out + 2, key.sum);
    std::memcpy(out + 4, key.name, 4u * key.units);
    return static_cast<int>(ArchiveNameKeyBytes(key.units));
}

void InvertArchiveBytes(void* address, std::size_t n)
{
    BYTE* p = static_cast<BYTE*>(address);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        w = ~w;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; ++i) p[i] = static_cast<BYTE>(~p[i]);
}

// Appends `length` bytes copied from `distance` bytes back. The caller has
// checked that the source lies inside the output and the copy fits; `slack`
// is the room left after the copy, which allows whole 16-byte moves.
static inline BYTE* CopyBack(BYTE* out, std::size_t distance, std::size_t length, std::size_t slack)
{
    const BYTE* src = out - distance;
    if (distance >= 16 && slack >= 16) {
        // Each 16-byte move reads only bytes already final; the overshoot past
        // the copy's end stays inside the buffer and is overwritten later.
        BYTE* end = out + length;
        do {
            std::memcpy(out, src, 16);
            out += 16;
            src += 16;
        } while (out < end);
        return end;
    }
    if (distance == 1) {
        std::memset(out, *src, length);
        return out + length;
    }
    // The repeated pattern doubles with every chunk, so no chunk overlaps its
    // own source.
    std::size_t span = distance;
    while (length > 0) {
        std::size_t n = span < length ? span : length;
        std::memcpy(out, out - span, n);
        out += n;
        length -= n;
        span += n;
    }
    return out;
}

namespace {

// Bytes the fast loop keeps between itself and the ends of the input and the
// output, so that its whole 16-byte loads and stores, and the 8-byte steps
// of its copies, stay inside both.
constexpr std::size_t kLzFastInputMargin = 32;
constexpr std::size_t kLzFastOutputMargin = 32;

// Offsets that turn a copy from fewer than 8 bytes back into one from at
// least 8 back once its first 8 bytes are written (the pattern repeats with
// the distance, so any multiple of it is as good a distance).
constexpr int kLzNearStep[8] = {0, 1, 2, 1, 0, 4, 4, 4};
constexpr int kLzNearBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};

// A back-reference copy in whole words, which may write up to 15 bytes past
// the copy's end; the caller has room for them.
inline void CopyBackFast(BYTE* out, std::size_t distance, std::size_t length)
{
    const BYTE* src = out - distance;
    BYTE* const end = out + length;
    if (distance >= 8) {
        // Two 8-byte moves cover most copies; each reads only bytes already
        // final, the second's from the first when the distance is short.
        std::memcpy(out, src, 8);
        std::memcpy(out + 8, src + 8, 8);
        if (length <= 16) return;
        out += 16;
        src += 16;
        if (distance >= 16) {
            do {
                std::memcpy(out, src, 16);
                out += 16;
                src += 16;
            } while (out < end);
            return;
        }
    } else {
        out[0] = src[0];
        out[1] = src[1];
        out[2] = src[2];
        out[3] = src[3];
        src += kLzNearStep[distance];
        std::memcpy(out + 4, src, 4);
        src -= kLzNearBack[distance];
        out += 8;
    }
    while (out < end) {
        std::memcpy(out, src, 8);
        out += 8;
        src += 8;
    }
}

// Where the escape byte stands among the 64 bytes at p, one bit per byte.
inline std::uint64_t EscapeMask64(const BYTE* p, __m128i escapes)
{
    std::uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, escapes)))) << (16 * i);
    }
    return m;
}

// A literal run in 16-byte moves, which may write up to 15 bytes past its
// end (and read as far past it); the caller has room for them.
inline void CopyLiteralsFast(BYTE* out, const BYTE* in, std::size_t run)
{
    std::memcpy(out, in, 16);
    for (std::size_t i = 16; i < run; i += 16) std::memcpy(out + i, in + i, 16);
}

}  // namespace

LONGLONG DecodeArchiveLz(const BYTE* block, std::size_t blockAvail, BYTE* output, std::size_t outputSize)
{
    if (!block || blockAvail < static_cast<std::size_t>(kArchiveLzHeaderSize)) return -1;
    const DWORD decoded = ReadLe32(block);
    const DWORD blockSize = ReadLe32(block + 4);
    if (blockSize < static_cast<DWORD>(kArchiveLzHeaderSize) || blockSize > blockAvail) return -1;
    if (!output) return decoded;
    if (decoded != outputSize) return -1;

    const BYTE escape = block[8];
    const BYTE* in = block + kArchiveLzHeaderSize;
    const BYTE* const inEnd = block + blockSize;
    BYTE* out = output;
    BYTE* const outEnd = output + decoded;
    std::size_t lastDistance = 0;  // 0: no back-reference yet

    // The fast loop. The input is scanned for the escape byte 64 bytes at a
    // time, into a mask of where it stands; each set bit is a token unless it
    // lies inside the token before (a field byte, or the code of an escaped
    // escape), so the next token's place never waits on the decoding of this
    // one. Literal runs are copied 16 bytes at a time (a store may run past
    // the run; the bytes past it are written again by what follows) and
    // copies move whole words. What is left, and any run or copy too near the
    // output's end, goes through the careful loop below, which checks every
    // byte's room.
    if (static_cast<std::size_t>(inEnd - in) > kLzFastInputMargin + 64) {
        static constexpr std::uint32_t kFieldMask[4] = {0xFFu, 0xFFFFu, 0xFFFFFFu, 0};
        const BYTE* const lastWindow = inEnd - kLzFastInputMargin - 64;
        const __m128i escapes = _mm_set1_epi8(static_cast<char>(escape));
        for (const BYTE* window = in; window <= lastWindow; window += 64) {
            std::uint64_t found = EscapeMask64(window, escapes);
            while (found != 0) {
                const BYTE* const at = window + __builtin_ctzll(found);
                found &= found - 1;
                if (at < in) continue;
                const std::size_t run = static_cast<std::size_t>(at - in);
                const std::size_t room = static_cast<std::size_t>(outEnd - out);
                if (run + kLzFastOutputMargin > room) goto careful;
                CopyLiteralsFast(out, in, run);
                out += run;
                const unsigned code = at[1];
                if (code == escape) {
                    *out++ = escape;
                    in = at + 2;
                    continue;
                }
                const unsigned k = code - static_cast<unsigned>(code > escape);
                const std::size_t hasLengthByte = (k >> 2) & 1u;
                const std::size_t length = (k >> 3) + 4 + ((static_cast<std::size_t>(at[2]) << 5) & (0 - hasLengthByte));
                const BYTE* const fields = at + 2 + hasLengthByte;
                const unsigned fieldBytes = k & 3u;
                const bool repeat = fieldBytes == 3;
                const std::size_t distance = repeat ? lastDistance + 1 : (ReadLe32(fields) & kFieldMask[fieldBytes]) + 1;
                in = fields + (repeat ? 0 : fieldBytes + 1);
                const std::size_t left = room - run;
                if ((repeat && lastDistance == 0) || distance > static_cast<std::size_t>(out - output) ||
                    length > left) {
                    return -1;
                }
                lastDistance = distance;
                if (length + 16 <= left) {
                    CopyBackFast(out, distance, length);
                    out += length;
                } else {
                    out = CopyBack(out, distance, length, left - length);
                }
            }
        }
    }
careful:

    while (in < inEnd) {
        const BYTE* esc = static_cast<const BYTE*>(std::memchr(in, escape, static_cast<std::size_t>(inEnd - in)));
        const BYTE* runEnd = esc ? esc : inEnd;
        const std::size_t run = static_cast<std::size_t>(runEnd - in);
        if (run) {
            if (run > static_cast<std::size_t>(outEnd - out)) return -1;
            std::memcpy(out, in, run);
            out += run;
            in = runEnd;
            if (!esc) break;
        }
        if (inEnd - in < 2) return -1;
        const BYTE code = in[1];
        in += 2;
        if (code == escape) {
            if (out == outEnd) return -1;
            *out++ = escape;
            continue;
        }
        const unsigned k = code > escape ? code - 1u : code;
        std::size_t length = (k >> 3) + 4;
        if (k & 4) {
            if (in == inEnd) return -1;
            length = ((k >> 3) | (static_cast<std::size_t>(*in++) << 5)) + 4;
        }
        std::size_t distance;
        const std::size_t fieldBytes = k & 3;
        if (fieldBytes == 3) {
            // Repeat form: one more than the previous reference's distance.
            if (lastDistance == 0) return -1;
            distance = lastDistance + 1;
        } else {
            if (static_cast<std::size_t>(inEnd - in) < fieldBytes + 1) return -1;
            distance = in[0];
            if (fieldBytes >= 1) distance |= static_cast<std::size_t>(in[1]) << 8;
            if (fieldBytes == 2) distance |= static_cast<std::size_t>(in[2]) << 16;
            distance += 1;
            in += fieldBytes + 1;
        }
        lastDistance = distance;
        const std::size_t room = static_cast<std::size_t>(outEnd - out);
        if (distance > static_cast<std::size_t>(out - output) || length > room) return -1;
        out = CopyBack(out, distance, length, room - length);
    }
    if (out != outEnd) return -1;
    return decoded;
}
