// The repack of a run.
#include "cli/repack_command.h"

#include "cli/component_step.h"
#include "image/listing.h"
#include "image/repack.h"
#include "lzh/member_header.h"

void run_repack(RunState& run) {
    Console& console = *run.console;
    const std::string& name = run.image_name;
    if (!image_takes_edits(run)) return;
    const RepackPlan plan = plan_repack(run.image, run.compressor);
    switch (plan.refusal) {
        case RepackRefusal::DamagedChain:
            report_chain_damage(console, name, plan.damage, "nothing was repacked");
            run.failed = true;
            return;
        case RepackRefusal::ModuleDamaged:
            console_error_printf(console, "%s: the module at file offset %Xh does not decode (%s); nothing was repacked.\n",
                                 name.c_str(), static_cast<unsigned>(plan.file_offset),
                                 describe_member_check(plan.module_fault).c_str());
            run.failed = true;
            return;
        case RepackRefusal::None:
            break;
    }
    std::size_t smaller = 0;
    for (std::size_t i = 0; i < plan.modules.size(); ++i) {
        const RepackedModule& module = plan.modules[i];
        const std::string shown = printable_name(reinterpret_cast<const std::uint8_t*>(module.name.data()), module.name.size());
        if (module.new_span < module.old_span) {
            ++smaller;
            console_error_printf(console, "Module %zu (%s at %04X:%04X): %u bytes, now %u\n", i + 1, shown.c_str(),
                                 module.load.segment, module.load.offset, module.old_span, module.new_span);
        } else {
            console_error_printf(console, "Module %zu (%s at %04X:%04X): %u bytes, kept\n", i + 1, shown.c_str(),
                                 module.load.segment, module.load.offset, module.old_span);
        }
    }
    console_error_printf(console, "%s: --repack freed %u bytes (%zu of %zu modules smaller).\n", name.c_str(),
                         plan.freed, smaller, plan.modules.size());
    if (!apply_repack(run.image, plan)) run.failed = true;
}
