// The module format, named once: where each field of a member header lies, how long a module
// is, the tests every walk of a chain applies, and the load-address text.
//
// A module is an LZH level-1 member followed by one 00h byte. The member is a header and its
// data; offsets count from the member's first byte:
//
//   0          H, the header size: the header bytes after the checksum byte (N + 25)
//   1          checksum: the sum of the H bytes from offset 2 on, modulo 256
//   2..6       method, "-lh5-" (compressed) or "-lh0-" (stored)
//   7..10      compressed size: the data bytes behind the header
//   11..14     original size: the bytes the data stands for
//   15..18     load address, offset then segment (where the general format keeps a time stamp)
//   19, 20     attribute 20h, header level 01h
//   21         name length N; the name follows at 22, without a terminator
//   H-3..H-2   data CRC: CRC-16 of the whole original data
//   H-1        system identifier 20h
//   H..H+1     size of the next extended header, 0: there is none
//   H+2...     the data
//
// The fields behind the name are placed from the header's end, offset H + 2: the CRC 5 bytes
// before it, the system identifier 3, the extension size 2. So a member takes H + 2 +
// compressed size bytes, and its module one more:
//
//   module length  H + compressed size + 3
//
// Within a 64 KB bank of the module area the modules stand back to back. There is no directory:
// a walk steps from one header to the next by the module length, worked out from all 32 bits
// of the compressed size (image/chain.h), and a bank's chain ends where bytes 7 and 8 both read
// FFh, as erased space does. Every number is little-endian.
//
// The accessors read the fixed fields, up to and including the name length (22 bytes); the
// caller makes sure they are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/little_endian.h"

// Table: header field => its offset from the member's first byte.
inline constexpr std::size_t kFieldHeaderSize = 0;
inline constexpr std::size_t kFieldChecksum = 1;
inline constexpr std::size_t kFieldMethod = 2;
inline constexpr std::size_t kFieldCompressedSize = 7;
inline constexpr std::size_t kFieldOriginalSize = 11;
inline constexpr std::size_t kFieldLoadOffset = 15;
inline constexpr std::size_t kFieldLoadSegment = 17;
inline constexpr std::size_t kFieldAttribute = 19;
inline constexpr std::size_t kFieldLevel = 20;
inline constexpr std::size_t kFieldNameLength = 21;
inline constexpr std::size_t kFieldName = 22;
// Table: header field behind the name => its distance back from the header's end (H + 2).
inline constexpr std::size_t kFieldCrcFromEnd = 5;
inline constexpr std::size_t kFieldSystemFromEnd = 3;
inline constexpr std::size_t kFieldExtensionFromEnd = 2;

inline constexpr std::size_t kSizeFieldsEnd = kFieldOriginalSize;  // H and the compressed size, all a
                                                                    // module's length needs, lie below it
inline constexpr std::size_t kMemberLeadBytes = 2;     // the size byte H and the checksum byte
inline constexpr std::size_t kLargestHeaderSize = 255;  // H is one byte
inline constexpr std::size_t kHeaderFixedSize = 25;     // H less the name: the fields around it
inline constexpr std::size_t kMaxDisplayName = kLargestHeaderSize - kHeaderFixedSize;
inline constexpr std::size_t kMethodLength = 5;
inline constexpr std::size_t kModuleEndBytes = 1;       // the 00h byte behind a member in a module
inline constexpr std::uint8_t kAttribute = 0x20;
inline constexpr std::uint8_t kHeaderLevel = 0x01;
inline constexpr std::uint8_t kSystemIdentifier = 0x20;
inline constexpr std::uint32_t kBankSize = 0x10000;     // a bank of the module area

static_assert(kFieldName == kFieldNameLength + 1 && kFieldMethod + kMethodLength == kFieldCompressedSize);
static_assert(kHeaderFixedSize == kFieldName - kMemberLeadBytes + kFieldCrcFromEnd,
              "H = N + 25: the fields before the name and the CRC, system and extension behind it");
static_assert(kMaxDisplayName == 230, "the name field must fit a header of 255 bytes");

