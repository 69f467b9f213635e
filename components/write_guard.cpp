// The same-file check before a step writes a file of its own.
#include "components/write_guard.h"

#include "platform/console.h"
#include "platform/file_identity.h"

bool may_write(Console& console, const NamedFile& target, std::initializer_list<NamedFile> others) {
    for (const NamedFile& other : others) {
        if (!same_file(target.path, other.path)) continue;
        console_error_printf(console, "Can't write %s file: it is the same file as %s.\n", target.shown.c_str(),
                             other.shown.c_str());
        return false;
    }
    return true;
}
