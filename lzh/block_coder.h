// The -lh5- block coder: collects the items of the match search and sends them in blocks,
// each with its own static Huffman codes.
//
// Item buffer. Items are kept in a compact byte form until a block is sent: groups of eight
// items, each group behind a flag byte whose bit 7 belongs to the group's first item and bit
// 0 to its eighth. A clear bit marks a literal, stored as its byte; a set bit marks a match,
// stored as three bytes: the match length minus 3, then the position code's high and low
// byte. A group takes at most 1 + 8 * 3 = 25 bytes, so a new group is begun only below the
// buffer size minus 24; at or beyond that the buffer is sent as one block first. With the
// 16384-byte buffer a block of literals holds over 14,000 items.
//
// Block layout, in bits: the item count (16); the code-length code's lengths (or 0 and its
// only symbol, 5 bits each); the literal/length lengths coded with it (or 0, 0, 0 and the
// only symbol in 5, 5, 9 and 9 bits); the position-class lengths (or 0 and the only class,
// 4 bits each); then the items. A literal or length symbol goes out as its code; a match's
// position code p as the code of its class (the bit length of p) followed by the bits of p
// below its top bit. A symbol that is the only one of its alphabet costs no bits.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "lzh/bit_writer.h"
#include "lzh/compression_state.h"
#include "lzh/huffman.h"
#include "platform/memory.h"

inline constexpr int kLiteralLengthSymbols = 510;  // 256 literals, lengths 3 to 256
inline constexpr int kPositionClasses = 14;        // bit lengths 0 to 13 of a position code
inline constexpr int kCodeLengthSymbols = 19;      // zero, two zero-run kinds, lengths 1 to 16
inline constexpr unsigned kMinMatchLength = 3;
inline constexpr unsigned kMaxMatchLength = 256;
inline constexpr std::size_t kItemBufferSize = 16384;      // the size tried first
inline constexpr std::size_t kItemBufferMinimumSize = 4096;
inline constexpr std::size_t kItemGroupReserve = 24;       // a group needs 25 bytes

static_assert(kLiteralLengthSymbols == 256 + static_cast<int>(kMaxMatchLength - kMinMatchLength) + 1);
static_assert(kLiteralLengthSymbols <= kMaxHuffmanSymbols);
static_assert(1 + 8 * 3 == kItemGroupReserve + 1);

struct BlockCoder {
    Block<std::uint8_t> items;               // the item buffer, allocated by the first compression
    std::size_t item_buffer_size = 0;        // its size, fixed for the run
    std::uint8_t* write = nullptr;           // next free byte of the item buffer
    std::uint8_t* flag = nullptr;            // the current group's flag byte
    std::uint8_t* group_limit = nullptr;     // a new group begins only below this (buffer size - 24)
    unsigned flag_mask = 0;                  // flag bit of the latest item (80h down to 01h; 0 at start)
    std::array<std::uint16_t, 2 * kLiteralLengthSymbols - 1> literal_freq{};   // symbols, then tree nodes
    std::array<std::uint16_t, 2 * kPositionClasses - 1> position_freq{};      // classes, then tree nodes
    std::array<std::uint16_t, 2 * kCodeLengthSymbols - 1> length_freq{};      // symbols, then tree nodes
    std::array<std::uint8_t, kLiteralLengthSymbols> literal_lengths{};        // code lengths
    std::array<std::uint16_t, kLiteralLengthSymbols> literal_codes{};         // code values
    std::array<std::uint8_t, kCodeLengthSymbols> table_lengths{};  // code-length code, then position-class code
    std::array<std::uint16_t, kCodeLengthSymbols> table_codes{};   // their code values
    HuffmanBuilder builder;                  // tree scratch
    BitWriter bits;                          // output of the blocks
};

// Allocates the item buffer on the first compression of a run (the fatal error "Out of
// memory." when not even 4096 bytes can be had, and nothing more is done), then starts a fresh
// stream: empty buffer, cleared frequencies, reset bit writer.
void start_block_coder(BlockCoder& coder, CompressionState& state);

// Sends the buffered items as one block and empties the buffer, when a new group would not
// fit. False when that block overflowed.
bool send_full_item_buffer(BlockCoder& coder, CompressionState& state);

// Starts a new group of eight items: sends the buffer as a block first when the group would
// not fit. False when that block overflowed.
inline bool begin_item_group(BlockCoder& coder, CompressionState& state) {
    coder.flag_mask = 0x80;
    if (coder.write >= coder.group_limit && !send_full_item_buffer(coder, state)) return false;
    coder.flag = coder.write;
    *coder.write++ = 0;
    return true;
}

// Appends one item: symbol c (a literal byte below 256, else a match of length c - 253) and,
// for a match, its position code p (distance - 1). Sends the buffer as a block first when a
// new group would not fit; if that block overflows, the item is dropped. Inline: the encoder
// calls it for nearly every input byte.
inline void put_item(BlockCoder& coder, CompressionState& state, unsigned c, unsigned p) {
    coder.flag_mask >>= 1;
    if (coder.flag_mask == 0 && !begin_item_group(coder, state)) return;
    std::uint8_t* at = coder.write;
    at[0] = static_cast<std::uint8_t>(c);
    ++coder.literal_freq[c];
    if (c < 256) {
        coder.write = at + 1;
        return;
    }
    *coder.flag = static_cast<std::uint8_t>(*coder.flag | coder.flag_mask);
    at[1] = static_cast<std::uint8_t>(p >> 8);
    at[2] = static_cast<std::uint8_t>(p);
    ++coder.position_freq[std::bit_width(p)];
    coder.write = at + 3;
}

// Unless the overflow flag is set: sends the last block and completes the last byte with
// zero bits.
void finish_block_coder(BlockCoder& coder, CompressionState& state);