inline constexpr const char kMethodLh5[] = "-lh5-";
inline constexpr const char kMethodLh0[] = "-lh0-";
static_assert(sizeof kMethodLh5 == kMethodLength + 1 && sizeof kMethodLh0 == kMethodLength + 1);

enum class MemberMethod : std::uint8_t {
    Lh5,    // "-lh5-": the compressed form
    Lh0,    // "-lh0-": the data stored as it is
    Other,  // anything else; not a module
};

// What the method bytes of the member at `member` name (exactly, in lower case).
inline MemberMethod member_method(const std::uint8_t* member) {
    if (std::memcmp(member + kFieldMethod, kMethodLh5, kMethodLength) == 0) return MemberMethod::Lh5;
    if (std::memcmp(member + kFieldMethod, kMethodLh0, kMethodLength) == 0) return MemberMethod::Lh0;
    return MemberMethod::Other;
}

// The header checksum: the sum of the `size` bytes at `body` (a header's H bytes behind its
// checksum byte), modulo 256.
constexpr std::uint8_t header_checksum(const std::uint8_t* body, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += body[i];
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

// The method test of the chain: bytes 2 to 6 are "-lh5-" or "-lh0-" exactly.
inline bool has_module_method(const std::uint8_t* member) { return member_method(member) != MemberMethod::Other; }

// Bytes 7 and 8 both FFh: the end of a bank's chain.
constexpr bool is_chain_end(const std::uint8_t* member) {
    return member[kFieldCompressedSize] == 0xFF && member[kFieldCompressedSize + 1] == 0xFF;
}

constexpr std::uint8_t header_size_of(const std::uint8_t* member) { return member[kFieldHeaderSize]; }
constexpr std::uint32_t compressed_size_of(const std::uint8_t* member) { return read_le32(member + kFieldCompressedSize); }
constexpr std::uint32_t original_size_of(const std::uint8_t* member) { return read_le32(member + kFieldOriginalSize); }
constexpr std::uint16_t load_offset_of(const std::uint8_t* member) { return read_le16(member + kFieldLoadOffset); }
constexpr std::uint16_t load_segment_of(const std::uint8_t* member) { return read_le16(member + kFieldLoadSegment); }
constexpr std::uint8_t name_length_of(const std::uint8_t* member) { return member[kFieldNameLength]; }

// H + compressed size + 3: the bytes of a member of header size H and its end byte.
constexpr std::uint64_t module_length(std::uint64_t header_size, std::uint64_t compressed_size) {
    return header_size + kMemberLeadBytes + compressed_size + kModuleEndBytes;
}
constexpr std::uint64_t module_length(const std::uint8_t* member) {
    return module_length(header_size_of(member), compressed_size_of(member));
}

// A real-mode address at which the BIOS unpacks a module.
struct LoadAddress {
    std::uint16_t segment = 0;  // paragraph; identifies a component's module in the chain
    std::uint16_t offset = 0;   // offset within the segment
};

// The value of a hexadecimal digit in either case, or -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The load-address text SSSS:O in hexadecimal: the value before the first colon is the segment,
// everything after it the offset, each kept to its last four digits; a character that is no
// hexadecimal digit (a second colon too) counts 0, and a zero byte ends the text. A text without
// a colon is an offset under segment 0. The run driver takes a step's segment from this same
// parse, so a module's header always carries the segment its step replaces.
constexpr LoadAddress parse_load_address(std::string_view text) {
    LoadAddress address;
    std::uint16_t accumulator = 0;
    bool in_offset = false;  // the first colon has been passed
    for (char c : text) {
        if (c == '\0') break;
        if (c == ':' && !in_offset) {
            address.segment = accumulator;
            accumulator = 0;
            in_offset = true;
            continue;
        }
        const int digit = hex_digit_value(c);
        accumulator = static_cast<std::uint16_t>((accumulator << 4) + (digit < 0 ? 0 : digit));
    }
    address.offset = accumulator;
    return address;
}
static_assert(parse_load_address("7000:0").segment == 0x7000 && parse_load_address("C800:1A").offset == 0x1A);
static_assert(parse_load_address("1200:34:0").segment == 0x1200 && parse_load_address("1200:34:0").offset == 0x3400);
