// Synthetic component inputs, for the tests, the fuzz targets and the demo: 16-colour bitmaps,
// DOS executables and option ROMs.
//
// A bitmap is written as an image program writes one: the 14-byte file header, an information
// header (40 bytes by default; 12 gives the OS/2 1.x core header with 16-bit fields), a colour
// table of 16 entries (4 bytes each, 3 for the core header) and the rows, bottom row first,
// two pixels a byte with the left one in the high half, each row padded to a multiple of
// 4 bytes. Every field can be set to anything, so that bitmaps the converter must refuse can be
// made too. An executable is an "MZ" header of a given number of paragraphs (only the
// signature and the header-size field are filled in; the rest is EEh) followed by its payload.
//
// An option ROM is made of images laid out as a PCI ROM's are: each begins with 55h AAh and its
// length in 512-byte blocks (a 16-bit length for an EFI image), has its PCI data structure at
// 1Ch (the pointer at 18h) and, when asked, a PnP expansion header at 40h (the pointer at 1Ah)
// whose names "KELPIX" and "Sample ROM" stand at 60h and 70h; the rest is made-up bytes. The
// last-image bit is set on the last image only, and the last byte of each x86 image makes its
// sum 00h, so that tests break one thing at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Console;

struct SampleBitmap {
    std::int32_t width = 8;                          // pixels; stored as is (a negative one too)
    std::int32_t height = 1;                         // rows; negative marks a top-down bitmap
    std::uint32_t bits = 4;                          // bits per pixel, stored as is
    std::uint32_t compression = 0;                   // compression method (headers of 20 bytes up)
    std::uint32_t info_size = 40;                    // information header size; 12 for the core header
    std::optional<std::uint32_t> pixel_offset;       // default: right behind the colour table
    std::vector<std::vector<unsigned>> rows;         // colour indices, stored order (bottom row first)
    std::optional<std::size_t> cut_to;               // file cut to this many bytes
    std::optional<std::uint32_t> info_size_field;    // header size stored in place of info_size
};

std::vector<std::uint8_t> build_sample_bitmap(const SampleBitmap& bitmap);

// `width` x `height` pixels whose colour indices run in diagonal bands through all 16 colours.
SampleBitmap sample_banded_bitmap(std::int32_t width, std::int32_t height);

// The logo file the converter makes of sample_banded_bitmap(width, height): what /logo
// compresses; empty when the conversion fails.
std::vector<std::uint8_t> converted_sample_logo(std::int32_t width, std::int32_t height);

// An "MZ" executable whose header of `paragraphs` x 16 bytes (at least 1) is followed by `payload`.
std::vector<std::uint8_t> build_sample_executable(std::uint16_t paragraphs, const std::vector<std::uint8_t>& payload);

// The logo file the converter makes of the bitmap file `path`, written beside it (PATH.logo) and
// read back; nothing when the converter refuses (its messages go to `console`).
std::optional<std::vector<std::uint8_t>> logo_of(Console& console, const std::string& path);

// One image of a made-up option ROM.
struct SampleRomImage {
    std::size_t blocks = 8;             // its length and PCI image length, in 512-byte blocks (1 to 255)
    bool pci = true;                    // with a PCI data structure
    std::uint16_t vendor = 0x1234;      // PCI vendor ID
    std::uint16_t device = 0x1111;      // PCI device ID
    std::uint32_t class_code = 0x030000;  // PCI class code: display controller
    std::uint8_t code_type = 0;         // 0 x86, 3 EFI
    bool pnp = false;                   // with a PnP expansion header
    std::uint32_t seed = 7;             // of its made-up bytes
};

// The images back to back.
std::vector<std::uint8_t> build_sample_option_rom(const std::vector<SampleRomImage>& images);
