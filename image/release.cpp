// Module release.
#include "image/release.h"

#include <cstring>

#include "image/chain.h"
#include "platform/console.h"

bool release_module(Console& console, ImageState& image, std::uint16_t load_segment, ComponentCode code) {
    const char* name = catalogue_entry(code).name;
    ChainWalk walk;
    walk.spans_inside_area = true;
    walk.at_chain_end = [&](std::uint32_t cursor) {
        // The chain of the first 64 KB is not empty (cursor 0 would give 0 + FFFFh < 10000h).
        const bool moves = image.window_bank < 2 && image.image_base == 0x20000 && image.window_origin == 0 &&
                           cursor + 0xFFFFull >= image.area_end;
        if (!moves || !move_to_second_bank(image, false)) return ChainEndStep::Finish;
        if (image.window[0] == 0xFF && image.window[1] == 0xFF) return ChainEndStep::Finish;
        return ChainEndStep::TakeFirstHeader;
    };
    walk.at_module = [&](std::uint32_t cursor) { return load_segment_at(image, cursor) == load_segment; };
    const WalkResult end = walk_chain(image, walk);
    if (image.write_failed) return false;  // the move could not write the first 64 KB: the run reports it
    if (end.stop != WalkStop::Chosen) {
        console_printf(console, "Can't found [%s] ROM...", name);
        return false;
    }
    // The walk only takes modules that end inside the module area.
    const std::uint32_t position = end.cursor;
    const std::uint32_t span = module_span(image, position);
    std::uint8_t* window = image.window.data();
    std::memmove(window + position, window + position + span, image.area_end - position - span);
    std::memset(window + image.area_end - span, 0xFF, span);
    image.window_dirty = true;
    console_printf(console, "[%s] ROM is released", name);
    return true;
}
