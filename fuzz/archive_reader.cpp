// Fuzz target of the archive reader: a damaged archive must be ignored or its
// members fail to open; nothing may read or write outside a buffer.
//
// Input: either "R" followed by a whole archive file (stored as is), or a list
// of patches (offset: two bytes little-endian, then the new byte) applied to a
// small valid archive before it is stored, which reaches the deep fields fast.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/files/archive_reader.h"
#include "engine/files/data_stream.h"
#include "platform/kernel/files.h"
#include "platform/kernel/paths.h"
#include "tools/tva/tva_writer.h"

namespace {

std::vector<BYTE> BaseArchive() {
    tva::PackNode root;
    root.folder = true;
    auto file = [](const char* name, std::size_t n, int step) {
        tva::PackNode f;
        f.name = name;
        for (std::size_t i = 0; i < n; ++i) f.data.push_back(static_cast<BYTE>((i * step) % 251 / 3));
        return f;
    };
    tva::PackNode sub;
    sub.name = "sub";
    sub.folder = true;
    sub.children.push_back(file("b.bin", 300, 7));
    root.children.push_back(file("a.png", 2000, 1));  // compressed
    root.children.push_back(sub);
    root.children.push_back(file("c", 40, 97));
    std::vector<BYTE> out;
    std::string error;
    tva::PackOptions options;
    tva::WriteArchive(root, options, &out, &error);
    InvertArchiveBytes(out.data(), out.size());
    return out;
}

struct Setup {
    std::string folder;
    std::string archive;
    std::vector<BYTE> base;
    Setup() {
        char pattern[] = "/tmp/telva-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        archive = folder + "/FZ.TVA";
        std::string win;
        if (!HostPathToWinPath(folder, &win) || !SetCurrentDirectoryA(win.c_str())) std::abort();
        base = BaseArchive();
        InitArchiveTable();
        SetFileAccessTable(&GetArchiveFileAccessTable());
    }
    ~Setup() {
        TermArchiveTable();
        unlink(archive.c_str());
        rmdir(folder.c_str());
    }
};

void ReadThrough(const char* path) {
    FileAccessHandle f = FileAccessOpen(path, 0, 1);
    if (!f) return;
    BYTE buf[512];
    while (FileAccessRead(buf, 3, 100, f) > 0) {
    }
    FileAccessSeek(f, -7, 2);
    FileAccessRead(buf, 1, sizeof buf, f);
    FileAccessSeek(f, 5, 0);
    FileAccessRead(buf, 7, 9, f);
    FileAccessClose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    std::vector<BYTE> archive;
    if (size > 0 && data[0] == 'R') {
        archive.assign(data + 1, data + size);
    } else {
        archive = setup.base;
        for (std::size_t i = 0; i + 3 <= size; i += 3) {
            std::size_t at = (data[i] | (data[i + 1] << 8)) % archive.size();
            archive[at] = data[i + 2];
        }
        InvertArchiveBytes(archive.data(), archive.size());
    }
    std::ofstream(setup.archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

    InitArchiveTable();
    for (const char* path : {"FZ\\a.png", "FZ\\sub\\b.bin", "FZ\\c", "FZ\\sub\\..\\c", "FZ\\SUB\\B.BIN\\x", "FZ\\sub"})
        ReadThrough(path);
    TermArchiveTable();
    return 0;
}
