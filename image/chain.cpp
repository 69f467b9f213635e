// The module chain: header tests, the move to the second 64 KB, and the shared walk.
#include "image/chain.h"
#include "platform/little_endian.h"

#include <cstring>

bool is_chain_end(const ImageState& image, std::uint32_t cursor) {
    return image.window[cursor + 7] == 0xFF && image.window[cursor + 8] == 0xFF;
}

bool has_module_method(const ImageState& image, std::uint32_t cursor) {
    const std::uint8_t* method = image.window.data() + cursor + 2;
    return std::memcmp(method, "-lh5-", 5) == 0 || std::memcmp(method, "-lh0-", 5) == 0;
}

std::uint16_t module_span(const ImageState& image, std::uint32_t cursor) {
    const std::uint8_t* h = image.window.data() + cursor;
    return static_cast<std::uint16_t>(h[0] + read_le16(h + 7) + 3);
}

std::uint16_t load_segment_at(const ImageState& image, std::uint32_t cursor) {
    const std::uint8_t* h = image.window.data() + cursor;
    return read_le16(h + 17);
}

bool move_to_second_bank(ImageState& image, bool write_first) {
    if ((write_first || image.window_dirty) && !write_back(image)) return false;
    load_second_bank(image);
    return true;
}

namespace {

// Room for a header's fixed bytes at the cursor, inside the module area.
bool header_fits(const ImageState& image, std::uint32_t cursor) {
    return static_cast<std::int64_t>(cursor) + kHeaderBytes <= static_cast<std::int64_t>(image.area_end) &&
           cursor + kHeaderBytes <= kWindowSize;
}

// The name of the header at the cursor ends inside the window.
bool name_fits(const ImageState& image, std::uint32_t cursor) {
    const std::uint32_t length = image.window[cursor + kNameLengthOffset];
    return cursor + kNameLengthOffset + 1 + length <= kWindowSize;
}

}  // namespace

WalkResult walk_chain(ImageState& image, const ChainWalk& walk) {
    std::uint32_t cursor = image.area_start;
    bool take_as_module = false;  // skip the end-of-chain test once, for the first header after a move
    for (;;) {
        if (!header_fits(image, cursor)) return {WalkStop::Damaged, cursor, 0};
        if (!take_as_module) {
            if (is_chain_end(image, cursor)) {
                ChainEndStep step = walk.at_chain_end ? walk.at_chain_end(cursor) : ChainEndStep::Finish;
                if (step == ChainEndStep::Finish) return {WalkStop::ChainEnd, cursor, 0};
                cursor = 0;
                take_as_module = step == ChainEndStep::TakeFirstHeader;
                continue;
            }
        }
        take_as_module = false;
        if (walk.method_test && !has_module_method(image, cursor)) return {WalkStop::NotAModule, cursor, 0};
        const std::uint32_t span = module_span(image, cursor);
        // A span of 0 is one of 10000h: no bank holds such a module, and the cursor could not move.
        if (walk.spans_inside_area && (span == 0 || cursor + span > image.area_end)) return {WalkStop::Damaged, cursor, 0};
        if (walk.names_inside_window && !name_fits(image, cursor)) return {WalkStop::Damaged, cursor, 0};
        if (walk.at_module && walk.at_module(cursor)) return {WalkStop::Chosen, cursor, 0};
        if (span == 0) return {WalkStop::Damaged, cursor, 0};
        cursor += span;
        if (static_cast<std::int64_t>(cursor) >= static_cast<std::int64_t>(image.area_end) - 0x20) {
            return {WalkStop::Limit, cursor, span};
        }
    }
}
