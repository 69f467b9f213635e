// The compression driver: one input file becomes one member in the staging file "bios.rom",
// through a temporary member file in the current directory (the header layout is in
// module_format.h).
//
// The staging file holds one member followed by a single 00h byte, the header size 0 that ends
// a list of members.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "lzh/compressor.h"
#include "platform/files.h"

struct Console;
struct ExitCleanup;

inline constexpr const char* kStagingFileName = "bios.rom";

// The ratio of compressed to original size in tenths of a percent, rounded half up; 0 for an
// empty original. Large sizes lose low digits rather than overflow.
std::uint16_t compression_ratio(std::uint32_t compressed, std::uint32_t original);

enum class CompressOutcome {
    Staged,    // the member stands in the staging file
    NoMember,  // no member: the input did not open, or the name or the staging file failed; reported
    Fatal,     // a fatal error; its message is for the run to print before it ends
};

struct Compression {
    CompressOutcome outcome = CompressOutcome::NoMember;
    const char* fatal = nullptr;  // Fatal: "Can't open temporary file", "Unable to write", "Can't write"
                                  // or "Out of memory."
    File staged;                  // Staged and asked to keep it: the staging file, open for reading at
                                  // offset 0
};

// Compresses the file `input_name` into the staging file under the load address given by
// `load_address_text` (held whole, whatever its length), with messages on `console` and the
// temporary member file registered with `cleanup` while it lives. The header carries `display_name`
// when given, else the input name. The staging file gets the usual mode of a new file. With
// `keep_open` the stream written is handed back open, so that the caller reads the member it
// made even should another process replace "bios.rom" meanwhile.
// When the input cannot be opened: "Can't open %s\n" on standard error. When the display name
// is longer than kMaxDisplayName: "Name too long %s\n" on standard error. When "bios.rom"
// cannot be replaced: "Can't write %s\n" on standard error. A fatal error is returned, not
// printed. In every case but success `input_name` is emptied, no temporary file remains and
// the staging file is left as it was.
Compression compress_to_staging_file(Compressor& compressor, Console& console, ExitCleanup& cleanup,
                                     std::string& input_name, bool show_progress,
                                     const std::string* display_name, std::string_view load_address_text,
                                     bool keep_open = false);
