// Module insertion and its space check.
#include "image/insert.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "image/chain.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/little_endian.h"

namespace {

// The new module as it will stand in the chain.
struct NewModule {
    std::uint64_t span = 0;           // H + 32-bit compressed size + 3
    std::vector<std::uint8_t> bytes;  // exactly `span` bytes when the span is below 10000h, else empty
};

// Reads the module from the start of the file. False when the file is shorter than 32 bytes or
// than its member (H + 2 + compressed size). A missing last byte of the span reads 00h.
bool read_new_module(std::FILE* stream, NewModule& module) {
    std::uint8_t header[kHeaderBytes];
    if (std::fseek(stream, 0, SEEK_SET) != 0 || std::fread(header, 1, sizeof header, stream) != sizeof header) {
        return false;
    }
    const std::uint64_t member = header[0] + 2ull + read_le32(header + 7);
    module.span = member + 1;
    if (module.span >= kWindowSize) {
        // It can never fit a bank, so its bytes are not needed; only its length is checked.
        std::optional<std::uint64_t> size = file_size(stream);
        return !size || *size >= member;
    }
    module.bytes.assign(static_cast<std::size_t>(module.span), 0x00);
    std::memcpy(module.bytes.data(), header, std::min<std::size_t>(sizeof header, module.bytes.size()));
    if (module.bytes.size() > sizeof header) {
        const std::size_t rest = module.bytes.size() - sizeof header;
        const std::size_t got = std::fread(module.bytes.data() + sizeof header, 1, rest, stream);
        if (sizeof header + got < member) return false;
    }
    return true;
}

// Sets window bytes to FFh, marking the window changed when any byte was not FFh already.
void erase(ImageState& image, std::uint32_t at, std::uint32_t count) {
    std::uint8_t* first = image.window.data() + at;
    if (std::any_of(first, first + count, [](std::uint8_t b) { return b != 0xFF; })) {
        std::memset(first, 0xFF, count);
        image.window_dirty = true;
    }
}

// The space check for a new module of span `span` at `position`.
bool has_room(const ImageState& image, std::uint32_t position, std::uint64_t span) {
    const std::int64_t end = image.area_end;
    return static_cast<std::int64_t>(position) + kHeaderBytes < end - static_cast<std::int64_t>(kHeaderBytes) &&
           position + span < static_cast<std::uint64_t>(end);
}

// The refusal's Over value: how far a module of `span` at `position` reaches past the area end,
// as a 16-bit number.
std::uint16_t over_value(const ImageState& image, std::uint64_t position, std::uint64_t span) {
    return static_cast<std::uint16_t>((position + span - image.area_end) & 0xFFFF);
}

InsertResult refuse(Console& console, const std::string& image_name, std::uint16_t over) {
    console_printf(console, "%s have not enough space for adding ROM. (Over %04Xh bytes)\n", image_name.c_str(),
                   static_cast<unsigned>(over));
    return InsertResult::NoSpace;
}

// Where the modules of the bank end: the end of the last module the walk takes. A damaged module
// (one reaching past the area end) counts as running to the area end.
std::uint32_t end_of_modules(ImageState& image) {
    std::uint32_t end = image.area_start;
    ChainWalk walk;
    walk.spans_inside_area = true;
    walk.at_module = [&](std::uint32_t cursor) {
        end = cursor + module_span(image, cursor);
        return false;
    };
    if (walk_chain(image, walk).stop == WalkStop::Damaged) end = image.area_end;
    return end;
}

void put_module(ImageState& image, std::uint32_t position, const NewModule& module) {
    std::memcpy(image.window.data() + position, module.bytes.data(), module.bytes.size());
    image.window_dirty = true;
}

}  // namespace

InsertResult insert_module(Console& console, ImageState& image, ModuleFile& file, std::uint16_t load_segment,
                           const std::string& image_name) {
    NewModule module;
    const bool complete = read_new_module(file.stream, module);
    std::fclose(file.stream);
    file.stream = nullptr;
    if (!complete) {
        console_printf(console, "%s is shorter than the module its header describes; nothing was added.\n",
                       file.name.c_str());
        return InsertResult::ShortFile;
    }

    // At an end of chain in the first 64 KB of a 256 KB image, a module that would reach the end
    // of that 64 KB goes on to the second 64 KB's chain.
    bool append_at_bank_start = false;
    ChainWalk walk;
    walk.spans_inside_area = true;
    walk.at_chain_end = [&](std::uint32_t cursor) {
        const bool moves = image.window_bank < 2 && image.image_base == 0x20000 && image.window_origin == 0 &&
                           cursor + module.span >= image.area_end;
        if (!moves) return ChainEndStep::Finish;
        erase(image, cursor, kHeaderBytes);
        if (!move_to_second_bank(image, false)) return ChainEndStep::Finish;
        if (image.window[0] == 0xFF && image.window[1] == 0xFF) {
            append_at_bank_start = true;
            return ChainEndStep::Finish;
        }
        return ChainEndStep::WalkOn;
    };
    walk.at_module = [&](std::uint32_t cursor) { return load_segment_at(image, cursor) == load_segment; };
    const WalkResult end = walk_chain(image, walk);
    if (image.write_failed) return InsertResult::WriteFailed;  // the move could not write the first 64 KB

    switch (end.stop) {
        case WalkStop::Limit:
            // The module stepped over last took the chain to the walk limit.
            return refuse(console, image_name,
                          static_cast<std::uint16_t>((end.cursor + end.last_span - kHeaderBytes - image.area_end) & 0xFFFF));
        case WalkStop::Damaged: {
            // No module can be placed behind a module that runs past the area end.
            const bool header_inside = end.cursor + kHeaderBytes <= image.area_end;
            const std::uint32_t reach = header_inside ? module_span(image, end.cursor) : kHeaderBytes;
            return refuse(console, image_name, over_value(image, end.cursor, reach));
        }
        case WalkStop::ChainEnd:
        case WalkStop::NotAModule: {
            const std::uint32_t position = append_at_bank_start ? 0 : end.cursor;
            if (!has_room(image, position, module.span)) {
                if (end.stop == WalkStop::ChainEnd) erase(image, position, kHeaderBytes);
                return refuse(console, image_name, over_value(image, position, module.span));
            }
            put_module(image, position, module);
            return InsertResult::Placed;
        }
        case WalkStop::Chosen:
            break;
    }

    // Replace the module at `position`, shifting the modules behind it.
    const std::uint32_t position = end.cursor;
    const std::uint32_t old_span = module_span(image, position);
    if (!has_room(image, position, module.span)) {
        return refuse(console, image_name, over_value(image, position, module.span));
    }
    const std::uint32_t new_span = static_cast<std::uint32_t>(module.span);
    std::uint8_t* window = image.window.data();
    if (new_span > old_span) {
        const std::uint32_t growth = new_span - old_span;
        const std::uint32_t modules_end = end_of_modules(image);
        if (modules_end + growth > image.area_end) {
            return refuse(console, image_name, static_cast<std::uint16_t>(modules_end + growth - image.area_end));
        }
        std::memmove(window + position + new_span, window + position + old_span, image.area_end - position - new_span);
    } else if (new_span < old_span) {
        std::memmove(window + position + new_span, window + position + old_span, image.area_end - position - old_span);
        std::memset(window + image.area_end - (old_span - new_span), 0xFF, old_span - new_span);
    }
    put_module(image, position, module);
    return InsertResult::Placed;
}
