// Synthetic BIOS images, built from a compact description, for the tests, the fuzz targets and
// the demo (kelpix-sample).
//
// An image starts erased (every byte FFh). The builder then writes the system BIOS member at
// the image base, the decompression-block marker, the boot-block record "*BBSS*" and the
// modules of each bank back to back from the bank's module-area start, each followed by one
// 00h byte, as the chain holds them. Members are stored (-lh0-) with a correct checksum and
// CRC, so that LZH decoders accept them; fields can be overridden to craft damaged headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SampleMember {
    std::string name = "MODULE.BIN";        // display name
    std::uint16_t segment = 0x7000;         // load segment
    std::uint16_t offset = 0;               // load offset
    std::vector<std::uint8_t> data;         // stored data
    std::string method = "-lh0-";           // five bytes
    std::optional<std::uint8_t> header_size;       // H; default N + 25
    std::optional<std::uint32_t> compressed_size;  // default data size
    std::optional<std::uint32_t> original_size;    // default data size
};

struct SampleImage {
    std::uint32_t size = 0x20000;                   // 0x20000 or 0x40000; others for tests
    bool marker = true;                             // write the decompression-block marker
    bool record = true;                             // write the boot-block record
    std::uint32_t record_offset = 0xB000;           // scan-range offset of the record
    std::uint16_t decompression_offset = 0xFFFF;    // record bytes 8 to 9
    std::uint16_t area_end = 0xB000;                // record bytes 12 to 13
    bool system_bios = true;                        // write the system BIOS member at the image base
    SampleMember bios{"SYS.BIN", 0xF000, 0, {}, "-lh0-", {}, {}, {}};
    std::vector<SampleMember> modules;              // chain of the first (or only) bank
    std::vector<SampleMember> second_bank;          // chain of the second 64 KB (256 KB images)
};

// Store the low 16 or all 32 bits of `value` little-endian at `at`, which must lie in `bytes`.
void put_le16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

// Bytes of deterministic filler: a mix of text-like runs and noise, seeded.
std::vector<std::uint8_t> sample_data(std::size_t size, std::uint32_t seed);

// The member (header and data, without the trailing 00h) of a description. When the compressed
// size is overridden, the data written is that many bytes (at most 256 KB): the given data,
// then FFh.
std::vector<std::uint8_t> build_member(const SampleMember& member);

// The span a member takes in the chain: H + compressed size + 3.
std::uint32_t member_span(const SampleMember& member);

// The file offset at which the module area of the first bank begins.
std::uint32_t sample_area_origin(const SampleImage& image);

std::vector<std::uint8_t> build_sample_image(const SampleImage& image);

// A 256 KB image with the marker and no boot-block record, whose two 64 KB banks are told apart
// by the byte at offset 10h: 11h in the first, 22h in the second.
std::vector<std::uint8_t> large_image_with_marked_banks();
