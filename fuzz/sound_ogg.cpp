// Fuzz target of the Ogg Vorbis path: vorbisfile reading through the
// decoder's stream callbacks, then block decoding and seeks.
#include "sound_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RunSoundDecoder(data, size);
    return 0;
}
