// LZ encoder and archive layout of the "TVA" writer.
#include "tools/tva/tva_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/files/archive_format.h"
#include "engine/frame/base/strings.h"

namespace tva {
namespace {

// Packs a tree of folders and files into one archive image in memory. WriteArchive walks the tree,
// collects name keys, file entries, folder records and file contents in separate buffers, and
// joins them behind a header once all sizes are known. File contents may go through
// EncodeArchiveLz, which runs an LzEncoder over them: it finds earlier repeats through hash chains
// and emits literals or back references. The packed form is kept just where it is smaller.
constexpr int kMaxHashBits = 17;
constexpr std::size_t kMinMatch = 4;

struct Match {
    std::size_t length = 0;
    std::size_t distance = 0;
    long score = 0;  // bytes saved against literals; <= 0 means no match
};

// Distances are stored minus one, so 256 still fits one byte and 257 needs two. The distance must
// be at least 1, or the subtraction wraps.
int DistanceBytes(std::size_t distance)
{
    std::size_t field = distance - 1;
    return field < 0x100 ? 1 : field < 0x10000 ? 2 : 3;
}

// The cost is the escape and control bytes, one more from length 36 on, and the distance field.
// Length 4 at distance 100 saves 1 byte; at distance 300 it saves nothing and is not used. The
// length must be at least 4.
long MatchScore(std::size_t length, std::size_t distance)
{
    long cost = 2 + (length - 4 >= 32 ? 1 : 0) + DistanceBytes(distance);
    return static_cast<long>(length) - cost;
}

// Serves a single Run, since the chains are not reset. It keeps a pointer to the input, which has
// to outlive it.
class LzEncoder {
public:
    LzEncoder(const BYTE* data, std::size_t n, int level, BYTE escape)
        : data_(data),
          n_(n),
          level_(level),
          escape_(escape),
          hashBits_(HashBitsFor(n)),
          head_(std::size_t{1} << hashBits_, -1),
          prev_(n, -1)
    {
    }

    // Lazy matching: before taking a match it looks one byte ahead, and if a better one starts
    // there, emits a literal and moves on.
    void Run(std::vector<BYTE>* out)
    {
        out_ = out;
        std::size_t i = 0;
        Match cur = Find(i);
        while (i < n_) {
            if (cur.score > 0) {
                Match next = Find(i + 1);
                if (next.score > cur.score) {
                    Literal(data_[i]);
                    ++i;
                    // Reuses the result because Find has already inserted this position. A second
                    // insertion would link the position to itself in the chain.
                    cur = next;
                    continue;
                }
                Reference(cur);
                // Starts at i + 2 because the two Find calls inserted i and i + 1. The rest of the
                // match is inserted so later data can refer to it.
                for (std::size_t p = i + 2; p < i + cur.length; ++p) Insert(p);
                i += cur.length;
            } else {
                Literal(data_[i]);
                ++i;
            }
            cur = Find(i);
        }
    }

private:
    // A table about twice the input's size, within 2^10 to 2^17 heads.
    static int HashBitsFor(std::size_t n)
    {
        // For 1000 bytes, 2^10 is below 2000 and 2^11 is not, so the result is 11.
        int bits = 10;
        while (bits < kMaxHashBits && (std::size_t{1} << bits) < 2 * n) ++bits;
        return bits;
    }

    // Reads four bytes, so callers first check that p + 4 stays within the input. The copy avoids
    // an unaligned read, and the product's top bits become the table index.
    std::uint32_t Hash(std::size_t p) const
    {
        std::uint32_t v;
        std::memcpy(&v, data_ + p, 4);
        return (v * 2654435761u) >> (32 - hashBits_);
    }

    void Insert(std::size_t p)
    {
        // The last three positions cannot start a minimum match and have no four bytes to hash.
        if (p + kMinMatch > n_) return;
        std::uint32_t h = Hash(p);
        prev_[p] = head_[h];
        head_[h] = static_cast<std::int32_t>(p);
    }

    // Best match at p among the chain's candidates; p itself is then inserted.
    Match Find(std::size_t p)
    {
        Match best;
        if (level_ <= 0 || p + kMinMatch > n_) return best;
        const std::size_t limit = std::min<std::size_t>(kArchiveLzMaxLength, n_ - p);
        // Read before p is inserted, so p cannot be its own candidate.
        std::int32_t cand = head_[Hash(p)];
        for (int tries = 0; cand >= 0 && tries < level_; ++tries, cand = prev_[cand]) {
            std::size_t distance = p - static_cast<std::size_t>(cand);
            // Chains run from newest to oldest, so every further candidate would be farther still.
            if (distance > kArchiveLzMaxDistance) break;
            const BYTE* a = data_ + cand;
            const BYTE* b = data_ + p;
            // A farther candidate has to be longer to score better, so it must also match at the
            // byte where the best one ended. The limit test keeps that look-up inside the input.
            if (best.length >= kMinMatch && (best.length >= limit || a[best.length] != b[best.length])) continue;
            std::size_t len = 0;
            while (len < limit && a[len] == b[len]) ++len;
            if (len < kMinMatch) continue;
            long score = MatchScore(len, distance);
            if (score > best.score) best = {len, distance, score};
            if (len == limit) break;
        }
        Insert(p);
        return best;
    }

