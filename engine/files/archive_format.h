// The "TVA" archive format: one folder tree packed into a single file, every
// byte stored bit-inverted. This header holds the record layouts (read and
// written field by field, little-endian), the name keys and the archive's own
// LZ scheme. The engine only reads archives; tools/tva_pack writes them with
// the same layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

constexpr int kArchiveHeaderSize = 24;
constexpr int kArchiveEntrySizeV1 = 40;  // format versions 0 and 1
constexpr int kArchiveEntrySizeV2 = 44;  // version 2 adds the compressed size
constexpr int kArchiveDirRecordSize = 16;
constexpr int kArchiveMaxVersion = 2;
constexpr int kArchiveLzHeaderSize = 9;
constexpr DWORD kArchiveFolderBit = 0x10;
constexpr DWORD kArchiveStored = 0xFFFFFFFFu;    // compressed size of a stored member
constexpr DWORD kArchiveNoParent = 0xFFFFFFFFu;  // parent of the root folder
constexpr int kArchiveMaxNameBytes = 255;        // longest name component a key holds
constexpr int kArchiveLzMaxLength = 8195;
constexpr DWORD kArchiveLzMaxDistance = 1u << 24;

// Offsets of the fields inside the byte records.
namespace archive_field {
// ArchiveFileEntry
constexpr int kEntryNameKey = 0;
constexpr int kEntryAttributes = 4;
constexpr int kEntryData = 32;        // file: data offset; folder: its record in the folder table
constexpr int kEntrySize = 36;        // file: size (decoded size when compressed)
constexpr int kEntryPackedSize = 40;  // version 2 only
// ArchiveDirRecord
constexpr int kDirParent = 4;
constexpr int kDirCount = 8;
constexpr int kDirFirstEntry = 12;
}  // namespace archive_field

inline WORD ReadLe16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD ReadLe32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
inline void WriteLe16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void WriteLe32(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The 24-byte header at file offset 0 (after inversion).
struct ArchiveHeader {
    BYTE signature[2];        // "TV"
    WORD version;             // 0, 1 or 2
    DWORD dirSize;            // size of the directory block
    DWORD dataOffset;         // file offset of the data area
    DWORD dirOffset;          // file offset of the directory block
    DWORD fileTableOffset;    // from the start of the directory block
    DWORD folderTableOffset;  // from the start of the directory block
};

void ParseArchiveHeader(const BYTE* bytes, ArchiveHeader* header);
void StoreArchiveHeader(const ArchiveHeader& header, BYTE* bytes);
// 1 when the signature is "TV" and the version is one this reader knows.
int IsArchiveHeaderAccepted(const ArchiveHeader& header);
inline int ArchiveEntrySize(int version) { return version < 2 ? kArchiveEntrySizeV1 : kArchiveEntrySizeV2; }

// A name key: length in 4-byte units, 16-bit check sum and the name in key
// form, zero-padded to units * 4 bytes. The in-memory form holds the longest
// component a key may carry.
struct ArchiveNameKey {
    WORD units;
    WORD sum;
    BYTE name[(kArchiveMaxNameBytes + 4) / 4 * 4];
};

// Builds the key of the path component at the start of `component` (up to a
// zero byte or "\", two-byte characters kept whole, a-z upper-cased). The
// component's byte length goes to *length when asked. Returns 0, or -1 when
// the component is longer than kArchiveMaxNameBytes.
int MakeArchiveNameKey(ArchiveNameKey* key, const char* component, int* length);
// Byte size of a stored key: 4 + units * 4.
inline DWORD ArchiveNameKeyBytes(WORD units) { return 4u + 4u * units; }
// 1 when the stored key at `stored` (4 + units * 4 bytes) equals `key`.
int ArchiveNameKeyMatches(const ArchiveNameKey& key, const BYTE* stored);
// Writes the key in its stored form; gives the bytes written.
int StoreArchiveNameKey(const ArchiveNameKey& key, BYTE* out);

// Complements n bytes in place.
void InvertArchiveBytes(void* address, std::size_t n);

// Decodes an ArchiveLz block of at most `blockAvail` bytes into `output`
// (`outputSize` bytes). Without an output buffer only the header is checked and
// the decoded size returned. Gives the decoded size, or -1 for a block that is
// malformed: a header that does not fit, a block size above blockAvail, a
// decoded size other than outputSize, a token cut off by the block's end, a
// copy past the decoded size or before the output's start, output that falls
// short of the decoded size, or a repeat-distance reference with no reference
// before it.
LONGLONG DecodeArchiveLz(const BYTE* block, std::size_t blockAvail, BYTE* output, std::size_t outputSize);
