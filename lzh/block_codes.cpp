// A block's counts, its quick measure, and the careful fitting of its code lengths.
#include "lzh/block_codes.h"

#include <algorithm>

#include "lzh/block_coder.h"

namespace {

inline constexpr unsigned kLowestLiteralLimit = 4;   // package-merge limits tried for the literal/length code
inline constexpr unsigned kHighestTableLimit = 7;    // ... and for the code-length code
inline constexpr unsigned kLowestTableLimit = 3;
inline constexpr unsigned kCostedRounds = 4;         // rounds of lengths priced by the code-length code, at most
inline constexpr unsigned kAbsentLengthExtra = 2;    // the price of a length the code-length code lacks, beyond its longest
inline constexpr unsigned kUnseenCodeExtra = 4;      // a symbol without a code costs this much more than the longest code

template <typename Counts>
int symbols_present(const Counts& counts) {
    int present = 0;
    for (auto n : counts) present += n != 0 ? 1 : 0;
    return present;
}

void load_counts(BlockCodes& codes, const SymbolCounts& counts) {
    for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) codes.literal_freq[s] = static_cast<std::uint16_t>(counts.symbols[s]);
    for (unsigned c = 0; c < kPositionClasses; ++c) codes.position_freq[c] = static_cast<std::uint16_t>(counts.classes[c]);
}

// The bits of the items under the lengths in `codes`.
std::uint64_t item_bits(const SymbolCounts& counts, const BlockCodes& codes) {
    std::uint64_t bits = 0;
    for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) bits += std::uint64_t{counts.symbols[s]} * codes.literal_lengths[s];
    for (unsigned c = 0; c < kPositionClasses; ++c) {
        bits += std::uint64_t{counts.classes[c]} * (codes.position_lengths[c] + position_extra_bits(c));
    }
    return bits;
}

// The bits of the literal/length part of a block under the lengths in `codes`: its table (the
// code-length code fitted to it, left in `codes.table_lengths`) and its items' symbols.
std::uint64_t literal_part_bits(const SymbolCounts& counts, BlockCodes& codes) {
    std::uint64_t bits = 0;
    auto count_bits = [&](unsigned n, unsigned) { bits += n; };
    put_literal_table(codes, count_bits, [&](std::uint16_t* count) { return fit_table_code(codes, count); });
    for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) bits += std::uint64_t{counts.symbols[s]} * codes.literal_lengths[s];
    return bits;
}

}  // namespace

void count_items(SymbolCounts& counts, const ParsedItem* first, const ParsedItem* last) {
    for (const ParsedItem* item = first; item != last; ++item) {
        ++counts.symbols[item->symbol];
        if (item->symbol >= kLiteralSymbols) ++counts.classes[position_class(item->position)];
    }
    counts.items += static_cast<std::uint32_t>(last - first);
}

SymbolCounts counts_difference(const SymbolCounts& whole, const SymbolCounts& part) {
    SymbolCounts rest;
    for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) rest.symbols[s] = whole.symbols[s] - part.symbols[s];
    for (unsigned c = 0; c < kPositionClasses; ++c) rest.classes[c] = whole.classes[c] - part.classes[c];
    rest.items = whole.items - part.items;
    return rest;
}

std::uint64_t block_bits(const SymbolCounts& counts, BlockCodes& codes) {
    if (counts.items == 0 || counts.items > kMaxBlockItems) return kForbiddenBlock;
    load_counts(codes, counts);
    std::uint64_t bits = 0;
    auto count_bits = [&](unsigned n, unsigned) { bits += n; };
    auto build = [&](int n, std::uint16_t* freq, std::uint8_t* lengths, std::uint16_t* code_values) {
        return static_cast<unsigned>(build_huffman_code(codes.builder, n, freq, lengths, code_values));
    };
    const unsigned root = put_block_tables(codes, count_bits, build);
    if (root < kLiteralLengthSymbols) return kForbiddenBlock;
    std::copy_n(codes.table_lengths.begin(), kPositionClasses, codes.position_lengths.begin());
    return bits + item_bits(counts, codes);
}

