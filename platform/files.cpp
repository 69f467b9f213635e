// Files on a POSIX system: opening and making them, sizes, folders, names and renames.
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault_seam.h"
#include "platform/leftovers.h"
#include "platform/signal_cleanup.h"

namespace {

// A stream on the open descriptor `fd`, or empty, with the descriptor closed, when none can be
// made; `errno` is kept from the failure.
File stream_on(int fd, const char* mode) {
    File stream(stream_on_descriptor(fd, mode));
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

// Marks a file of the run's own as in use while it is open: another run that finds it takes
// the lock for a test of whether it was left behind (platform/leftovers.h). Where the file
// system has no locks, the file is simply not marked.
void mark_in_use(int fd) {
    if (!file_call_fails(FileCall::Lock)) ::flock(fd, LOCK_EX | LOCK_NB);
}

}  // namespace

File open_file(const std::string& path, const char* mode) {
    const std::string_view text = mode;
    const bool update = text.find('+') != std::string_view::npos;
    int flags = O_NONBLOCK | (text.find('e') != std::string_view::npos ? O_CLOEXEC : 0);
    switch (text.empty() ? '\0' : text[0]) {
        case 'r': flags |= update ? O_RDWR : O_RDONLY; break;
        case 'w': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return File();
    }
    // Opened without waiting (a FIFO would wait for its other end), then read and written as
    // any file is, waiting for data.
    if (file_call_fails(FileCall::Open)) return File();
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return File();
    // The status flags are those it was opened with (F_SETFL takes only the ones it may change).
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string stream_mode;
    for (char c : text) {
        if (c != 'e') stream_mode.push_back(c);  // close-on-exec is the descriptor's already
    }
    return stream_on(fd, stream_mode.c_str());
}

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool make_private_folder(std::string& path) {
    const char* temporary = std::getenv("TMPDIR");
    std::string name = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    if (name.back() != '/') name += '/';
    name += "kelpix-dry-run-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return false;
    path = name;
    return true;
}

bool remove_empty_folder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool may_write_file(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

bool may_make_file_in(const std::string& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}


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
    if (::fstat(descriptor_of(file), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

File create_temporary_file(ExitCleanup& cleanup, std::string& path) {
    if (cleanup.refusal != 0) {
        errno = cleanup.refusal;
        return File();
    }
    SignalHold hold;  // the file is in the signal table before a signal can end the run
    std::string name = cleanup.stem + "XXXXXX";
    if (file_call_fails(FileCall::MakeTemporary)) return File();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return File();
    mark_in_use(fd);
    File stream = stream_on(fd, "w+b");
    if (stream == nullptr) {
        const int error = errno;
        ::unlink(name.c_str());
        errno = error;
        return stream;
    }
    path = name;
    cleanup_register(cleanup, path);
    return stream;
}

File create_file_beside(ExitCleanup& cleanup, const std::string& path, std::string& temporary) {
    SignalHold hold;  // the file is in the signal table before a signal can end the run
    const std::size_t slash = path.rfind('/');
    std::string name = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + run_file_stem(path) + "XXXXXX";
    if (file_call_fails(FileCall::MakeTemporary)) return File();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return File();
    mark_in_use(fd);
    File stream = stream_on(fd, "wb");
    if (stream == nullptr || !give_usual_mode(stream.get())) {
        const int error = errno;
        stream.reset();
        ::unlink(name.c_str());
        errno = error;
        return File();
    }
    temporary = name;
    cleanup_register(cleanup, temporary);
    return stream;
}

bool name_taken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool place_file(const std::string& from, const std::string& to) {
    if (file_call_fails(FileCall::Rename)) return false;
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system (or a C library) that cannot rename without replacing: a second name, then
    // the first goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    // Nor make a second name (FAT; the browser's in-memory file system says EMLINK, as if the
    // file had all the names it may have): looked at first, renamed then.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
    if (name_taken(to)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool give_usual_mode(std::FILE* file) {
    const mode_t mask = ::umask(0);  // the only way to read the umask is to set it
    ::umask(mask);
    return ::fchmod(descriptor_of(file), 0666 & ~mask) == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    return !file_call_fails(FileCall::Rename) && std::rename(from.c_str(), to.c_str()) == 0;
}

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

const char* refused_file_kind(const std::string&) { return nullptr; }

std::string path_in_folder(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string current_folder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

bool is_open_folder(std::FILE* file) {
    struct stat info {};
    return ::fstat(descriptor_of(file), &info) == 0 && S_ISDIR(info.st_mode);
}

const char* other_file_kind(std::FILE* file) {
    struct stat info {};
    if (::fstat(descriptor_of(file), &info) != 0) return "not an ordinary file";
    if (S_ISREG(info.st_mode)) return nullptr;
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISCHR(info.st_mode)) return "a character device";
    if (S_ISBLK(info.st_mode)) return "a block device";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (S_ISDIR(info.st_mode)) return "a folder";
    return "not an ordinary file";
}

LockResult lock_open_file(std::FILE* file, LockKind kind, bool wait) {
    const int operation = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    for (;;) {
        if (file_call_fails(FileCall::Lock)) return LockResult::Unsupported;
        if (::flock(descriptor_of(file), operation) == 0) return LockResult::Taken;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Unsupported;
    }
}

bool file_in_use(const std::string& path) {
    if (file_call_fails(FileCall::Open)) return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat info {};
    bool in_use = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
    // A lock that cannot be tried tells nothing: the file is left alone.
    if (!in_use && file_call_fails(FileCall::Lock)) in_use = true;
    if (!in_use && ::flock(fd, LOCK_SH | LOCK_NB) != 0) in_use = errno == EWOULDBLOCK;
    file_call_fails(FileCall::Close);  // the descriptor is given back either way
    ::close(fd);
    return in_use;
}
