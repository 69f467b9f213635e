// Module insertion and its space check.
#include "image/insert.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "image/chain.h"
#include "image/edit_notices.h"
#include "lzh/module_format.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// The new module as it will stand in the chain.
struct NewModule {
    std::uint64_t span = 0;           // H + 32-bit compressed size + 3
    std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>> bytes;  // exactly `span` bytes when the span is below 10000h, else empty
};

// Reads the module from the start of the file: exactly its span. False when the file is too
// short to show the sizes of its header, or shorter than the member its header describes
// (H + 2 + compressed size, the header included). A missing last byte of the span reads 00h.
// A member shorter than 32 bytes (an empty input with a short name) is a module like any other.
bool read_new_module(std::FILE* stream, NewModule& module) {
    std::uint8_t header[kHeaderBytes];
    if (std::fseek(stream, 0, SEEK_SET) != 0) return false;
    const std::size_t got = std::fread(header, 1, sizeof header, stream);
    if (got < kSizeFieldsEnd) return false;  // too short to tell its length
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

// The space check for a new module of span `span` at `position` (chain.h).
bool has_room(const EditSession& image, std::uint32_t position, std::uint64_t span) {
    const std::uint32_t room = room_for_module(position, image.geometry.area_end);
    return room != 0 && span <= room;
}

// The refusal's Over value: how far `reach` lies past the area end, in 32 bits, so that a
// module of megabytes shows its whole excess. A reach that falls short of the area end (the
// header reaching the walk limit, when the module itself would end before the area end) keeps
// the 16-bit form it has always printed, such as FFF0h.
std::uint32_t over_value(const EditSession& image, std::uint64_t reach) {
    if (reach < image.geometry.area_end) return static_cast<std::uint32_t>((reach - image.geometry.area_end) & 0xFFFF);
    return static_cast<std::uint32_t>(reach - image.geometry.area_end);
}

// Where the new module goes in a bank, or why it does not.
struct Placement {
    enum class Kind { Append, Replace, Refuse };
    Kind kind = Kind::Refuse;
    std::uint32_t position = 0;  // Append, Replace: bank offset of the new module
    std::uint32_t old_span = 0;  // Replace: span of the module replaced
    std::uint32_t over = 0;      // Refuse: the Over value of the message
    std::uint64_t largest = 0;   // Refuse: the largest span that would have been placed there (0: none)
};

Placement refusal(std::uint32_t over, std::uint64_t largest) { return {Placement::Kind::Refuse, 0, 0, over, largest}; }

// The new module in place of `old`, a module of the judged `chain`. A growing module may push
// only free space past the area end, never a module.
Placement plan_replacement(const EditSession& image, const ChainJudgement& chain, const ChainModule& old,
                           const NewModule& module) {
    const ChainModule& last = chain.modules.back();
    const std::uint64_t modules_end = std::uint64_t{last.offset} + last.span;
    // A smaller module must still leave the modules behind this one inside the area.
    const std::uint64_t largest = std::min<std::uint64_t>(room_for_module(old.offset, image.geometry.area_end),
                                                          image.geometry.area_end - modules_end + old.span);
    if (!has_room(image, old.offset, module.span)) return refusal(over_value(image, old.offset + module.span), largest);
    if (module.span > old.span) {
        const std::uint64_t growth = module.span - old.span;
        if (modules_end + growth > image.geometry.area_end) return refusal(over_value(image, modules_end + growth), largest);
    }
    return {Placement::Kind::Replace, old.offset, old.span, 0};
}

// The new module appended where the judged `chain` ends.
Placement plan_append(const EditSession& image, const ChainJudgement& chain, const NewModule& module) {
    // The module stepped over last took the chain to the walk limit.
    if (chain.stop == ChainStop::AreaFull) {
        return refusal(over_value(image, std::uint64_t{chain.end} + chain.last_span - kHeaderBytes), 0);
    }
    if (!has_room(image, chain.end, module.span)) {
        return refusal(over_value(image, chain.end + module.span), room_for_module(chain.end, image.geometry.area_end));
    }
    return {Placement::Kind::Append, chain.end, 0, 0};
}

// The bank as the planned placement leaves it: `bytes`, a copy of the bank judged, with the new
// module in place.
void place(ImageWindow& bytes, std::uint32_t area_end, const Placement& placement, const NewModule& module) {
    std::uint8_t* bank = bytes.data();
    const std::uint32_t position = placement.position;
    const std::uint32_t new_span = static_cast<std::uint32_t>(module.span);
    const std::uint32_t old_span = placement.old_span;
    if (placement.kind == Placement::Kind::Replace && new_span > old_span) {
        std::memmove(bank + position + new_span, bank + position + old_span, area_end - position - new_span);
    } else if (placement.kind == Placement::Kind::Replace && new_span < old_span) {
        std::memmove(bank + position + new_span, bank + position + old_span, area_end - position - old_span);
        std::memset(bank + area_end - (old_span - new_span), 0xFF, old_span - new_span);
    }
    std::memcpy(bank + position, module.bytes.data(), module.bytes.size());
}

// What the placement overwrites or displaces that the user may not know of, said before it is done.
void warn_of_what_goes(Console& console, const std::string& image_name, const ChainBank& bank,
                       const Placement& placement, const NewModule& module) {
    const std::uint32_t new_span = static_cast<std::uint32_t>(module.span);
    if (placement.kind == Placement::Kind::Append) {
        warn_if_writing_over_unerased(console, image_name, bank, placement.position, new_span);
        return;
    }
    warn_if_damaged_module(console, image_name, bank, ChainModule{placement.position, placement.old_span}, "replaced");
    if (new_span > placement.old_span) warn_if_pushing_out_unerased(console, image_name, bank, new_span - placement.old_span);
}

}  // namespace

