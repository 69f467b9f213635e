// The member header layout, defined once for the writer and the reader: field offsets, the
// header checksum, the parse of a header from untrusted bytes, and the faults a member can have.
//
// A member is a header followed by its data. The header is the size byte H, a checksum byte
// (the sum of the H bytes that follow, modulo 256) and the H-byte header body:
//
//   body 0..4     method, "-lh5-" (compressed) or "-lh0-" (stored)
//   body 5..8     compressed size: data bytes after the header
//   body 9..12    original size: input bytes
//   body 13..16   load address, offset then segment (the time stamp of the general format)
//   body 17, 18   attribute 20h, header level 01h
//   body 19       name length N; the name follows at body 20, without a terminator
//   body H-5..-4  data CRC, CRC-16 of the whole input
//   body H-3      system identifier 20h
//   body H-2..-1  size of the next extended header, 0: there is none
//
// so H = N + 25 and the member spans H + 2 + compressed size bytes. Every number is
// little-endian.
//
// The parse trusts nothing: it reads no byte beyond what it is given, and it accepts only a
// header whose size agrees with its name length and which announces no extended header, the
// only form a module takes. The checksum is checked; the attribute, level and system bytes are
// not, since nothing in a module depends on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kHeaderBodySize = 255;  // header bytes after size and checksum
inline constexpr std::size_t kMemberLeadBytes = 2;   // the size byte H and the checksum byte

// Table: header field => offset in the header body (member offset minus 2).
inline constexpr std::size_t kBodyMethod = 0;
inline constexpr std::size_t kBodyCompressedSize = 5;
inline constexpr std::size_t kBodyOriginalSize = 9;
inline constexpr std::size_t kBodyLoadOffset = 13;
inline constexpr std::size_t kBodyLoadSegment = 15;
inline constexpr std::size_t kBodyAttribute = 17;
inline constexpr std::size_t kBodyLevel = 18;
inline constexpr std::size_t kBodyNameLength = 19;
inline constexpr std::size_t kBodyName = 20;
// Table: header field behind the name => its distance back from the end of the body (H).
inline constexpr std::size_t kBodyCrcFromEnd = 5;
inline constexpr std::size_t kBodySystemFromEnd = 3;
inline constexpr std::size_t kBodyExtensionFromEnd = 2;
// Header bytes besides the name: the fixed fields before it and CRC, system and extension after.
inline constexpr std::size_t kHeaderFixedSize = 25;
inline constexpr std::size_t kMaxDisplayName = kHeaderBodySize - kHeaderFixedSize;
inline constexpr std::size_t kMethodLength = 5;

static_assert(kBodyName == kBodyNameLength + 1 && kHeaderFixedSize == kBodyName + kBodyCrcFromEnd);
static_assert(kMaxDisplayName == 230, "the name field must fit the 255-byte body");
static_assert(kHeaderBodySize <= 255, "H is one byte");

inline constexpr const char kMethodLh5[] = "-lh5-";
inline constexpr const char kMethodLh0[] = "-lh0-";

enum class MemberMethod : std::uint8_t {
    Lh5,    // "-lh5-": the compressed form
    Lh0,    // "-lh0-": the data stored as it is
    Other,  // anything else; not a module
};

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

// The checksum of a header body: the sum of its bytes modulo 256.
std::uint8_t header_checksum(const std::uint8_t* body, std::size_t size);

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
