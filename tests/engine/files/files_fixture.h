// Test fixture of the file layer: a fresh host folder made the current
// directory, the archive tables cleared, and helpers that write plain files
// and archives (through the archive writer) into it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/files/archive_reader.h"
#include "engine/files/data_stream.h"
#include "engine/files/file_access.h"
#include "engine/frame/base/heap.h"
#include "platform/host/headless/control.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/paths.h"
#include "tools/tva/tva_writer.h"

namespace files_test {

using Bytes = std::vector<BYTE>;

inline Bytes Pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<BYTE>((i / 7 % 3 == 0) ? (x >> 16) : (i & 0x3F));  // noise with repeats
    }
    return b;
}

// Bytes no encoder can shrink, so that they are stored as they are.
inline Bytes Noise(std::size_t n, unsigned seed)
{
    Bytes b(n);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (BYTE& v : b) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = static_cast<BYTE>(x >> 24);
    }
    return b;
}

inline tva::PackNode File(const std::string& name, Bytes data)
{
    tva::PackNode n;
    n.name = name;
    n.data = std::move(data);
    return n;
}

inline tva::PackNode Folder(const std::string& name, std::vector<tva::PackNode> children)
{
    tva::PackNode n;
    n.name = name;
    n.folder = true;
    n.children = std::move(children);
    return n;
}

inline Bytes PackArchive(const tva::PackNode& root, int version = 2, bool compress = true,
                         tva::PackStats* stats = nullptr)
{
    tva::PackOptions options;
    options.version = version;
    options.compress = compress;
    Bytes out;
    std::string error;
    EXPECT_TRUE(tva::WriteArchive(root, options, &out, &error, stats)) << error;
    return out;
}

// Bytes that compress well: runs and repeats with some noise.
inline Bytes Compressible(std::size_t n, unsigned seed)
{
    Bytes b = Pattern(n, seed);
    for (std::size_t i = 0; i < n; ++i)
        if (i % 64 < 40) b[i] = static_cast<BYTE>(i % 64 < 20 ? 'x' : b[i % 977]);
    return b;
}

class FilesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        char pattern[] = "/tmp/telva-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        hostDir_ = pattern;
        ASSERT_TRUE(HostPathToWinPath(hostDir_, &winDir_));
        char saved[MAX_PATH];
        ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, saved), 0u);
        savedDir_ = saved;
        ASSERT_TRUE(SetCurrentDirectoryA(winDir_.c_str()));
        InitArchiveTable();
        SetFileAccessTable(&GetArchiveFileAccessTable());
        blocksAtStart_ = gHeap.MemBlockCount;
    }

    void TearDown() override
    {
        TermArchiveTable();
        SetCurrentDirectoryA(savedDir_.c_str());
        std::error_code ec;
        std::filesystem::remove_all(hostDir_, ec);
        HeadlessReset();
    }

    // Writes bytes to a file under the test folder ("a/b.bin", made with its folders).
    void WriteHost(const std::string& relative, const Bytes& bytes)
    {
        std::filesystem::path p = std::filesystem::path(hostDir_) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Reads a whole file through the installed table, in chunks of `chunk` bytes.
    Bytes ReadAll(const char* path, unsigned chunk = 1000)
    {
        Bytes out;
        FileAccessHandle f = FileAccessOpen(path, 0, 1);
        EXPECT_NE(f, 0u) << path;
        if (!f) return out;
        std::vector<BYTE> buf(chunk);
        for (;;) {
            int n = FileAccessRead(buf.data(), 1, chunk, f);
            if (n <= 0) break;
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        }
        EXPECT_EQ(FileAccessClose(f), 0);
        return out;
    }

    int LiveBlocks() const { return gHeap.MemBlockCount - blocksAtStart_; }

    std::string hostDir_;
    std::string winDir_;  // Windows form of hostDir_, the current directory
    std::string savedDir_;
    int blocksAtStart_ = 0;
};

}  // namespace files_test
