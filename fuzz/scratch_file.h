// Fuzz-target support: the input written to a file in a folder of the fuzz run's own, made once
// and kept as the current directory, for the parsers that read their input from a named file.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/files.h"

// Writes the input to `name` in the fuzz run's own folder; false when it cannot.
inline bool write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    static const ScratchDir folder;  // entered for the whole run, and removed at its end
    return write_file(name, Bytes(data, data + size));
}
