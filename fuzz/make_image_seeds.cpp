// Writes the generated image fixtures into a folder, the seed corpus of the
// image-loader fuzz targets: make_image_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/image_fixtures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_image_seeds <folder>\n");
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    for (const image_fixtures::NamedFixture& f : image_fixtures::SeedFixtures()) {
        std::ofstream out(std::filesystem::path(argv[1]) / f.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make_image_seeds: cannot write %s\n", f.name.c_str());
            return 1;
        }
    }
    return 0;
}
