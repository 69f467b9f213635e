// The process environment, taken in its own order.
#include "platform/environment.h"

extern char** environ;

Environment environment_from_process() {
    Environment environment;
    for (char** p = environ; p != nullptr && *p != nullptr; ++p) environment.strings.emplace_back(*p);
    return environment;
}

std::optional<std::string> environment_value(const Environment& environment, std::string_view name) {
    for (const std::string& entry : environment.strings) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}
