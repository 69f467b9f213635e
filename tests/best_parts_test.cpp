// The parts of the stronger -lh5- encoder: code lengths priced per length against every code of
// a small alphabet, the parse whose block starts move against the parse whose starts stay, the
// refined cuts against the cuts they began from, and the fitted measure against the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lzh/best_encoder.h"
#include "lzh/block_codes.h"
#include "lzh/block_coder.h"
#include "lzh/block_split.h"
#include "lzh/limited_lengths.h"
#include "lzh/optimal_parse.h"
#include "tests/support/random.h"

namespace {

// A small generator of numbers, the same on every machine.
struct Numbers {
    std::uint32_t state;
    std::uint32_t below(std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

// Whether the lengths of the symbols present fill the code space of `limit` bits exactly.
bool complete(const std::vector<std::uint8_t>& lengths, unsigned limit) {
    std::uint64_t space = 0;
    for (std::uint8_t l : lengths) {
        if (l > limit) return false;
        if (l != 0) space += std::uint64_t{1} << (limit - l);
    }
    return space == (std::uint64_t{1} << limit);
}

std::uint64_t priced_cost(const std::vector<std::uint32_t>& counts, const std::vector<std::uint8_t>& lengths,
                          const std::vector<std::uint32_t>& price) {
    std::uint64_t cost = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] != 0) cost += std::uint64_t{counts[s]} * lengths[s] + price[lengths[s]];
    }
    return cost;
}

// The cheapest complete code by trying every assignment of lengths 1..limit to the symbols present.
std::uint64_t cheapest_by_trying_all(const std::vector<std::uint32_t>& counts, unsigned limit,
                                     const std::vector<std::uint32_t>& price) {
    std::vector<std::size_t> present;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] != 0) present.push_back(s);
    }
    std::vector<std::uint8_t> lengths(counts.size(), 0);
    for (std::size_t s : present) lengths[s] = 1;
    std::uint64_t best = UINT64_MAX;
    for (;;) {
        if (complete(lengths, limit)) best = std::min(best, priced_cost(counts, lengths, price));
        std::size_t k = 0;
        while (k < present.size() && lengths[present[k]] == limit) lengths[present[k++]] = 1;
        if (k == present.size()) return best;
        ++lengths[present[k]];
    }
}

TEST(CostedCodeLengths, AreTheCheapestCompleteCodeOfASmallAlphabet) {
    Numbers numbers{7};
    PackageMerge scratch;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const unsigned n = 2 + numbers.below(6);  // 2 to 7 symbols, some of them absent
        const unsigned limit = 3 + numbers.below(3);
        std::vector<std::uint32_t> counts(n);
        for (std::uint32_t& c : counts) c = numbers.below(4) == 0 ? 0 : 1 + numbers.below(30);
        if (std::count_if(counts.begin(), counts.end(), [](std::uint32_t c) { return c != 0; }) < 2) counts[0] = counts[1] = 1;
        std::vector<std::uint32_t> price(limit + 1, 0);
        for (unsigned l = 1; l <= limit; ++l) price[l] = numbers.below(12);
        std::vector<std::uint8_t> lengths(n, 99);
        const std::uint64_t cost = costed_code_lengths(scratch, counts.data(), static_cast<int>(n), limit, price.data(),
                                                       lengths.data());
        EXPECT_TRUE(complete(lengths, limit));
        for (unsigned s = 0; s < n; ++s) EXPECT_EQ(lengths[s] == 0, counts[s] == 0) << "symbol " << s;
        EXPECT_EQ(cost, priced_cost(counts, lengths, price)) << "the cost it returns is its lengths' cost";
        EXPECT_EQ(cost, cheapest_by_trying_all(counts, limit, price));
    }
}

