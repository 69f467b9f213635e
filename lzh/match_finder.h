// Every useful match at every position: the match finder of the stronger -lh5- encoder.
//
// The cost-based parse weighs, at each position, every length a match could have, each with
// the nearest distance that gives at least that length. The finder therefore reports, for a
// position, a list of matches of strictly growing length, each at the nearest distance where
// that length (or more) is found: for every length L from 3 up to the longest, the first
// entry whose length is at least L holds the nearest distance for L.
//
// The dictionary is a binary search tree over the strings that begin at the last 8191
// positions, ordered by their bytes and rebuilt at each insertion so that the newest string is
// the root: the search for a new position walks down from the root, and while it walks it
// splits the tree into the strings below and above the new one, which become the new root's
// two subtrees. Every node is therefore newer than the nodes below it, so the nodes the walk
// meets come ever farther back, and the newest string sharing L bytes with the new one lies on
// the walk for every L: a report whenever the walk finds a longer common prefix gives exactly
// the list above. Each walk compares only the bytes beyond the shorter of the prefixes it
// already shares with the bounds on either side. A string that shares all 256 bytes with the
// new one is replaced by it (its subtrees become the new root's); strings more than 8191
// positions back are cut off where the walk meets them. A walk is cut after kFinderDepth steps
// so that pathological inputs stay fast; it then reports what it found so far.
//
// The first bytes of a string choose one of 65536 trees by a hash of three bytes; strings of
// one tree may still differ in those bytes, which the comparisons sort out. Nodes live in a
// ring of 8192 slots, one per position modulo 8192, so the slot of a string 8192 positions
// back is the new one's and holds nothing that is still read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh/lh5_format.h"

inline constexpr std::uint32_t kFinderWindow = kDictionarySize;  // ring slots; distances reach 8191
inline constexpr std::uint32_t kFinderMaxDistance = kFinderWindow - 1;  // a ring slot is reused just beyond it
inline constexpr unsigned kFinderMinLength = kMinMatchLength;
inline constexpr unsigned kFinderMaxLength = kMaxMatchLength;
inline constexpr unsigned kFinderDepth = 192;             // nodes a walk visits at most
inline constexpr unsigned kFinderHashBits = 16;

// A match: `length` bytes at `distance` back.
struct FoundMatch {
    std::uint16_t length;    // 3 to 256
    std::uint16_t distance;  // 1 to 8191
};

// The tree over one input, fed its positions in order.
struct MatchFinder {
    const std::uint8_t* data = nullptr;  // the whole input
    std::uint32_t size = 0;              // its length
    std::vector<std::uint32_t> heads;    // per hash: the newest position, the root of its tree; kNone if none
    std::vector<std::uint32_t> below;    // per ring slot: the child whose strings sort below the slot's string
    std::vector<std::uint32_t> above;    // per ring slot: the child whose strings sort above it
};

inline constexpr std::uint32_t kFinderNone = 0xFFFFFFFFu;

// Readies `finder` for `size` bytes at `data`: an empty dictionary.
void start_match_finder(MatchFinder& finder, const std::uint8_t* data, std::uint32_t size);

// Inserts position `pos` (each position once, in increasing order from 0) and appends its
// matches to `out` in increasing length, each at the nearest distance of that length; returns
// how many were appended. Lengths never pass the end of the input.
unsigned find_matches(MatchFinder& finder, std::uint32_t pos, std::vector<FoundMatch>& out);
