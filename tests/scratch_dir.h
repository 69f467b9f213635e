// A fresh temporary folder per test, made the current directory while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "image/sample_image.h"  // read_file, write_file

// Makes a folder under /tmp, enters it, and on destruction goes back and removes it.
struct ScratchDir {
    std::string path;      // absolute path of the folder
    std::string previous;  // current directory before entering

    ScratchDir() {
        char name[] = "/tmp/kelpix-test-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        path = name;
        previous = std::filesystem::current_path().string();
        std::filesystem::current_path(path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!previous.empty()) std::filesystem::current_path(previous, ignored);
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

// Writes a test file; a failure fails the test.
inline void make_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    EXPECT_TRUE(write_file(path, bytes)) << path;
}

inline void make_file(const std::string& path, std::string_view text) {
    make_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

