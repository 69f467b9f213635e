// The process environment as an ordered list of NAME=value strings.
//
// DOS handed a program its environment as a block of zero-terminated NAME=value strings in
// the order the shell kept them. This record holds the same strings, in the same order, taken
// once at start-up from the host's environment; lookups walk it and never change it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Environment {
    std::vector<std::string> strings;  // NAME=value, in the order the process received them
};

// The environment of the running process, in its own order.
Environment environment_from_process();

// The value of the first string whose name equals `name` exactly, if any.
std::optional<std::string> environment_value(const Environment& environment, std::string_view name);
