// Test fixtures shared by the log, heap, clock and system-report tests: a log
// written into a fresh start directory on the headless host, and a tracked
// heap of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "platform/host/headless/control.h"

namespace frame_services_test {

// The Windows form of a host path: "C:" is the host root.
inline std::string WindowsPath(const std::string& hostPath)
{
    std::string out = "C:" + hostPath;
    for (char& c : out) {
        if (c == '/') {
            c = '\\';
        }
    }
    return out;
}

inline std::string ReadHostFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets the headless host as at program start, its own start
// directory with a freshly started log, and (optionally) an empty tracked
// heap; the engine's globals are put back afterwards.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        char pattern[] = "/tmp/telva_services_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        savedLog_ = gLog;
        std::memcpy(savedStart_, StartDirectory, sizeof savedStart_);
        savedUserWindow_ = UserWindowFlag;
        savedHeap_ = gHeap;

        gLog = LogState{};
        UserWindowFlag = 0;
        std::string start = WindowsPath(dir_.string());
        ASSERT_LT(start.size(), sizeof StartDirectory);
        std::strcpy(StartDirectory, start.c_str());
        // Start-up starts the log while the start directory is current.
        savedCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        StartLogFile();
        HeadlessTakeDebugOutput();
    }

    void TearDown() override
    {
        gHeap = savedHeap_;
        gLog = savedLog_;
        std::memcpy(StartDirectory, savedStart_, sizeof savedStart_);
        UserWindowFlag = savedUserWindow_;
        std::error_code ec;
        std::filesystem::current_path(savedCwd_, ec);
        std::filesystem::remove_all(dir_, ec);
        HeadlessReset();
    }

    // A tracked heap with no blocks and default settings; blocks made before
    // stay untouched and come back at tear-down.
    void UseEmptyHeap()
    {
        HeapState fresh = {};
        gHeap = fresh;
    }

    std::string LogFile(const char* name = "AppLog.txt") const { return ReadHostFile(dir_ / name); }

    std::filesystem::path dir_;

private:
    std::filesystem::path savedCwd_;
    LogState savedLog_{};
    char savedStart_[sizeof StartDirectory]{};
    int savedUserWindow_ = 0;
    HeapState savedHeap_{};
};

} // namespace frame_services_test
