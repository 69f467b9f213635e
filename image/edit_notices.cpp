// The notices of the editing steps.
#include "image/edit_notices.h"

#include <cstdio>
#include <memory>

#include "lzh/lh5_decoder.h"
#include "platform/console.h"

void warn_if_damaged_module(Console& console, const std::string& image_name, const ChainBank& bank,
                            const ChainModule& module, const char* outcome) {
    const std::uint8_t* header = bank.bytes.data() + module.offset;
    const auto decoder = std::make_unique<MemberDecoder>();
    MemberHeader fields;
    const MemberCheck check = decode_member(*decoder, header, module.span, DecodeSink{}, fields);
    if (check.fault == MemberFault::None) return;
    const std::string name = printable_name(header + kFieldName, name_length_of(header));
    console_error_printf(console, "%s: the module %s at file offset %05Xh is damaged (%s); it is %s all the same.\n",
                         image_name.c_str(), name.c_str(), static_cast<unsigned>(bank.file_origin + module.offset),
                         describe_member_check(check).c_str(), outcome);
}

void warn_if_writing_over_unerased(Console& console, const std::string& image_name, const ChainBank& bank,
                                   std::uint32_t position, std::uint32_t count) {
    const std::uint32_t unerased = count_unerased(bank.bytes, position, position + count);
    if (unerased == 0) return;
    std::string among;
    if (const std::optional<std::uint32_t> header = find_module_header(bank.bytes, position, position + count)) {
        char text[96];
        std::snprintf(text, sizeof text, ", among them a module header at file offset %05Xh (",
                      static_cast<unsigned>(bank.file_origin + *header));
        among = text + module_header_label(bank.bytes, *header) + ")";
    }
    console_error_printf(console, "%s: the new module at file offset %05Xh writes over %u bytes that are not erased%s.\n",
                         image_name.c_str(), static_cast<unsigned>(bank.file_origin + position),
                         static_cast<unsigned>(unerased), among.c_str());
}

void warn_if_pushing_out_unerased(Console& console, const std::string& image_name, const ChainBank& bank,
                                  std::uint32_t count) {
    const std::uint32_t from = bank.area_end - count;
    const std::uint32_t unerased = count_unerased(bank.bytes, from, bank.area_end);
    if (unerased == 0) return;
    console_error_printf(console,
                         "%s: the replacement pushes %u bytes that are not erased out of the module area, from file "
                         "offset %05Xh on.\n",
                         image_name.c_str(), static_cast<unsigned>(unerased),
                         static_cast<unsigned>(bank.file_origin + from));
}

std::optional<StepJudgements> judge_step_halves(Console& console, const EditSession& image, const std::string& image_name,
                                                std::string_view outcome) {
    StepJudgements judged{judge_chain(window_chain_bank(image)), other_chain_bank(image), std::nullopt};
    if (judged.window.stop == ChainStop::Damaged) {
        report_chain_damage(console, image_name, judged.window, outcome);
        return std::nullopt;
    }
    if (judged.other) {
        judged.other_chain = judge_chain(*judged.other);
        if (judged.other_chain->stop == ChainStop::Damaged) {
            report_chain_damage(console, image_name, *judged.other_chain, outcome);
            return std::nullopt;
        }
    }
    return judged;
}

void report_damaged_result(Console& console, const std::string& image_name, const ChainJudgement& result,
                           const char* outcome) {
    const std::string_view reason = chain_damage_text(result.damage);
    console_error_printf(console,
                         "%s: the step would leave a damaged chain at file offset %05Xh (%.*s), for the bytes behind "
                         "the chain's end are not erased; %s.\n",
                         image_name.c_str(), static_cast<unsigned>(chain_end_file_offset(result)),
                         static_cast<int>(reason.size()), reason.data(), outcome);
}

void note_first_half_out_of_reach(Console& console, const EditSession& image, std::uint16_t segment) {
    if (!has_two_banks(image.geometry) || window_holds_first_of_two_banks(image)) return;
    const std::optional<ChainBank> first = other_chain_bank(image);
    if (!first) return;
    // A damaged first half would refuse a run of its own, too: nothing to point to then.
    const ChainJudgement chain = judge_chain(*first);
    const ChainModule* module = find_module(chain, first->bytes, segment);
    if (chain.stop == ChainStop::Damaged || module == nullptr) return;
    console_error_printf(console,
                         "%s: the first 64 KB holds a module of %04Xh at file offset %05Xh, but this run has moved "
                         "on to the second 64 KB, and its later steps see only that half; a run of its own reaches "
                         "the first.\n",
                         image.name.c_str(), static_cast<unsigned>(segment),
                         static_cast<unsigned>(first->file_origin + module->offset));
}
