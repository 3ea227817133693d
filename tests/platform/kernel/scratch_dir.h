// A fresh folder under /tmp for one test, made the current directory while
// the test runs and removed afterwards; the headless host is reset around it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/headless/control.h"

class KernelScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        char pattern[] = "/tmp/telva-kernel-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        char* cwd = getcwd(nullptr, 0);
        previous_ = cwd;
        std::free(cwd);
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override
    {
        HeadlessReset();
        EXPECT_EQ(chdir(previous_.c_str()), 0);
        std::filesystem::remove_all(root_);
    }

    // Makes a file (and its folders) below the root; path in UTF-8 with '/'.
    void MakeFile(const std::string& relative, const std::string& content = "")
    {
        std::filesystem::path path = std::filesystem::path(root_) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    static std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

    std::string root_;
    std::string previous_;
};
