// Package-merge: optimal code lengths under a length limit.
#include "lzh/limited_lengths.h"

#include <algorithm>

void limited_code_lengths(PackageMerge& scratch, const std::uint16_t* counts, int n, unsigned limit,
                          std::uint8_t* lengths) {
    std::vector<std::uint16_t>& order = scratch.order;
    order.clear();
    for (int s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (counts[s] != 0) order.push_back(static_cast<std::uint16_t>(s));
    }
    if (order.size() < 2) return;
    std::stable_sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) { return counts[a] < counts[b]; });
    const std::size_t symbols = order.size();

    std::vector<std::uint64_t>& worth = scratch.worth;
    std::vector<std::int32_t>& first = scratch.first;
    std::vector<std::uint32_t>& level = scratch.level;
    worth.clear();
    first.clear();
    level.clear();
    // The deepest level: the symbols alone.
    level.push_back(0);
    for (std::uint16_t s : order) {
        worth.push_back(counts[s]);
        first.push_back(-1 - static_cast<std::int32_t>(s));
    }
    for (unsigned depth = 1; depth < limit; ++depth) {
        const std::uint32_t below = level.back();
        const std::uint32_t below_end = static_cast<std::uint32_t>(worth.size());
        level.push_back(below_end);
        // Merge the symbols with the packages of the level below, symbols first on a tie.
        std::size_t leaf = 0;
        std::uint32_t pair = below;
        while (leaf < symbols || pair + 1 < below_end) {
            const bool take_pair = pair + 1 < below_end &&
                                   (leaf == symbols || worth[pair] + worth[pair + 1] < counts[order[leaf]]);
            if (take_pair) {
                worth.push_back(worth[pair] + worth[pair + 1]);
                first.push_back(static_cast<std::int32_t>(pair));
                pair += 2;
            } else {
                worth.push_back(counts[order[leaf]]);
                first.push_back(-1 - static_cast<std::int32_t>(order[leaf]));
                ++leaf;
            }
        }
    }
    // The 2n - 2 cheapest coins of the shallowest level; every symbol under them counts once
    // per coin it is in.
    std::vector<std::uint32_t>& stack = scratch.stack;
    stack.clear();
    const std::uint32_t top = level.back();
    for (std::uint32_t i = 0; i < 2 * symbols - 2; ++i) stack.push_back(top + i);
    while (!stack.empty()) {
        const std::uint32_t node = stack.back();
        stack.pop_back();
        if (first[node] < 0) {
            ++lengths[-1 - first[node]];
        } else {
            stack.push_back(static_cast<std::uint32_t>(first[node]));
            stack.push_back(static_cast<std::uint32_t>(first[node]) + 1);
        }
    }
}
