// Writes a small picture (a 24-bit BMP of 8x8 pixels, orange) to the file
// named, for the program to carry as a resource.
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const int side = 8, row = side * 3, size = 54 + row * side;
    std::vector<unsigned char> b(size, 0);
    const auto put = [&](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);  // where the pixels start
    put(14, 40, 4);  // the information header's size
    put(18, side, 4);
    put(22, side, 4);
    put(26, 1, 2);   // planes
    put(28, 24, 2);  // bits per pixel
    put(34, row * side, 4);
    for (int at = 54; at < size; at += 3) put(at, 0xFFA000, 3);  // blue, green, red
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) return 1;
    const bool written = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
