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

inline void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << path;
    }
    std::fclose(file);
}

inline void write_file(const std::string& path, std::string_view text) {
    write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// The whole content of a file, or nothing when it does not open.
inline std::optional<std::vector<unsigned char>> read_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::vector<unsigned char> bytes;
    unsigned char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}
