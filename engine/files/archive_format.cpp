// Archive records, name keys, inversion and the LZ decoder.
#include "engine/files/archive_format.h"

#include <cstring>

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
