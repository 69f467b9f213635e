// `kelpix --extract`: every sound module of an inspected image (or the ones asked for) written,
// decoded, to a folder, with an index of what was written.
//
// Files, all in the folder and created anew (nothing that exists is overwritten unless the
// request says `force`, and none may be the image under another name), with the usual mode of
// a new file (0666 less the umask). Each is written under a temporary name beside its own
// (".NN-NAME.kelpix-XXXXXX", platform/leftovers.h) and renamed to it once it is whole (without
// replacing anything, or with `force` replacing what has the name, in one step): no part of a
// file is ever seen under its name, whatever ends the run; with `force` the name holds the old
// file until the new one is whole. While a file is written it stands
// in the run's clean-up, so that a signal that ends the run removes it; what a kill leaves is
// removed by the next extraction that writes that file:
//
//   NN-NAME        the module's decoded bytes. NN is the module's number (two digits at
//                  least; 00 is the system BIOS), NAME the last path component of the stored
//                  name (after the last "/", "\" or ":") with every byte but letters, digits,
//                  ".", "-" and "_" replaced by "_", or "module" when nothing is left. So no
//                  stored name can reach outside the folder ("..", absolute paths, drive
//                  letters, control bytes), and two modules of one name get two files.
//   NN-NAME.bmp    for the logo module (load segment 4000h) when its data is a logo file: the
//                  picture as a 16-colour bitmap (components/logo_bitmap.h).
//   modules.json   one object: the image and, per module, its number, load address, stored
//                  name, the files written, its sizes, CRC and method, whether it was written
//                  or skipped, with the reason, and the option ROM its data holds
//                  (components/rom_report.h).
//
// Messages: "Wrote %s (%llu bytes)\n", "Wrote %s (%u x %u picture)\n" and "Wrote %s\n" for
// the index on standard output; on standard error "Module %d (%s at %s) skipped: %s\n" for a
// damaged module, "Can't create %s: %s\n" when a file cannot be made (also when it exists:
// "it exists, and nothing is overwritten without --force"),
// "Can't write %s file: it is the same file as %s.\n" when it is the image (components/write_guard.h),
// "Can't write %s\n" when writing fails (the part written is removed), and
// "No picture of module %d: %s\n" when the logo module holds no logo file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/inspect.h"

struct Console;
struct ExitCleanup;

// A module named for the extraction (`--only WHAT`): by its number as --check shows it, by its
// load segment (a keyword's: "/vga" is 7000h), or by its whole load address ("7000:0").
struct ModuleChoice {
    std::string given;                     // WHAT as it was given, for messages
    std::optional<int> number;             // the module's number
    std::optional<std::uint16_t> segment;  // its load segment
    std::optional<std::uint16_t> offset;   // with `segment`: its load offset too
};

// WHAT read as a module number (decimal digits), a keyword of a component (not /D, and not
// /other, which an address stands for) or a load address SSSS:O (one to four hexadecimal digits
// each side of the colon); nothing when it is none of them.
std::optional<ModuleChoice> parse_module_choice(const std::string& what);

// What the extraction is asked for.
struct ExtractRequest {
    std::vector<ModuleChoice> only;  // the modules to write; none: every module, and the index
    bool force = false;              // a file that exists is replaced, in one step
};

// The file name a module is written under: "NN-NAME" as above.
std::string extracted_file_name(int number, const std::string& stored_name);

// Writes the modules of `inspection` that `request` asks for into the folder `folder` (which
// must exist), each file registered with `cleanup` while it is written. With `request.only` it
// writes the modules named and their pictures, no index, and says on standard error of each
// choice that names no module "--only %s names no module of %s.\n" (a failure). Each module whose header the inspection found
// sound is decoded here, once (the inspection need not have decoded it: `decode_modules`), and
// its verdict recorded in the inspection; a module of more than 16 MB of data, which is not
// kept in memory, is decoded a second time as it is written. True when every module was
// written; false when one was skipped or a file could not be written.
bool extract_modules(Console& console, ImageInspection& inspection, const std::string& folder,
                     const ExtractRequest& request, ExitCleanup& cleanup);
