// Fuzz-target support: the input written to a file in a folder of the fuzz run's own, made once
// and kept as the current directory, for the parsers that read their input from a named file.
//
// libFuzzer reads and writes its corpus folders, artifacts and other files by the names given on
// its command line, which may be relative to the current directory; but the scratch folder
// becomes the current directory at the first input. So each relative name is made absolute
// before libFuzzer takes it: LLVMFuzzerInitialize, defined here once for every target (each
// target is a program of one source file that includes this header), runs before libFuzzer
// reads its arguments, and may change them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"

// Writes the input to `name` in the fuzz run's own folder; false when it cannot.
inline bool write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    static const ScratchDir folder;  // entered for the whole run, and removed at its end
    return write_file(name, Bytes(data, data + size));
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
