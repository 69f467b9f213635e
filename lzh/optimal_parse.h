// The cost-based parse of the stronger -lh5- encoder: the cheapest sequence of literals and
// matches under a model of what each symbol costs.
//
// The parse is a shortest path. Position i of the input is a node, the start of the data node
// 0 and its end node n; a literal is an edge from i to i + 1, a match of length L an edge from
// i to i + L, each weighted with its cost in bits under the model of the block that position
// i belongs to: the literal/length symbol's cost, and for a match the cost of its position
// class's code plus the class's extra bits. Edges only go forward, so one sweep over the
// positions in order settles every node: the cheapest way to reach i + 1 or i + L is improved
// from i once i itself is settled. The match finder's lists give, for every length, the nearest
// distance that reaches it; a farther distance of the same length never costs fewer extra
// bits, and it falls in a class whose code is shorter only when the model says so, which the
// parse does not chase. The path is then read back from the end.
//
// Costs are counted in sixteenths of a bit, in integers, so that every build of the program
// makes the same choices. A model comes from the items of an earlier parse of the block: each
// symbol costs about log2 of how rare it was there, a symbol that did not occur somewhat more
// than the rarest one that did, and each also a share of its entry in the block's table (the
// whole entry for a symbol used once), so that the parse shuns symbols that would be used too
// rarely to pay for their place in the table. Parsing again under the model of the last parse, a few times,
// moves the parse and the codes the block will get towards each other.
//
// Once the blocks have codes of their own, the parse can also move where each block begins.
// Each block is then a layer of nodes over the bytes it may cover: from a given distance before
// its start to the same distance after the next block's start. A node (i, k) is byte i reached
// inside block k; its edges are block k's items, which stay within its layer, and a free edge
// leads from (i, k) to (i, k + 1): block k + 1 begins at byte i. The sweep settles byte by byte,
// the free edges of a byte before its items, and the path read back from the end of the last
// block gives the items and the byte where each block begins. Under the codes the blocks had, no
// parse and no choice of starts within reach costs less; a block that begins where the next one
// does is left with no item and falls away.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lzh/block_tables.h"
#include "lzh/lh5_format.h"
#include "lzh/match_finder.h"

inline constexpr unsigned kCostScale = 16;  // cost units per bit

// A literal (symbol below 256, the byte) or a match (symbol 256 to 509, length symbol - 253,
// at distance `position` + 1).
struct ParsedItem {
    std::uint16_t symbol;    // literal/length symbol
    std::uint16_t position;  // a match's position code: distance - 1; 0 for a literal
};

// The number of input bytes an item stands for.
constexpr unsigned item_length(const ParsedItem& item) {
    return item.symbol < kLiteralSymbols ? 1u : item.symbol - kMatchSymbolBase;
}

// What each symbol costs in a block, in kCostScale units per bit.
struct CostModel {
    std::array<std::uint32_t, kLiteralLengthSymbols> symbol{};  // literal/length symbol
    std::array<std::uint32_t, kPositionClasses> position{};     // position class's code plus its extra bits
};

// The matches of every position of a range of the input, as the finder reported them.
struct MatchTable {
    std::vector<std::uint32_t> first;  // per position: index of its first match; one more entry ends the last list
    std::vector<FoundMatch> matches;   // the lists, one after the other
};

// The model before any parse: a literal 8 bits, a match's symbol 8 bits, and each position
// class its extra bits and 4.
CostModel starting_model();

// The model of a block from the symbol counts of its items.
CostModel model_from_counts(const std::array<std::uint32_t, kLiteralLengthSymbols>& symbols,
                            const std::array<std::uint32_t, kPositionClasses>& classes);

// The number of 1/kCostScale bits of log2(x) for x >= 1, in integers only.
std::uint32_t scaled_log2(std::uint32_t x);

// Reusable arrays of the shortest-path sweep.
struct ParseScratch {
    std::vector<std::uint32_t> cost;   // per node: the cheapest cost found to reach it
    std::vector<std::uint16_t> length; // per node: the length of the edge that reaches it so (1: literal; 0: a block's start)
    std::vector<std::uint16_t> distance;  // per node: that edge's distance (matches only)
    std::vector<std::uint32_t> first;  // per block of a parse with movable starts: the first byte of its layer
    std::vector<std::uint32_t> last;   // ... its last byte
    std::vector<std::uint32_t> base;   // ... the index of its first node
};

// Parses the `count` bytes whose matches are in `table` (positions counted from the first of
// them), and appends the items to `items`. An item that begins at byte i is weighed with
// `models[k]` for the last k whose `starts[k]` is at most i (starts[0] is 0).
void parse_range(std::uint32_t count, const MatchTable& table, const std::vector<CostModel>& models,
                 const std::vector<std::uint32_t>& starts, const std::uint8_t* data, ParseScratch& scratch,
                 std::vector<ParsedItem>& items);

// Parses the `count` bytes as parse_range does, block k (of models.size()) weighed with
// `models[k]`, while moving where each block begins: `starts` (starts[0] is 0) gives the first
// byte of each block, and each may move up to `reach` bytes either way. Appends the items to
// `items` and leaves in `starts` the byte where each block now begins (equal starts: the
// blocks between are empty). Unlike parse_range, no item crosses the start of a block.
void parse_moving_starts(std::uint32_t count, const MatchTable& table, const std::vector<CostModel>& models,
                         std::vector<std::uint32_t>& starts, std::uint32_t reach, const std::uint8_t* data,
                         ParseScratch& scratch, std::vector<ParsedItem>& items);
