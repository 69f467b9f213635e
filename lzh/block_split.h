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
#pragma once

#include <cstdint>
#include <vector>

#include "lzh/block_codes.h"

// Cuts `items` into blocks; returns the index of each block's first item (the first is 0).
std::vector<std::uint32_t> split_blocks(const std::vector<ParsedItem>& items, BlockCodes& codes);