TEST(CostedCodeLengths, WithoutPricesAreAsCheapAsPackageMergeUnderEachLimit) {
    // Two methods, one answer: with every length free, the cheapest code of at most `limit`
    // bits is package-merge's.
    Numbers numbers{11};
    PackageMerge scratch;
    for (unsigned present : {2u, 40u, 300u, 510u}) {
        std::vector<std::uint32_t> counts(kLiteralLengthSymbols, 0);
        std::vector<std::uint16_t> narrow(kLiteralLengthSymbols, 0);
        for (unsigned k = 0; k < present; ++k) {
            const unsigned s = present == kLiteralLengthSymbols ? k : numbers.below(kLiteralLengthSymbols);
            counts[s] = narrow[s] = static_cast<std::uint16_t>(1 + numbers.below(2000) * numbers.below(30));
        }
        for (unsigned limit : {16u, 12u, 9u}) {
            SCOPED_TRACE(std::to_string(present) + " symbols, limit " + std::to_string(limit));
            std::vector<std::uint32_t> price(limit + 1, 0);
            std::vector<std::uint8_t> costed(kLiteralLengthSymbols), merged(kLiteralLengthSymbols);
            const std::uint64_t cost = costed_code_lengths(scratch, counts.data(), kLiteralLengthSymbols, limit,
                                                           price.data(), costed.data());
            limited_code_lengths(scratch, narrow.data(), kLiteralLengthSymbols, limit, merged.data());
            EXPECT_TRUE(complete(costed, limit));
            EXPECT_EQ(cost, priced_cost(counts, merged, price));
        }
    }
}

// The cost of `items` under `models`, block k's model for the items from byte starts[k] on.
std::uint64_t parse_cost(const std::vector<ParsedItem>& items, const std::vector<CostModel>& models,
                         const std::vector<std::uint32_t>& starts) {
    std::uint64_t cost = 0;
    std::uint32_t byte = 0;
    std::size_t k = 0;
    for (const ParsedItem& item : items) {
        while (k + 1 < starts.size() && starts[k + 1] <= byte) ++k;
        cost += models[k].symbol[item.symbol];
        if (item.symbol >= 256) cost += models[k].position[position_class(item.position)];
        byte += item_length(item);
    }
    return cost;
}

// Whether `items` rebuild `data`, every match within the data before it.
::testing::AssertionResult rebuilds(const std::vector<ParsedItem>& items, const Bytes& data) {
    Bytes out;
    for (const ParsedItem& item : items) {
        if (item.symbol < 256) {
            out.push_back(static_cast<std::uint8_t>(item.symbol));
            continue;
        }
        const std::size_t distance = item.position + 1u;
        if (distance > out.size()) return ::testing::AssertionFailure() << "a match before the data at " << out.size();
        for (unsigned j = 0; j < item_length(item); ++j) out.push_back(out[out.size() - distance]);
    }
    if (out != data) return ::testing::AssertionFailure() << "the items make " << out.size() << " other bytes";
    return ::testing::AssertionSuccess();
}

// Text, then noise, then text again: blocks with other codes, their starts set off the change.
Bytes mixed_input() {
    Bytes data = word_text(6000, 3);
    const Bytes noise = random_bytes(3000, 4);
    data.insert(data.end(), noise.begin(), noise.end());
    const Bytes more = word_text(6000, 5);
    data.insert(data.end(), more.begin(), more.end());
    return data;
}

// The input, its matches and a first parse of it under the starting model.
struct Parsed {
    Bytes data;
    std::uint32_t count;
    MatchTable table;
    std::vector<ParsedItem> items;
};

MatchTable matches_of(const Bytes& data) {
    MatchFinder finder;
    start_match_finder(finder, data.data(), static_cast<std::uint32_t>(data.size()));
    MatchTable table;
    for (std::uint32_t i = 0; i < data.size(); ++i) {
        table.first.push_back(static_cast<std::uint32_t>(table.matches.size()));
        find_matches(finder, i, table.matches);
    }
    table.first.push_back(static_cast<std::uint32_t>(table.matches.size()));
    return table;
}

Parsed parsed(const Bytes& data) {
    Parsed p{data, static_cast<std::uint32_t>(data.size()), matches_of(data), {}};
    ParseScratch scratch;
    parse_range(p.count, p.table, {starting_model()}, {0}, p.data.data(), scratch, p.items);
    return p;
}

