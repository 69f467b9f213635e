// The codes of one block of the stronger -lh5- encoder: its symbol counts, its size in bits,
// and the choice of code lengths that makes it smallest.
//
// A block's size follows from the counts of its symbols alone: its head (block_tables.h) and,
// per item, the code of its symbol (for a match also its position class's code and the class's
// extra bits). Two measures are kept. The quick one takes the codes the classic builder makes
// from the counts; block cutting weighs hundreds of candidate blocks by it. The careful one,
// for the blocks that are sent, also weighs the head, and is exactly the block's size in the
// stream. The literal/length part (its table and its items' symbols) and the position part are
// apart: neither's lengths change the other's bits.
//
// Literal/length lengths: those of the builder and of package-merge under each limit from 16
// bits down (limited_lengths.h) are tried, each with the code-length code that sends it in
// fewest bits (the builder's or package-merge's under 7 to 3 bits), and the smallest part is
// taken. A lower limit costs the items a little and can save the head much more: fewer
// distinct lengths make a cheaper code-length code, which matters most in a small block. Then
// each length is priced at what its entry costs under that code-length code, and the code whose
// items and entries together cost least is found (costed_code_lengths); with its own
// code-length code fitted again this goes on while the part shrinks. Position-class lengths:
// the short form prices each length exactly (3 bits up to 6, then one more bit per length),
// so the costed code is the best there is.
#pragma once

#include <array>
#include <cstdint>

#include "lzh/block_tables.h"
#include "lzh/lh5_format.h"
#include "lzh/limited_lengths.h"
#include "lzh/optimal_parse.h"

inline constexpr std::uint32_t kMaxBlockItems = 65535;                    // the item count is sent in 16 bits
inline constexpr std::uint64_t kForbiddenBlock = std::uint64_t{1} << 40;  // the measure of a block that may not be sent

// The symbol counts of a run of items.
struct SymbolCounts {
    std::array<std::uint32_t, kLiteralLengthSymbols> symbols{};  // per literal/length symbol
    std::array<std::uint32_t, kPositionClasses> classes{};       // per position class of the matches
    std::uint32_t items = 0;                                     // items counted
};

// Adds the items [first, last) to `counts`.
void count_items(SymbolCounts& counts, const ParsedItem* first, const ParsedItem* last);

// The counts of a range less those of its first part.
SymbolCounts counts_difference(const SymbolCounts& whole, const SymbolCounts& part);

// The codes of one block and the builders' scratch, under the field names the block-head
// writer (block_tables.h) expects.
struct BlockCodes {
    std::array<std::uint16_t, 2 * kLiteralLengthSymbols - 1> literal_freq{};  // symbols, then tree nodes
    std::array<std::uint16_t, 2 * kPositionClasses - 1> position_freq{};     // classes, then tree nodes
    std::array<std::uint16_t, 2 * kCodeLengthSymbols - 1> length_freq{};     // code-length symbols, then nodes
    std::array<std::uint8_t, kLiteralLengthSymbols> literal_lengths{};       // literal/length code lengths
    std::array<std::uint16_t, kLiteralLengthSymbols> literal_codes{};        // their codes
    std::array<std::uint8_t, kCodeLengthSymbols> table_lengths{};  // code-length code while the head is sent
    std::array<std::uint16_t, kCodeLengthSymbols> table_codes{};   // its codes
    std::array<std::uint8_t, kPositionClasses> position_lengths{};  // position-class code lengths
    std::array<std::uint16_t, kPositionClasses> position_codes{};   // their codes
    unsigned position_root = 0;     // the builder's result for the position classes: below 14, the only class
    HuffmanBuilder builder;         // tree scratch
    PackageMerge merge;             // package-merge scratch
};

// The quick measure: the size in bits of a block with these counts under the builder's codes,
// or kForbiddenBlock for a block of no items, of more than 65535, or whose literal/length code
// would have a single symbol.
std::uint64_t block_bits(const SymbolCounts& counts, BlockCodes& codes);

// The careful choice: fits the codes of a block with these counts (which block_bits does not
// call forbidden) into `codes`, with canonical codes assigned, and returns its size in bits.
std::uint64_t fit_block_codes(const SymbolCounts& counts, BlockCodes& codes);

// What each symbol costs in the block whose codes fit_block_codes has just fitted to `counts`:
// its code's length, plus what its entry costs the table (the entry's code, and the change in
// the zero runs on either side that dropping it would make) shared among its uses; a symbol
// without a code a few bits more than the longest code.
CostModel model_of_fitted_code(const SymbolCounts& counts, const BlockCodes& codes);

// Sends the head of a block whose codes fit_block_codes has fitted: the item count and the
// three tables.
template <typename Put>
void put_fitted_head(BlockCodes& codes, Put& put, std::uint32_t items);

// The code-length code that sends the literal/length lengths in fewest bits, for the symbol
// counts `count`, in `codes.table_lengths` / `table_codes`; returns what the builder returns.
unsigned fit_table_code(BlockCodes& codes, std::uint16_t* count);

template <typename Put>
void put_fitted_head(BlockCodes& codes, Put& put, std::uint32_t items) {
    put(kItemCountBits, items);
    put_literal_table(codes, put, [&](std::uint16_t* count) { return fit_table_code(codes, count); });
    put_position_table(put, codes.position_lengths.data(), codes.position_root);
}
