// The option ROMs an adding step puts into a module: warnings on what a system BIOS would skip
// or trip over in them, and, when the run asks for it, the checksum made right in the module.
//
// What is judged is what goes into the module: a file to be compressed as it is, before the
// compression; a ready LZH member (named, or a fixed default) by its decoded data. Data that
// begins with 55h AAh is read as an option ROM (components/option_rom.h) and each problem found
// is one line on standard error after the name the step shows ("VGA.BIN: its option-ROM
// checksum is 3Fh, not 00h: a BIOS may skip it"). A kind that takes an option ROM of a PCI
// class (the catalogue's `rom_class`: /vga a display controller, /ncr, /aha and /blg a mass
// storage controller) is also told when the ROM's class is another one, or when the data is no
// option ROM at all ("X.BIN does not begin with 55h AAh: it is not an option ROM"). The warnings
// change nothing: the step goes on as it would, and its exit status is what it would be.
//
// Fixing (--fix-rom-checksum): when the first image's sum is not 00h and its declared length
// lies within the file, the file's bytes are copied into a temporary file in the current
// directory, held by the run's clean-up, with the last byte of the declared length set so that
// the sum is 00h; that copy is compressed in place of the file, under the file's name, and
// the user's file is never written. A ROM whose declared length runs past the file, or a ready
// member (which is inserted as it is), is not fixed, and the message says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "components/catalogue.h"
#include "components/option_rom.h"
#include "platform/files.h"

struct Console;

// Checks the file `path` that a step of kind `code` is about to compress, naming it `shown` in
// messages. With `fix`, returns the path of the fixed copy (registered with `cleanup`), which is
// to be compressed instead of the file and then deleted; nothing when there is none to make.
std::optional<std::string> check_rom_file(Console& console, ExitCleanup& cleanup, ComponentCode code, const std::string& path,
                            const std::string& shown, bool fix);

// Checks the data of a sound ready member, which a step of kind `code` inserts as it is, as
// `collector` took it in while the member was decoded (and checked). With `fix`, says that a
// wrong sum stays as it is.
void check_rom_member(Console& console, ComponentCode code, const RomCollector& collector, const std::string& shown,
                      bool fix);

// The warning for a file that is no option ROM, for the kinds that take one: a bitmap given to
// /vga, say. Nothing for the other kinds.
void check_not_a_rom(Console& console, ComponentCode code, const std::string& shown);
