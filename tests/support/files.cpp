// Test support: temporary folders, the current directory and whole files.
#include "tests/support/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/files.h"

#ifdef _WIN32
// The system has no mkdtemp: names of a random number are tried until one is made here first.
TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    // Mixing in the process id keeps test processes running side by side apart even if
    // random_device gave them equal seeds.
    std::mt19937 pick(seed() ^ static_cast<unsigned>(::GetCurrentProcessId()));
    for (int tries = 0; tries < 100; ++tries) {
        const std::filesystem::path candidate = base / ("kelpix-test-" + std::to_string(pick() % 1000000000u));
        std::error_code error;
        // True only when this call made the folder; an existing one gives false and another number
        // is tried. The destructor may therefore delete everything in it.
        if (std::filesystem::create_directory(candidate, error)) {
            path = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelpix-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// `previous` is read before the change. If entering throws, the destructor does not run and the
// directory is unchanged.
ScopedCwd::ScopedCwd(const std::string& path) : previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path);
}

// In ScratchDir this runs before the folder's removal, because `cwd` is declared after `dir`.
ScopedCwd::~ScopedCwd() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

bool write_file(const std::string& path, const Bytes& bytes) {
    File file = open_file(path, "wb");
    if (file == nullptr) return false;
    // An empty vector may have a null data(), so fwrite is skipped; opening has already created
    // the empty file.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // close_file stands first so that `&&` cannot skip it after a short write.
    return close_file(file) && ok;
}

bool write_file(const std::string& path, std::string_view text) { return write_file(path, bytes_of(text)); }

std::optional<Bytes> read_file(const std::string& path) {
    File file = open_file(path, "rb");
    // Keeps a file that cannot be opened apart from an empty one, which gives an empty Bytes.
    if (file == nullptr) return std::nullopt;
    Bytes bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::set<std::string> folder_entries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::vector<std::string> names_beginning(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const std::string& name : folder_entries(folder)) {
        // rfind with position 0 matches only at the start. Names come out sorted, since they come
        // from a set.
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}
