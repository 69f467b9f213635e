// Module insertion and its space check.
#include "image/insert.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "image/chain.h"
#include "lzh/module_format.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// The new module as it will stand in the chain.
struct NewModule {
    std::uint64_t span = 0;           // H + 32-bit compressed size + 3
    std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>> bytes;  // exactly `span` bytes when the span is below 10000h, else empty
};

// Header bytes a module file must hold before anything else can be read of it: the header
// size (byte 0) and the compressed size (bytes 7 to 10).
constexpr std::size_t kSizeFieldsEnd = kFieldCompressedSize + 4;

// Reads the module from the start of the file: exactly its span. False when the file is too
// short to show the sizes of its header, or shorter than the member its header describes
// (H + 2 + compressed size, the header included). A missing last byte of the span reads 00h.
// A member shorter than 32 bytes (an empty input with a short name) is a module like any other.
bool read_new_module(std::FILE* stream, NewModule& module) {
    std::uint8_t header[kHeaderBytes];
    if (std::fseek(stream, 0, SEEK_SET) != 0) return false;
    const std::size_t got = std::fread(header, 1, sizeof header, stream);
    if (got < kSizeFieldsEnd) return false;
    module.span = module_length(header);
    const std::uint64_t member = module.span - kModuleEndBytes;
    if (module.span >= kWindowSize) {
        // It can never fit a bank, so its bytes are not needed; only its length is checked.
        std::optional<std::uint64_t> size = file_size(stream);
        return !size || *size >= member;
    }
    module.bytes.resize(static_cast<std::size_t>(module.span));
    const std::size_t taken = std::min<std::size_t>(got, module.bytes.size());
    std::memcpy(module.bytes.data(), header, taken);
    std::size_t have = taken;
    if (module.bytes.size() > taken) have += std::fread(module.bytes.data() + taken, 1, module.bytes.size() - taken, stream);
    // What the file does not hold (the module's closing bytes, or a short member) reads as 00h.
    std::memset(module.bytes.data() + have, 0x00, module.bytes.size() - have);
    return have >= member;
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

// The refusal's Over value: how far `reach` lies past the area end, in 32 bits, so that a
// module of megabytes shows its whole excess. A reach that falls short of the area end (the
// header reaching the walk limit, when the module itself would end before the area end) keeps
// the 16-bit form it has always printed, such as FFF0h.
std::uint32_t over_value(const ImageState& image, std::uint64_t reach) {
    if (reach < image.area_end) return static_cast<std::uint32_t>((reach - image.area_end) & 0xFFFF);
    return static_cast<std::uint32_t>(reach - image.area_end);
}

std::uint32_t over_value(const ImageState& image, std::uint64_t position, std::uint64_t span) {
    return over_value(image, position + span);
}

InsertResult refuse(Console& console, const std::string& image_name, std::uint32_t over) {
    console_printf(console, "%s have not enough space for adding ROM. (Over %04Xh bytes)\n", image_name.c_str(),
                   static_cast<unsigned>(over));
    return InsertResult::NoSpace;
}

// Where the modules of the bank end: the end of the last module the walk takes. The walk's
// result tells whether it stopped at a damaged chain.
std::uint32_t end_of_modules(ImageState& image, WalkResult& result) {
    std::uint32_t end = image.area_start;
    ChainWalk walk;
    walk.spans = SpanCheck::BeforeOwner;
    walk.at_module = [&](std::uint32_t cursor) {
        end = cursor + module_span(image, cursor);
        return false;
    };
    result = walk_chain(image, walk);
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
    const bool complete = read_new_module(file.stream.get(), module);
    file.stream.reset();
    if (!complete) {
        console_error_printf(console, "%s is shorter than the module its header describes; nothing was added.\n",
                       file.name.c_str());
        return InsertResult::ShortFile;
    }

    // The module file's check, run once, when the module is about to go into the image.
    bool checked = false;
    bool approved = true;
    const auto may_place = [&] {
        if (!checked) {
            checked = true;
            approved = !file.check || module.bytes.empty() || file.check(module.bytes.data(), module.bytes.size());
        }
        return approved;
    };

    // At an end of chain in the first 64 KB of a 256 KB image, a module that would reach the end
    // of that 64 KB goes on to the second 64 KB's chain. A window that holds the second 64 KB
    // never moves again: in an image without the marker its bank count (0, then 1) would allow a
    // second move, which could only write the window back and read the same 64 KB again.
    bool append_at_bank_start = false;
    ChainWalk walk;
    walk.spans = SpanCheck::BeforeOwner;
    walk.at_chain_end = [&](std::uint32_t cursor) {
        const bool moves = window_holds_first_of_two_banks(image) && cursor + module.span >= image.area_end;
        if (!moves || !may_place()) return ChainEndStep::Finish;
        erase(image, cursor, kHeaderBytes);
        if (!move_to_second_bank(image, false)) return ChainEndStep::Finish;
        if (image.window[0] == 0xFF && image.window[1] == 0xFF) {
            append_at_bank_start = true;
            return ChainEndStep::Finish;
        }
        return ChainEndStep::WalkOn;
    };
    walk.at_module = [&](std::uint32_t cursor) { return load_segment_at(image, cursor) == load_segment; };
    WalkResult end = walk_chain(image, walk);
    if (image.write_failed) return InsertResult::WriteFailed;  // the move could not write the first 64 KB
    if (!approved) return InsertResult::CheckFailed;

    // The walk stayed in the first 64 KB of a 256 KB image and found no module of the segment
    // there: one in the second 64 KB is replaced there, for a component has one module per
    // load segment.
    const bool stayed_in_first_half = window_holds_first_of_two_banks(image);
    if (end.stop != WalkStop::Chosen && end.stop != WalkStop::Damaged && stayed_in_first_half) {
        const WalkResult there = find_in_other_bank(image, load_segment);
        if (there.stop == WalkStop::Damaged) {
            report_chain_damage(console, image_name, there, "nothing was added");
            return InsertResult::DamagedChain;
        }
        if (there.stop == WalkStop::Chosen) {
            if (!may_place()) return InsertResult::CheckFailed;
            if (!move_to_second_bank(image, false)) return InsertResult::WriteFailed;  // as above
            ChainWalk in_second_half = walk;
            in_second_half.at_chain_end = nullptr;
            end = walk_chain(image, in_second_half);  // at the module the file showed
        }
    }

    switch (end.stop) {
        case WalkStop::Limit:
            // The module stepped over last took the chain to the walk limit.
            return refuse(console, image_name,
                          over_value(image, std::uint64_t{end.cursor} + end.last_span - kHeaderBytes));
        case WalkStop::Damaged:
            // Nothing is placed in, or behind, a damaged chain.
            report_chain_damage(console, image_name, end, "nothing was added");
            return InsertResult::DamagedChain;
        case WalkStop::ChainEnd:
        case WalkStop::NotAModule: {
            const std::uint32_t position = append_at_bank_start ? 0 : end.cursor;
            if (!has_room(image, position, module.span)) {
                if (end.stop == WalkStop::ChainEnd) erase(image, position, kHeaderBytes);
                return refuse(console, image_name, over_value(image, position, module.span));
            }
            if (!may_place()) return InsertResult::CheckFailed;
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
        WalkResult rest;
        const std::uint32_t modules_end = end_of_modules(image, rest);
        if (rest.stop == WalkStop::Damaged) {
            // The growth would push the damaged module's bytes, whatever they are, past the end.
            report_chain_damage(console, image_name, rest, "nothing was added");
            return InsertResult::DamagedChain;
        }
        if (modules_end + growth > image.area_end) {
            return refuse(console, image_name, over_value(image, std::uint64_t{modules_end} + growth));
        }
    }
    if (!may_place()) return InsertResult::CheckFailed;
    if (new_span > old_span) {
        std::memmove(window + position + new_span, window + position + old_span, image.area_end - position - new_span);
    } else if (new_span < old_span) {
        std::memmove(window + position + new_span, window + position + old_span, image.area_end - position - old_span);
        std::memset(window + image.area_end - (old_span - new_span), 0xFF, old_span - new_span);
    }
    put_module(image, position, module);
    return InsertResult::Placed;
}
