// The run driver: the options before the image, start-up, image set-up, the option loop and the
// write-back at the end.
//
// The options before the image choose how the image is opened and where the result goes: in
// place (an edit session with a working copy), to another file (cli/output_run.h), or nowhere
// (cli/dry_run.h); `--repack` makes every module again before the steps (cli/repack_command.h).
// The reading commands (cli/reading_commands.h) open no edit session at all.
//
// The option loop takes the arguments after the image name one step at a time. A step is a
// keyword and what belongs to it:
//
//     /vga VGA.BIN      keyword, file name          /ncr release     keyword, "release"
//     /ncr              keyword alone               /other 8000:0 X  keyword, address, file name
//     /D                keyword alone: a listing step
//
// An argument in keyword position that is no keyword (a message names it and lists the
// keywords), or an `/other` address that does not parse, ends the loop and the run ends with
// exit status 1. At the end of the run the window is written back when it holds changes the
// file lacks, so a run that changed nothing leaves the file untouched, and the run's writes are
// committed to the image in one step. A fatal error of the compressor, or a failed write before
// a move to the second 64 KB, ends the loop too, with exit status 1; after the former the steps
// before are saved, after the latter the image is left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/run_state.h"
#include "platform/console.h"
#include "platform/environment.h"

// Runs the whole program on the given arguments (argument 0 is the program's path): the
// leading options (cli/options.h), then the command line after them. Returns the exit status.
// Every command's standard output is checked at its end: when a write to it failed, "Can't
// write standard output: %s. What the run printed there is lost.\n" (for a run that saved an
// edit, "... is lost, but %s is saved with this run's changes.\n") goes to standard error and
// the status is 1.
int run_kelpix(const std::vector<std::string>& arguments, const Environment& environment, Console& console);

// Works through the steps from `first_option` on and hands each step that is not stopped to
// `perform`. Ends when the arguments are used up or a step sets its stop flag. A keyword
// position that holds no keyword, or a bad `/other` address, sets `run.failed`.
void run_option_loop(RunState& run, const std::vector<std::string>& arguments, std::size_t first_option,
                     const std::function<void(RunState&, StepState&)>& perform);

// The end of the run: writes the window back when it holds changes the file lacks, commits the
// run's writes and closes the image (a failure is reported, naming the image), deletes the
// run's temporary files and returns the exit status: 1 when a step failed or a write did,
// else 0.
int finish_run(RunState& run);

// What keeps a step from being carried out.
enum class StepProblem {
    None,         // the step can be carried out
    NotAKeyword,  // the word in keyword position is no keyword
    BadAddress,   // an `/other` address that does not parse, or none
};

// Reads the step whose keyword is at `index`, printing nothing: its code, its load segment,
// whether a file name (or "release") follows and which; sets `load_address_text` as the step
// sets it for the compressor (an `/other` address as given, also one that does not parse). For
// `/other`, `index` moves on to the address.
StepProblem read_step(const std::vector<std::string>& arguments, std::size_t& index, StepState& step,
                      std::string& load_address_text);

// A `/D` step with nothing after it that is no keyword.
bool is_listing_step(const StepState& step);

// Carries out one step: the listing for a listing step, the component step for any other.
void perform_step(RunState& run, StepState& step);

// The load segment of an `/other` address "SSSS:O": the hexadecimal digits before the first
// colon, kept to the last four, as `parse_load_address` reads them for the module's header.
// False at a character before that colon that is no hexadecimal digit and for an address
// without a colon; an address that begins with the colon gives 0.
bool parse_other_segment(const std::string& address, std::uint16_t& segment);
