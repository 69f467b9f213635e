// Files on a POSIX system: opening and making them, sizes, folders, names and renames.
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/signal_cleanup.h"

// Thin wrappers over POSIX calls that report a failed call through an empty File, nullopt, false
// or an enum value. The two creating functions hold off terminating signals, make the file, wrap
// its descriptor in a stream and register its name, deleting the file again when the wrapping
// fails. Queries on an open file go through fileno, so they need a non-null stream.
File open_file(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }


FolderResult make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return FolderResult::Made;
    // The stat below may overwrite errno, so mkdir's reason is saved for the caller.
    const int error = errno;
    struct stat info {};
    // EEXIST also comes from a plain file of that name, so the type decides; a link to a folder
    // counts as Existed.
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return FolderResult::Existed;
    errno = error;
    return FolderResult::Failed;
}

std::optional<std::uint64_t> file_size(std::FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

File create_temporary_file(ExitCleanup& cleanup, std::string& path) {
    SignalHold hold;  // the file is in the signal table before a signal can end the run
    // mkstemp writes the chosen name over the six X's, so this must be a writable array.
    char name[] = "kelpixXXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) return File();
    File stream(::fdopen(fd, "w+b"));
    if (stream == nullptr) {
        ::close(fd);
        ::unlink(name);
        return stream;
    }
    path = name;
    cleanup_register(cleanup, path);
    return stream;
}

File create_new_file(ExitCleanup& cleanup, const std::string& path) {
    SignalHold hold;  // the file is in the signal table before a signal can end the run
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return File();
    File stream(::fdopen(fd, "wb"));
    if (stream == nullptr) {
        // close and unlink may change errno, from which the caller learns why fdopen failed.
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
        return stream;
    }
    cleanup_register(cleanup, path);
    return stream;
}

bool give_usual_mode(std::FILE* file) {
    const mode_t mask = ::umask(0);  // the only way to read the umask is to set it
    ::umask(mask);
    // With a umask of 022 this gives 0644.
    return ::fchmod(::fileno(file), 0666 & ~mask) == 0;
}

bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

EntryType entry_type(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return EntryType::Missing;
    if (S_ISDIR(info.st_mode)) return EntryType::Folder;
    return S_ISREG(info.st_mode) ? EntryType::RegularFile : EntryType::Other;
}

std::optional<std::vector<std::string>> folder_names(const std::string& folder) {
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        // The view points into readdir's storage, which the next call may overwrite; emplace_back
        // copies the name before that.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    return names;
}

std::optional<std::string> host_drive_i() { return std::nullopt; }

bool is_open_folder(std::FILE* file) {
    struct stat info {};
    return ::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

LockResult lock_open_file(std::FILE* file, LockKind kind, bool wait) {
    // LOCK_NB makes flock fail at once with EWOULDBLOCK, reported as Busy, instead of sleeping.
    const int operation = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    for (;;) {
        if (::flock(::fileno(file), operation) == 0) return LockResult::Taken;
        // A handled signal can interrupt a waiting flock; trying again keeps that from being
        // reported as Unsupported.
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Unsupported;
    }
}
