// Comparing identities, the same on every host.
#include "platform/file_identity.h"

// Both comparisons first require an identity on the left: without that test, two missing files,
// both nullopt, would compare equal.
bool same_file(const std::string& a, const std::string& b) {
    std::optional<FileIdentity> first = identity_of(a);
    return first && first == identity_of(b);
}

bool same_file(std::FILE* file, const std::string& path) {
    std::optional<FileIdentity> open = identity_of(file);
    return open && open == identity_of(path);
}
