// A run whose result goes to another file than the image: `kelpix --output NEW IMAGE ...`.
//
// The image is only read (for reading only, under the shared lock of a reading run), and the
// run's result appears as NEW, whole, in one step: the working copy is made in NEW's folder,
// named after NEW, synced and renamed over it (image/edit_session.h, platform/commit.h), with
// the image's permission bits. NEW is written even when the run changes nothing (a copy of the
// image), replaces a NEW that was there, and is written only by a run that succeeds: a run that
// fails leaves no NEW, or the old one. The run's messages name the image, as they always do;
// one line on standard error at the end says "Wrote NEW".
//
// Before anything is done, NEW is held against the run:
//
//   NEW is the image, under any name or link     the run edits the image in place, as without
//                                                the option
//   NEW is a file the run reads or writes        refused: an input of a step (a named file, a
//   on its own                                   default input, an executable or DSDT.AML), a
//                                                payload or table file, or "bios.rom"
//   NEW is a folder or no ordinary file, or      refused
//   its folder is not there
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/run_state.h"
#include "platform/console.h"
#include "platform/environment.h"

// How a run with `--output NEW` goes.
struct OutputPlan {
    bool refused = false;  // NEW cannot take the result: the run ends with status 1, nothing done
    bool in_place = false; // NEW is the image: the run edits it in place
    std::string target;    // otherwise, the file the result goes to (platform/commit.h, output_target)
};

// Holds NEW (`output`, as given) against the image and the files of the steps from
// `first_option` on; a refusal is said on standard error:
//   "NEW is a folder, not a file: the run's result cannot go there; nothing was done.\n"
//   "NEW is no ordinary file: the run's result cannot go there; nothing was done.\n"
//   "NEW cannot be written: its folder is not there; nothing was done.\n"
//   "NEW is FILE, which this run reads or writes: the run's result cannot go there; nothing was done.\n"
//   ("NEW is a file this run reads or writes: ..." where the run names it as NEW is named)
OutputPlan plan_output(Console& console, const std::string& output, const std::string& image_name,
                       const std::vector<std::string>& arguments, std::size_t first_option,
                       const Environment& environment);

// The end of a run with an output, after the window's last write-back: commits the session to
// the output when the run succeeded, and says so on standard error, "Wrote NEW\n"; otherwise
// discards it and says why: "NEW is not written, for the run failed; IMAGE is as it was.\n", or,
// when a write of the output or its commit failed, "Can't write NEW: REASON; the run's result is
// lost, and IMAGE is as it was.\n" (without ": REASON" where the system gave none), NEW being
// `run.options.output` as given. Sets `run.saved` and `run.failed` as the run ended.
void finish_output_run(RunState& run);
