// Writes movie files from code: pictures drawn by a callback, encoded as
// MJPEG or MPEG-4 part 2, with 16-bit PCM stereo sound, in an AVI container.
// The test programs and the media tool make their movies with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct MovieWriterSpec {
    int width = 64, height = 48;
    int frames = 10;
    int framesPerSecond = 10;
    int codec = 0;        // 0 MJPEG, 1 MPEG-4 part 2
    int soundRate = 0;    // 0: no sound
    int quality = 3;      // encoder quantiser, 2 (best) .. 31
};

// picture(frame, pixels, pitch) draws frame `frame` as 24-bit pixels, bytes
// blue, green, red. sound(samples, count, first) writes `count` stereo
// frames starting at sample `first`. False (with *why) when writing failed.
bool WriteMovieFile(const std::string& hostPath, const MovieWriterSpec& spec,
                    const std::function<void(int frame, uint8_t* pixels, int pitch)>& picture,
                    const std::function<void(int16_t* samples, int count, int64_t first)>& sound,
                    std::string* why = nullptr);
