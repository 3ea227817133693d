// Writes the movie fuzz target's seeds into the folder given: short AVI
// movies in MJPEG and MPEG-4, with and without sound.
#include <cstdio>
#include <string>

#include "platform/dshow/movie_writer.h"

// Tries both codec numbers with sound rates 0 and 11025, giving WriteMovieFile two callbacks that
// compute their data from the arguments alone. A failed write does not stop the others; it only
// turns the exit code into 1.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_movie_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // x counts bytes, three to a pixel, and the cast wraps: x 47, y 15, i 3 gives 400, stored as
    // 144.
    const auto picture = [](int i, uint8_t* p, int pitch) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16 * 3; ++x) p[y * pitch + x] = static_cast<uint8_t>(x * 5 + y * 3 + i * 40);
    };
    // Counting first in stereo pairs lets a later call carry on the 64-value ramp, which runs from
    // -16000 to 15500.
    const auto sound = [](int16_t* s, int count, int64_t first) {
        for (int k = 0; k < 2 * count; ++k) s[k] = static_cast<int16_t>(((first * 2 + k) % 64) * 500 - 16000);
    };
    int failed = 0;
    for (int codec = 0; codec < 2; ++codec) {
        for (int rate : {0, 11025}) {
            MovieWriterSpec spec;
            spec.width = 16;
            spec.height = 16;
            spec.frames = 4;
            spec.framesPerSecond = 10;
            spec.codec = codec;
            spec.soundRate = rate;
            const std::string path =
                folder + "/" + (codec == 0 ? "mjpeg" : "mpeg4") + (rate != 0 ? "_pcm" : "") + ".avi";
            if (!WriteMovieFile(path, spec, picture, sound)) ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
