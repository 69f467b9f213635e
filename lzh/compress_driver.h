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

// What a compression came to.
struct Compression {
    CompressOutcome outcome = CompressOutcome::NoMember;  // whether the staging file holds the member
    const char* fatal = nullptr;  // Fatal: "Can't open temporary file", "Unable to write", "Can't write"
                                  // (memory that runs out throws std::bad_alloc)
    std::string reason{};         // Fatal: the line for standard error after that text, which names the
                                  // temporary member file (or the folder it was to be made in) and
                                  // the system's reason
    File staged{};                // Staged and asked to keep it: the staging file, open for reading at
                                  // offset 0
};

// Which encoder makes the -lh5- data.
enum class Encoder : std::uint8_t {
    Classic,  // the classic encoder alone, whose output every earlier run gave
    Best,     // the classic encoder and the stronger one (best_encoder.h): the smaller data is kept,
              // the classic member on a tie
};

// What one compression is asked to do. Written with designated initializers, so that a field
// added later (such as a choice of encoder) leaves every caller as it reads.
struct CompressionRequest {
    std::string input_path{};         // the file to compress
    std::string stored_name{};        // the name in the member header and the progress line; empty:
                                      // the input path
    std::string load_address_text{};  // "SSSS:O", written into the header (held whole, whatever its length)
    bool show_progress = false;       // print "Adding %s ", a "." per 8192 input bytes and the ratio
    Encoder encoder = Encoder::Classic;  // which encoder makes the data
    bool keep_open = false;           // hand back the stream written, open at offset 0, so that the
                                      // caller reads the member it made even should another process
                                      // replace "bios.rom" meanwhile
    std::string staging_path = kStagingFileName;  // where the staging file goes; any other path (a
                                      // dry run's own folder) is the run's own file: it stays in the
                                      // run's cleanup, deleted at the run's end or by a signal
};

// Compresses the request's input into the staging file, with messages on `console` and the
// temporary member file registered with `cleanup` while it lives. The staging file gets the
// usual mode of a new file. The compressor's own texts are printed here: "Adding %s ", the
// progress dots and " %d.%d%%\n" on standard output and error when progress is shown, and
// "17" on standard error for every unit of excess depth a Huffman code needed removed.
// When the input cannot be opened: "Can't open %s\n" on standard error; when a read of it
// fails: "Can't read %s: %s; nothing was added.\n". When it is longer than
// the member's 32-bit sizes hold: "%s is %llu bytes long, more than a module's size fields hold
// (4294967295); nothing was added.\n" on standard error, before anything is read. When the stored name
// is longer than kMaxDisplayName: "Name too long %s: a module's name holds at most %zu bytes,
// this one has %zu; give the file a shorter name (a link or a copy); nothing was added.\n" on
// standard error. When "bios.rom"
// cannot be replaced: "Can't write %s\n" on standard error. A fatal error is returned, not
// printed, with its reason: "No temporary member file could be made in %s: %s\n" (the current
// directory) or "The temporary member file %s could not be written: %s\n". In every case but success no temporary file remains and the staging file is left as
// it was. With the Best encoder the messages are the classic encoder's (its dots and "17"s),
// the ratio the kept member's; the header is the same but for the method and the compressed
// size, and a member stored as -lh0- stays so unless the stronger data is smaller than the input.
Compression compress_to_staging_file(Compressor& compressor, Console& console, ExitCleanup& cleanup,
                                     const CompressionRequest& request);
