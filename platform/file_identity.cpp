// File identities from the device and inode numbers that stat reports.
#include "platform/file_identity.h"

#include <sys/stat.h>

#include "platform/fault_seam.h"

namespace {

// Both lookups stat their subject, by name or by descriptor, and convert the result here; a failed
// call or a null stream yields no identity, rather than a zeroed one that could compare equal.
FileIdentity identity_from(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identity_from(info);
}

std::optional<FileIdentity> identity_of(std::FILE* file) {
    struct stat info {};
    if (file == nullptr || ::fstat(descriptor_of(file), &info) != 0) return std::nullopt;
    return identity_from(info);
}
