// The stronger -lh5- encoder: smaller streams than the classic encoder's, from a cost-based
// parse and block boundaries chosen by their bit cost, for the runs that ask for it (--best).
//
// What it writes is an ordinary -lh5- stream, held to the rules that small firmware decoders
// (and every LZH decoder we know of) rely on, each kept by construction and checked by the
// tests with our decoder and with lha, 7zz and bsdtar:
//
//   1. Code lengths are at most 16 bits, and every code is complete: the codes of a table fill
//      the whole code space. The lengths are chosen for the block (block_codes.h) and the codes
//      assigned canonically as the classic encoder assigns them: codes of one length are
//      consecutive in symbol order, shorter codes first. The only symbol of a one-symbol
//      position table has no length and is sent as no bits.
//   2. The table counts and the zero runs of the code-length tables are sent exactly as the
//      classic encoder sends them (block_tables.h is shared): the count up to the last non-zero
//      length, the 2-bit skip after the third code-length length, zero runs of 1-2, 3-18, 19
//      and 20 or more in their fixed forms.
//   3. Every block holds 1 to 65535 items.
//   4. Every match reaches 1 to 8191 bytes back, and never before the first byte of the data.
//   5. Every match is 3 to 256 bytes long and never runs past the end of the data.
//   6. The last byte is completed with zero bits, and nothing follows it.
//   7. No block's literal/length table has a single symbol (the form that sends 0 for its count
//      and then the symbol): one independent decoder rejects it. A block that would have one is
//      never chosen; when no parse avoids it, there is no stronger stream and the caller keeps
//      the classic encoder's.
//
// The work, per segment of the input (128 KB, so that memory stays bounded; matches reach back
// into the segment before): every position's matches are found once (match_finder.h); the
// segment is parsed under a starting model, cut into blocks by bit cost (block_split.h), and
// parsed again with each block's model taken from its last parse, a few rounds, re-cutting the
// blocks each round (optimal_parse.h); the round whose blocks measure fewest bits by the quick
// measure goes on. From there the blocks have their fitted codes (block_codes.h), whose sizes
// are exactly what is sent: a few more rounds parse under each block's fitted code, with the
// blocks' starts free to move, and then refine the cuts by the fitted sizes. Each such round
// can only be kept when it gains, so the stream sent is the one of fewest bits met on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh/block_codes.h"
#include "lzh/block_split.h"
#include "lzh/compression_state.h"
#include "lzh/match_finder.h"
#include "lzh/optimal_parse.h"

inline constexpr std::uint32_t kBestSegment = 128 * 1024;  // bytes parsed and cut as one
inline constexpr unsigned kBestRounds = 8;                 // parses per segment under models from counts
inline constexpr unsigned kBestFittedRounds = 3;           // ... then under the blocks' fitted codes
inline constexpr std::uint32_t kBestStartReach = 256;      // bytes a block's start may move in one such parse

// The stronger encoder's working memory, kept across compressions.
struct BestWorkspace {
    MatchFinder finder;                    // the dictionary over the whole input
    MatchTable table;                      // the segment's matches
    ParseScratch scratch;                  // the shortest-path sweep's arrays
    BlockCodes codes;                      // codes of the block being measured or sent
    std::vector<ParsedItem> items;         // the items of the latest parse
    std::vector<ParsedItem> kept;          // the items of the best parse of the segment
    std::vector<std::uint32_t> kept_cuts;  // that parse's blocks: the index of each one's first item
};

// Encodes the `size` bytes at `data` as an -lh5- stream into `out` (replacing what it held).
// False when no stream keeps the rules above (the input is then best left to the classic
// encoder); an empty input gives an empty stream.
bool encode_lh5_best(const std::uint8_t* data, std::size_t size, BestWorkspace& workspace,
                     std::vector<std::uint8_t>& out);
