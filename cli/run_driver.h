// The run driver: start-up, image set-up, the option loop and the write-back at the end.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/environment.h"

// Runs the whole program on the given arguments (argument 0 is the program's path) and
// returns the exit status.
int run_kelpix(const std::vector<std::string>& arguments, const Environment& environment, Console& console);
