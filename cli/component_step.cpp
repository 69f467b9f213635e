// The component step: release, or acquisition and insertion.
#include "cli/component_step.h"

#include "cli/fit_plan.h"
#include "components/acquire.h"
#include "image/insert.h"
#include "image/release.h"
#include "platform/ascii.h"

bool image_takes_edits(RunState& run) {
    if (run.image.geometry.edit_refusal != EditRefusal::None) {
        // An image whose chain cannot be trusted takes no edit.
        print_edit_refusal(*run.console, run.image.name, run.image.geometry);
    } else if (run.image.read_only) {
        console_error_printf(*run.console, "%s is read-only: it can be listed, not changed.\n", run.image_name.c_str());
    } else {
        return true;
    }
    run.failed = true;
    return false;
}

void run_component_step(RunState& run, StepState& step) {
    Console& console = *run.console;
    // Nothing is acquired or compressed for an image that cannot take the result.
    if (!image_takes_edits(run)) return;
    if (step.file_name_follows && equal_ignoring_ascii_case(step.argument, "release")) {
        // Nothing to remove is no failure; a damaged chain is.
        if (release_module(console, run.image, step.load_segment, catalogue_entry(step.code).name) == ReleaseResult::Damaged) run.failed = true;
        stop_after_write_failure(run, step);
        return;
    }

    const AcquireContext context{.console = &console,
                                 .environment = run.environment,
                                 .compressor = &run.compressor,
                                 .cleanup = &run.cleanup,
                                 .load_address_text = &run.load_address_text,
                                 .load_segment = step.load_segment,
                                 .image_name = run.image_name,
                                 .fix_rom_checksum = run.options.fix_rom_checksum,
                                 .encoder = run.options.best ? Encoder::Best : Encoder::Classic};
    Acquisition acquisition = acquire_module_file(context, step.code, step.file_name_follows ? &step.argument : nullptr);
    if (acquisition.failed) run.failed = true;
    if (acquisition.fatal != nullptr) {
        // The compressor's fatal error ends the run; what the steps before did is still saved.
        console_write(console, acquisition.fatal);
        console_write(console, "\n");
        console_error(console, acquisition.fatal_reason);
        run.failed = true;
        step.stop = true;
        return;
    }
    switch (acquisition.result) {
        case AcquireResult::Acquired:
        {
            InsertRoom room;
            const InsertResult result =
                insert_module(console, run.image, acquisition.file, step.load_segment, run.image_name, &room);
            if (result == InsertResult::NoSpace) print_fit_plan(run, acquisition.file, room);
            if (result != InsertResult::Placed) run.failed = true;
            break;
        }
        case AcquireResult::ListingRequested:  // only for a listing step, which never comes here
        case AcquireResult::NotAcquired:
            break;
        case AcquireResult::StopRequested:
            step.stop = true;
            break;
    }
    stop_after_write_failure(run, step);
}

void stop_after_write_failure(RunState& run, StepState& step) {
    if (!run.image.write_failed) return;
    run.failed = true;
    step.stop = true;
}
