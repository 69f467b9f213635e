// Block boundaries by bit cost: the recursive cutting.
#include "lzh/block_split.h"

#include <algorithm>
#include <utility>

namespace {

inline constexpr std::uint32_t kMinBlockItems = 32;  // no cut makes a block of fewer items
inline constexpr std::uint32_t kCandidates = 12;     // cuts tried per round of a range
inline constexpr std::uint32_t kMoveStep = 4;        // a boundary's coarse moves, in items
inline constexpr std::uint32_t kMoveSteps = 8;       // ... as many steps either way
inline constexpr unsigned kRefinePasses = 3;         // passes over the boundaries at most

// The counts of the items [from, to).
SymbolCounts counts_of(const std::vector<ParsedItem>& items, std::uint32_t from, std::uint32_t to) {
    SymbolCounts counts;
    count_items(counts, items.data() + from, items.data() + to);
    return counts;
}

// The best cut found so far in a range, by the quick measure of its two parts.
struct BestCut {
    std::uint32_t at = 0;                  // the first item of the second part
    std::uint64_t cost = kForbiddenBlock;  // the two parts' quick measure
    SymbolCounts left;                     // the first part's counts
};

// Tries the cuts at the items low, low + step, ... up to high of the range that begins at item
// `from` and whose counts are `whole`, keeping in `best` the first one that measures least.
void try_cuts(const std::vector<ParsedItem>& items, std::uint32_t from, std::uint32_t low, std::uint32_t high,
              std::uint32_t step, const SymbolCounts& whole, BlockCodes& codes, BestCut& best) {
    SymbolCounts left = counts_of(items, from, low);
    std::uint32_t counted = low;
    for (std::uint32_t at = low; at <= high; at += step) {
        count_items(left, items.data() + counted, items.data() + at);
        counted = at;
        const std::uint64_t a = block_bits(left, codes);
        if (a >= kForbiddenBlock) continue;
        const std::uint64_t b = block_bits(counts_difference(whole, left), codes);
        if (b < kForbiddenBlock && a + b < best.cost) {
            best.cost = a + b;
            best.at = at;
            best.left = left;
        }
    }
}

struct Cutter {
    const std::vector<ParsedItem>& items;  // the parse being cut
    BlockCodes& codes;                     // scratch of the measure
    std::vector<std::uint32_t> cuts;       // the first item of each block found so far

    // Cuts the range [from, to), whose counts are `whole` and whole cost `cost`, and its parts.
    void cut(std::uint32_t from, std::uint32_t to, const SymbolCounts& whole, std::uint64_t cost) {
        const std::uint32_t size = to - from;
        if (size > kMaxBlockItems) {
            // Too many items for one block, and too many to count in its codes' frequencies:
            // halved, and each half cut on its merits.
            const std::uint32_t middle = from + size / 2;
            cuts.push_back(middle);
            for (auto [a, b] : {std::pair{from, middle}, std::pair{middle, to}}) {
                const SymbolCounts part = counts_of(items, a, b);
                cut(a, b, part, block_bits(part, codes));
            }
            return;
        }
        if (size < 2 * kMinBlockItems) return;
        // The candidates lie in [low, high]; each round tries kCandidates evenly spaced ones
        // and narrows the span to the neighbours of the best.
        std::uint32_t low = from + kMinBlockItems;
        std::uint32_t high = to - kMinBlockItems;
        BestCut best;
        for (;;) {
            const std::uint32_t step = std::max<std::uint32_t>(1, (high - low) / kCandidates);
            try_cuts(items, from, low, high, step, whole, codes, best);
            if (step == 1 || best.cost >= kForbiddenBlock) break;
            low = best.at > low + step ? best.at - step : low;
            high = std::min(high, best.at + step);
        }
        if (best.cost >= cost) return;
        cuts.push_back(best.at);
        const SymbolCounts right = counts_difference(whole, best.left);
        cut(from, best.at, best.left, block_bits(best.left, codes));
        cut(best.at, to, right, block_bits(right, codes));
    }
};

}  // namespace

