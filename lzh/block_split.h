// Block boundaries by bit cost, for the stronger -lh5- encoder: where the items of a parse are
// cut into blocks, each with codes of its own.
//
// A block pays for its head (the code tables) and gains codes fitted to its own items. Its
// size follows from the counts of its symbols (block_codes.h), so the counts of two halves of
// a range are those of the whole less the other half's, and a candidate cut costs two code
// builds.
//
// The cutting is greedy and recursive. A range of items is measured whole and cut at each of a
// few evenly spaced candidates, then at a finer spacing around the best one, until the spacing
// is one item; the best cut is kept when the two halves together are smaller than the whole,
// and each half is then cut in turn. A range of more items than a block may hold (65535) is
// halved first. A block whose literal/length code would have a single symbol measures as
// forbidden, so no cut makes one.
//
// Once the blocks are sent with their fitted codes (block_codes.h: fit_block_codes), the cuts
// are refined by that exact measure. Each boundary is tried a few items either way, first on a
// coarse grid and then item by item around the best, by the quick measure, and the best place
// is taken when the fitted sizes of its two blocks gain; then two neighbours become one block
// wherever one block's fitted size is below the two together. Passes repeat while a boundary
// moves.
#pragma once

#include <cstdint>
#include <vector>

#include "lzh/block_codes.h"

// Cuts `items` into blocks; returns the index of each block's first item (the first is 0).
std::vector<std::uint32_t> split_blocks(const std::vector<ParsedItem>& items, BlockCodes& codes);

// The end of block k of `cuts` (the first item of each block) over `items`: the next block's
// first item, or the end of the items.
inline std::uint32_t block_end(const std::vector<ParsedItem>& items, const std::vector<std::uint32_t>& cuts, std::size_t k) {
    return k + 1 < cuts.size() ? cuts[k + 1] : static_cast<std::uint32_t>(items.size());
}

// The fitted size of the items [from, to) as one block, or kForbiddenBlock.
std::uint64_t fitted_block_bits(const std::vector<ParsedItem>& items, std::uint32_t from, std::uint32_t to,
                                BlockCodes& codes);

// Refines `cuts` (as split_blocks gives them) of `items` by the blocks' fitted sizes; returns
// the fitted size of all the blocks, or kForbiddenBlock when a block may not be sent.
std::uint64_t refine_cuts(const std::vector<ParsedItem>& items, std::vector<std::uint32_t>& cuts, BlockCodes& codes);
