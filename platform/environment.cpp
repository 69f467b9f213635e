// The process environment, taken in its own order.
#include "platform/environment.h"

extern char** environ;

Environment environment_from_process() {
    Environment environment;
    for (char** p = environ; p != nullptr && *p != nullptr; ++p) environment.strings.emplace_back(*p);
    return environment;
}

std::vector<std::string> arguments_from_process(int argc, char** argv) { return {argv, argv + argc}; }
