// Component input acquisition: the module file of an adding step.
//
// The input is the file named after the keyword or, when none is named, the kind's default
// source in the catalogue:
//
//   named file, bytes 2-6 "-lh0-"/"-lh5-"   a ready member: used unchanged, "Combine" message
//   named file beginning "BM"               converted to a logo file (a temporary file of the
//                                           run's), compressed under the bitmap's name, deleted
//   any other named file                    compressed under its own name
//   ReadyFile                               the fixed file, used unchanged, "Combine" message
//   CompressFile                            the fixed file, compressed, "Combine" message
//   ExePayload, AcpiAssembly                the payload file written from the executable,
//                                           compressed, "Combine" message
//   Listing / NoSource                      the listing runs / nothing, silently
//
// A compression leaves its member in the staging file "bios.rom"; the stream it wrote, still
// open, is then the module file, so that the step inserts the member it made even when another
// run in the same folder replaces "bios.rom" meanwhile. That member is placed only once it has
// been decoded from the bytes read from that stream and found to give back its input byte for
// byte: the module file carries this check, and the insertion runs it once it knows that the
// module goes into the image (so a module refused for space mostly costs no check). The logo file
// is deleted right after its compression, so its member is checked at once, from the stream. A
// ready member (a named one or a fixed ReadyFile) is decoded and checked (header checksum,
// sizes, data, CRC) before it is used, and the same decoding hands its data to the option-ROM
// check (components/rom_check.h). A named input that is no ordinary file (a pipe, a FIFO, a
// device) is read once into a temporary file of the run's, which the step then takes. A member that fails is refused with a message on
// standard error naming the reason; nothing is added and the step counts as failed. Before
// a step writes "bios.rom" or a payload or table file, it checks that the file
// is neither the image nor one of the step's inputs (components/write_guard.h); if it is one,
// the step is refused and writes nothing. An input that is the image itself (under any name or
// link) is refused before anything is read or written, and so is a ready member whose header
// carries another load segment than the step's (it would be placed as another component's
// module and never replace the step's own); `/other` without a file says that nothing follows
// its address. The fixed names are DOS names, found without regard
// to case and with drive I: standing
// for the folder named by KELPIX_DRIVE_I (platform/dos_path.h); messages show them as the
// catalogue spells them.
#pragma once

#include <string>

#include "components/catalogue.h"
#include "image/insert.h"
#include "lzh/compress_driver.h"
#include "platform/environment.h"

struct Console;
struct ExitCleanup;

// What the acquisition of a step's module file came to.
enum class AcquireResult {
    Acquired,          // the module file is open at offset 0; the insertion owns it now
    ListingRequested,  // "/D" without a file name: the image is listed instead
    NotAcquired,       // nothing to insert; any message has been printed
    StopRequested,     // the named file did not open: the option loop ends
};

// What acquisition needs of the run.
struct AcquireContext {
    Console* console = nullptr;                  // messages
    const Environment* environment = nullptr;    // drive I: and the DOS name lookup
    Compressor* compressor = nullptr;            // the run's compressor
    ExitCleanup* cleanup = nullptr;              // the run's files to delete at its end or on a signal
    const std::string* load_address_text = nullptr;  // written into compressed members' headers
    std::uint16_t load_segment = 0;              // the step's: a ready member must carry it
    std::string image_name{};                    // for the messages; the file no input may be
    bool fix_rom_checksum = false;               // an added option ROM's wrong sum is made 00h in its module
    Encoder encoder = Encoder::Classic;          // the encoder of every compression (--best: Best)
};

// The acquisition's result, and what the step does with it.
struct Acquisition {
    AcquireResult result = AcquireResult::NotAcquired;  // what came of it
    ModuleFile file{};    // open when Acquired
    bool failed = false;  // a failure was reported (a file not found or not opened, a refused input)
    const char* fatal = nullptr;  // the compressor's fatal error, not yet printed: the run ends
    std::string fatal_reason{};   // the line for standard error after it: the file or folder and the
                                  // system's reason
};

// Obtains the module file of a step of kind `code`, from `named_file` when one follows the
// keyword (null otherwise).
Acquisition acquire_module_file(const AcquireContext& context, ComponentCode code, const std::string* named_file);
