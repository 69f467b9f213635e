// `kelpix --extract`: every sound module of an inspected image written, decoded, to a folder,
// with an index of what was written.
//
// Files, all in the folder and created anew (nothing that exists is ever overwritten, and none
// may be the image under another name), with the usual mode of a new file (0666 less the
// umask). Each is written under a temporary name beside its own (".NN-NAME.kelpix-XXXXXX",
// platform/leftovers.h) and renamed to it, without replacing anything, once it is whole: no part
// of a file is ever seen under its name, whatever ends the run. While a file is written it stands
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
//                  name, the files written, its sizes, CRC and method, and whether it was
//                  written or skipped, with the reason.
//
// Messages: "Wrote %s (%llu bytes)\n", "Wrote %s (%u x %u picture)\n" and "Wrote %s\n" for
// the index on standard output; on standard error "Module %d (%s at %s) skipped: %s\n" for a
// damaged module, "Can't create %s: %s\n" when a file cannot be made (also when it exists),
// "Can't write %s file: it is the same file as %s.\n" when it is the image (components/write_guard.h),
// "Can't write %s\n" when writing fails (the part written is removed), and
// "No picture of module %d: %s\n" when the logo module holds no logo file.
#pragma once

#include <string>

#include "image/inspect.h"

struct Console;
struct ExitCleanup;

// The file name a module is written under: "NN-NAME" as above.
std::string extracted_file_name(int number, const std::string& stored_name);

// Writes the modules of `inspection` into the folder `folder` (which must exist), each file
// registered with `cleanup` while it is written. Each module whose header the inspection found
// sound is decoded here, once (the inspection need not have decoded it: `decode_modules`), and
// its verdict recorded in the inspection; a module of more than 16 MB of data, which is not
// kept in memory, is decoded a second time as it is written. True when every module was
// written; false when one was skipped or a file could not be written.
bool extract_modules(Console& console, ImageInspection& inspection, const std::string& folder, ExitCleanup& cleanup);
