// Fuzz target of the MPEG audio frame scan and its decoding: inputs that
// would be taken as WAVE or Ogg are turned away from those methods by their
// first byte, so that every run reaches the scan.
#include "sound_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> file(data, data + size);
    if (size >= 4 && (std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data, "OggS", 4) == 0)) file[0] = 'X';
    RunSoundDecoder(file.data(), file.size());
    return 0;
}
