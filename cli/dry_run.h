// A dry run: `kelpix --dry-run IMAGE KEYWORD ...` (or `-n`) shows what a run would do and writes
// nothing.
//
// The run is carried out as it would be, step for step, with one difference: where it writes.
// The image is opened for reading only, under the shared lock of a reading run, and the run edits
// its bytes in memory (image/edit_session.h: a session on bytes alone). Every file the run would
// write in the current directory — the staging file "bios.rom", the payload and table files, and
// its temporary files — goes to a folder of the run's own in the system's temporary folder
// instead, under the same name, and a later step finds there what an earlier one wrote
// (platform/dos_path.h: the overlay folder). So the run reads what it would read and prints what
// it would print, byte for byte, with the exit status it would end with, and leaves every folder
// of the user's as it was: no file made, changed or removed, not even for a moment. The folder of
// its own is emptied and removed at the end, and by a terminating signal.
//
// What the run would print depends on the image's folder and file only where the image would be
// written: a read-only image, or a folder that takes no working copy, gives the run's own message
// (the file's and the folder's permissions are asked, nothing is tried). A write that would fail
// on a full disk cannot be foreseen.
//
// At the end, on standard error, what the run would have changed:
//
//     Dry run: nothing was written. The run would leave IMAGE.BIN so:
//       added    7000:0000 VGA.BIN (39936 bytes), taking 17961 bytes of the module area
//       replaced 0800:0000 NCR.ROM (12000 bytes, 12035 in the area) by NCR2.ROM (9216 bytes, 6857 in the area)
//       released 1000:0000 AHA.ROM (9216 bytes), freeing 5275 bytes of the module area
//       room left: 21461 bytes in the module area (35000 before)
//       files it would write: bios.rom, CPUCODE.BIN
//
// or "Dry run: nothing was written, and the run would change nothing in IMAGE.BIN." (with the
// files line when there are files). A 256 KB image names the half of each module and the room of
// each half.
#pragma once

#include <cstdint>
#include <string>

#include "cli/run_state.h"
#include "image/geometry.h"
#include "image/image_file.h"
#include "platform/environment.h"
#include "platform/files.h"

// What a dry run holds beside its run.
struct DryRun {
    DryRun() = default;
    DryRun(const DryRun&) = delete;
    DryRun& operator=(const DryRun&) = delete;
    ~DryRun();

    std::string folder;         // the folder of its own, which takes the files it writes; empty: none
    File lock;                  // the image, open for reading under the shared lock
    Environment environment;    // the process environment, the folder standing over the current directory
    ImageBytes original;        // the image's bytes as the run found them
};

// Makes the folder of the dry run and opens the image for it: `run.image` is then a session on
// the image's bytes, `run.environment` the dry run's, and the run's temporary files are made in
// the folder. Says what keeps it from starting: the image's own messages, or "Can't make a
// folder for the dry run: REASON\n" on standard error (SetupResult::NotFound then).
SetupResult start_dry_run(RunState& run, DryRun& dry, const Environment& environment);

// The summary above, on standard error, after everything the run printed; before the run's
// files are removed.
void print_dry_run_summary(const RunState& run, const DryRun& dry);
