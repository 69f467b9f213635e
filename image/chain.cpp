// The module chain: header tests, the move to the second 64 KB, the shared walk and the
// report of a damaged chain.
#include "image/chain.h"

#include <vector>

#include "platform/console.h"

bool is_chain_end(const ImageState& image, std::uint32_t cursor) { return is_chain_end(image.window.data() + cursor); }

bool has_module_method(const ImageState& image, std::uint32_t cursor) {
    return has_module_method(image.window.data() + cursor);
}

std::uint16_t module_span(const ImageState& image, std::uint32_t cursor) { return module_span(image.window.data() + cursor); }

std::uint16_t load_segment_at(const ImageState& image, std::uint32_t cursor) {
    return load_segment_of(image.window.data() + cursor);
}

bool move_to_second_bank(ImageState& image, bool write_first) {
    if ((write_first || image.window_dirty) && !write_back(image)) return false;
    if (load_second_bank(image)) return true;
    image.write_failed = true;  // the window holds no bank to edit on
    return false;
}

ChainBank window_chain_bank(const ImageState& image) {
    return {std::span<const std::uint8_t>(image.window), image.area_start, image.area_end, image.window_origin};
}

namespace {

// Room for a header's fixed bytes at the cursor, inside the module area and the bank.
bool header_fits(const ChainBank& bank, std::uint32_t cursor) {
    return static_cast<std::uint64_t>(cursor) + kHeaderBytes <= bank.area_end &&
           static_cast<std::uint64_t>(cursor) + kHeaderBytes <= bank.bytes.size();
}

// The name of the header at the cursor ends inside the bank.
bool name_fits(const ChainBank& bank, std::uint32_t cursor) {
    const std::uint32_t length = name_length_of(bank.bytes.data() + cursor);
    return static_cast<std::uint64_t>(cursor) + kFieldName + length <= bank.bytes.size();
}

// Whether the span of the module at the cursor lets a walk go on past it.
ChainDamage span_damage(const ChainBank& bank, std::uint32_t cursor) {
    const std::uint32_t span = module_span(bank.bytes.data() + cursor);
    // A span of 0 is one of 10000h: no bank holds such a module, and the cursor could not move.
    if (span == 0) return ChainDamage::ZeroSpan;
    if (cursor + span > bank.area_end) return ChainDamage::SpanPastAreaEnd;
    return ChainDamage::None;
}

WalkResult stop_at(const ChainBank& bank, WalkStop stop, std::uint32_t cursor, ChainDamage damage = ChainDamage::None,
                   std::uint32_t last_span = 0) {
    return {stop, cursor, last_span, damage, bank.file_origin + cursor};
}

// What the walk of one bank found before it came to an end of chain, or the walk's end.
struct BankOutcome {
    bool at_chain_end = false;  // stopped at an end of chain; `result` holds its cursor
    WalkResult result;
};

// Walks one bank from `cursor`; the first header is taken without the end-of-chain test when
// `take_first` is set.
BankOutcome walk_one_bank(const ChainBank& bank, std::uint32_t cursor, bool take_first, const ChainWalk& walk) {
    bool take_as_module = take_first;
    for (;;) {
        if (!header_fits(bank, cursor)) return {false, stop_at(bank, WalkStop::Damaged, cursor, ChainDamage::NoRoomForHeader)};
        const std::uint8_t* header = bank.bytes.data() + cursor;
        if (!take_as_module && is_chain_end(header)) return {true, stop_at(bank, WalkStop::ChainEnd, cursor)};
        take_as_module = false;
        if (walk.method_test && !has_module_method(header)) return {false, stop_at(bank, WalkStop::NotAModule, cursor)};
        if (walk.names_inside_window && !name_fits(bank, cursor)) {
            return {false, stop_at(bank, WalkStop::Damaged, cursor, ChainDamage::NamePastBank)};
        }
        ChainDamage damage = span_damage(bank, cursor);
        if (damage == ChainDamage::SpanPastAreaEnd && walk.spans == SpanCheck::None) damage = ChainDamage::None;
        if (damage != ChainDamage::None && walk.spans == SpanCheck::BeforeOwner) {
            return {false, stop_at(bank, WalkStop::Damaged, cursor, damage)};
        }
        if (walk.at_module && walk.at_module(cursor)) return {false, stop_at(bank, WalkStop::Chosen, cursor)};
        if (damage != ChainDamage::None) return {false, stop_at(bank, WalkStop::Damaged, cursor, damage)};
        const std::uint32_t span = module_span(header);
        cursor += span;
        if (static_cast<std::int64_t>(cursor) >= static_cast<std::int64_t>(bank.area_end) - kHeaderBytes) {
            return {false, stop_at(bank, WalkStop::Limit, cursor, ChainDamage::None, span)};
        }
    }
}

}  // namespace

WalkResult walk_chain(ImageState& image, const ChainWalk& walk) {
    std::uint32_t cursor = image.area_start;
    bool take_first = false;
    for (;;) {
        const BankOutcome outcome = walk_one_bank(window_chain_bank(image), cursor, take_first, walk);
        if (!outcome.at_chain_end) return outcome.result;
        const ChainEndStep step = walk.at_chain_end ? walk.at_chain_end(outcome.result.cursor) : ChainEndStep::Finish;
        if (step == ChainEndStep::Finish) {
            // The owner may have moved the window all the same; the offset is where the walk stood.
            return outcome.result;
        }
        cursor = 0;
        take_first = step == ChainEndStep::TakeFirstHeader;
    }
}

WalkResult walk_bank(const ChainBank& bank, const ChainWalk& walk) {
    return walk_one_bank(bank, bank.area_start, false, walk).result;
}

WalkResult find_in_other_bank(const ImageState& image, std::uint16_t segment) {
    ImageWindow bytes;
    const std::optional<std::uint32_t> origin = read_other_bank(image, bytes);
    if (!origin) return {};
    const ChainBank bank{bytes, image.area_start, image.area_end, *origin};
    ChainWalk walk;
    walk.spans = SpanCheck::BeforeOwner;
    walk.at_module = [&](std::uint32_t cursor) { return load_segment_of(bytes.data() + cursor) == segment; };
    return walk_bank(bank, walk);
}

std::string_view chain_damage_text(ChainDamage damage) {
    switch (damage) {
        case ChainDamage::NoRoomForHeader:
            return "no room for a module header before the module-area end";
        case ChainDamage::ZeroSpan:
            return "its span is zero";
        case ChainDamage::SpanPastAreaEnd:
            return "its span runs past the module-area end";
        case ChainDamage::NamePastBank:
            return "its name runs past the end of its 64 KB";
        case ChainDamage::None:
            break;
    }
    return "no damage";
}

void report_chain_damage(Console& console, const std::string& image_name, const WalkResult& result,
                         std::string_view outcome) {
    const std::string_view reason = chain_damage_text(result.damage);
    console_error_printf(console, "%s: damaged module chain at file offset %05Xh: %.*s; %.*s.\n", image_name.c_str(),
                         static_cast<unsigned>(result.file_offset), static_cast<int>(reason.size()), reason.data(),
                         static_cast<int>(outcome.size()), outcome.data());
}
