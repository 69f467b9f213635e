// File identities from the volume serial number and file index that Windows keeps for a file.
#include "platform/file_identity.h"

#include "platform/windows/host.h"

namespace {

std::optional<FileIdentity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
    // No access asked, links followed, folders too (backup semantics).
    HANDLE handle = open_shared(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileIdentity> identity = identity_of_handle(handle);
    ::CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> identity_of(std::FILE* file) {
    if (file == nullptr) return std::nullopt;
    return identity_of_handle(handle_of(file));
}
