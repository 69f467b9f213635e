// The -lh5- block coder: collects the items of the match search and sends them in blocks,
// each with its own static Huffman codes.
//
// Items. A block's items are kept until it is sent: one byte per item in the item buffer (a
// literal's byte, or a match's length minus 3) and, for each match, a record of its item
// number and position code. The block is measured as the byte form its items would take in
// groups of eight behind a flag byte (a literal 1 byte, a match 3): a group takes at most
// 1 + 8 * 3 = 25 bytes, so a new group is begun only while that measure stays below the buffer
// size minus 24; at or beyond that the items are sent as one block first. With the 16384-byte
// measure a block of literals holds over 14,000 items. The measure is checked only at the
// group starts where it could have reached the limit.
//
// Block layout, in bits: the item count (16); the three code tables (sent by block_tables.h);
// then the items. A literal or length symbol goes out as its code; a match's
// position code p as the code of its class (the bit length of p) followed by the bits of p
// below its top bit. A symbol that is the only one of its alphabet costs no bits.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "lzh/bit_writer.h"
#include "lzh/block_tables.h"
#include "lzh/compression_state.h"
#include "lzh/huffman.h"
#include "lzh/lh5_format.h"
#include "platform/compiler.h"
#include "platform/memory.h"

inline constexpr std::size_t kItemBufferSize = 16384;      // the size tried first
inline constexpr std::size_t kItemBufferMinimumSize = 4096;
inline constexpr std::size_t kItemGroupReserve = 24;       // a group needs 25 bytes

static_assert(kLiteralLengthSymbols <= kMaxHuffmanSymbols);
static_assert(1 + 8 * 3 == kItemGroupReserve + 1);
// A block holds fewer items than its measure has bytes, and so fewer than its count can say.
static_assert(kItemBufferSize < std::size_t{1} << kItemCountBits);

// A match among a block's items.
struct MatchRecord {
    std::uint16_t item;      // its item number in the block
    std::uint16_t position;  // its position code
};

struct BlockCoder {
    Block<std::uint8_t> items;               // the item buffer, allocated by the first compression
    Block<MatchRecord> matches;              // the block's matches, allocated with it
    std::size_t item_buffer_size = 0;        // the measure a block is held under (plus 24), fixed for the run
    std::uint8_t* write = nullptr;           // next free byte of the item buffer
    std::uint8_t* check = nullptr;           // the item at which the measure is checked next (a group start)
    MatchRecord* match_write = nullptr;      // next free match record
    std::array<std::uint16_t, 2 * kLiteralLengthSymbols - 1> literal_freq{};   // symbols, then tree nodes
    std::array<std::uint16_t, 2 * kPositionClasses - 1> position_freq{};      // classes, then tree nodes
    std::array<std::uint16_t, 2 * kCodeLengthSymbols - 1> length_freq{};      // symbols, then tree nodes
    std::array<std::uint8_t, kLiteralLengthSymbols> literal_lengths{};        // code lengths
    std::array<std::uint16_t, kLiteralLengthSymbols> literal_codes{};         // code values
    std::array<std::uint8_t, kCodeLengthSymbols> table_lengths{};  // code-length code, then position-class code
    std::array<std::uint16_t, kCodeLengthSymbols> table_codes{};   // their code values
    HuffmanBuilder builder;                  // tree scratch
    BitWriter bits;                          // output of the blocks
    CompressionState* state = nullptr;       // the run state of the stream, set by start_block_coder
};

// The class of a position code: its bit length, 0 to 13.
inline unsigned position_class(unsigned p) {
    // 2p + 1 is never 0 and has the bit length of p plus one.
    return 31u - static_cast<unsigned>(std::countl_zero(2 * p + 1));
}

// Allocates the item buffer on the first compression of a run (a smaller one where memory is
// short; std::bad_alloc when not even 4096 bytes can be had, platform/memory.h), then starts a
// fresh stream: empty buffer, cleared frequencies, reset bit writer.
void start_block_coder(BlockCoder& coder, CompressionState& state);

// At a group start that must be checked: sends the items as one block first when the group
// would not fit, and sets the next group start to check. False when that block overflowed.
bool check_item_room(BlockCoder& coder, CompressionState& state);

// Appends one item: symbol c (a literal byte below 256, else a match of length c - 253) and,
// for a match, its position code p (distance - 1). Sends the buffered items as a block first
// when a new group would not fit; if that block overflows, the item is dropped and the result
// is false. Only this sending can set the overflow flag while items are appended, so an
// encoder that stops on a false result need not test the flag for every item. Inline: the
// encoder calls it for nearly every input byte.
template <class StateOf>
inline bool append_item(BlockCoder& coder, StateOf state_of, unsigned c, unsigned p) {
    if (coder.write >= coder.check && !check_item_room(coder, state_of())) return false;
    std::uint8_t* at = coder.write;
    coder.write = at + 1;
    *at = static_cast<std::uint8_t>(c);
    ++coder.literal_freq[c];
    if (c < kLiteralSymbols) return true;
    MatchRecord* match = coder.match_write;
    coder.match_write = match + 1;
    *match = {static_cast<std::uint16_t>(at - coder.items.get()), static_cast<std::uint16_t>(p)};
    ++coder.position_freq[position_class(p)];
    return true;
}

// A call that yields the run state start_block_coder left in the coder. Its pointer is read
// only when called (when a block is sent or the text slides), so a caller's loop need not hold
// it in a register. (Reading *coder.state in place, without the deferring call, costs the
// encoder 0.4-1.2% more instructions through the loop's register allocation.)
inline auto run_state_of(BlockCoder& coder) {
    return [&coder]() -> CompressionState& { return *coder.state; };
}

// append_item with the run state that start_block_coder left in the coder.
inline bool put_item(BlockCoder& coder, unsigned c, unsigned p) {
    return append_item(coder, run_state_of(coder), c, p);
}

// put_item for a match of `length` (3 to 256) with position code p. The compiler is told that
// its symbol is a match's, so that the encoder's loop has no test for a literal here.
inline bool put_match(BlockCoder& coder, unsigned length, unsigned p) {
    const unsigned c = length + kMatchSymbolBase;
    assume(c >= kLiteralSymbols);
    return put_item(coder, c, p);
}

// Unless the overflow flag is set: sends the last block and completes the last byte with
// zero bits.
void finish_block_coder(BlockCoder& coder, CompressionState& state);