    // A doubled escape byte stands for the byte itself, which is why a rare escape value keeps the
    // output short.
    void Literal(BYTE b)
    {
        out_->push_back(b);
        if (b == escape_) out_->push_back(b);
    }

    // The control byte holds the low five bits of length - 4, a flag for a further length byte,
    // and the distance field's size minus one. Length 40 at distance 300 gives extra 36 and k = 32
    // + 4 + 1 = 37, then 1 for the length and 0x2B, 0x01 for the distance.
    void Reference(const Match& m)
    {
        std::size_t extra = m.length - 4;
        int field = DistanceBytes(m.distance);
        unsigned k = static_cast<unsigned>((extra & 31) << 3) | static_cast<unsigned>(field - 1);
        if (extra >= 32) k |= 4;
        out_->push_back(escape_);
        // Skips the escape value, which would read as a literal here. k is at most 254, so k + 1
        // still fits a byte.
        out_->push_back(static_cast<BYTE>(k < escape_ ? k : k + 1));
        // One byte holds extra >> 5, so kArchiveLzMaxLength must not exceed 8195.
        if (extra >= 32) out_->push_back(static_cast<BYTE>(extra >> 5));
        std::size_t d = m.distance - 1;
        for (int i = 0; i < field; ++i) out_->push_back(static_cast<BYTE>(d >> (8 * i)));
    }

    const BYTE* data_;
    std::size_t n_;
    // Candidates tried per position; 0 or less turns matching off and leaves literals.
    int level_;
    BYTE escape_;
    int hashBits_;
    // Newest position for each hash, or -1; prev_ leads from a position to the next older one with
    // the same hash.
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> prev_;
    std::vector<BYTE>* out_ = nullptr;
};

}  // namespace

// An escape outside 0 to 255 asks for the rarest byte of the input, the lowest value winning ties.
// Empty input yields the header alone.
std::vector<BYTE> EncodeArchiveLz(const BYTE* data, std::size_t n, int level, int escape)
{
    if (escape < 0 || escape > 255) {
        std::size_t freq[256] = {};
        for (std::size_t i = 0; i < n; ++i) ++freq[data[i]];
        escape = 0;
        for (int b = 1; b < 256; ++b)
            if (freq[b] < freq[escape]) escape = b;
    }
    // Header space comes first but is filled last, because the packed size, which includes the
    // header, is not known until Run has finished.
    std::vector<BYTE> out(kArchiveLzHeaderSize);
    out.reserve(n + n / 16 + 64);
    LzEncoder(data, n, level, static_cast<BYTE>(escape)).Run(&out);
    WriteLe32(out.data(), static_cast<DWORD>(n));
    WriteLe32(out.data() + 4, static_cast<DWORD>(out.size()));
    out[8] = static_cast<BYTE>(escape);
    return out;
}

namespace {

// parentRecord is a byte offset into the folder table, not an index.
struct FolderSlot {
    const PackNode* node;
    DWORD parentRecord;
};

// True when the name holds a "\\" of its own (not the second byte of a
// two-byte character) or a zero byte.
bool HasSeparator(const std::string& name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        const BYTE b = static_cast<BYTE>(name[i]);
        if (b == 0 || b == '\\') return true;
        // In Shift JIS the second byte may equal a backslash, as in 0x83 0x5C, so it is stepped
        // over with its lead byte.
        if (IsSjisLeadByte(b) && i + 1 < name.size()) ++i;
    }
    return false;
}

// The limit counts bytes, not characters. The error text is set just on failure.
bool CheckName(const std::string& name, std::string* error)
{
    if (name.empty() || name.size() > static_cast<std::size_t>(kArchiveMaxNameBytes) || HasSeparator(name)) {
        *error = "name cannot be stored in an archive: \"" + name + "\"";
        return false;
    }
    return true;
}

}  // namespace

