// Reading members: the header checks, the -lh5- decoder, the stored form and the data CRC.
//
// The -lh5- stream (lzh/lh5_format.h) is a sequence of blocks, each with static Huffman codes
// of its own: the item count, the code-length code, the literal/length code sent with it, the
// position-class code, then the items. A symbol that is the only one of its alphabet costs no
// bits. Codes are canonical: codes of one length are consecutive in symbol order, shorter
// codes numerically first.
//
// Decoding tables. Each code gets a lookup table indexed by the next few bits of the stream
// (11 for the literal/length code, 6 for the two small ones): every entry whose index begins
// with a code of that many bits or fewer holds the symbol and the code's length. For the
// position-class code the entry holds instead what turns the class code and the position bits
// that follow it into the distance, read as one field. The rare longer codes leave their
// entries empty, and the decoder then finds them through the first code and the symbol count
// of each length. Lengths that would give more codes than their bit patterns allow are no
// prefix code and are refused; lengths that leave patterns unused are accepted, and meeting
// such a pattern is a fault.
//
// Output. Decoded bytes go into a fixed buffer: the last 8 KB of data (the reach of a match)
// followed by room for 64 KB more. When that room is used up, the new bytes go through the
// CRC to the receiver, and the last 8 KB move to the front. Memory is fixed whatever the
// member's size: the buffer, the tables, and a 16 KB piece of input when it comes from a file.
//
// Nothing from the member is trusted. Every table count, symbol and run is checked against its
// alphabet; a match may not reach before the first byte nor past the original size; the input
// ends at the compressed size, and a stream that needs bits beyond it is cut short; the data
// CRC is compared at the end. Any fault ends the decoding with its reason, never a read or a
// write outside a buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "lzh/lh5_format.h"
#include "lzh/member_header.h"
#include "platform/files.h"

inline constexpr unsigned kLiteralLookupBits = 11;  // lookup width of the literal/length code
inline constexpr unsigned kSmallLookupBits = 6;     // lookup width of the code-length and position codes
inline constexpr std::size_t kDecodeHistory = kDictionarySize;  // the farthest a match reaches back
inline constexpr std::size_t kDecodeChunk = 65536;          // new bytes collected between hand-overs
inline constexpr std::size_t kDecodeSlack = kMaxMatchLength + 16;  // a match's bytes and its copy's overshoot
inline constexpr std::size_t kDecodeInputPiece = 16384;     // input read from a file at a time

// A code ready for decoding.
struct DecodeTable {
    // Table: the next `lookup_bits` bits of the stream => symbol << 5 | code length, or 0 when
    // no code of `lookup_bits` bits or fewer begins those bits; for a one-symbol code, that
    // symbol << 5 (no bits) in every entry. Left uninitialised by a
    // default-initialised decoder: a block builds its tables before it looks anything up, and
    // the building writes every entry below 2^lookup_bits. The position-class code leaves it
    // unused: its matches go through the decoder's distance lookup.
    std::array<std::uint16_t, 1u << kLiteralLookupBits> lookup;
    unsigned lookup_bits = 0;                               // index width of `lookup`
    std::array<std::uint16_t, kMaxCodeLength + 1> count{};  // codes of each length
    std::array<std::uint16_t, kMaxCodeLength + 1> first{};  // first code of each length
    std::array<std::uint16_t, kMaxCodeLength + 1> offset{}; // index in `sorted` of each length's first symbol
    std::array<std::uint16_t, kLiteralLengthSymbols> sorted{};  // symbols by code length, then by symbol
    int single = -1;                                        // the only symbol, sent with no bits; -1: none
};
// A lookup entry packs a symbol above the length of its code.
inline constexpr unsigned kEntryLengthBits = 5;
inline constexpr unsigned kEntryLengthMask = (1u << kEntryLengthBits) - 1;
static_assert(kLiteralLengthSymbols <= (1u << (16 - kEntryLengthBits)) && kMaxCodeLength <= kEntryLengthMask,
              "an entry packs symbol and length");

// A match's class code and position bits read as one field, for the class codes within the
// distance lookup: the field's width, 64 less it (the shift that brings the field down from
// the top of the bit buffer), and what the field's value is to be added to for the distance.
// The empty entry (width 0) stands for a class code longer than the lookup, a class that costs
// no bits, or bits that begin no code.
struct DistanceEntry {
    std::uint8_t bits;
    std::uint8_t shift;
    std::int32_t addend;
};

// The lengths of a code as read: the symbols that have a code, in symbol order, with their
// lengths, and how many codes each length has.
struct CodeLengths {
    std::array<std::uint16_t, kLiteralLengthSymbols> symbol;  // entries below `used` are written before they are read
    std::array<std::uint8_t, kLiteralLengthSymbols> length;
    unsigned used = 0;
    std::array<std::uint16_t, kMaxCodeLength + 1> count{};    // codes of each length
};

// The decoder's workspace: allocated once, reused for every member.
struct MemberDecoder {
    DecodeTable literal;                                 // literal/length code of the block
    DecodeTable position;                                // position-class code of the block
    DecodeTable lengths;                                 // code-length code of the block
    // Distance lookup of the block: the next kSmallLookupBits bits => the field that a class
    // code of that many bits or fewer and its position bits make. Left uninitialised like the
    // code tables' lookups: each block fills it before its items.
    std::array<DistanceEntry, 1u << kSmallLookupBits> distance_lookup;
    CodeLengths lengths_read;                            // a code's lengths as read, before its table is built
    unsigned longest_item = kMaxMatchLength;  // bytes the longest item of the block's literal/length code writes
    std::unique_ptr<std::uint8_t[]> window =  // output: the history, the chunk and the slack
        std::make_unique_for_overwrite<std::uint8_t[]>(kDecodeHistory + kDecodeChunk + kDecodeSlack);
    std::unique_ptr<std::uint8_t[]> input = std::make_unique_for_overwrite<std::uint8_t[]>(kDecodeInputPiece);  // a piece of file input
};

// Receives the decoded data in order, in pieces; returns false to stop the decoding.
using DecodeSink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;

// Checks and decodes the member at `member`, of which `available` bytes can be read, handing
// its data to `sink` (none: the data is only checked). Fills `header` as far as it was read.
// A sink that stops the decoding leaves the fault `Differs`, with the bytes it took in
// `produced`, for its owner to complete.
MemberCheck decode_member(MemberDecoder& decoder, const std::uint8_t* member, std::size_t available,
                          const DecodeSink& sink, MemberHeader& header);

// The same for the member that begins at the current position of `file`; its data is read a
// piece at a time. The file is left somewhere behind the member.
MemberCheck decode_member_file(MemberDecoder& decoder, File& file, const DecodeSink& sink, MemberHeader& header);
