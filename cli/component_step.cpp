// The component step: release, or acquisition and insertion.
#include "cli/run_state.h"

// Stand-in until insertion, release and acquisition are in place: the step does nothing.
void run_component_step(RunState& run, StepState& step) {
    (void)run;
    (void)step;
}
