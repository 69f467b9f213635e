// The fit plan: what would make a module fit that an insertion refused for space.
#pragma once

#include "cli/run_state.h"
#include "image/insert.h"

// Module data up to which the fit plan works out what --repack would free (about two seconds
// of the stronger encoder's work at its slowest); beyond it the plan only says that it may.
inline constexpr std::uint64_t kFitPlanRepackBudget = 768 * 1024;

// After the refusal message of an insertion, on standard error, in figures:
//   "With --best, NAME's module would take B bytes instead of S, and it would fit.\n"
//   "With --best, NAME's module would take B bytes instead of S: still M bytes too many.\n"
// for a module this run compressed without --best; with --best,
//   "Even with --best, NAME's module takes S bytes: M bytes too many.\n";
// then, unless the run has repacked already,
//   "--repack would free F bytes in IMAGE.\n", or "--repack may free room in IMAGE.\n" when
// working it out would take too long (kFitPlanRepackBudget).
void print_fit_plan(RunState& run, const ModuleFile& file, const InsertRoom& room);
