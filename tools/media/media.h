// The VOLKIRAN media generator: every picture, effect and tune the game loads,
// made from code. The same program gives the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit picture, rows top first, pixels as R, G, B.
struct Canvas {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgb;

    Canvas(int width, int height) : Width(width), Height(height), Rgb(std::size_t(width) * height * 3, 0) {}
    void Set(int x, int y, int r, int g, int b);
    void Fill(int x0, int y0, int x1, int y1, int r, int g, int b);  // right and bottom exclusive
    void Disc(double cx, double cy, double radius, int r, int g, int b);
    void Ellipse(double cx, double cy, double rx, double ry, int r, int g, int b);
    void Triangle(double ax, double ay, double bx, double by, double cx, double cy, int r, int g, int b);
    // Text in the generator's own 5x7 block letters, each dot `scale` pixels.
    void Text(int x, int y, const char* text, int scale, int r, int g, int b);
    static int TextWidth(const char* text, int scale);
};

// Small deterministic random source (xorshift32).
struct Noise {
    std::uint32_t State;
    explicit Noise(std::uint32_t seed) : State(seed ? seed : 1u) {}
    std::uint32_t Next();
    double Unit();  // -1 .. 1
};

Bytes EncodeBmp(const Canvas& canvas);
// An icon file of one 32-bit picture; pixels of the key colour (255, 0, 255)
// are clear.
Bytes EncodeIco(const Canvas& canvas);
Bytes EncodeJpeg(const Canvas& canvas);  // quality 100, no chroma subsampling

// Pictures.
Canvas MakeTitlePicture();
Canvas MakeIconPicture();  // the program's icon, 32 x 32, on the key colour
Canvas MakeHudPicture(const std::string& name);  // "time", "score", "level", "exit"
Canvas MakeSheet(const std::string& name);       // "mycha2", "friend2", "friend3", "friend5", "teki"

// Sounds: mono samples in -1..1.
std::vector<float> MakeEffect(const std::string& name, int sampleRate);
Bytes EncodeMp3(const std::vector<float>& samples, int sampleRate);
Bytes EncodeWavePcm(const std::vector<float>& samples, int sampleRate);
Bytes EncodeWaveImaAdpcm(const std::vector<float>& samples, int sampleRate);

// Music: a standard MIDI file that loops from its start at its end.
Bytes MakeTune(const std::string& name);

}  // namespace media
