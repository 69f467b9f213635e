// The code tables at the head of an -lh5- block, sent by one set of procedures for every
// encoder that writes blocks (the layout is in lh5_format.h).
//
// The procedures take the codes as a record with the block coder's field names, build codes
// through a callable `build(n, freq, lengths, codes)` that returns what build_huffman_code
// returns, and send bits through a callable `put(n, x)` (n bits of x, most significant first),
// so that one encoder writes them to its member and another counts them or collects them in
// memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzh/huffman.h"
#include "lzh/lh5_format.h"

// The number of entries up to the last non-zero length.
inline int used_length_count(const std::uint8_t* lengths, int size) {
    while (size > 0 && lengths[size - 1] == 0) --size;
    return size;
}

// Walks the first m literal/length code lengths and hands each code-length symbol to `visit`
// with the width and value of the field that follows it (width 0: none). A length k is
// symbol k + 2; a run of z zero lengths is z times symbol 0 for z up to 2, symbol 1 with
// z - 3 in 4 bits for 3 to 18, symbol 0 and then symbol 1 with 15 for 19, and symbol 2 with
// z - 20 in 9 bits from 20 on.
template <typename Visit>
void for_each_length_symbol(const std::uint8_t* lengths, int m, Visit visit) {
    int i = 0;
    while (i < m) {
        const unsigned k = lengths[i++];
        if (k != 0) {
            visit(k + kLengthSymbolBase, 0, 0);
            continue;
        }
        unsigned run = 1;
        while (i < m && lengths[i] == 0) {
            ++i;
            ++run;
        }
        if (run < kShortZeroRunMin) {
            for (unsigned z = 0; z < run; ++z) visit(kZeroLengthSymbol, 0, 0);
        } else if (run <= kShortZeroRunMax) {
            visit(kShortZeroRunSymbol, kShortZeroRunBits, run - kShortZeroRunMin);
        } else if (run < kLongZeroRunMin) {
            visit(kZeroLengthSymbol, 0, 0);
            visit(kShortZeroRunSymbol, kShortZeroRunBits, kShortZeroRunMax - kShortZeroRunMin);
        } else {
            visit(kLongZeroRunSymbol, kLongZeroRunBits, run - kLongZeroRunMin);
        }
    }
}

// Sends the lengths of an alphabet of `size` symbols in the short form, the count in
// `count_bits` bits. With `skip_after` (kSkipAfter for the code-length table, else 0: none),
// the length at index skip_after - 1 is followed by the count of the zero lengths after it, up
// to index kSkipEnd, which are left out.
template <typename Put>
void put_short_lengths(Put& put, const std::uint8_t* lengths, int size, unsigned count_bits, int skip_after) {
    const int m = used_length_count(lengths, size);
    put(count_bits, static_cast<unsigned>(m));
    int i = 0;
    while (i < m) {
        const unsigned k = lengths[i++];
        if (k < kShortLengthEscape) {
            put(kShortLengthBits, k);
        } else {
            // The escape's ones, k - 7 more ones and a zero.
            const unsigned width = kShortLengthBits + (k - kShortLengthEscape) + 1;
            put(width, (1u << width) - 2);
        }
        if (i == skip_after) {
            while (i < static_cast<int>(kSkipEnd) && lengths[i] == 0) ++i;
            put(kSkipCountBits, static_cast<unsigned>(i - skip_after));
        }
    }
}

// Sends the code-length table and then the literal/length lengths in `codes.literal_lengths`
// (a code of two symbols or more) coded with it. The code-length code is made from the counts
// of its symbols, in `codes.length_freq`, by `build_table(counts)`, which fills
// `codes.table_lengths` / `table_codes` and returns what the code builder returns.
template <typename Codes, typename Put, typename BuildTable>
void put_literal_table(Codes& codes, Put& put, BuildTable build_table) {
    const std::uint8_t* lengths = codes.literal_lengths.data();
    const int m = used_length_count(lengths, kLiteralLengthSymbols);
    std::uint16_t* count = codes.length_freq.data();
    for (unsigned i = 0; i < kCodeLengthSymbols; ++i) count[i] = 0;
    for_each_length_symbol(lengths, m, [&](unsigned symbol, unsigned, unsigned) { ++count[symbol]; });
    const unsigned table_root = build_table(count);
    if (table_root >= kCodeLengthSymbols) {
        put_short_lengths(put, codes.table_lengths.data(), kCodeLengthSymbols, kCodeLengthCountBits, kSkipAfter);
    } else {
        put(kCodeLengthCountBits, 0u);
        put(kCodeLengthCountBits, table_root);
    }
    put(kLiteralCountBits, static_cast<unsigned>(m));
    for_each_length_symbol(lengths, m, [&](unsigned symbol, unsigned extra_bits, unsigned extra) {
        put(codes.table_lengths[symbol], codes.table_codes[symbol]);
        if (extra_bits != 0) put(extra_bits, extra);
    });
}

// Sends the position-class table: the lengths in `lengths` when `root` (the code builder's
// result) says the code has two classes or more, else 0 and the only class.
template <typename Put>
void put_position_table(Put& put, const std::uint8_t* lengths, unsigned root) {
    if (root >= kPositionClasses) {
        put_short_lengths(put, lengths, kPositionClasses, kPositionCountBits, 0);
    } else {
        put(kPositionCountBits, 0u);
        put(kPositionCountBits, root);
    }
}

// Builds the literal/length and position-class codes of a block from the frequencies in
// `codes` with `build` and sends its head: the item count (the literal/length frequencies'
// sum), then the three tables. Leaves the literal/length code in `codes.literal_lengths` /
// `literal_codes` and the position-class code in `codes.table_lengths` / `table_codes`;
// returns the literal/length code's root (below 510: its only symbol). The frequency arrays
// have room for the tree nodes behind the symbols.
template <typename Codes, typename Put, typename Build>
unsigned put_block_tables(Codes& codes, Put& put, Build build) {
    const unsigned root = build(kLiteralLengthSymbols, codes.literal_freq.data(), codes.literal_lengths.data(),
                                codes.literal_codes.data());
    put(kItemCountBits, static_cast<unsigned>(codes.literal_freq[root]));
    if (root >= kLiteralLengthSymbols) {
        put_literal_table(codes, put, [&](std::uint16_t* count) {
            return build(kCodeLengthSymbols, count, codes.table_lengths.data(), codes.table_codes.data());
        });
    } else {
        put(kCodeLengthCountBits, 0u);
        put(kCodeLengthCountBits, 0u);
        put(kLiteralCountBits, 0u);
        put(kLiteralCountBits, root);
    }
    const unsigned position_root = build(kPositionClasses, codes.position_freq.data(), codes.table_lengths.data(),
                                         codes.table_codes.data());
    put_position_table(put, codes.table_lengths.data(), position_root);
    return root;
}
