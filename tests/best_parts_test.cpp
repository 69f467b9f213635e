// The parts of the stronger -lh5- encoder: code lengths priced per length against every code of
// a small alphabet and against package-merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lzh/lh5_format.h"
#include "lzh/limited_lengths.h"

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

}  // namespace
