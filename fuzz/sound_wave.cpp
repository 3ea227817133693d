// Fuzz target of the WAVE parser and the WAVE codecs: the input follows a
// fixed "RIFF....WAVE" head, so that the mutations go to the chunks.
#include "sound_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Seeds are whole WAVE files: their own head is dropped.
    const std::size_t skip = size >= 12 && std::memcmp(data, "RIFF", 4) == 0 ? 12 : 0;
    file.insert(file.end(), data + skip, data + size);
    RunSoundDecoder(file.data(), file.size());
    return 0;
}