unsigned fit_table_code(BlockCodes& codes, std::uint16_t* count) {
    std::uint8_t* lengths = codes.table_lengths.data();
    const auto root = static_cast<unsigned>(build_huffman_code(codes.builder, kCodeLengthSymbols, count, lengths, codes.table_codes.data()));
    if (root < kCodeLengthSymbols) return root;
    auto table_bits = [&]() {
        std::uint64_t bits = 0;
        auto count_bits = [&](unsigned n, unsigned) { bits += n; };
        put_short_lengths(count_bits, lengths, kCodeLengthSymbols, kCodeLengthCountBits, kSkipAfter);
        for (unsigned s = 0; s < kCodeLengthSymbols; ++s) bits += std::uint64_t{count[s]} * lengths[s];
        return bits;
    };
    std::array<std::uint8_t, kCodeLengthSymbols> best_lengths;
    std::copy_n(lengths, kCodeLengthSymbols, best_lengths.begin());
    std::uint64_t best = table_bits();
    const unsigned present = static_cast<unsigned>(std::count_if(count, count + kCodeLengthSymbols, [](std::uint16_t n) { return n != 0; }));
    for (unsigned limit = kHighestTableLimit; limit >= kLowestTableLimit && (1u << limit) >= present; --limit) {
        limited_code_lengths(codes.merge, count, kCodeLengthSymbols, limit, lengths);
        const std::uint64_t bits = table_bits();
        if (bits < best) {
            best = bits;
            std::copy_n(lengths, kCodeLengthSymbols, best_lengths.begin());
        }
    }
    std::copy_n(best_lengths.begin(), kCodeLengthSymbols, lengths);
    assign_canonical_codes(codes.builder, kCodeLengthSymbols, lengths, codes.table_codes.data());
    return root;
}

std::uint64_t fit_block_codes(const SymbolCounts& counts, BlockCodes& codes) {
    load_counts(codes, counts);
    // Literal/length lengths: the builder's and package-merge's under each limit, the smallest
    // part taken; then lengths priced by that part's code-length code, for as long as that gains.
    build_huffman_code(codes.builder, kLiteralLengthSymbols, codes.literal_freq.data(), codes.literal_lengths.data(),
                       codes.literal_codes.data());
    std::array<std::uint8_t, kLiteralLengthSymbols> best_literal = codes.literal_lengths;
    std::uint64_t best = literal_part_bits(counts, codes);
    const unsigned literals_present = static_cast<unsigned>(symbols_present(counts.symbols));
    for (unsigned limit = kMaxCodeLength; limit >= kLowestLiteralLimit && (1u << limit) >= literals_present; --limit) {
        limited_code_lengths(codes.merge, codes.literal_freq.data(), kLiteralLengthSymbols, limit,
                             codes.literal_lengths.data());
        const std::uint64_t bits = literal_part_bits(counts, codes);
        if (bits < best) {
            best = bits;
            best_literal = codes.literal_lengths;
        }
    }
    bool table_fits_best = false;  // whether `codes.table_lengths` is the code-length code of best_literal
    for (unsigned round = 0; round < kCostedRounds; ++round) {
        codes.literal_lengths = best_literal;
        literal_part_bits(counts, codes);
        // Each length is priced at its code in the code-length code; one that has none there,
        // a little more than the longest.
        std::array<std::uint32_t, kMaxCodeLength + 1> price{};
        unsigned longest = 0;
        for (unsigned l = 1; l <= kMaxCodeLength; ++l) longest = std::max<unsigned>(longest, codes.table_lengths[l + kLengthSymbolBase]);
        for (unsigned l = 1; l <= kMaxCodeLength; ++l) {
            const unsigned code = codes.table_lengths[l + kLengthSymbolBase];
            price[l] = code != 0 ? code : longest + kAbsentLengthExtra;
        }
        costed_code_lengths(codes.merge, counts.symbols.data(), kLiteralLengthSymbols, kMaxCodeLength, price.data(),
                            codes.literal_lengths.data());
        const std::uint64_t bits = literal_part_bits(counts, codes);
        table_fits_best = bits < best;
        if (!table_fits_best) break;
        best = bits;
        best_literal = codes.literal_lengths;
    }
    codes.literal_lengths = best_literal;
    if (!table_fits_best) literal_part_bits(counts, codes);
    // Position-class lengths: the short form prices each length exactly, so the costed code is
    // the best there is.
    codes.position_root = static_cast<unsigned>(build_huffman_code(codes.builder, kPositionClasses, codes.position_freq.data(),
                                                                   codes.position_lengths.data(), codes.position_codes.data()));
    if (codes.position_root >= kPositionClasses) {
        std::array<std::uint32_t, kMaxCodeLength + 1> price{};
        for (unsigned l = 1; l <= kMaxCodeLength; ++l) price[l] = l < kShortLengthEscape ? kShortLengthBits : l - kShortLengthBits;
        costed_code_lengths(codes.merge, counts.classes.data(), kPositionClasses, kMaxCodeLength, price.data(),
                            codes.position_lengths.data());
    }
    std::uint64_t bits = kItemCountBits + best;
    auto count_bits = [&](unsigned n, unsigned) { bits += n; };
    put_position_table(count_bits, codes.position_lengths.data(), codes.position_root);
    for (unsigned c = 0; c < kPositionClasses; ++c) {
        bits += std::uint64_t{counts.classes[c]} * (codes.position_lengths[c] + position_extra_bits(c));
    }
    assign_canonical_codes(codes.builder, kLiteralLengthSymbols, codes.literal_lengths.data(), codes.literal_codes.data());
    assign_canonical_codes(codes.builder, kPositionClasses, codes.position_lengths.data(), codes.position_codes.data());
    // The only class of a block has no code length and is sent as no bits at all (the canonical
    // assignment leaves other values in the codes of symbols without a length).
    for (unsigned c = 0; c < kPositionClasses; ++c) {
        if (codes.position_lengths[c] == 0) codes.position_codes[c] = 0;
    }
    return bits;
}

