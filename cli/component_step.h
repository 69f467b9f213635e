// The component step: the release of a component's module, or the acquisition of its module
// file and the insertion of the module.
#pragma once

#include "cli/run_state.h"

// True when the run's image takes an edit; otherwise says why on standard error (the
// geometry's refusal, or "IMAGE is read-only: it can be listed, not changed.\n") and marks the
// run failed.
bool image_takes_edits(RunState& run);

// Releases the step's module, or acquires its module file and inserts it; for any step but a
// listing step (`is_listing_step`), which the run driver lists itself. An image that refuses
// editing, or can only be read, takes no step: it says so and nothing is acquired. A fatal
// error of the compressor is printed here, as the compressor would have printed it, and stops
// the run.
void run_component_step(RunState& run, StepState& step);

// Stops the run after a step whose write to the image failed (the write-back before a move to
// the second 64 KB); the end of the run reports it.
void stop_after_write_failure(RunState& run, StepState& step);
