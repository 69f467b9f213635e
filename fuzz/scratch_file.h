// Fuzz-target support: the input written to a file in a folder of the fuzz run's own, made once
// and kept as the current directory, for the parsers that read their input from a named file.
//
// The folder lies on a file system in memory (tmpfs, /dev/shm) where the system has one, so that
// the files written for every input, and the syncs of a whole run's commit, cost no disk work:
// on a disk file system a sync waits for the device, thousands of times a second. Where there
// is none (or it takes no folder), the folder goes under the system's temporary folder. A
// folder named by KELPIX_FUZZ_TMP comes first: fuzz/run.sh makes one of its own there and
// removes it at its end, with the folder of a target that a crash ended before it could.
//
// libFuzzer reads and writes its corpus folders, artifacts and other files by the names given on
// its command line, which may be relative to the current directory; but the scratch folder
// becomes the current directory at the first input. So each relative name is made absolute
// before libFuzzer takes it: LLVMFuzzerInitialize, defined here once for every target (each
// target is a program of one source file that includes this header), runs before libFuzzer
// reads its arguments, and may change them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

// The fuzz run's own folder, made at its first use and the current directory from then on;
// removed with its contents when the fuzz run ends.
struct ScratchFolder {
    ScratchFolder() {
        std::error_code error;
        std::vector<std::filesystem::path> bases;
        if (const char* chosen = std::getenv("KELPIX_FUZZ_TMP"); chosen != nullptr && *chosen != '\0') bases.push_back(chosen);
        bases.push_back("/dev/shm");
        bases.push_back(std::filesystem::temp_directory_path(error));
        for (const std::filesystem::path& base : bases) {
            std::string pattern = (base / "kelpix-fuzz-XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
                break;
            }
        }
        if (path.empty() || ::chdir(path.c_str()) != 0) throw std::runtime_error("no scratch folder could be made");
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path;  // absolute path of the folder
};

// The scratch folder of the fuzz run, entered for the whole run.
inline const std::string& scratch_folder() {
    static const ScratchFolder folder;
    return folder.path;
}

// Writes `size` bytes at `data` to `name`, replacing what was there; false when it cannot.
inline bool write_bytes_to(const std::string& name, const std::uint8_t* data, std::size_t size) {
    File file = open_file(name, "wb");
    if (file == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file.get()) == size;
    return close_file(file) && ok;
}

// Writes the input to `name` in the fuzz run's own folder; false when it cannot.
inline bool write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    scratch_folder();
    return write_bytes_to(name, data, size);
}

namespace scratch_detail {

// Table: libFuzzer's options whose value names a file or folder (or, for the artifact prefix,
// the start of one's name, which is the current directory's when empty).
inline constexpr std::string_view kPathOptions[] = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict=",      "-seed_inputs=",
    "-features_dir=",    "-merge_control_file=",  "-stop_file=", "-data_flow_trace=",
    "-mutation_graph_file=",
};

// `name` put under `folder` when it is relative.
inline std::string absolute_name(std::string_view name, const std::string& folder) {
    return name.starts_with('/') ? std::string(name) : folder + "/" + std::string(name);
}

// The value of option `option`, its names made absolute: the seed inputs are a comma-separated
// list, or "@" and the file that lists them.
inline std::string absolute_value(std::string_view option, std::string_view value, const std::string& folder) {
    if (value.empty()) return option == "-artifact_prefix=" ? folder + "/" : std::string();
    if (option != "-seed_inputs=") return absolute_name(value, folder);
    if (value.starts_with('@')) return "@" + absolute_name(value.substr(1), folder);
    std::string list;
    for (std::size_t start = 0; start <= value.size();) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        if (start > 0) list += ',';
        list += absolute_name(value.substr(start, comma - start), folder);
        start = comma + 1;
    }
    return list;
}

}  // namespace scratch_detail

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return 0;
    const std::string folder = buffer;
    for (int i = 0; i < *argc; ++i) {
        const std::string_view argument = (*argv)[i];
        std::string rewritten(argument);
        if (i > 0 && !argument.empty() && !argument.starts_with('-')) {
            rewritten = scratch_detail::absolute_name(argument, folder);  // a corpus folder or an input
        } else if (i > 0) {
            for (const std::string_view option : scratch_detail::kPathOptions) {
                if (argument.starts_with(option)) {
                    rewritten = std::string(option) +
                                scratch_detail::absolute_value(option, argument.substr(option.size()), folder);
                }
            }
        }
        arguments.push_back(rewritten);
    }
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
    return 0;
}
