// Whole-file reading and writing for the bench programs.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The whole file, or nothing when it cannot be opened.
inline std::optional<Bytes> load(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    Bytes bytes;
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// Writes the file anew; false when not every byte reached it.
inline bool save(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