CostModel model_of_fitted_code(const SymbolCounts& counts, const BlockCodes& codes) {
    CostModel model;
    // The price of a symbol of the code-length code, and of a run of z zero lengths in it.
    unsigned longest_entry = 0;
    for (unsigned q = 0; q < kCodeLengthSymbols; ++q) longest_entry = std::max<unsigned>(longest_entry, codes.table_lengths[q]);
    auto entry = [&](unsigned q) -> int {
        return codes.table_lengths[q] != 0 ? codes.table_lengths[q] : static_cast<int>(longest_entry + kAbsentLengthExtra);
    };
    auto zeros = [&](unsigned z) -> int {
        if (z == 0) return 0;
        if (z < kShortZeroRunMin) return static_cast<int>(z) * entry(kZeroLengthSymbol);
        if (z <= kShortZeroRunMax) return entry(kShortZeroRunSymbol) + static_cast<int>(kShortZeroRunBits);
        if (z < kLongZeroRunMin) return entry(kZeroLengthSymbol) + entry(kShortZeroRunSymbol) + static_cast<int>(kShortZeroRunBits);
        return entry(kLongZeroRunSymbol) + static_cast<int>(kLongZeroRunBits);
    };
    const std::uint8_t* lengths = codes.literal_lengths.data();
    const unsigned sent = static_cast<unsigned>(used_length_count(lengths, kLiteralLengthSymbols));  // entries in the table
    const unsigned longest = *std::max_element(codes.literal_lengths.begin(), codes.literal_lengths.end());
    // The zero lengths just before and just after each symbol.
    std::array<std::uint16_t, kLiteralLengthSymbols> before{}, after{};
    for (unsigned s = 1; s < kLiteralLengthSymbols; ++s) before[s] = lengths[s - 1] == 0 ? before[s - 1] + 1 : 0;
    for (unsigned s = kLiteralLengthSymbols - 1; s-- > 0;) after[s] = lengths[s + 1] == 0 ? after[s + 1] + 1 : 0;
    for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) {
        const unsigned length = lengths[s];
        if (length != 0) {
            // Without the symbol, its entry and the runs on either side become one run, or
            // drop out of the table with the entry when it is the last.
            const int with = zeros(before[s]) + entry(length + kLengthSymbolBase) + (s + 1 == sent ? 0 : zeros(after[s]));
            const int without = s + 1 == sent ? 0 : zeros(before[s] + 1 + after[s]);
            const int table = std::max(with - without, 0);
            model.symbol[s] = length * kCostScale + static_cast<std::uint32_t>(table) * kCostScale / std::max(counts.symbols[s], 1u);
        } else {
            model.symbol[s] = (longest + kUnseenCodeExtra) * kCostScale;
        }
    }
    const bool one_class = codes.position_root < kPositionClasses;
    const unsigned longest_class = *std::max_element(codes.position_lengths.begin(), codes.position_lengths.end());
    for (unsigned c = 0; c < kPositionClasses; ++c) {
        unsigned length = codes.position_lengths[c];
        if (one_class) {
            length = counts.classes[c] != 0 ? 0 : kUnseenCodeExtra;
        } else if (length == 0) {
            length = longest_class + kUnseenCodeExtra;
        }
        model.position[c] = (length + position_extra_bits(c)) * kCostScale;
    }
    return model;
}
