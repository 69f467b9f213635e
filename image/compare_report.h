// The report of `kelpix --diff IMAGE1 IMAGE2`: a comparison (image/compare.h) as lines for
// people or one JSON object for scripts, on standard output.
//
// Text: a heading line per image as --check has it, then a line per difference, then one last
// line; what is the same gets no line of its own:
//
//     A.BIN: 128 KB image, decompression block found
//     B.BIN: 128 KB image, decompression block found
//     Geometry: file size 131072 in A.BIN, 262144 in B.BIN
//     System BIOS module SYS.BIN: changed (CRC 1A2Bh -> 3C4Dh; the data differs); 2 bytes differ, from file offset 00020h to 09002h
//     Module 7000:0000 VGA.BIN: changed (original size 32768 -> 40960, compressed size 18275 -> 21002, CRC ...; the data differs); ...
//     Module 7000:0000 VGA.BIN: changed (compressed size 18275 -> 17297; the same data); ...
//     Module 0800:0000 NCR.ROM: only in A.BIN (9216 bytes, 5249 compressed)
//     Module 9000:0000 X.ROM in the second 64 KB: only in B.BIN (4096 bytes, 2644 compressed)
//     Modules of the module area in another order: 0800, 7000 in A.BIN; 7000, 0800 in B.BIN
//     Decompression block: 3 bytes differ, from file offset 1C010h to 1C012h
//     Free space of the module area: 120 bytes differ, from file offset 15C2Ah to 15CA1h; not erased: 0 bytes in A.BIN, 120 in B.BIN
//     Other bytes: 2 bytes differ, from file offset 0A000h to 0A001h
//     A.BIN and B.BIN differ: 1 module changed, 1 only in A.BIN, 1 only in B.BIN, 1 the same; 3 regions differ.
//
// or "A.BIN and B.BIN are the same: 3 modules, and every other byte.". A region that lies at
// different offsets in the two images gives them ("(1C000h up to 1E000h in A.BIN, 1E000h up to
// 20000h in B.BIN)"); one only one image has says so. Free space that is not all erased in
// either image gets its line even when it does not differ. The damage of an image (a damaged
// chain, a module that does not decode) is said on lines of its own before the last.
//
// JSON: {"image1", "image2", "geometry": [{"field", "image1", "image2"}], "modules": [{"status":
// "same"|"changed"|"only_in_image1"|"only_in_image2", "half", "load_segment", "image1": {...} or
// null, "image2": ..., "changes": [...], "same_data": true|false|null, "differing_bytes",
// "first_difference", "last_difference"}], "order": [{"half", "image1": [...], "image2": [...]}],
// "regions": [{"region", "half", "image1": {"start", "end", "unerased"} or null, "image2": ...,
// "differing_bytes", "first_difference", "last_difference"}], "damage": [{"image", "what"}],
// "differ", "damaged"} — every pair and every region, the same ones too. Names are written by
// the JSON writer (platform/json.h).
#pragma once

#include <string>

#include "image/compare.h"

struct Console;

// The words of a half, for a report on two inspections of images of one kind (this one, and a
// dry run's summary): " in the first 64 KB" after a module of a 256 KB image, empty for the one
// bank of a smaller image and for the system BIOS (half -1); and the module area a half is,
// "the module area" or "the first 64 KB".
std::string half_words(const ImageInspection& first, const ImageInspection& second, int half);
std::string area_words(const ImageInspection& first, const ImageInspection& second, int half);

void print_diff_text(Console& console, const ImageInspection& first, const ImageInspection& second,
                     const ImageComparison& comparison);

void print_diff_json(Console& console, const ImageInspection& first, const ImageInspection& second,
                     const ImageComparison& comparison);
