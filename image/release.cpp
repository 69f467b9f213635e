// Module release.
#include "image/release.h"

#include <cstring>

#include "image/chain.h"
#include "image/edit_notices.h"
#include "platform/console.h"

namespace {

// The end of the first chain moves the window on where an insertion of a module of this span
// would go on to the second 64 KB: with the marker (module area 0 to 10000h) at the end of a
// chain that is not empty, for an empty one ends at 0 and 0 + FFFFh is short of 10000h; without
// it (module area 0 to 8000h) at every end.
constexpr std::uint64_t kMovingSpan = 0xFFFF;

// Removes the module at `module` from `bytes`: the bytes behind it move down, the last bytes of
// the module area become FFh.
void remove_module(ImageWindow& bytes, std::uint32_t area_end, const ChainModule& module) {
    std::uint8_t* bank = bytes.data();
    std::memmove(bank + module.offset, bank + module.offset + module.span, area_end - module.offset - module.span);
    std::memset(bank + area_end - module.span, 0xFF, module.span);
}

}  // namespace

ReleaseResult release_module(Console& console, EditSession& image, std::uint16_t load_segment, std::string_view name) {
    // Both halves are judged before anything changes: nothing is released from an image whose
    // chain is damaged, in either half.
    const std::optional<StepJudgements> judged = judge_step_halves(console, image, image.name, "nothing was released");
    if (!judged) return ReleaseResult::Damaged;
    const ChainJudgement& chain = judged->window;
    const std::optional<ChainBank>& other = judged->other;
    std::optional<ChainModule> target;
    bool moves_on = false;           // the window moves on to the second 64 KB
    if (const ChainModule* here = find_module(chain, image.window, load_segment)) {
        target = *here;
    } else if (window_holds_first_of_two_banks(image)) {
        // A component has one module per load segment, in either 64 KB.
        const ChainJudgement& there = *judged->other_chain;
        const ChainModule* found = find_module(there, other->bytes, load_segment);
        if (found != nullptr) target = *found;
        // The end of the chain moves the window on (kMovingSpan), whether the module is there or
        // not; so does a module of the segment there.
        moves_on = found != nullptr || (chain.stop == ChainStop::EndOfChain && chain.end + kMovingSpan >= image.geometry.area_end);
    } else {
        note_first_half_out_of_reach(console, image, load_segment);
    }
    const ChainBank bank = target && moves_on ? *other : window_chain_bank(image);
    ImageWindow result;
    if (target) {
        // The chain as the release leaves it: its modules move down, and so does what stood
        // behind its end, so it stays sound; judged all the same before anything changes.
        result = copy_of_bytes(bank.bytes);
        remove_module(result, image.geometry.area_end, *target);
        const ChainJudgement after = judge_chain({result, bank.area_start, bank.area_end, bank.file_origin});
        if (after.stop == ChainStop::Damaged) {
            report_damaged_result(console, image.name, after, "nothing was released");
            return ReleaseResult::Damaged;
        }
        warn_if_damaged_module(console, image.name, bank, *target, "released");
    }
    if (moves_on && !move_to_second_bank(image, false)) return ReleaseResult::WriteFailed;  // the run reports it
    if (!target) {
        console_printf(console, "Can't found [%.*s] ROM...", static_cast<int>(name.size()), name.data());
        return ReleaseResult::NotFound;
    }
    std::copy(result.begin(), result.end(), image.window.begin());
    image.window_dirty = true;
    console_printf(console, "[%.*s] ROM is released", static_cast<int>(name.size()), name.data());
    return ReleaseResult::Released;
}
