// The stronger -lh5- encoder: segments, rounds of parsing and cutting, and the stream.
#include "lzh/best_encoder.h"

#include <algorithm>

#include "lzh/bit_writer.h"
#include "lzh/block_coder.h"

namespace {

SymbolCounts block_counts(const std::vector<ParsedItem>& items, const std::vector<std::uint32_t>& cuts, std::size_t k) {
    SymbolCounts counts;
    count_items(counts, items.data() + cuts[k], items.data() + block_end(items, cuts, k));
    return counts;
}

// Sends the block of the items [first, last): its head, then each item in its codes.
void send_block(BlockCodes& codes, const ParsedItem* first, const ParsedItem* last, MemoryBits& bits) {
    SymbolCounts counts;
    count_items(counts, first, last);
    fit_block_codes(counts, codes);
    put_fitted_head(codes, bits, counts.items);
    for (const ParsedItem* item = first; item != last; ++item) {
        bits(codes.literal_lengths[item->symbol], codes.literal_codes[item->symbol]);
        if (item->symbol < kLiteralSymbols) continue;
        const unsigned c = position_class(item->position);
        bits(codes.position_lengths[c], codes.position_codes[c]);
        const unsigned extra = position_extra_bits(c);
        if (extra != 0) bits(extra, item->position & ((1u << extra) - 1));
    }
}

// The size in bits of the parse `items` cut at `cuts`, by the quick measure.
std::uint64_t parse_bits(const std::vector<ParsedItem>& items, const std::vector<std::uint32_t>& cuts,
                         BlockCodes& codes) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        const std::uint64_t block = block_bits(block_counts(items, cuts, k), codes);
        if (block >= kForbiddenBlock) return kForbiddenBlock;
        bits += block;
    }
    return bits;
}

// Each block's model for the next parse, made by `model_of` from the block's counts, and the
// byte where the block begins.
template <typename ModelOf>
void models_of_blocks(const std::vector<ParsedItem>& items, const std::vector<std::uint32_t>& cuts,
                      std::vector<CostModel>& models, std::vector<std::uint32_t>& starts, ModelOf model_of) {
    models.clear();
    starts.clear();
    std::uint32_t byte = 0;
    std::size_t next = 0;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        starts.push_back(byte);
        const SymbolCounts counts = block_counts(items, cuts, k);
        models.push_back(model_of(counts));
        for (const std::size_t end = block_end(items, cuts, k); next < end; ++next) byte += item_length(items[next]);
    }
}

// Gives a parse made of one symbol only (a stretch of the same long match, one byte over and
// over) a second symbol, so that its blocks can be sent: its last match loses a byte to a
// literal behind it, or becomes literals when it is of the shortest length. A parse of
// literals alone is left as it is.
void give_second_symbol(std::vector<ParsedItem>& items, const std::uint8_t* data, std::uint32_t count) {
    if (items.empty() || items.back().symbol < kLiteralSymbols) return;
    for (const ParsedItem& item : items) {
        if (item.symbol != items.front().symbol) return;
    }
    const ParsedItem last = items.back();
    items.pop_back();
    const unsigned length = item_length(last);
    if (length > kMinMatchLength) {
        items.push_back({static_cast<std::uint16_t>(last.symbol - 1), last.position});
        items.push_back({data[count - 1], 0});
    } else {
        for (std::uint32_t i = count - length; i < count; ++i) items.push_back({data[i], 0});
    }
}

// The first item of each block that begins at the bytes `starts` of a parse in which no item
// crosses a start; blocks left empty are dropped.
std::vector<std::uint32_t> cuts_at_starts(const std::vector<ParsedItem>& items, const std::vector<std::uint32_t>& starts) {
    std::vector<std::uint32_t> cuts;
    std::uint32_t byte = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (k < starts.size() && starts[k] <= byte) {
            cuts.push_back(static_cast<std::uint32_t>(i));
            while (k < starts.size() && starts[k] <= byte) ++k;
        }
        byte += item_length(items[i]);
    }
    return cuts;
}

