// volkiran_media: writes the game's media into a folder.
//
//   volkiran_media OUT_FOLDER
//   volkiran_media --icon OUT_FILE
//
// The folder receives title3.jpg, the HUD pictures and sprite sheets as BMP,
// the effects as MP3 and WAVE and the three MIDI tunes, under the names the
// game loads. With --icon the program's icon is written as an icon file
// instead (the build makes it one of the program's resources). The same
// program writes the same bytes every time.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/media/media.h"

namespace {

void Save(const std::filesystem::path& folder, const char* name, const media::Bytes& bytes)
{
    std::filesystem::path path = folder / name;
    std::filesystem::path temp = path;
    temp += ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + temp.string());
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + temp.string());
    std::filesystem::rename(temp, path);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool icon = argc == 3 && std::string(argv[1]) == "--icon";
    if (argc != 2 && !icon) {
        std::fprintf(stderr, "usage: volkiran_media OUT_FOLDER | volkiran_media --icon OUT_FILE\n");
        return 2;
    }
    try {
        if (icon) {
            const std::filesystem::path file = argv[2];
            if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
            Save(file.parent_path(), file.filename().c_str(), media::EncodeIco(media::MakeIconPicture()));
            return 0;
        }
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        Save(folder, "title3.jpg", media::EncodeJpeg(media::MakeTitlePicture()));
        for (const char* name : {"time", "score", "level", "exit"})
            Save(folder, (std::string(name) + ".bmp").c_str(), media::EncodeBmp(media::MakeHudPicture(name)));
        for (const char* name : {"mycha2", "friend2", "friend3", "friend5", "teki"})
            Save(folder, (std::string(name) + ".bmp").c_str(), media::EncodeBmp(media::MakeSheet(name)));
        for (const char* name : {"se-024", "se-065", "se-013", "soft-m02", "clear2", "loop3", "se-001"})
            Save(folder, (std::string(name) + ".mp3").c_str(), media::EncodeMp3(media::MakeEffect(name, 44100), 44100));
        for (const char* name : {"bigshot1", "decide2"})
            Save(folder, (std::string(name) + ".wav").c_str(),
                 media::EncodeWavePcm(media::MakeEffect(name, 22050), 22050));
        Save(folder, "sinpi.wav", media::EncodeWaveImaAdpcm(media::MakeEffect("sinpi", 22050), 22050));
        for (const char* name : {"lum-n11", "lum-n13", "lum-n03"})
            Save(folder, (std::string(name) + ".mid").c_str(), media::MakeTune(name));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "volkiran_media: %s\n", e.what());
        return 1;
    }
    return 0;
}
