// Option ROM headers: what a system BIOS reads of an expansion ROM before it runs it, read from
// bytes and judged, with no file and no message.
//
// An option ROM image begins with a small header; a PCI ROM adds a PCI data structure and may
// add a PnP expansion header, both found through pointers in that header (offsets from the
// image's first byte, 16-bit little-endian):
//
//   image header    00h  55h AAh
//                   02h  length in 512-byte blocks: the declared length, which the BIOS copies
//                        and whose bytes must add up to 00h (8-bit sum)
//                   03h  entry point (a jump)
//                   18h  pointer to the PCI data structure, 0 when there is none
//                   1Ah  pointer to the PnP expansion header, 0 when there is none
//   PCI data        00h  "PCIR"            04h vendor ID          06h device ID
//   structure       0Ah  its length        0Ch its revision       0Dh class code, 3 bytes:
//                        programming interface, subclass, base class (so 030000h reads as
//                        0Dh 00h, 0Eh 00h, 0Fh 03h)
//                   10h  image length in 512-byte blocks          12h revision of the code
//                   14h  code type (0 x86, 1 Open Firmware, 2 PA-RISC, 3 EFI)
//                   15h  indicator: bit 7 set on the last image
//   PnP expansion   00h  "$PnP"            04h revision           05h length in 16-byte units
//   header          09h  checksum byte: the header's bytes add up to 00h
//                   0Eh  pointer to the manufacturer's name       10h pointer to the product name
//
// A PCI ROM may hold several images back to back (a legacy x86 image and an EFI one, say): the
// next image begins image length x 512 bytes after the start of one whose last-image bit is
// clear, with 55h AAh of its own. An EFI image keeps a 16-bit length in blocks at 02h and needs
// no checksum; the sum and the PnP header belong to x86 images (and to an image without PCI
// data, an ISA ROM).
//
// Every field is read only after the bytes that hold it are known to be there; what is wrong is
// recorded as a problem with its figures, and the reading goes on where it still can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory.h"

inline constexpr std::size_t kRomBlockSize = 512;         // unit of the declared and image lengths
inline constexpr std::uint8_t kRomCodeTypeX86 = 0x00;     // PCI code type of a legacy BIOS image
inline constexpr std::uint8_t kRomCodeTypeEfi = 0x03;     // PCI code type of an EFI image
inline constexpr std::uint8_t kPciClassStorage = 0x01;    // base class: mass storage controller
inline constexpr std::uint8_t kPciClassDisplay = 0x03;    // base class: display controller

// A PnP expansion header found at an image's pointer (its "$PnP" signature was there).
struct RomPnpHeader {
    std::size_t offset = 0;         // from the image's first byte
    std::uint8_t revision = 0;      // structure revision (01h)
    std::size_t length = 0;         // bytes: the length field x 16
    bool whole = false;             // at least 32 bytes long, all of them there: the checksum counts
    std::uint8_t checksum = 0;      // 8-bit sum of its `length` bytes; 00h when it is right
    std::string manufacturer;       // the name its pointer at 0Eh names, up to 64 bytes; empty when none
    std::string product;            // the name its pointer at 10h names, likewise
};

// The PCI data structure of an image (its "PCIR" signature was where its pointer says).
struct RomPciData {
    std::size_t offset = 0;          // from the image's first byte
    std::uint16_t vendor = 0;        // PCI vendor ID
    std::uint16_t device = 0;        // PCI device ID
    std::uint16_t length = 0;        // the structure's own length field, in bytes
    std::uint8_t revision = 0;       // the structure's revision
    std::uint32_t class_code = 0;    // base class << 16 | subclass << 8 | programming interface
    std::size_t image_length = 0;    // bytes: the image length field x 512
    std::uint16_t code_revision = 0; // revision level of the code
    std::uint8_t code_type = 0;      // 0 x86, 1 Open Firmware, 2 PA-RISC, 3 EFI
    bool last_image = false;         // bit 7 of the indicator
};