// On failure it returns false with the error set and leaves out and stats untouched. The root's
// own name is neither checked nor stored.
bool WriteArchive(const PackNode& root, const PackOptions& options, std::vector<BYTE>* out, std::string* error,
                  PackStats* stats)
{
    if (options.version < 0 || options.version > kArchiveMaxVersion) {
        *error = "format version must be 0, 1 or 2";
        return false;
    }
    PackStats counts;
    const int entrySize = ArchiveEntrySize(options.version);
    const bool compress = options.version >= 2 && options.compress;

    // Folders in breadth-first order: each folder's entries are consecutive in
    // the file table, and folder records follow the same order.
    std::vector<FolderSlot> folders{{&root, kArchiveNoParent}};
    std::vector<BYTE> keys, fileTable, folderTable, dataArea;
    // Loops by index because the list grows as subfolders are found. The reference below is to the
    // node itself, so it survives the vector's reallocation.
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const PackNode& folder = *folders[f].node;
        BYTE record[kArchiveDirRecordSize] = {};
        WriteLe32(record + archive_field::kDirParent, folders[f].parentRecord);
        WriteLe32(record + archive_field::kDirCount, static_cast<DWORD>(folder.children.size()));
        // Byte offset of the folder's first entry; its children are all appended in this pass, so
        // offset and count describe them completely.
        WriteLe32(record + archive_field::kDirFirstEntry, static_cast<DWORD>(fileTable.size()));
        folderTable.insert(folderTable.end(), record, record + sizeof record);

        for (const PackNode& child : folder.children) {
            if (!CheckName(child.name, error)) return false;
            ArchiveNameKey key;
            MakeArchiveNameKey(&key, child.name.c_str(), nullptr);
            std::vector<BYTE> entry(static_cast<std::size_t>(entrySize), 0);
            WriteLe32(entry.data() + archive_field::kEntryNameKey, static_cast<DWORD>(keys.size()));
            std::size_t keyAt = keys.size();
            keys.resize(keyAt + ArchiveNameKeyBytes(key.units));
            StoreArchiveNameKey(key, keys.data() + keyAt);
            if (child.folder) {
                WriteLe32(entry.data() + archive_field::kEntryAttributes, kArchiveFolderBit);
                // The child's record does not exist yet, but the list's current size is the index
                // it will get. The first subfolder of the root gets index 1, so this must come
                // before push_back.
                WriteLe32(entry.data() + archive_field::kEntryData,
                          static_cast<DWORD>(folders.size() * kArchiveDirRecordSize));
                folders.push_back({&child, static_cast<DWORD>(f * kArchiveDirRecordSize)});
                ++counts.folders;
            } else {
                if (child.data.size() > 0xFFFFFFFFu) {
                    *error = "member of 4 GiB or more: " + child.name;
                    return false;
                }
                WriteLe32(entry.data() + archive_field::kEntryData, static_cast<DWORD>(dataArea.size()));
                WriteLe32(entry.data() + archive_field::kEntrySize, static_cast<DWORD>(child.data.size()));
                std::vector<BYTE> packed;
                if (compress && !child.data.empty())
                    packed = EncodeArchiveLz(child.data.data(), child.data.size(), options.level);
                // Data that does not shrink is stored raw, and from version 2 on the packed size
                // field marks it as such.
                if (!packed.empty() && packed.size() < child.data.size()) {
                    WriteLe32(entry.data() + archive_field::kEntryPackedSize, static_cast<DWORD>(packed.size()));
                    dataArea.insert(dataArea.end(), packed.begin(), packed.end());
                    ++counts.compressed;
                } else {
                    if (options.version >= 2) WriteLe32(entry.data() + archive_field::kEntryPackedSize, kArchiveStored);
                    dataArea.insert(dataArea.end(), child.data.begin(), child.data.end());
                }
                ++counts.files;
                counts.inputBytes += child.data.size();
            }
            fileTable.insert(fileTable.end(), entry.begin(), entry.end());
        }
    }

    const std::size_t dirSize = keys.size() + fileTable.size() + folderTable.size();
    const std::size_t total = kArchiveHeaderSize + dataArea.size() + dirSize;
    // Offsets written above may have been cut to 32 bits, but then the total is over the limit
    // too, and the archive is refused here.
    if (total > 0xFFFFFFFFu) {
        *error = "archive would be 4 GiB or more";
        return false;
    }
    ArchiveHeader header{};
    header.signature[0] = 'T';
    header.signature[1] = 'V';
    header.version = static_cast<WORD>(options.version);
    header.dirSize = static_cast<DWORD>(dirSize);
    header.dataOffset = kArchiveHeaderSize;
    // This offset counts from the start of the file, while the two table offsets below count from
    // the start of the directory, where the name keys lie.
    header.dirOffset = static_cast<DWORD>(kArchiveHeaderSize + dataArea.size());
    header.fileTableOffset = static_cast<DWORD>(keys.size());
    header.folderTableOffset = static_cast<DWORD>(keys.size() + fileTable.size());

    out->assign(kArchiveHeaderSize, 0);
    StoreArchiveHeader(header, out->data());
    out->reserve(total);
    out->insert(out->end(), dataArea.begin(), dataArea.end());
    out->insert(out->end(), keys.begin(), keys.end());
    out->insert(out->end(), fileTable.begin(), fileTable.end());
    out->insert(out->end(), folderTable.begin(), folderTable.end());
    // Covers the header as well, so it has to come after the last byte has been added.
    InvertArchiveBytes(out->data(), out->size());
    if (stats) *stats = counts;
    return true;
}

}  // namespace tva
