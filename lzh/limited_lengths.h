// Optimal code lengths under a length limit (package-merge), and with a price per length, for
// the stronger -lh5- encoder.
//
// The classic builder makes a Huffman tree and repairs its depth when it passes 16; the
// stronger encoder also wants codes whose longest length is held lower, since a block's head
// costs less when its lengths take fewer distinct values. Package-merge gives, for a limit L,
// the lengths of least total cost (the sum of count times length) among all complete codes of
// at most L bits. Picture each symbol as a coin worth half of the code space at each of L
// levels: at the deepest level the coins are the symbols by count; each shallower level takes
// the symbols again and adds the previous level's coins paired up in order, each pair a
// package worth their sum, all sorted by worth. The 2n - 2 cheapest coins of the shallowest
// level are taken, and a symbol's length is the number of times it appears in them, counting
// through the packages. Every symbol present gets a length from 1 to L, and the lengths fill
// the code space exactly. The coins are kept as nodes that point to the two coins of a
// package, in one array per level.
#pragma once

#include <cstdint>
#include <vector>

// Scratch of the package-merge and of the costed lengths, kept across calls.
struct PackageMerge {
    std::vector<std::uint64_t> worth;   // per node: its worth
    std::vector<std::int32_t> first;    // per node: a symbol (a leaf, below 0 as -1 - symbol) or its first child node
    std::vector<std::uint32_t> level;   // per level: index of its first node; one more entry ends the last
    std::vector<std::uint16_t> order;   // the symbols present by count, then by symbol
    std::vector<std::uint32_t> stack;   // nodes still to be walked
    std::vector<std::int32_t> cost;     // costed lengths: the cheapest cost of each state, level by level
    std::vector<std::uint32_t> row;     // costed lengths: index of each row's first state
};

// Sets lengths[s] for the n symbols with counts[s]: 0 for a symbol of count 0, otherwise the
// optimal lengths of at most `limit` bits (a single symbol present gets 0). The limit must
// leave room for the symbols present: 2^limit at least their number.
void limited_code_lengths(PackageMerge& scratch, const std::uint16_t* counts, int n, unsigned limit,
                          std::uint8_t* lengths);

// Sets lengths[s] for the n symbols with counts[s] to the complete code of at most `limit`
// bits that makes the sum of counts[s] * lengths[s] + length_cost[lengths[s]] over the symbols
// present smallest, and returns that sum: the code whose lengths pay a price of their own (the
// bits of their entries in a table). A single symbol present gets 0 and costs nothing. The
// limit must leave room for the symbols present (2^limit at least their number) and be below
// 31, and the costs must stay below 2^29. See costed_code_lengths in limited_lengths.cpp for
// the method.
std::uint64_t costed_code_lengths(PackageMerge& scratch, const std::uint32_t* counts, int n, unsigned limit,
                                  const std::uint32_t* length_cost, std::uint8_t* lengths);
