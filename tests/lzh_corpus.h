// The inputs the LZH tests run through the compressor (built ones and real option ROMs), the
// Debian LZH decoders that serve as independent checks, and a compressor that works in a
// folder of its own.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lzh/compress_driver.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/lh5_support.h"
#include "tests/support/files.h"

struct Sample {
    std::string name;  // what the input is, for failure messages
    Bytes input;
};

// Inputs built here: tiny and empty ones, runs, the dictionary's limits, incompressible data,
// text, and the member whose data is exactly as long as its input.
std::vector<Sample> built_corpus();

// Inputs to compress under a name of the user's choosing, which the header carries: each
// sample's name is that name (a plain one, a drive and a path, the longest a header holds).
std::vector<Sample> header_name_corpus();

// Real option ROMs shipped by Debian packages: VGA BIOS images (seabios) and PXE ROMs
// (ipxe-qemu). Empty when the packages are missing.
std::vector<Sample> option_roms();

// The benchmark's corpus (bench/run.sh): the option ROMs, seabios's 256 KB system BIOS (when
// present), its 256 KB of generated text, and all of them as one input.
std::vector<Sample> bench_corpus();

// The corpus the stronger encoder is measured on (`make bench`) and whose --best members every
// decoder must read: the VGA BIOSes (seabios) and PXE ROMs (ipxe-qemu) when installed, the GPL-3
// text, the first 60 KB of /bin/ls, a converted logo (640 x 480, diagonal colour bands), 64 KB of
// zeros, 40 KB of one byte value and 40 KB of noise.
std::vector<Sample> best_corpus();

enum class Tool { Lha, Bsdtar, SevenZip };

// Shows a tool by its label in test output.
void PrintTo(Tool tool, std::ostream* out);

const char* tool_program(Tool tool);

// The tool's name as a test name shows it: "Lha", "Bsdtar", "SevenZip".
const char* tool_label(Tool tool);

// Every tool, in one order.
inline constexpr Tool kTools[] = {Tool::Lha, Tool::Bsdtar, Tool::SevenZip};

// Checks the LZH archive `archive` (a member and its end byte) in `dir` with the tool found at
// `program`, then decodes it; nothing when the tool reports an error at either step.
std::optional<Bytes> decode_with(Tool tool, const std::string& program, const std::string& dir,
                                 const std::string& archive = kStagingFileName);

// The tool's listing of the members of `archive`; nothing when the tool reports an error.
std::optional<std::string> list_with(Tool tool, const std::string& program, const std::string& dir,
                                     const std::string& archive = kStagingFileName);

// A run's compressor, compressing in a directory of its own as the program does in the
// current directory; one workspace serves every compression, as in a run.
struct DriverBench {
    TempDir dir;
    ScopedCwd cwd{dir.path};
    std::string out;
    std::string err;
    Console console = capturing_console(&out, &err);
    ExitCleanup cleanup;
    Compressor compressor;

    // Compresses `input` into the staging file with `encoder`, under `display` in the header when
    // it is not empty; returns the staging file's bytes.
    Bytes compress(const Bytes& input, const std::string& display = "", Encoder encoder = Encoder::Classic) {
        out.clear();
        err.clear();
        write_file(dir.file("IN.BIN"), input);
        compress_to_staging_file(compressor, console, cleanup,
                                 {.input_path = "IN.BIN", .stored_name = display, .load_address_text = "7000:0",
                                  .show_progress = true, .encoder = encoder});
        return read_file(dir.file(kStagingFileName)).value_or(Bytes{});
    }
};

std::string method_of(const Bytes& member);
