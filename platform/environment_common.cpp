// Looking up a variable in the environment record, the same on every host.
#include "platform/environment.h"

std::optional<std::string> environment_value(const Environment& environment, std::string_view name) {
    for (const std::string& entry : environment.strings) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}
