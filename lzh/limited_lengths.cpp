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

// Lengths with a price per length. A table's entry for a symbol costs bits that depend on the
// length it holds, so the code that makes a block smallest is not always the one that makes
// its items smallest. Exchanging the lengths of two symbols leaves the entries' prices as they
// were, so some best code gives the more frequent of any two symbols the length that is not
// longer: with the symbols in order of falling count, the lengths only grow. Such a code is a
// walk down the code tree level by level, with `open` nodes at the current level: either the
// next symbol takes one of them as its code (it costs its count times the level, plus the
// level's price), or the walk goes one level down and each open node becomes two. The walk
// ends when every symbol has a code and no node is left open, which makes the code complete.
// The cheapest cost of each state (level, symbols placed, nodes open) is kept for every level,
// and the lengths are read back from the end by finding, at each state, a step that explains
// its cost. More open nodes than symbols still to be placed can never be closed, so no state
// holds more, and level l has at most 2^l open nodes: at most (m + 1)(m + 2) / 2 states a
// level for m symbols. Within a level, the states with i symbols placed are reached only from
// those with i - 1, so a sweep over i settles each row before it is used.
std::uint64_t costed_code_lengths(PackageMerge& scratch, const std::uint32_t* counts, int n, unsigned limit,
                                  const std::uint32_t* length_cost, std::uint8_t* lengths) {
    std::vector<std::uint16_t>& order = scratch.order;
    order.clear();
    for (int s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (counts[s] != 0) order.push_back(static_cast<std::uint16_t>(s));
    }
    if (order.size() < 2) return 0;
    std::stable_sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) { return counts[a] > counts[b]; });
    const std::uint32_t m = static_cast<std::uint32_t>(order.size());

    // Row i holds the states with i symbols placed: 0 to m - i open nodes.
    std::vector<std::uint32_t>& row = scratch.row;
    row.resize(m + 2);
    row[0] = 0;
    for (std::uint32_t i = 0; i <= m; ++i) row[i + 1] = row[i] + (m - i + 1);
    const std::uint32_t states = row[m + 1];
    // Costs stay far below kNone, so kNone plus a step's cost never wraps.
    constexpr std::int32_t kNone = 1 << 30;
    std::vector<std::int32_t>& cost = scratch.cost;
    cost.resize(std::size_t{limit + 1} * states);
    auto width = [&](unsigned level, std::uint32_t i) { return std::min<std::uint32_t>(m - i, 1u << level); };
    std::int32_t best = kNone;
    unsigned best_level = 0;
    for (unsigned level = 0; level <= limit; ++level) {
        std::int32_t* here = cost.data() + std::size_t{level} * states;
        std::fill(here, here + states, kNone);
        if (level == 0) {
            here[row[0] + 1] = 0;  // the root, open
            continue;
        }
        // Down from the level above: each open node made two.
        const std::int32_t* above = here - states;
        for (std::uint32_t i = 0; i < m; ++i) {
            const std::uint32_t most = width(level - 1, i);
            for (std::uint32_t open = 1; 2 * open <= m - i && open <= most; ++open) {
                here[row[i] + 2 * open] = above[row[i] + open];
            }
        }
        // Placing the symbols, one row after the other.
        for (std::uint32_t i = 0; i < m; ++i) {
            const std::int32_t step = static_cast<std::int32_t>(counts[order[i]] * level + length_cost[level]);
            const std::int32_t* from = here + row[i];
            std::int32_t* to = here + row[i + 1];
            const std::uint32_t most = width(level, i);
            for (std::uint32_t open = 1; open <= most; ++open) {
                to[open - 1] = std::min(to[open - 1], from[open] + step);
            }
        }
        if (here[row[m]] < best) {
            best = here[row[m]];
            best_level = level;
        }
    }
    if (best == kNone) return static_cast<std::uint64_t>(best);  // too many symbols for the limit
    // Back from the end: a state's cost is explained by a placing on its level (which gives
    // the symbol that level) or by the step down from the level above.
    std::uint32_t i = m, open = 0;
    for (unsigned level = best_level; i > 0;) {
        const std::int32_t* here = cost.data() + std::size_t{level} * states;
        const std::int32_t v = here[row[i] + open];
        const std::int32_t step = static_cast<std::int32_t>(counts[order[i - 1]] * level + length_cost[level]);
        if (open + 1 <= width(level, i - 1) && here[row[i - 1] + open + 1] + step == v) {
            lengths[order[i - 1]] = static_cast<std::uint8_t>(level);
            --i;
            ++open;
        } else {
            open /= 2;
            --level;
        }
    }
    return static_cast<std::uint64_t>(best);
}
