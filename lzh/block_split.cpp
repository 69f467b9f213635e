// Block boundaries by bit cost: the recursive cutting.
#include "lzh/block_split.h"

#include <algorithm>
#include <utility>

namespace {

inline constexpr std::uint32_t kMinBlockItems = 32;  // no cut makes a block of fewer items
inline constexpr std::uint32_t kCandidates = 12;     // cuts tried per round of a range

// The counts of the items [from, to).
SymbolCounts counts_of(const std::vector<ParsedItem>& items, std::uint32_t from, std::uint32_t to) {
    SymbolCounts counts;
    count_items(counts, items.data() + from, items.data() + to);
    return counts;
}

struct Cutter {
    const std::vector<ParsedItem>& items;  // the parse being cut
    BlockCodes& codes;                     // scratch of the measure
    std::vector<std::uint32_t> cuts;       // the first item of each block found so far

    // The cost of a range whose counts are `whole`, cut after the part whose counts are `left`.
    std::uint64_t cut_cost(const SymbolCounts& whole, const SymbolCounts& left) {
        const std::uint64_t a = block_bits(left, codes);
        if (a >= kForbiddenBlock) return kForbiddenBlock;
        const std::uint64_t b = block_bits(counts_difference(whole, left), codes);
        return b >= kForbiddenBlock ? kForbiddenBlock : a + b;
    }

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
        std::uint32_t best_at = 0;
        std::uint64_t best_cost = kForbiddenBlock;
        SymbolCounts best_left;
        for (;;) {
            const std::uint32_t step = std::max<std::uint32_t>(1, (high - low) / kCandidates);
            SymbolCounts left = counts_of(items, from, low);
            std::uint32_t counted = low;
            for (std::uint32_t at = low; at <= high; at += step) {
                count_items(left, items.data() + counted, items.data() + at);
                counted = at;
                const std::uint64_t c = cut_cost(whole, left);
                if (c < best_cost) {
                    best_cost = c;
                    best_at = at;
                    best_left = left;
                }
            }
            if (step == 1 || best_cost >= kForbiddenBlock) break;
            low = best_at > low + step ? best_at - step : low;
            high = std::min(high, best_at + step);
        }
        if (best_cost >= cost) return;
        cuts.push_back(best_at);
        const SymbolCounts right = counts_difference(whole, best_left);
        cut(from, best_at, best_left, block_bits(best_left, codes));
        cut(best_at, to, right, block_bits(right, codes));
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
