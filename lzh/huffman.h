// Huffman code construction for the -lh5- blocks: code lengths of at most 16 bits from
// symbol frequencies, and canonical codes from the lengths.
//
// The tree is built over a binary min-heap of symbol and node numbers ordered by frequency.
// Symbols are numbered 0 to n - 1; internal nodes are numbered from n upwards in the order
// they are made, and their frequencies are stored behind the symbols' in the caller's
// frequency table (which therefore has room for 2n - 1 counters). Whenever two entries are
// taken from the heap, each one that is a symbol is appended to the leaf order list, so the
// list holds the symbols roughly from least to most frequent. The code lengths are not read
// off the tree directly: the tree only yields how many symbols sit at each depth (depths
// beyond 16 counted as 16), those counts are repaired until they describe a complete code of
// at most 16 bits, and then the lengths are handed out along the leaf order list, longest
// first. The leaf order list lives in the caller's code array until the codes are assigned.
//
// Equal frequencies are broken by the heap alone (`sift_down` prefers the left child on a
// tie and stops on a tie with the moving entry), and the decoders never see the tree, but
// the code lengths and thus the bit stream depend on those tie rules.
#pragma once

#include <array>
#include <cstdint>

#include "lzh/lh5_format.h"

inline constexpr int kMaxHuffmanSymbols = kLiteralLengthSymbols;  // the largest alphabet coded

// Scratch of the tree builder, kept across blocks.
struct HuffmanBuilder {
    std::array<std::uint16_t, 2 * kMaxHuffmanSymbols - 1> left{};   // left child, by node number
    std::array<std::uint16_t, 2 * kMaxHuffmanSymbols - 1> right{};  // right child, by node number
    std::array<std::uint32_t, kMaxHuffmanSymbols + 2> heap{};       // heap entries from index 1 (frequency << 16 | node)
    int heap_size = 0;                                              // entries in the heap
    std::array<std::uint16_t, kMaxCodeLength + 1> depth_counts{};   // symbols per code length 0..16
    std::array<std::uint8_t, 2 * kMaxHuffmanSymbols - 1> node_depth{};  // depth of each internal node (16 at most)
    unsigned depth_repairs = 0;  // units of excess depth the last build removed to keep to 16 bits
};

// Builds the code of an alphabet of n symbols (2 <= n <= 510) from `freq` (room for 2n - 1
// counters; the internal nodes' frequencies are stored from index n on). Fills `lengths` and
// `codes` (n entries each; the code of a symbol of length 0 is left undefined) and returns
// the root node (n or more). When fewer than two symbols
// occur, every length is 0, the code of the only symbol (symbol 0 when none occurs) is 0,
// and that symbol is returned. The units of excess depth removed to keep every code within 16
// bits are left in `builder.depth_repairs` (0 when none was needed).
int build_huffman_code(HuffmanBuilder& builder, int n, std::uint16_t* freq, std::uint8_t* lengths,
                       std::uint16_t* codes);

// Canonical codes for the n lengths (0 to 16, 0 for a symbol without a code), which must
// describe a prefix code: codes of one length consecutive in symbol order, shorter codes
// first, as the builder assigns them.
void assign_canonical_codes(HuffmanBuilder& builder, int n, const std::uint8_t* lengths, std::uint16_t* codes);

// Moves the heap entry at index e down to its place by the frequencies in `freq`: the step the
// tree builder takes, on a heap given (and returned) as plain node numbers.
void sift_down(HuffmanBuilder& builder, const std::uint16_t* freq, int e);
