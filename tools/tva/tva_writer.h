// Writer of "TVA" archives: the LZ encoder and the archive layout. Used by the
// packer program and by tests and benchmarks that need archives to read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tva {

// Encodes `n` bytes as one LZ block. `level` is the number of earlier match
// candidates tried at each position (1 is fastest; 0 emits literals only).
// `escape` forces the escape byte (0-255); -1 picks the least frequent byte.
// Only the one-, two- and three-byte distance forms are emitted.
std::vector<BYTE> EncodeArchiveLz(const BYTE* data, std::size_t n, int level = 32, int escape = -1);

// One file or folder of the tree to pack. Names are the bytes stored in the
// archive (Shift-JIS), one component each, without "\".
struct PackNode {
    std::string name;
    bool folder = false;
    std::vector<BYTE> data;          // files
    std::vector<PackNode> children;  // folders, in the order they are stored
};

struct PackOptions {
    int version = 2;       // format version 0, 1 or 2
    bool compress = true;  // version 2: compress members that get smaller
    int level = 32;        // see EncodeArchiveLz
};

struct PackStats {
    std::size_t files = 0;
    std::size_t folders = 0;
    std::size_t compressed = 0;  // members stored as LZ blocks
    std::size_t inputBytes = 0;
};

// Lays out the whole archive, every byte inverted, into *out. Gives false with
// a reason in *error for a tree that cannot be stored (a name that is empty,
// too long or holds "\", a version above 2, an archive of 4 GiB or more).
bool WriteArchive(const PackNode& root, const PackOptions& options, std::vector<BYTE>* out, std::string* error,
                  PackStats* stats = nullptr);

}  // namespace tva
