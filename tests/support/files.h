// Test support: temporary folders, the current directory for a while, and whole files read and
// written, for the tests, the fuzz targets, the benchmarks and the sample maker.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with its contents at the end.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;  // absolute path of the folder
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Makes the current directory `path` until the end of the scope (each test runs in its own
// process under ctest, so this never disturbs another test).
struct ScopedCwd {
    explicit ScopedCwd(const std::string& path);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
    std::string previous;  // the current directory before
};

// A fresh folder that is the current directory while it lives, as a run's folder is for the
// files it writes there ("bios.rom", temporary member files).
struct ScratchDir {
    TempDir dir;               // the folder
    ScopedCwd cwd{dir.path};   // entered until the end of the scope
    std::string file(const std::string& name) const { return dir.file(name); }
};

// Writes `bytes` (or `text`) to `path`, replacing what was there; false on failure.
bool write_file(const std::string& path, const Bytes& bytes);
bool write_file(const std::string& path, std::string_view text);

// Reads a whole file; nothing when it cannot be read.
std::optional<Bytes> read_file(const std::string& path);

// The bytes of a text.
Bytes bytes_of(std::string_view text);

// The names in a folder (without "." and ".."), all of them or those beginning with `prefix`.
std::set<std::string> folder_entries(const std::string& folder);
std::vector<std::string> names_beginning(const std::string& folder, const std::string& prefix);
