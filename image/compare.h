// Two images compared: module by module, then region by region, as facts that the --diff
// report and the summary of a dry run put in words.
//
// Modules are matched by their place and their load segment, the key by which the chain knows a
// component's module: the system BIOS module with the system BIOS module, and a chain module
// with the module of the same load segment in the same 64 KB half (the first of that segment
// with the first, the second with the second, should a crafted chain hold two). A pair is
//
//   same           its stored members are identical, byte for byte
//   changed        they differ: which of name, method, load offset, sizes and CRC differ, whether
//                  the decoded data differs (decoded and compared when both members decode and
//                  neither size nor CRC tells it already), and how many bytes of the members differ
//   only in one    one image has no module of that segment in that half
//
// A half whose pairs stand in another order in the two images says so. The regions are the
// bytes outside the module chains, by what they are:
//
//   decompression block   from its offset (the boot-block record's, else C000h of the last
//                         64 KB) up to the boot block (or the end of the image)
//   boot block            from the record "*BBSS*" to the end of the image, when the record lies
//                         behind the decompression block
//   free space            of each half: from where its chain stops to the module area's end
//                         (of a damaged chain: the module area behind the damage)
//   other bytes           every byte of the files that is none of these and no module's
//
// (the first two only in an image with the decompression-block marker). For each the report has
// where it lies in either image, how many of its bytes differ and where the first and last of
// them are, and, for free space, how many bytes are not erased (FFh) in each. A block that lies
// elsewhere in the other image is compared from its first byte on; free space, whose start
// moves with the modules before it, at the file offsets that are free space in both. The comparison
// reads the bytes the inspections hold and the files' tails past them; it changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/inspect.h"

// What differs between the two members of a changed pair.
struct ModuleChange {
    bool name = false;             // the stored names
    bool method = false;           // the five method bytes
    bool load_offset = false;      // the offsets of the load addresses (the segments are the key)
    bool original_size = false;    // the sizes of the data they stand for
    bool compressed_size = false;  // the sizes of their stored data
    bool crc = false;              // the CRC of the data the header gives
    std::optional<bool> data;      // the decoded data differs; nothing when either does not decode
    std::uint64_t differing_bytes = 0;    // bytes of the members that differ, over the shorter one,
                                          // and every byte the longer one has more
    std::uint64_t first_difference = 0;   // file offset in the first image of the first differing byte
    std::uint64_t last_difference = 0;    // ... and of the last
};

enum class PairKind {
    Same,          // the members are identical
    Changed,       // they differ; `change` says how
    OnlyInFirst,   // the second image has no module here
    OnlyInSecond,  // the first image has no module here
};

// Two modules matched, or one without its match.
struct ModulePair {
    PairKind kind = PairKind::Same;         // how the two compare
    int half = -1;                          // -1 for the system BIOS, else the half (0 or 1)
    std::uint16_t segment = 0;              // the load segment they are matched by
    const InspectedModule* first = nullptr;   // in the first image; null when only in the second
    const InspectedModule* second = nullptr;  // in the second image; null when only in the first
    ModuleChange change;                    // for Changed
};

// A half whose modules stand in another order in the two images.
struct OrderChange {
    int half = 0;                          // the half
    std::vector<std::uint16_t> first;      // the load segments of its matched modules, as the first image has them
    std::vector<std::uint16_t> second;     // ... and as the second has them
};

// Where a region lies in one image.
struct RegionPlace {
    bool present = false;       // the image has this region
    std::uint64_t start = 0;    // file offset of its first byte
    std::uint64_t end = 0;      // file offset behind its last byte
    std::uint64_t unerased = 0; // free space: its bytes that are not FFh
};

// One region of both images.
struct RegionComparison {
    std::string name;            // "decompression block", "boot block", "free space", "module area
                                 // behind the damage", "other bytes"
    int half = -1;               // free space and the area behind damage: its half; -1 otherwise
    RegionPlace first;           // in the first image
    RegionPlace second;          // in the second
    std::uint64_t differing_bytes = 0;  // bytes that differ (over the shorter region, then every byte more)
    std::uint64_t first_difference = 0; // file offset in the first image of the first differing byte
    std::uint64_t last_difference = 0;  // ... and of the last
};

// A field of the geometry that differs.
struct GeometryChange {
    const char* field;     // "file_size", "image_base", "decompression_marker", "area_start", "area_end",
                           // "decompression_offset", "boot_record_offset"
    long long first;       // its value in the first image (-1: no boot-block record)
    long long second;      // ... in the second
};

struct ImageComparison {
    std::vector<GeometryChange> geometry;  // what of the geometry differs
    std::vector<ModulePair> modules;       // every pair, the system BIOS first, then half by half
    std::vector<OrderChange> order;        // halves whose modules stand in another order
    std::vector<RegionComparison> regions; // every region either image has
};

// Whether the comparison found any difference.
bool images_differ(const ImageComparison& comparison);

// Compares the two inspected images (decoding modules where the data must be compared).
ImageComparison compare_images(ImageInspection& first, ImageInspection& second);

// Matches the modules of two inspections alone, without the regions: what the summary of a
// dry run needs (the second being the first as the run would leave it).
std::vector<ModulePair> match_modules(ImageInspection& first, ImageInspection& second);
