// The option ROMs among an image's modules, for the reading commands: each sound module whose
// decoded data begins with 55h AAh read as an option ROM (components/option_rom.h), and what the
// reports say of it.
//
//   --check           a line under the module's row:
//                         option ROM 40960 bytes, checksum ok, PCI 1234:1111 class 030000, x86, 1 image
//                     and, on the last line, how many of them have a wrong sum
//   --check --json    "option_rom" in each module's object, null for a module that is none:
//   modules.json          {"declared_size": 40960, "checksum": 0, "checksum_ok": true,
//                          "pnp": null, "pci": {"offset": 28, "vendor": 4660, "device": 4369,
//                          "class": 196608, "class_text": "030000", "code_type": 0,
//                          "code_type_name": "x86", "revision": 0, "code_revision": 1,
//                          "image_length": 40960, "last_image": true},
//                          "images": 1, "problems": []}
//
// The first image is the one described ("checksum_ok" is null when its sum does not count, an
// EFI image's); "pnp" has "offset", "revision", "length", "checksum", "checksum_ok",
// "manufacturer" and "product"; "problems" holds the reader's problems in words, each as the
// check line gives it. A wrong sum leaves a module's status "ok": the data is what was put there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "components/option_rom.h"
#include "image/inspect.h"

struct JsonWriter;

// The option ROMs of an inspection's modules, gathered from the data of the decoding that
// judges each module (ImageInspection::module_data), so that no module is decoded twice. One
// collector takes the data of the module being decoded while it may still be a ROM; the next
// module's first piece, or the end of the inspection, reads it.
struct OptionRomGathering {
    std::vector<std::optional<OptionRom>> roms;  // per module place: the ROM its data held, as far as read
    RomCollector collector;                      // the data of the module at `module`
    std::size_t module = 0;                      // the place of the module being decoded
};

// Has `inspection`, before it runs, hand every module's data to `gathering`, which must outlive it.
void gather_option_roms(ImageInspection& inspection, OptionRomGathering& gathering);

// After the inspection: per module of `inspection`, in its order, the option ROM its decoded
// data holds, or nothing (no ROM, a damaged module, or data larger than kLargestOptionRom).
std::vector<std::optional<OptionRom>> module_option_roms(const ImageInspection& inspection, OptionRomGathering& gathering);

// The option ROM of `size` decoded bytes at `data`: nothing when they do not begin with 55h AAh
// or are more than kLargestOptionRom.
std::optional<OptionRom> data_option_rom(const std::uint8_t* data, std::size_t size);

// The line under a module's row: "option ROM ..." (without an indent or a line feed).
std::string option_rom_line(const OptionRom& rom);

// Writes the value of "option_rom": the object above, or null.
void write_option_rom_json(JsonWriter& w, const std::optional<OptionRom>& rom);

// How many of them have a first image whose sum counts and is not 00h.
std::size_t wrong_rom_checksums(const std::vector<std::optional<OptionRom>>& roms);

// The last line's clause for them: "1 option ROM has a wrong checksum", "2 option ROMs have a
// wrong checksum"; empty for none.
std::string wrong_checksum_clause(std::size_t count);
