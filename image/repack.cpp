// Repacking: the plan of every bank, and its application.
#include "image/repack.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "lzh/member_remake.h"

namespace {

// A bank to plan: its bytes and where its module area lies.
struct BankSource {
    ChainBank chain;   // what the judgement reads
    bool in_window;    // the window's bank, or the other 64 KB
};

// Plans one bank into `plan`; false when the plan is refused.
bool plan_bank(const BankSource& source, Compressor& compressor, RepackPlan& plan) {
    const ChainBank& bank = source.chain;
    const ChainJudgement chain = judge_chain(bank);
    if (chain.stop == ChainStop::Damaged) {
        plan.refusal = RepackRefusal::DamagedChain;
        plan.damage = chain;
        return false;
    }
    const std::uint32_t chain_end =
        chain.modules.empty() ? bank.area_start : chain.modules.back().offset + chain.modules.back().span;
    RepackedBank out;
    out.in_window = source.in_window;
    out.bytes.assign(bank.bytes.begin(), bank.bytes.end());
    std::uint32_t write = bank.area_start;  // where the next module goes in the new bank
    std::vector<std::uint8_t> data;
    for (const ChainModule& found : chain.modules) {
        const std::uint32_t cursor = found.offset;
        const std::uint8_t* old = bank.bytes.data() + cursor;
        const std::uint32_t span = found.span;
        MemberHeader header;
        const MemberCheck check = decode_member_data(compressor, old, span - kModuleEndBytes, header, data);
        if (check.fault != MemberFault::None) {
            plan.refusal = RepackRefusal::ModuleDamaged;
            plan.module_fault = check;
            plan.file_offset = bank.file_origin + cursor;
            return false;
        }
        const std::vector<std::uint8_t> remade = remake_member(compressor, old, header, data);
        RepackedModule module{bank.file_origin + cursor, header.name, {header.load_segment, header.load_offset}, span, span};
        if (!remade.empty() && remade.size() + kModuleEndBytes < span) {
            module.new_span = static_cast<std::uint32_t>(remade.size() + kModuleEndBytes);
            std::memcpy(out.bytes.data() + write, remade.data(), remade.size());
            out.bytes[write + remade.size()] = 0x00;  // the module's end byte
        } else {
            std::memmove(out.bytes.data() + write, old, span);
        }
        write += module.new_span;
        plan.modules.push_back(module);
    }
    // Whatever followed the chain moves down with it; the bytes freed at the end read FFh.
    out.freed = chain_end - write;
    if (out.freed == 0) return true;
    std::memmove(out.bytes.data() + write, bank.bytes.data() + chain_end, bank.area_end - chain_end);
    std::memset(out.bytes.data() + bank.area_end - out.freed, 0xFF, out.freed);
    plan.freed += out.freed;
    plan.banks.push_back(std::move(out));
    return true;
}

}  // namespace

RepackPlan plan_repack(const EditSession& image, Compressor& compressor) {
    RepackPlan plan;
    if (!plan_bank({window_chain_bank(image), true}, compressor, plan)) return plan;
    if (const std::optional<ChainBank> other = other_chain_bank(image)) plan_bank({*other, false}, compressor, plan);
    return plan;
}

bool apply_repack(EditSession& image, const RepackPlan& plan) {
    for (const RepackedBank& bank : plan.banks) {
        if (bank.in_window) {
            std::copy(bank.bytes.begin(), bank.bytes.end(), image.window.begin());
            image.window_dirty = true;
        } else if (!write_other_bank(image, bank.bytes)) {
            return false;
        }
    }
    return true;
}

std::uint64_t repack_work(const EditSession& image) {
    std::uint64_t work = 0;
    auto add_bank = [&](const ChainBank& bank) {
        const ChainJudgement chain = judge_chain(bank);
        if (chain.stop == ChainStop::Damaged) return;
        for (const ChainModule& module : chain.modules) work += original_size_of(bank.bytes.data() + module.offset);
    };
    add_bank(window_chain_bank(image));
    if (const std::optional<ChainBank> other = other_chain_bank(image)) add_bank(*other);
    return work;
}
