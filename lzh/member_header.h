// A member header read from untrusted bytes, and what can be wrong with a member.
//
// The parse trusts nothing: it reads no byte beyond what it is given, and it accepts only a
// header whose size agrees with its name length and which announces no extended header, the
// only form a module takes (the layout is in module_format.h). The checksum is checked; the
// attribute, level and system bytes are not, since nothing in a module depends on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "lzh/module_format.h"

// The fields of a member header as stored.
struct MemberHeader {
    std::uint8_t header_size = 0;                 // H: header bytes after the checksum byte
    std::uint8_t checksum = 0;                    // the checksum byte as stored
    std::array<std::uint8_t, kMethodLength> method_bytes{};  // the five method bytes as stored
    MemberMethod method = MemberMethod::Other;    // what the method bytes name
    std::uint32_t compressed_size = 0;            // data bytes after the header
    std::uint32_t original_size = 0;              // bytes the data stands for
    std::uint16_t load_offset = 0;                // offset part of the load address
    std::uint16_t load_segment = 0;               // segment part of the load address
    std::string name;                             // the stored name, its bytes unchanged
    std::uint16_t data_crc = 0;                   // CRC-16 of the original data
};

// Bytes from the member's first byte to its first data byte: H + 2.
constexpr std::size_t member_data_offset(const MemberHeader& header) { return kMemberLeadBytes + header.header_size; }

// What can be wrong with a member. A fault ends its check; the first one met is reported.
enum class MemberFault : std::uint8_t {
    None,
    HeaderTruncated,      // fewer bytes than the header needs
    HeaderSize,           // H is not the name length + 25
    HeaderChecksum,       // the header's bytes do not sum to its checksum
    ExtendedHeader,       // the header announces an extended header
    MethodUnsupported,    // neither "-lh5-" nor "-lh0-"
    DataTruncated,        // fewer data bytes than the compressed size
    StoredSizes,          // a stored member whose two sizes differ
    EmptyBlock,           // an -lh5- block of no items
    TableCount,           // a code-length table longer than its alphabet, or a symbol beyond it
    CodeLengths,          // code lengths that form no prefix code
    ZeroRun,              // a run of zero code lengths past the end of its table
    NoCode,               // a bit pattern that is no code of its block
    PositionBeforeStart,  // a match reaching back before the first byte of the data
    OutputOverrun,        // more data than the original size
    InputExhausted,       // the compressed data ends before the original size is reached
    Crc,                  // the data's CRC differs from the header's
    Differs,              // the data differs from what it was compared with
    InputLength,          // the data and what it was compared with differ in length
};

// The outcome of checking one member, with the figures its message needs.
struct MemberCheck {
    MemberFault fault = MemberFault::None;
    std::uint64_t expected = 0;  // what the header (or the comparison) calls for
    std::uint64_t found = 0;     // what was found instead
    std::uint64_t produced = 0;  // data bytes decoded when the check ended
};

// A plain description of a fault, such as "data CRC 1234h, header says 5678h".
std::string describe_member_check(const MemberCheck& check);

// Reads and checks the header at `bytes`, of which `available` can be read. Fills `header` with
// every field the header's bytes hold, also when it is damaged (the data CRC only when the
// header's size fits its name), and returns the first fault found: a truncated header, a wrong
// checksum, a header size that does not fit the name, an extended header. The method is
// recorded, not judged.
MemberCheck parse_member_header(const std::uint8_t* bytes, std::size_t available, MemberHeader& header);
