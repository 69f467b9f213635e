// The report of `kelpix --check`: an inspection printed as text for people or as one JSON
// object for scripts.
//
// Text, on standard output:
//
//     IMAGE.BIN: 128 KB image, decompression block found
//      No.  Offset  Load       Method  Original  Compressed  Name          Status
//        0  00000h  F000:0000  -lh0-      36864       36864  SYS.BIN       ok
//        1  1025Ch  7000:0000  -lh5-      32768       18973  VGA.BIN       ok
//     Module area 1025Ch up to 1B000h: the chain ends at 14C9Ch (end of chain); room for a module of up to 25443 bytes
//     Sound: 2 modules decode and no chain is damaged.
//
// Offsets are file offsets in hexadecimal; sizes are decimal byte counts. A 256 KB image has a
// "First 64 KB" and a "Second 64 KB" line instead of the "Module area" line. A damaged module's
// status is "damaged: " and the reason; the last line then begins "Not sound:". An image whose
// geometry refuses editing (image/geometry.h) is not sound either; its message goes to standard
// error, and "editable" is false in JSON.
//
// JSON, on standard output, one object:
//
//     {"image": "IMAGE.BIN", "file_size": 131072, "image_base": 0, "decompression_marker": true,
//      "modules": [{"number": 0, "half": null, "file_offset": 0, "load_segment": 61440,
//                   "load_offset": 0, "load_address": "F000:0000", "method": "-lh0-",
//                   "original_size": 36864, "compressed_size": 36864, "crc": 4660,
//                   "name": "SYS.BIN", "status": "ok", "reason": null}, ...],
//      "halves": [{"area_start": 66140, "area_end": 110592, "chain_end": 85148,
//                  "stop": "end of chain", "damage": null, "room": 25443}],
//      "editable": true, "sound": true}
//
// Names are the stored bytes, written by the JSON writer (platform/json.h): valid UTF-8 as it
// is, control bytes and bytes that form no UTF-8 character as \u00XX, so that the object is
// valid JSON whatever the image holds.
#pragma once

#include "image/inspect.h"

struct Console;

void print_check_text(Console& console, const ImageInspection& inspection);
void print_check_json(Console& console, const ImageInspection& inspection);