// Parses and cuts the segment of `count` bytes at `data`, whose matches are in the workspace's
// table, into the workspace's kept items and cuts; false when every round broke a rule.
bool plan_segment(const std::uint8_t* data, std::uint32_t count, BestWorkspace& workspace) {
    // Rounds under models from the symbol counts, each parse cut afresh; the round that
    // measures fewest bits by the quick measure is kept.
    std::vector<CostModel> models{starting_model()};
    std::vector<std::uint32_t> starts{0};
    std::uint64_t best = kForbiddenBlock;
    for (unsigned round = 0; round < kBestRounds; ++round) {
        workspace.items.clear();
        parse_range(count, workspace.table, models, starts, data, workspace.scratch, workspace.items);
        give_second_symbol(workspace.items, data, count);
        const std::vector<std::uint32_t> cuts = split_blocks(workspace.items, workspace.codes);
        const std::uint64_t bits = parse_bits(workspace.items, cuts, workspace.codes);
        if (bits < best) {
            best = bits;
            workspace.kept = workspace.items;
            workspace.kept_cuts = cuts;
        }
        models_of_blocks(workspace.items, cuts, models, starts,
                         [](const SymbolCounts& counts) { return model_from_counts(counts.symbols, counts.classes); });
    }
    if (best >= kForbiddenBlock) return false;
    // Rounds under the blocks' fitted codes, the starts of the blocks free to move; the cuts
    // refined by the fitted sizes. The parse that fits in fewest bits is kept.
    best = refine_cuts(workspace.kept, workspace.kept_cuts, workspace.codes);
    std::vector<ParsedItem> parse = workspace.kept;
    std::vector<std::uint32_t> cuts = workspace.kept_cuts;
    for (unsigned round = 0; round < kBestFittedRounds && best < kForbiddenBlock; ++round) {
        models_of_blocks(parse, cuts, models, starts, [&](const SymbolCounts& counts) {
            fit_block_codes(counts, workspace.codes);
            return model_of_fitted_code(counts, workspace.codes);
        });
        parse.clear();
        parse_moving_starts(count, workspace.table, models, starts, kBestStartReach, data, workspace.scratch, parse);
        give_second_symbol(parse, data, count);
        cuts = cuts_at_starts(parse, starts);
        const std::uint64_t bits = refine_cuts(parse, cuts, workspace.codes);
        if (bits < best) {
            best = bits;
            workspace.kept = parse;
            workspace.kept_cuts = cuts;
        }
    }
    return true;
}

}  // namespace

bool encode_lh5_best(const std::uint8_t* data, std::size_t size, BestWorkspace& workspace,
                     std::vector<std::uint8_t>& out) {
    out.clear();
    if (size == 0 || size > 0xFFFFFFFFu) return false;
    const std::uint32_t total = static_cast<std::uint32_t>(size);
    start_match_finder(workspace.finder, data, total);
    MemoryBits bits{out};
    for (std::uint32_t segment = 0; segment < total;) {
        const std::uint32_t count = std::min(kBestSegment, total - segment);
        MatchTable& table = workspace.table;
        table.first.clear();
        table.matches.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            table.first.push_back(static_cast<std::uint32_t>(table.matches.size()));
            find_matches(workspace.finder, segment + i, table.matches);
        }
        table.first.push_back(static_cast<std::uint32_t>(table.matches.size()));
        if (!plan_segment(data + segment, count, workspace)) {
            out.clear();
            return false;
        }
        for (std::size_t k = 0; k < workspace.kept_cuts.size(); ++k) {
            const ParsedItem* items = workspace.kept.data();
            send_block(workspace.codes, items + workspace.kept_cuts[k],
                       items + block_end(workspace.kept, workspace.kept_cuts, k), bits);
        }
        segment += count;
    }
    bits.finish();
    return true;
}
