// The report of `kelpix --check`: an inspection printed as text for people or as one JSON
// object for scripts.
//
// Text, on standard output:
//
//     IMAGE.BIN: 128 KB image, decompression block found
//      No.  Offset  Load       Method  Original  Compressed  Name          Status
//        0  00000h  F000:0000  -lh0-      36864       36864  SYS.BIN       ok
//        1  1025Ch  7000:0000  -lh5-      32768       18973  VGA.BIN       ok
//           option ROM 32768 bytes, checksum ok, PCI 1234:1111 class 030000, x86, 1 image
//     Module area 1025Ch up to 1B000h: the chain ends at 14C9Ch (end of chain); room for a module of up to 25443 bytes
//     Sound: 2 modules decode and no chain is damaged.
//
// Offsets are file offsets in hexadecimal; sizes are decimal byte counts. A 256 KB image has a
// "First 64 KB" and a "Second 64 KB" line instead of the "Module area" line. Bytes behind the
// chain end that are not erased get a line of their own under their half's ("Module area: 120
// bytes behind the chain end are not erased", with the first module header among them). A
// damaged module's status is "damaged: " and the reason; the last line then begins "Not
// sound:". An image whose geometry refuses editing (image/geometry.h) is not sound either; its
// message goes to standard error, and "editable" is false in JSON.
//
// JSON, on standard output, one object:
//
//     {"image": "IMAGE.BIN", "file_size": 131072, "image_base": 0, "decompression_marker": true,
//      "modules": [{"number": 0, "half": null, "file_offset": 0, "load_segment": 61440,
//                   "load_offset": 0, "load_address": "F000:0000", "method": "-lh0-",
//                   "original_size": 36864, "compressed_size": 36864, "crc": 4660,
//                   "name": "SYS.BIN", "status": "ok", "reason": null, "option_rom": null}, ...],
//      "halves": [{"area_start": 66140, "area_end": 110592, "chain_end": 85148,
//                  "stop": "end of chain", "damage": null, "room": 25443,
//                  "unerased_after_end": 0, "header_after_end": null}],
//      "wrong_option_rom_checksums": 0, "editable": true, "sound": true}
//
// The option-ROM line, "option_rom" and "wrong_option_rom_checksums" are what the caller adds
// (CheckAdditions below); this subsystem does not read option ROMs itself.
//
// Names are the stored bytes, written by the JSON writer (platform/json.h): valid UTF-8 as it
// is, control bytes and bytes that form no UTF-8 character as \u00XX, so that the object is
// valid JSON whatever the image holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "image/inspect.h"

struct Console;
struct JsonWriter;

// What the caller adds to the report from what this subsystem does not judge itself, such as
// the option ROM a module's data holds (components/rom_report.h): per module (by its index in
// the inspection), a line shown under its row, indented by six blanks, and members its JSON
// object gains after its own; a clause for the last line, after "; " and before its period, and
// members the report's object gains before "editable". Each may be left out.
struct CheckAdditions {
    std::function<std::string(std::size_t module)> line;                 // empty text: no line
    std::function<void(JsonWriter& w, std::size_t module)> module_members;  // keys and values
    std::string last_line_clause;                                          // empty: none
    std::function<void(JsonWriter& w)> report_members;                     // keys and values
};

void print_check_text(Console& console, const ImageInspection& inspection, const CheckAdditions& additions = {});

// The pieces the reports of an inspection are made of, for the reports that build on it (--diff):
std::string report_offset(std::uint64_t offset);              // "1025Ch": five hexadecimal digits at least
std::string report_load_address(const MemberHeader& header);  // "7000:0000"
std::string report_method(const MemberHeader& header);        // "-lh5-", control characters as "?"
std::string report_name(const MemberHeader& header);          // the stored name, control characters as "?"
// "IMAGE.BIN: 128 KB image, decompression block found\n", the first line of the text report.
void print_image_heading(Console& console, const ImageInspection& inspection);
// The members of a module's JSON object: "number" ... "reason", as --check --json has them.
void json_module_members(JsonWriter& w, const InspectedModule& module);
void print_check_json(Console& console, const ImageInspection& inspection, const CheckAdditions& additions = {});

