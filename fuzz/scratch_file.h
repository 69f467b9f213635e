// Fuzz-target support: a private folder made once and kept as the current directory, and the
// input written to a file in it, for the parsers that read their input from a named file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Writes the input to `name` in the fuzz run's own folder; false when it cannot.
inline bool write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    static const bool in_folder = [] {
        char folder[] = "/tmp/kelpix-fuzz-XXXXXX";
        return ::mkdtemp(folder) != nullptr && ::chdir(folder) == 0;
    }();
    if (!in_folder) std::abort();
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return false;
    if (size > 0) std::fwrite(data, 1, size, file);
    return std::fclose(file) == 0;
}
