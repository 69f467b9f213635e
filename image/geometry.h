// Image geometry, worked out from an image's bytes in memory: where its module area lies.
//
// A BIOS image is 128 KB or 256 KB. Its top 128 KB begins at the image base (0, or 20000h in
// a file of exactly 256 KB) with the system BIOS module and ends with the decompression block
// (marked "= Vermo Decompression Bios =") and the boot block, whose record "*BBSS*" gives the
// decompression block's offset and, for a 128 KB image, the module area's end.
//
// The module area lies in one or two banks of 64 KB:
//
//   128 KB image, marker found     bank = file 10000h..1FFFFh, module area start..end
//   256 KB image, marker found     banks = file 0..FFFFh, then 10000h..1FFFFh, module area
//                                  0..10000h in each
//   no marker                      bank = file 0..FFFFh (and 10000h..1FFFFh in a 256 KB
//                                  file), module area 0..8000h
//
// A bank byte at offset w is the file byte at the bank's origin + w.
//
// Every byte the geometry looks at, and every byte of the banks, lies in the first 256 KB of
// the file (`kGeometryReach`): a 256 KB image is exactly that long, and any other file is
// handled as a 128 KB image, whose record, decompression block and bank lie below 20100h. So
// the geometry is found from those bytes alone, by a plain function of bytes with no file
// (`find_geometry`); bytes past the end of a shorter file read as FFh, erased.
//
// What the geometry derives is checked before any step may edit the image; an image that
// fails is still listed, as it stands, but every editing step is refused:
//
//   no marker     the module area must begin with a module header (method "-lh5-" or "-lh0-")
//                 or with erased space (its first 32 bytes FFh); anything else is another
//                 kind of file, whose first bytes an insertion would overwrite
//   128 KB image  the record's module-area end must lie at or before the decompression block,
//                 which the module area would otherwise cover
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/chain.h"
#include "lzh/module_format.h"
#include "platform/memory.h"

struct Console;

inline constexpr std::uint32_t kWindowSize = kBankSize;        // a bank, and the window that holds one
inline constexpr std::uint32_t kLargeImageSize = 0x40000;      // the only size with image base 20000h
inline constexpr std::uint32_t kLargeImageBase = 0x20000;      // a 256 KB image's top 128 KB begins here
inline constexpr std::uint32_t kSmallestImageSize = 0x20000;   // smaller files are refused
inline constexpr std::uint32_t kSecondBankOrigin = kBankSize;  // file offset of the second 64 KB
inline constexpr std::uint32_t kGeometryReach = kLargeImageSize;  // the file's bytes the geometry and the banks use
inline constexpr std::uint32_t kScanOffset = 0x14000;          // boot-block scan range, from the image base
inline constexpr std::uint32_t kScanSize = 0xC000;
inline constexpr std::uint32_t kDefaultDecompressionOffset = 0xC000;
inline constexpr std::uint32_t kDefaultAreaEnd = 0xB000;
inline constexpr std::uint32_t kNoMarkerAreaEnd = 0x8000;
inline constexpr std::uint16_t kNotGiven = 0xFFFF;             // a record value that gives nothing
inline constexpr const char kBootRecordSignature[] = "*BBSS*";
inline constexpr const char kDecompressionMarker[] = "= Vermo Decompression Bios =";  // then a 00h byte

// Table: boot-block record field => its offset from the record's first byte (the signature's).
inline constexpr std::size_t kRecordSignature = 0;             // "*BBSS*", 6 bytes
inline constexpr std::size_t kRecordDecompressionOffset = 8;   // 16 bits: the decompression block in the last 64 KB
inline constexpr std::size_t kRecordAreaEnd = 12;              // 16 bits: the module-area end of a 128 KB image
inline constexpr std::size_t kRecordBytes = 14;                // the bytes of the record the geometry reads
static_assert(kRecordSignature + sizeof kBootRecordSignature - 1 <= kRecordDecompressionOffset &&
              kRecordDecompressionOffset + 2 <= kRecordAreaEnd && kRecordAreaEnd + 2 == kRecordBytes);
// A 256 KB image is kGeometryReach bytes long. Any other file has image base 0: its farthest
// read is the marker of a decompression block at 10000h + FFFEh, and its bank ends at 20000h.
static_assert(kBankSize + kNotGiven + sizeof kDecompressionMarker <= kGeometryReach &&
              kSecondBankOrigin + kBankSize <= kSmallestImageSize);

// The bytes of an image as a run holds them, or of a bank. Every byte is read or set before
// anything looks at it, so sizing such a buffer fills nothing.
using ImageBytes = std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>>;
using ImageWindow = ImageBytes;  // one bank's bytes

// A copy of `bytes`, `size` bytes long at least: FFh behind what `bytes` holds.
ImageBytes copy_of_bytes(std::span<const std::uint8_t> bytes, std::size_t size = 0);

// Why an image can be listed but not edited.
enum class EditRefusal {
    None,                   // the image can be edited
    NoChainAtStart,         // no marker, and the module area begins with no module and no free space
    AreaPastDecompression,  // the record puts the module-area end past the decompression block
};

// What the bytes of an image say about it.
struct ImageGeometry {
    std::uint64_t file_size = 0;           // size of the file
    std::uint32_t image_base = 0;          // 0 or 20000h
    std::uint32_t record_offset = 0;       // scan-range offset of "*BBSS*"; meaningful when record_found
    bool record_found = false;             // "*BBSS*" was found in the scan range
    std::uint16_t decompression_offset = kNotGiven;  // from the record; FFFFh when not given
    bool marker_found = false;             // the decompression-block marker is there (in the last 64 KB)
    std::uint32_t area_start = 0;          // bank offset where every walk of the chain begins
    std::uint32_t area_end = 0;            // bank offset, exclusive, where the module area ends
    std::uint32_t first_origin = 0;        // file offset of the first bank: 0 or 10000h
    int first_bank = 0;                    // 0 without marker, 1 with: the window bank at the start
    EditRefusal edit_refusal = EditRefusal::None;  // why no step may edit the image
};

// The geometry of an image of `file_size` bytes whose first bytes are `image` (as many as the
// file has, up to kGeometryReach; any missing read as FFh). Nothing for a file shorter than 128 KB.
std::optional<ImageGeometry> find_geometry(std::span<const std::uint8_t> image, std::uint64_t file_size);

// A 256 KB image: its module area has two banks, the file's first and second 64 KB.
constexpr bool has_two_banks(const ImageGeometry& geometry) { return geometry.image_base == kLargeImageBase; }

// The decompression block's offset within the image's last 64 KB.
std::uint32_t decompression_block_offset(const ImageGeometry& geometry);

// The file offsets of the banks of the module area, in order: the first bank's origin, or
// 0 and 10000h for a 256 KB image.
std::vector<std::uint32_t> bank_origins(const ImageGeometry& geometry);

// The bank at file offset `origin` of `image` (the file's first bytes, at least `origin` +
// 64 KB of them), for the chain judgement.
ChainBank chain_bank_at(const ImageGeometry& geometry, std::span<const std::uint8_t> image, std::uint32_t origin);

// The message of an image whose geometry refuses editing (`edit_refusal`), on standard error:
//   "IMAGE holds no module chain at its start: it is not an image this tool can edit.\n"
//   "IMAGE: its boot-block record puts the module-area end at FFFFh, past the decompression
//    block at C000h: it is not an image this tool can edit.\n"
void print_edit_refusal(Console& console, const std::string& image_name, const ImageGeometry& geometry);
