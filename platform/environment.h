// The process environment as an ordered list of NAME=value strings.
//
// A process may carry the same name more than once (the environment is a list, not a map),
// and the run must read `_last` the same way every time: the first string of that name wins.
// So the record keeps every string in the order the process received them, taken once at
// start-up from the host's environment; lookups walk it in that order and never change it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Environment {
    std::vector<std::string> strings;  // NAME=value, in the order the process received them
    std::string overlay_folder{};      // a dry run's own folder, which takes the files the run
                                       // would write in the current directory and stands over it
                                       // for the files it has written there (platform/dos_path.h);
                                       // empty: none, never set from the process's strings
};

// The environment of the running process, in its own order.
Environment environment_from_process();

// The value of the first string whose name equals `name` exactly, if any.
std::optional<std::string> environment_value(const Environment& environment, std::string_view name);

// The command-line arguments of the running process as `main` received them, in UTF-8 on a host
// whose own command line is in another form (Windows keeps it in UTF-16).
std::vector<std::string> arguments_from_process(int argc, char** argv);
