// The packer program: a folder packed into NAME.TVA is read in place of the
// folder.
#include "files_fixture.h"

#include <cstdlib>

using namespace files_test;

#ifdef TVA_PACK_PROGRAM

namespace {

class FilesPackTool : public FilesFixture {
protected:
    int Pack(const std::string& args) {
        const std::string command = std::string(TVA_PACK_PROGRAM) + " -q " + args + " 2>/dev/null";
        return std::system(command.c_str());
    }
};

}  // namespace

TEST_F(FilesPackTool, PackedFolderIsReadInPlaceOfTheFolder) {
    namespace fs = std::filesystem;
    const Bytes big = Compressible(50000, 4), small = Noise(300, 5);
    WriteHost("media/title.jpg", big);
    WriteHost("media/se/hit.wav", small);
    {
        std::ofstream out(fs::path(hostDir_) / "media" / fs::path(u8"ソフト.bmp"), std::ios::binary);
        out << "sjis";
    }
    for (const char* format : {"-f 0", "-f 1", "-f 2", "-s"}) {
        ASSERT_EQ(Pack(std::string(format) + " " + hostDir_ + "/media " + hostDir_ + "/packed.TVA"), 0) << format;
        ASSERT_EQ(ReadAll("packed\\title.jpg"), big) << format;
        EXPECT_EQ(ReadAll("packed\\SE\\hit.wav"), small) << format;
        EXPECT_EQ(ReadAll("packed\\ソフト.BMP"), (Bytes{'s', 'j', 'i', 's'})) << format;
        TermArchiveTable();
        InitArchiveTable();
    }
    // Without an output name the archive goes beside the folder, and the
    // folder itself is no longer needed.
    ASSERT_EQ(Pack(hostDir_ + "/media/"), 0);
    fs::remove_all(fs::path(hostDir_) / "media");
    EXPECT_EQ(ReadAll("media\\title.jpg"), big);

    EXPECT_NE(Pack(hostDir_ + "/missing"), 0);
    EXPECT_NE(Pack("-f 3 " + hostDir_), 0);
}

#endif
