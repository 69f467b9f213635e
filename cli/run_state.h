// The state of one run of the program and of one step of its option loop.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"
#include "components/catalogue.h"
#include "image/edit_session.h"
#include "lzh/compressor.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"

struct DryRun;

// Alive from the image set-up to the end of the run; passed to every step, never copied.
struct RunState {
    RunState() = default;
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    Console* console = nullptr;                 // all messages and the listing
    const Environment* environment = nullptr;   // the process environment (drive I:, `_last`)
    std::string image_name;                     // the image, as named
    RunOptions options;                         // what the options before the image ask for
    EditSession image;                          // the image, its geometry and the 64 KB window
    std::string load_address_text = "7000:0";   // read by the compressor; carries over between steps
    ExitCleanup cleanup;                        // temporary files to delete at exit
    Compressor compressor;                      // encoder buffers, kept for the whole run
    bool repacked = false;                      // the run began with --repack
    bool failed = false;                        // a step reported a failure: exit status 1 at the end
    bool saved = false;                         // the end of the run saved changes to the image
    const DryRun* dry_run = nullptr;            // a dry run's folder and the image as it was (cli/dry_run.h); null: none
};

// Set afresh by every step of the option loop.
struct StepState {
    ComponentCode code = kCodeNone;    // the step's keyword, 0 when the argument is no keyword
    std::uint16_t load_segment = 0;    // the module this step replaces or releases carries it
    bool file_name_follows = false;    // an argument that is no keyword follows the keyword
    std::string argument;              // that argument: a file name or "release"
    bool stop = false;                 // the step cannot go on: the option loop ends
};
