// The fit plan on a refusal for space.
#include "cli/fit_plan.h"

#include "image/check_report.h"
#include "image/repack.h"
#include "lzh/member_remake.h"

void print_fit_plan(RunState& run, const ModuleFile& file, const InsertRoom& room) {
    Console& console = *run.console;
    if (file.compressed && !room.module.empty()) {
        MemberHeader header;
        std::vector<std::uint8_t> data;
        const MemberCheck check =
            decode_member_data(run.compressor, room.module.data(), room.module.size() - kModuleEndBytes, header, data);
        const std::string name = report_name(header);
        const std::uint64_t span = room.span;
        if (check.fault == MemberFault::None && run.options.best) {
            console_error_printf(console, "Even with --best, %s's module takes %llu bytes: %llu bytes too many.\n",
                                 name.c_str(), static_cast<unsigned long long>(span),
                                 static_cast<unsigned long long>(span - room.largest));
        } else if (check.fault == MemberFault::None) {
            const std::vector<std::uint8_t> remade = remake_member(run.compressor, room.module.data(), header, data);
            const std::uint64_t best = remade.empty() ? span : remade.size() + kModuleEndBytes;
            if (best <= room.largest) {
                console_error_printf(console, "With --best, %s's module would take %llu bytes instead of %llu, and it would fit.\n",
                                     name.c_str(), static_cast<unsigned long long>(best),
                                     static_cast<unsigned long long>(span));
            } else {
                console_error_printf(console, "With --best, %s's module would take %llu bytes instead of %llu: still %llu bytes too many.\n",
                                     name.c_str(), static_cast<unsigned long long>(best),
                                     static_cast<unsigned long long>(span),
                                     static_cast<unsigned long long>(best - room.largest));
            }
        }
    }
    if (run.repacked) return;
    if (repack_work(run.image) > kFitPlanRepackBudget) {
        console_error_printf(console, "--repack may free room in %s.\n", run.image_name.c_str());
        return;
    }
    const RepackPlan plan = plan_repack(run.image, run.compressor);
    if (plan.refusal == RepackRefusal::None) {
        console_error_printf(console, "--repack would free %u bytes in %s.\n", plan.freed, run.image_name.c_str());
    }
}
