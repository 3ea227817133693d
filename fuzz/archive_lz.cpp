// Fuzz target of the archive LZ decoder: any input is decoded as a block (it
// must never read or write outside its buffers), and any input encoded by the
// writer must decode back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/files/archive_format.h"
#include "tools/tva/tva_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LONGLONG claimed = DecodeArchiveLz(data, size, nullptr, 0);
    if (claimed >= 0 && claimed <= (1 << 20)) {
        std::vector<BYTE> out(static_cast<std::size_t>(claimed));
        DecodeArchiveLz(data, size, out.data(), out.size());
    }

    std::vector<BYTE> block = tva::EncodeArchiveLz(data, size, 8, size ? data[0] : -1);
    std::vector<BYTE> back(size);
    if (DecodeArchiveLz(block.data(), block.size(), back.data(), back.size()) != static_cast<LONGLONG>(size) ||
        (size && std::memcmp(back.data(), data, size) != 0))
        std::abort();
    return 0;
}
