// The cost-based parse: models from symbol counts and the shortest-path sweep.
#include "lzh/optimal_parse.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "lzh/block_coder.h"

namespace {

inline constexpr std::uint32_t kUnreached = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint32_t kShortestCode = kCostScale;                 // a code of a block with two symbols or more
inline constexpr std::uint32_t kLongestCode = kMaxCodeLength * kCostScale;
inline constexpr std::uint32_t kUnseenExtra = 2 * kCostScale;              // an unseen symbol beyond the rarest seen
inline constexpr std::uint32_t kTableShare = 3 * kCostScale;               // a symbol's entry in its block's table

// The cost of a symbol seen `count` times out of `total` (whose scaled log2 is `total_log`),
// or not seen (count 0): what it took there, and a share of its table entry.
std::uint32_t symbol_cost(std::uint32_t count, std::uint32_t total_log) {
    const std::uint32_t cost = count == 0 ? total_log + kUnseenExtra + kTableShare
                                          : total_log - scaled_log2(count) + kTableShare / count;
    return std::clamp(cost, kShortestCode, kLongestCode);
}

}  // namespace

std::uint32_t scaled_log2(std::uint32_t x) {
    static_assert(kCostScale == 16, "four fraction bits");
    const unsigned exponent = 31u - static_cast<unsigned>(std::countl_zero(x));
    // y is x scaled to [2^31, 2^32): 1.f times 2^31. Squaring it doubles log2 of 1.f, so each
    // squaring that passes 2 gives the next bit of the fraction.
    std::uint64_t y = static_cast<std::uint64_t>(x) << (31 - exponent);
    std::uint32_t result = exponent;
    for (int bit = 0; bit < 4; ++bit) {
        y = (y * y) >> 31;
        result <<= 1;
        if (y >= (std::uint64_t{1} << 32)) {
            result |= 1;
            y >>= 1;
        }
    }
    return result;
}

CostModel starting_model() {
    CostModel model;
    model.symbol.fill(8 * kCostScale);
    for (unsigned c = 0; c < kPositionClasses; ++c) model.position[c] = (4 + position_extra_bits(c)) * kCostScale;
    return model;
}

CostModel model_from_counts(const std::array<std::uint32_t, kLiteralLengthSymbols>& symbols,
                            const std::array<std::uint32_t, kPositionClasses>& classes) {
    CostModel model;
    std::uint32_t total = 0;
    for (std::uint32_t n : symbols) total += n;
    const std::uint32_t symbol_log = scaled_log2(std::max<std::uint32_t>(total, 1));
    for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) model.symbol[s] = symbol_cost(symbols[s], symbol_log);
    std::uint32_t matches = 0;
    for (std::uint32_t n : classes) matches += n;
    const std::uint32_t class_log = scaled_log2(std::max<std::uint32_t>(matches, 1));
    for (unsigned c = 0; c < kPositionClasses; ++c) {
        model.position[c] = symbol_cost(classes[c], class_log) + position_extra_bits(c) * kCostScale;
    }
    return model;
}

namespace {

// The nodes of a sweep: arrays indexed by node, with a block's layer from some index on.
struct Nodes {
    std::uint32_t* cost;      // ParseScratch::cost
    std::uint16_t* length;    // ParseScratch::length
    std::uint16_t* distance;  // ParseScratch::distance
};

// Improves the nodes that the edges leaving byte i (reached at cost `here`) lead to under
// `model`, for edges that end at most at byte `end`; byte j is node `origin` + j.
void relax_edges(std::uint32_t i, std::uint32_t here, std::uint32_t end, std::ptrdiff_t origin, const MatchTable& table,
                 const CostModel& model, const std::uint8_t* data, const Nodes& nodes) {
    std::uint32_t* cost = nodes.cost + origin + i;
    std::uint16_t* length = nodes.length + origin + i;
    std::uint16_t* distance = nodes.distance + origin + i;
    const std::uint32_t literal = here + model.symbol[data[i]];
    if (literal < cost[1]) {
        cost[1] = literal;
        length[1] = 1;
    }
    unsigned shorter = kMinMatchLength - 1;  // lengths up to this one are weighed already
    for (std::uint32_t j = table.first[i]; j < table.first[i + 1]; ++j) {
        const FoundMatch match = table.matches[j];
        const unsigned longest = std::min<unsigned>(match.length, end - i);  // within the range
        if (longest <= shorter) break;
        const std::uint32_t base = here + model.position[position_class(match.distance - 1u)];
        const std::uint32_t* symbol_cost = model.symbol.data() + kMatchSymbolBase;
        for (unsigned l = shorter + 1; l <= longest; ++l) {
            const std::uint32_t v = base + symbol_cost[l];
            if (v < cost[l]) {
                cost[l] = v;
                length[l] = static_cast<std::uint16_t>(l);
                distance[l] = match.distance;
            }
        }
        shorter = longest;
    }
}

// The item that reaches a node by an edge of `length` (not 0) bytes ending at byte `at`.
ParsedItem item_of_edge(unsigned length, std::uint16_t distance, const std::uint8_t* data, std::uint32_t at) {
    if (length == 1) return {data[at - 1], 0};
    return {static_cast<std::uint16_t>(length + kMatchSymbolBase), static_cast<std::uint16_t>(distance - 1u)};
}

}  // namespace

