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

// The extra bits that follow the code of position class c.
constexpr std::uint32_t class_extra_bits(unsigned c) { return c > 1 ? c - 1 : 0; }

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
    for (unsigned c = 0; c < kPositionClasses; ++c) model.position[c] = (4 + class_extra_bits(c)) * kCostScale;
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
        model.position[c] = symbol_cost(classes[c], class_log) + class_extra_bits(c) * kCostScale;
    }
    return model;
}

void parse_range(std::uint32_t count, const MatchTable& table, const std::vector<CostModel>& models,
                 const std::vector<std::uint32_t>& starts, const std::uint8_t* data, ParseScratch& scratch,
                 std::vector<ParsedItem>& items) {
    std::vector<std::uint32_t>& cost = scratch.cost;
    std::vector<std::uint16_t>& length = scratch.length;
    std::vector<std::uint16_t>& distance = scratch.distance;
    cost.assign(count + 1, kUnreached);
    length.resize(count + 1);
    distance.resize(count + 1);
    cost[0] = 0;
    std::size_t block = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        while (block + 1 < starts.size() && starts[block + 1] <= i) ++block;
        const CostModel& model = models[block];
        const std::uint32_t here = cost[i];
        const std::uint32_t literal = here + model.symbol[data[i]];
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            length[i + 1] = 1;
        }
        unsigned shorter = kMinMatchLength - 1;  // lengths up to this one are weighed already
        for (std::uint32_t j = table.first[i]; j < table.first[i + 1]; ++j) {
            const FoundMatch match = table.matches[j];
            const unsigned longest = std::min<unsigned>(match.length, count - i);  // within the range
            if (longest <= shorter) break;
            const std::uint32_t base = here + model.position[position_class(match.distance - 1u)];
            const std::uint32_t* symbol_cost = model.symbol.data() + (256 - kMinMatchLength);
            for (unsigned l = shorter + 1; l <= longest; ++l) {
                const std::uint32_t v = base + symbol_cost[l];
                if (v < cost[i + l]) {
                    cost[i + l] = v;
                    length[i + l] = static_cast<std::uint16_t>(l);
                    distance[i + l] = match.distance;
                }
            }
            shorter = longest;
        }
    }
    // Read the path back from the end, then put it in order.
    const std::size_t first = items.size();
    for (std::uint32_t at = count; at > 0;) {
        const unsigned l = length[at];
        if (l == 1) {
            items.push_back({data[at - 1], 0});
        } else {
            items.push_back({static_cast<std::uint16_t>(l + (256 - kMinMatchLength)),
                             static_cast<std::uint16_t>(distance[at] - 1u)});
        }
        at -= l;
    }
    std::reverse(items.begin() + static_cast<std::ptrdiff_t>(first), items.end());
}
