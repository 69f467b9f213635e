// The binary-tree match finder: insertion of a position and the report of its matches.
#include "lzh/match_finder.h"

#include <algorithm>

namespace {

inline std::uint32_t hash3(const std::uint8_t* p) {
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kFinderHashBits);
}

inline std::uint32_t slot_of(std::uint32_t pos) { return pos & (kFinderWindow - 1); }

}  // namespace

void start_match_finder(MatchFinder& finder, const std::uint8_t* data, std::uint32_t size) {
    finder.data = data;
    finder.size = size;
    finder.heads.assign(std::size_t{1} << kFinderHashBits, kFinderNone);
    finder.below.assign(kFinderWindow, kFinderNone);
    finder.above.assign(kFinderWindow, kFinderNone);
}

unsigned find_matches(MatchFinder& finder, std::uint32_t pos, std::vector<FoundMatch>& out) {
    const std::uint8_t* data = finder.data;
    if (finder.size - pos < kFinderMinLength) return 0;
    const unsigned limit = std::min<std::uint32_t>(kFinderMaxLength, finder.size - pos);
    const std::uint8_t* key = data + pos;
    std::uint32_t& head = finder.heads[hash3(key)];
    std::uint32_t candidate = head;
    head = pos;

    // Where the next node found below (above) the new string is to be linked: the new root's
    // own child fields first, then the last such node's inner child field.
    std::uint32_t* below_link = &finder.below[slot_of(pos)];
    std::uint32_t* above_link = &finder.above[slot_of(pos)];
    unsigned below_length = 0;  // prefix the new string shares with every string below it on the walk
    unsigned above_length = 0;  // ... with every string above it
    unsigned best = kFinderMinLength - 1;
    unsigned reported = 0;
    unsigned depth = kFinderDepth;
    for (;;) {
        if (candidate == kFinderNone || pos - candidate > kFinderMaxDistance || depth-- == 0) {
            *below_link = kFinderNone;
            *above_link = kFinderNone;
            break;
        }
        const std::uint8_t* other = data + candidate;
        unsigned length = std::min(below_length, above_length);
        while (length < limit && other[length] == key[length]) ++length;
        const std::uint32_t slot = slot_of(candidate);
        if (length > best) {
            best = length;
            out.push_back({static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(pos - candidate)});
            ++reported;
            if (length == limit) {
                // Equal as far as compared: the new string takes the candidate's place.
                *below_link = finder.below[slot];
                *above_link = finder.above[slot];
                break;
            }
        }
        if (length < limit && other[length] < key[length]) {
            // The candidate sorts below: it and its lower subtree go below the new root; the
            // walk goes on in its upper subtree.
            *below_link = candidate;
            below_link = &finder.above[slot];
            candidate = *below_link;
            below_length = length;
        } else {
            *above_link = candidate;
            above_link = &finder.below[slot];
            candidate = *above_link;
            above_length = length;
        }
    }
    return reported;
}