// One image of an option ROM.
struct RomImage {
    std::size_t offset = 0;            // of its 55h AAh in the data
    std::size_t declared_size = 0;     // bytes: the length at 02h x 512 (a 16-bit length for EFI)
    std::uint8_t checksum = 0;         // 8-bit sum over the declared length, or as much of it as is there
    bool checksum_counts = false;      // an x86 image or one without PCI data: a BIOS checks the sum
    std::uint16_t pci_pointer = 0;     // the pointer at 18h as stored (0: none, or the header ends before it)
    std::optional<RomPciData> pci;     // the PCI data structure, when the pointer leads to one
    std::optional<RomPnpHeader> pnp;   // the PnP expansion header, when the pointer at 1Ah leads to one
};

// What can be wrong with an option ROM. `image` is the index of the image concerned; the figures
// are as each says.
enum class RomFault : std::uint8_t {
    CutShort,          // a: the bytes the image declares (its length or PCI image length), b: the bytes there
    ZeroLength,        // the declared length of an image whose sum counts is 0
    Checksum,          // a: the sum, not 00h
    PciPastEnd,        // a: the pointer at 18h, whose 24-byte structure would end past the data
    PciSignature,      // a: the pointer at 18h, where there is no "PCIR"
    PciLength,         // a: the structure's length field, below 24 bytes
    PnpPastEnd,        // a: the PnP header's offset; its length runs past the data
    PnpLength,         // a: the PnP header's offset, b: its length in bytes, below 32
    PnpChecksum,       // a: the PnP header's offset, b: its sum, not 00h
    ZeroImageLength,   // the PCI data gives an image length of 0 and no last-image bit
    NoNextImage,       // a: the data offset where the next image should begin and does not
    NotPadding,        // a: the bytes past the images, b: the bytes the images take; they are not
                       // all 00h or all FFh
};

// One problem found, with its figures.
struct RomProblem {
    RomFault fault = RomFault::CutShort;  // what is wrong
    std::size_t image = 0;                // which image, 0 for the first
    std::uint64_t a = 0;                  // figures, as the fault says
    std::uint64_t b = 0;
};

// An option ROM as read from bytes.
struct OptionRom {
    bool signature = false;            // the data begins with 55h AAh: an option ROM at all
    std::vector<RomImage> images;      // in data order; empty without the signature
    std::uint64_t extent = 0;          // where the last image ends, by what the images declare
    std::vector<RomProblem> problems;  // in the order found
};

// Whether the `size` bytes at `data` begin with 55h AAh, an option ROM's signature.
inline bool begins_option_rom(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] == 0x55 && data[1] == 0xAA;
}

// Reads the option ROM at the start of `size` bytes at `data` (null only when `size` is 0).
OptionRom read_option_rom(const std::uint8_t* data, std::size_t size);

// The most an option ROM can be (a PCI expansion ROM's address space): larger data is not read
// as one.
inline constexpr std::size_t kLargestOptionRom = std::size_t{16} << 20;

// An option ROM's bytes, read or decoded, each written before it is read.
using RomBytes = std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>>;

// Decoded data taken in as it comes, a piece at a time, and kept only when it begins with
// 55h AAh and stays within kLargestOptionRom: what reading a module's option ROM needs, without
// holding the data of a module that is none.
struct RomCollector {
    enum class Seen : std::uint8_t {
        Nothing,   // no data yet
        NoRom,     // the data does not begin with 55h AAh
        Rom,       // it does; `bytes` holds what came so far
        TooLarge,  // it does, and runs past kLargestOptionRom
    };
    Seen seen = Seen::Nothing;  // what the data is, as far as it came
    RomBytes bytes;             // the data, while it is a ROM

    // Takes the next piece; false when the rest is not wanted (a decoder's sink may stop then).
    bool take(const std::uint8_t* piece, std::size_t count);
};

// A problem in words, for a message after "NAME: ": "its option-ROM checksum is 3Fh, not 00h: a
// BIOS may skip it". `whole` names what holds the ROM ("the file", "the module").
std::string describe_rom_problem(const RomProblem& problem, const OptionRom& rom, const char* whole);

// The class code as lspci shows it: six hexadecimal digits, "030000".
std::string pci_class_text(std::uint32_t class_code);

// A code type's name: "x86", "Open Firmware", "PA-RISC", "EFI", else "type NNh".
std::string rom_code_type_name(std::uint8_t code_type);

// One line on the ROM: "option ROM 40960 bytes, checksum ok, PCI 1234:1111 class 030000, x86,
// 1 image", with "checksum 3Fh (not zero)" for a wrong sum and each other problem after "; ".
std::string option_rom_summary(const OptionRom& rom, const char* whole);
