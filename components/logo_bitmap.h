// Conversion of a 16-colour bitmap file into the BIOS logo file (magic "VRBM").
//
// The logo file is an 8-byte header ("VRBM", the width and the height in pixels, each unsigned
// 16-bit little-endian) followed by the rows of the picture from the top down. A row takes
// R = ((width + 7) rounded down to a multiple of 8) / 2 bytes: four bit planes of R / 4 bytes
// each, holding bit 2, bit 1, bit 0 and bit 3 of every pixel's colour index, in this order.
// In a plane the leftmost pixel is the most significant bit of the first byte; bits beyond the
// width are 0. The colour table is not carried over.
//
// The bitmap must be uncompressed, 4 bits per pixel and stored bottom row first (a positive
// height), with the Windows information header (40 bytes or one of its longer or OS/2 2.x
// variants) or the 12-byte OS/2 1.x core header, at most 5152 pixels wide and 65535 rows high,
// and its file must hold every row its height promises. Any other bitmap is refused before
// anything is written: a message on standard error names the file and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct Console;

// The widest picture a logo row can hold: rows of at most 2576 bytes.
inline constexpr std::uint32_t kLogoMaxWidth = 5152;

// Table: logo file header field => its offset in the file.
inline constexpr std::size_t kLogoFieldMagic = 0;   // "VRBM"
inline constexpr std::size_t kLogoFieldWidth = 4;   // 16 bits: pixels
inline constexpr std::size_t kLogoFieldHeight = 6;  // 16 bits: rows
inline constexpr std::size_t kLogoHeaderSize = 8;   // the rows follow
inline constexpr const char kLogoMagic[] = "VRBM";
static_assert(kLogoFieldMagic + sizeof kLogoMagic - 1 == kLogoFieldWidth && kLogoFieldHeight + 2 == kLogoHeaderSize);

enum class LogoConversion : std::uint8_t {
    Converted,       // the logo file is written whole
    BitmapRefused,   // the bitmap does not open, is not one the converter reads, or shrank
    LogoNotWritten,  // the logo file could not be written
};

// Converts the bitmap file `bitmap_path` (named `bitmap_name` in messages) into a logo file
// written to `logo`, a new, empty file open for writing and reading, which is flushed at the end.
// Messages (standard error) on failure only:
//   "Can't convert %s: <reason>\n" with the bitmap's name, for BitmapRefused, also when the
//   bitmap no longer holds its rows once they are read ("rows could not be read");
//   "Can't write the logo converted from %s: <reason>\n" with the bitmap's name and the system's
//   reason, for LogoNotWritten.
// After a failure `logo` holds no logo; its owner discards it.
LogoConversion convert_bitmap_to_logo(Console& console, const std::string& bitmap_path, const std::string& bitmap_name,
                                      std::FILE* logo);

// The way back, to show a logo, is a 16-colour bitmap file: uncompressed, 4 bits per pixel,
// bottom row first, with the 40-byte information header and the standard 16-colour VGA palette
// (the logo keeps colour indices only, so the palette is the one a VGA shows them in).

// Whether `size` bytes at `logo` are a logo file: empty when they are, else why not (a wrong
// magic, or a size that is not 8 + height x R bytes).
std::string logo_fault(const std::uint8_t* logo, std::size_t size);

// Receives a bitmap file in pieces, in order; returns false to stop.
using BitmapSink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;

// Hands the bitmap file of the logo file `logo` (`size` bytes, which logo_fault found sound) to
// `write`: its headers, then its rows a block of at most 32 KB at a time, so that the picture is
// never held whole. False when `write` returned false.
bool write_bitmap_of_logo(const std::uint8_t* logo, std::size_t size, const BitmapSink& write);

// The same bitmap file in memory; empty, with `reason` set, when the bytes are no logo file.
std::vector<std::uint8_t> bitmap_from_logo(const std::uint8_t* logo, std::size_t size, std::string& reason);
