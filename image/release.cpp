// Module release.
#include "image/release.h"

#include <cstring>

#include "image/chain.h"
#include "platform/console.h"

namespace {

// The walk that looks for the module of `segment`. With `may_move`, the end of a non-empty
// chain in the first 64 KB of a 256 KB image moves the window on to the second.
ChainWalk release_walk(ImageState& image, std::uint16_t segment, bool may_move) {
    ChainWalk walk;
    walk.spans = SpanCheck::BeforeOwner;
    if (may_move) {
        walk.at_chain_end = [&image](std::uint32_t cursor) {
            // The chain of the first 64 KB is not empty (cursor 0 would give 0 + FFFFh < 10000h).
            // A window that already holds the second 64 KB never moves again (as in insertion).
            const bool moves = window_holds_first_of_two_banks(image) && cursor + 0xFFFFull >= image.area_end;
            if (!moves || !move_to_second_bank(image, false)) return ChainEndStep::Finish;
            if (image.window[0] == 0xFF && image.window[1] == 0xFF) return ChainEndStep::Finish;
            return ChainEndStep::TakeFirstHeader;
        };
    }
    walk.at_module = [&image, segment](std::uint32_t cursor) { return load_segment_at(image, cursor) == segment; };
    return walk;
}

// Finds the module in the second 64 KB of a 256 KB image when the walk of the first found none
// there and did not move on (an empty first chain, or a chain that ended otherwise): the
// window moves on to it, writing back what the file lacks. Damage there is reported; a failed
// write is left to the run.
ReleaseResult look_in_second_half(Console& console, ImageState& image, std::uint16_t segment, WalkResult& end) {
    if (!window_holds_first_of_two_banks(image)) return ReleaseResult::NotFound;
    const WalkResult there = find_in_other_bank(image, segment);
    if (there.stop == WalkStop::Damaged) {
        report_chain_damage(console, image.name, there, "nothing was released");
        return ReleaseResult::Damaged;
    }
    if (there.stop != WalkStop::Chosen) return ReleaseResult::NotFound;
    if (!move_to_second_bank(image, false)) return ReleaseResult::WriteFailed;  // the run reports it
    end = walk_chain(image, release_walk(image, segment, false));
    return end.stop == WalkStop::Chosen ? ReleaseResult::Released : ReleaseResult::NotFound;
}

}  // namespace

ReleaseResult release_module(Console& console, ImageState& image, std::uint16_t load_segment, std::string_view name) {
    WalkResult end = walk_chain(image, release_walk(image, load_segment, true));
    // The move could not write the first 64 KB: the run reports it.
    if (image.write_failed) return ReleaseResult::WriteFailed;
    if (end.stop == WalkStop::Damaged) {
        report_chain_damage(console, image.name, end, "nothing was released");
        return ReleaseResult::Damaged;
    }
    if (end.stop != WalkStop::Chosen) {
        const ReleaseResult other = look_in_second_half(console, image, load_segment, end);
        if (other == ReleaseResult::NotFound) console_printf(console, "Can't found [%.*s] ROM...", static_cast<int>(name.size()), name.data());
        if (other != ReleaseResult::Released) return other;
    }
    // The walk only takes modules that end inside the module area.
    const std::uint32_t position = end.cursor;
    const std::uint32_t span = module_span(image, position);
    std::uint8_t* window = image.window.data();
    std::memmove(window + position, window + position + span, image.area_end - position - span);
    std::memset(window + image.area_end - span, 0xFF, span);
    image.window_dirty = true;
    console_printf(console, "[%.*s] ROM is released", static_cast<int>(name.size()), name.data());
    return ReleaseResult::Released;
}