void parse_range(std::uint32_t count, const MatchTable& table, const std::vector<CostModel>& models,
                 const std::vector<std::uint32_t>& starts, const std::uint8_t* data, ParseScratch& scratch,
                 std::vector<ParsedItem>& items) {
    scratch.cost.assign(count + 1, kUnreached);
    scratch.length.resize(count + 1);
    scratch.distance.resize(count + 1);
    const Nodes nodes{scratch.cost.data(), scratch.length.data(), scratch.distance.data()};
    nodes.cost[0] = 0;
    std::size_t block = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        while (block + 1 < starts.size() && starts[block + 1] <= i) ++block;
        relax_edges(i, nodes.cost[i], count, 0, table, models[block], data, nodes);
    }
    // Read the path back from the end, then put it in order.
    const std::size_t first = items.size();
    for (std::uint32_t at = count; at > 0;) {
        const unsigned l = nodes.length[at];
        items.push_back(item_of_edge(l, nodes.distance[at], data, at));
        at -= l;
    }
    std::reverse(items.begin() + static_cast<std::ptrdiff_t>(first), items.end());
}

void parse_moving_starts(std::uint32_t count, const MatchTable& table, const std::vector<CostModel>& models,
                         std::vector<std::uint32_t>& starts, std::uint32_t reach, const std::uint8_t* data,
                         ParseScratch& scratch, std::vector<ParsedItem>& items) {
    const std::size_t blocks = models.size();
    // Block k's layer: the bytes from `reach` before its start to `reach` after the next one's.
    std::vector<std::uint32_t>& first = scratch.first;
    std::vector<std::uint32_t>& last = scratch.last;
    std::vector<std::uint32_t>& base = scratch.base;
    first.resize(blocks);
    last.resize(blocks);
    base.resize(blocks + 1);
    base[0] = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        first[k] = k == 0 ? 0 : starts[k] - std::min(starts[k], reach);
        last[k] = k + 1 == blocks ? count : std::min(count, starts[k + 1] + reach);
        base[k + 1] = base[k] + (last[k] - first[k] + 1);
    }
    scratch.cost.assign(base[blocks], kUnreached);
    scratch.length.resize(base[blocks]);
    scratch.distance.resize(base[blocks]);
    const Nodes nodes{scratch.cost.data(), scratch.length.data(), scratch.distance.data()};
    // Byte j of block k is node origin(k) + j.
    auto origin = [&](std::size_t k) { return static_cast<std::ptrdiff_t>(base[k]) - static_cast<std::ptrdiff_t>(first[k]); };
    nodes.cost[0] = 0;
    std::size_t low = 0;  // the first block whose layer holds the byte
    std::size_t high = 0; // the last one
    for (std::uint32_t i = 0; i <= count; ++i) {
        while (last[low] < i) ++low;
        while (high + 1 < blocks && first[high + 1] <= i) ++high;
        // The free edges: block k + 1 begins at byte i.
        for (std::size_t k = low; k < high; ++k) {
            const std::ptrdiff_t from = origin(k) + i;
            const std::ptrdiff_t to = origin(k + 1) + i;
            if (nodes.cost[from] < nodes.cost[to]) {
                nodes.cost[to] = nodes.cost[from];
                nodes.length[to] = 0;
            }
        }
        if (i == count) break;
        for (std::size_t k = low; k <= high; ++k) {
            const std::uint32_t here = nodes.cost[origin(k) + i];
            if (here == kUnreached || last[k] == i) continue;
            relax_edges(i, here, last[k], origin(k), table, models[k], data, nodes);
        }
    }
    // Read the path back from the end of the last block, then put it in order.
    const std::size_t first_item = items.size();
    std::size_t k = blocks - 1;
    for (std::uint32_t at = count; at > 0 || k > 0;) {
        const std::ptrdiff_t node = origin(k) + at;
        const unsigned l = nodes.length[node];
        if (l == 0) {
            starts[k] = at;
            --k;
            continue;
        }
        items.push_back(item_of_edge(l, nodes.distance[node], data, at));
        at -= l;
    }
    std::reverse(items.begin() + static_cast<std::ptrdiff_t>(first_item), items.end());
}
