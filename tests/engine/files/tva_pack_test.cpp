// The packer program: a folder packed into NAME.TVA is read in place of the
// folder.
#include "files_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace files_test;

#ifdef TVA_PACK_PROGRAM

namespace {

class FilesPackTool : public FilesFixture {
protected:
    int Pack(const std::string& args)
    {
        const std::string command = std::string(TVA_PACK_PROGRAM) + " -q " + args + " 2>/dev/null";
        return std::system(command.c_str());
    }

    // Runs the packer in the test folder; gives what it printed on its error output.
    std::string PackErrors(const std::string& args)
    {
        const std::string command = "cd " + hostDir_ + " && " + TVA_PACK_PROGRAM + " -q " + args + " 2>&1 >/dev/null";
        std::string out;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, pipe)) out += buf;
            pclose(pipe);
        }
        return out;
    }
};

}  // namespace

TEST_F(FilesPackTool, PackedFolderIsReadInPlaceOfTheFolder)
{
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

// Errors name the path as the user wrote it and the system's reason, never
// the packer's own temporary file.
TEST_F(FilesPackTool, ErrorsNameTheUsersPathAndTheReason)
{
    WriteHost("media/a.bin", Bytes{1});
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"missing", "tva_pack: cannot pack missing: no such folder\n"},
        {"media/a.bin", "tva_pack: cannot pack media/a.bin: not a folder\n"},
        {"media nowhere/out.TVA", "tva_pack: cannot write nowhere/out.TVA: no such file or directory\n"},
        {"media media", "tva_pack: cannot write media: it is a folder\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(PackErrors(c.args), c.message) << c.args;
}

// An archive written inside the folder it packs is left out of itself, also
// when an earlier run left one there.
TEST_F(FilesPackTool, TheArchiveBeingWrittenIsNotPackedIntoItself)
{
    namespace fs = std::filesystem;
    WriteHost("media/a.bin", Bytes{1, 2, 3});
    for (int run = 0; run < 2; ++run) ASSERT_EQ(Pack(hostDir_ + "/media " + hostDir_ + "/media/inner.TVA"), 0) << run;
    fs::rename(fs::path(hostDir_) / "media" / "inner.TVA", fs::path(hostDir_) / "copy.TVA");
    EXPECT_EQ(ReadAll("copy\\a.bin"), (Bytes{1, 2, 3}));
    EXPECT_EQ(FileAccessOpen("copy\\inner.TVA", 0, 1), 0u);
    EXPECT_EQ(FileAccessOpen("copy\\inner.TVA.part", 0, 1), 0u);
}

#endif
