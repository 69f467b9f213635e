// The same-file check before a step writes a file of its own.
#include "components/write_guard.h"

#include "platform/console.h"
#include "platform/file_identity.h"

bool may_write(Console& console, const NamedFile& target, std::initializer_list<NamedFile> others) {
    // The target is looked up once; a target that does not exist is none of the others.
    const std::optional<FileIdentity> written = identity_of(target.path);
    if (!written) return true;
    for (const NamedFile& other : others) {
        if (identity_of(other.path) != written) continue;
        console_error_printf(console, "Can't write %s file: it is the same file as %s.\n", target.shown.c_str(),
                             other.shown.c_str());
        return false;
    }
    return true;
}