InsertResult insert_module(Console& console, EditSession& image, ModuleFile& file, std::uint16_t load_segment,
                           const std::string& image_name, InsertRoom* room) {
    NewModule module;
    const bool complete = read_new_module(file.stream.get(), module);
    file.stream.reset();
    if (!complete) {
        console_error_printf(console, "%s is shorter than the module its header describes; nothing was added.\n",
                       file.name.c_str());
        return InsertResult::ShortFile;
    }

    // Both halves are judged before anything changes: nothing is placed in an image whose chain
    // is damaged, in either half.
    const std::optional<StepJudgements> judged = judge_step_halves(console, image, image_name, "nothing was added");
    if (!judged) return InsertResult::DamagedChain;
    const ChainJudgement& chain = judged->window;
    const std::optional<ChainBank>& other = judged->other;
    Placement placement;
    bool moves_on = false;  // the module goes into the second 64 KB, which the window moves on to
    if (const ChainModule* old = find_module(chain, image.window, load_segment)) {
        placement = plan_replacement(image, chain, *old, module);
    } else if (window_holds_first_of_two_banks(image)) {
        // A component has one module per load segment: one in the second 64 KB is replaced
        // there. Otherwise, at the end of the first 64 KB's chain, a module that would reach the
        // end of that 64 KB goes on to the second 64 KB's chain.
        const ChainJudgement& there = *judged->other_chain;
        const ChainModule* old_there = find_module(there, other->bytes, load_segment);
        moves_on = old_there != nullptr ||
                   (chain.stop == ChainStop::EndOfChain && chain.end + module.span >= image.geometry.area_end);
        if (old_there != nullptr) {
            placement = plan_replacement(image, there, *old_there, module);
        } else {
            placement = plan_append(image, moves_on ? there : chain, module);
        }
    } else {
        note_first_half_out_of_reach(console, image, load_segment);
        placement = plan_append(image, chain, module);
    }
    if (placement.kind == Placement::Kind::Refuse) {
        console_printf(console, "%s have not enough space for adding ROM. (Over %04Xh bytes)\n", image_name.c_str(),
                       static_cast<unsigned>(placement.over));
        if (room != nullptr) {
            room->span = module.span;
            room->largest = static_cast<std::uint32_t>(std::min<std::uint64_t>(placement.largest, kWindowSize));
            room->module.assign(module.bytes.begin(), module.bytes.end());
        }
        return InsertResult::NoSpace;
    }

    // The bank as the insertion would leave it must hold a sound chain: a module appended over
    // bytes that are not erased may run into them.
    const ChainBank& target = moves_on ? *other : window_chain_bank(image);
    ImageWindow result = copy_of_bytes(target.bytes);
    place(result, image.geometry.area_end, placement, module);
    const ChainJudgement after = judge_chain({result, target.area_start, target.area_end, target.file_origin});
    if (after.stop == ChainStop::Damaged) {
        report_damaged_result(console, image_name, after, "nothing was added");
        return InsertResult::DamagedChain;
    }
    // The module file's check, once the module is known to go in, before anything changes.
    if (file.check && !file.check(module.bytes.data(), module.bytes.size())) return InsertResult::CheckFailed;
    warn_of_what_goes(console, image_name, target, placement, module);
    // The window then holds the bytes of the second 64 KB that were judged, and takes the result.
    if (moves_on && !move_to_second_bank(image, false)) return InsertResult::WriteFailed;
    std::copy(result.begin(), result.end(), image.window.begin());
    image.window_dirty = true;
    return InsertResult::Placed;
}
