// The repack of a run (`kelpix --repack IMAGE ...`): every module made again with the stronger
// encoder before the run's steps, its figures reported.
#pragma once

#include "cli/run_state.h"

// Repacks the run's image (image/repack.h) and reports it on standard error: a line per
// module, "Module N (NAME at SSSS:OOOO): OLD bytes, now NEW" or "..., kept", then "IMAGE:
// --repack freed F bytes (K of M modules smaller)." A refused image, a damaged chain or
// module, or a failed write is reported and makes the run fail; nothing of the image changes
// then. A dry run repacks its session on the image's bytes like any other.
void run_repack(RunState& run);