std::vector<std::uint32_t> split_blocks(const std::vector<ParsedItem>& items, BlockCodes& codes) {
    Cutter cutter{items, codes, {0}};
    const std::uint32_t count = static_cast<std::uint32_t>(items.size());
    const SymbolCounts whole = counts_of(items, 0, count);
    cutter.cut(0, count, whole, block_bits(whole, codes));
    std::sort(cutter.cuts.begin(), cutter.cuts.end());
    return cutter.cuts;
}

std::uint64_t fitted_block_bits(const std::vector<ParsedItem>& items, std::uint32_t from, std::uint32_t to,
                                BlockCodes& codes) {
    const SymbolCounts counts = counts_of(items, from, to);
    if (block_bits(counts, codes) >= kForbiddenBlock) return kForbiddenBlock;
    return fit_block_codes(counts, codes);
}

namespace {

// The best place for the boundary between the blocks [from, at) and [at, to) by the quick
// measure, among moves of up to kMoveStep * kMoveSteps items: coarse steps, then single items
// around the best.
std::uint32_t best_boundary(const std::vector<ParsedItem>& items, std::uint32_t from, std::uint32_t at, std::uint32_t to,
                            BlockCodes& codes) {
    const SymbolCounts whole = counts_of(items, from, to);
    BestCut best;
    best.at = at;
    const std::uint32_t span = kMoveStep * kMoveSteps;
    auto around = [&](std::uint32_t centre, std::uint32_t reach, std::uint32_t step) {
        const std::uint32_t low = std::max(centre > reach ? centre - reach : 0, from + 1);
        const std::uint32_t high = std::min(centre + reach, to - 1);
        if (low <= high) try_cuts(items, from, low, high, step, whole, codes, best);
    };
    around(at, span, kMoveStep);
    around(best.at, kMoveStep - 1, 1);
    return best.at;
}

}  // namespace

std::uint64_t refine_cuts(const std::vector<ParsedItem>& items, std::vector<std::uint32_t>& cuts, BlockCodes& codes) {
    std::vector<std::uint64_t> sizes;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        sizes.push_back(fitted_block_bits(items, cuts[k], block_end(items, cuts, k), codes));
    }
    for (unsigned pass = 0; pass < kRefinePasses; ++pass) {
        bool moved = false;
        for (std::size_t k = 1; k < cuts.size(); ++k) {
            const std::uint32_t from = cuts[k - 1];
            const std::uint32_t to = block_end(items, cuts, k);
            const std::uint32_t at = best_boundary(items, from, cuts[k], to, codes);
            if (at == cuts[k]) continue;
            const std::uint64_t left = fitted_block_bits(items, from, at, codes);
            const std::uint64_t right = fitted_block_bits(items, at, to, codes);
            if (left < kForbiddenBlock && right < kForbiddenBlock && left + right < sizes[k - 1] + sizes[k]) {
                cuts[k] = at;
                sizes[k - 1] = left;
                sizes[k] = right;
                moved = true;
            }
        }
        for (std::size_t k = 1; k < cuts.size();) {
            const std::uint32_t to = block_end(items, cuts, k);
            if (to - cuts[k - 1] <= kMaxBlockItems) {
                const std::uint64_t whole = fitted_block_bits(items, cuts[k - 1], to, codes);
                if (whole < kForbiddenBlock && whole <= sizes[k - 1] + sizes[k]) {
                    cuts.erase(cuts.begin() + static_cast<std::ptrdiff_t>(k));
                    sizes[k - 1] = whole;
                    sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(k));
                    moved = true;
                    continue;
                }
            }
            ++k;
        }
        if (!moved) break;
    }
    std::uint64_t total = 0;
    for (std::uint64_t size : sizes) {
        if (size >= kForbiddenBlock) return kForbiddenBlock;
        total += size;
    }
    return total;
}