TEST(ParseMovingStarts, CostsNoMoreThanTheParseWhoseStartsStayAndRebuildsTheData) {
    const Parsed input = parsed(mixed_input());
    const Bytes& data = input.data;
    const std::uint32_t count = input.count;
    const MatchTable& table = input.table;
    const std::vector<ParsedItem>& first = input.items;
    ParseScratch scratch;
    // Models of three blocks from a first parse cut where the input changes, then starts moved off.
    const std::vector<std::uint32_t> true_starts{0, 6000, 9000};
    std::vector<CostModel> models;
    for (std::size_t k = 0; k < true_starts.size(); ++k) {
        SymbolCounts counts;
        std::uint32_t byte = 0;
        for (const ParsedItem& item : first) {
            const std::uint32_t end = k + 1 < true_starts.size() ? true_starts[k + 1] : count;
            if (byte >= true_starts[k] && byte < end) count_items(counts, &item, &item + 1);
            byte += item_length(item);
        }
        models.push_back(model_from_counts(counts.symbols, counts.classes));
    }
    const std::vector<std::uint32_t> off{0, 5700, 9400};

    std::vector<std::uint32_t> stay = off;
    std::vector<ParsedItem> staying;
    parse_moving_starts(count, table, models, stay, 0, data.data(), scratch, staying);
    EXPECT_EQ(stay, off) << "with no reach the starts stay";
    EXPECT_TRUE(rebuilds(staying, data));

    for (std::uint32_t reach : {64u, 256u, 1024u}) {
        SCOPED_TRACE("reach " + std::to_string(reach));
        std::vector<std::uint32_t> moved = off;
        std::vector<ParsedItem> items;
        parse_moving_starts(count, table, models, moved, reach, data.data(), scratch, items);
        EXPECT_TRUE(rebuilds(items, data));
        ASSERT_EQ(moved.size(), off.size());
        EXPECT_EQ(moved[0], 0u);
        for (std::size_t k = 1; k < moved.size(); ++k) {
            EXPECT_LE(moved[k - 1], moved[k]);
            EXPECT_LE(moved[k], off[k] + reach);
            EXPECT_GE(moved[k] + reach, off[k]);
        }
        // Each start falls between items.
        std::vector<std::uint32_t> boundaries{0};
        for (const ParsedItem& item : items) boundaries.push_back(boundaries.back() + item_length(item));
        for (std::uint32_t start : moved) {
            EXPECT_TRUE(std::binary_search(boundaries.begin(), boundaries.end(), start)) << "start " << start;
        }
        EXPECT_LE(parse_cost(items, models, moved), parse_cost(staying, models, off));
        // The starts move towards where the input changes.
        EXPECT_GT(moved[1], off[1]);
        EXPECT_LT(moved[2], off[2]);
    }
}

TEST(RefineCuts, NeverEnlargeTheBlocksAndMeasureWhatTheyLeave) {
    const Parsed input = parsed(mixed_input());
    const std::vector<ParsedItem>& items = input.items;
    BlockCodes codes;
    std::vector<std::uint32_t> cuts = split_blocks(items, codes);
    ASSERT_GE(cuts.size(), 2u);
    // Boundaries set off by some items, and a needless one in the middle of the first block.
    for (std::size_t k = 1; k < cuts.size(); ++k) cuts[k] -= std::min<std::uint32_t>(cuts[k] - cuts[k - 1] - 1, 45);
    cuts.insert(cuts.begin() + 1, cuts[1] / 2);
    const std::uint32_t item_count = static_cast<std::uint32_t>(items.size());
    auto fitted = [&](const std::vector<std::uint32_t>& of) {
        std::uint64_t total = 0;
        for (std::size_t k = 0; k < of.size(); ++k) {
            total += fitted_block_bits(items, of[k], k + 1 < of.size() ? of[k + 1] : item_count, codes);
        }
        return total;
    };
    const std::uint64_t before = fitted(cuts);
    std::vector<std::uint32_t> refined = cuts;
    const std::uint64_t after = refine_cuts(items, refined, codes);
    EXPECT_LT(after, before);
    EXPECT_EQ(after, fitted(refined));
    ASSERT_FALSE(refined.empty());
    EXPECT_EQ(refined[0], 0u);
    EXPECT_TRUE(std::adjacent_find(refined.begin(), refined.end(), std::greater_equal<>()) == refined.end());
    EXPECT_LT(refined.size(), cuts.size()) << "the needless boundary goes";
}

TEST(FittedMeasure, IsTheSizeOfTheStream) {
    // The encoder chooses by the fitted measure; the stream it sends is exactly that long.
    for (const Bytes& data : {mixed_input(), copy_heavy_input(9, 20000)}) {
        BestWorkspace workspace;
        std::vector<std::uint8_t> stream;
        ASSERT_TRUE(encode_lh5_best(data.data(), data.size(), workspace, stream));
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < workspace.kept_cuts.size(); ++k) {
            const std::uint32_t end = k + 1 < workspace.kept_cuts.size() ? workspace.kept_cuts[k + 1]
                                                                          : static_cast<std::uint32_t>(workspace.kept.size());
            bits += fitted_block_bits(workspace.kept, workspace.kept_cuts[k], end, workspace.codes);
        }
        EXPECT_EQ(stream.size(), (bits + 7) / 8);
    }
}

}  // namespace
