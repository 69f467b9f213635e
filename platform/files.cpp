// Files: their owner, opening and making them, sizes, folders and the exit-time cleanup.
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/signal_cleanup.h"

void FileCloser::operator()(std::FILE* stream) const { std::fclose(stream); }

File open_file(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool close_file(File& file) { return file != nullptr && std::fclose(file.release()) == 0; }

File open_for_reading(const std::string& path) {
    File file = open_file(path, "rb");
    if (file == nullptr) return file;
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) return File();
    return file;
}


FolderResult make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return FolderResult::Made;
    const int error = errno;
    struct stat info {};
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
    return ::fchmod(::fileno(file), 0666 & ~mask) == 0;
}

void cleanup_register(ExitCleanup& cleanup, const std::string& path) {
    cleanup.entries.push_back(path);
    // Best effort: the table has room for every file a run holds at once, of any name the
    // system can open.
    signal_cleanup_add(path);
}

void cleanup_forget(ExitCleanup& cleanup, const std::string& path) {
    signal_cleanup_remove(path);
    std::erase(cleanup.entries, path);
}

bool cleanup_close(ExitCleanup& cleanup, const std::string& path, File& file, bool keep) {
    keep = close_file(file) && keep;
    if (keep) {
        cleanup_forget(cleanup, path);
    } else {
        cleanup_delete(cleanup, path);
    }
    return keep;
}

void cleanup_delete(ExitCleanup& cleanup, const std::string& path) {
    SignalHold hold;
    std::remove(path.c_str());
    cleanup_forget(cleanup, path);
}

bool cleanup_rename(ExitCleanup& cleanup, const std::string& path, const std::string& new_path) {
    SignalHold hold;
    if (std::rename(path.c_str(), new_path.c_str()) != 0) return false;
    cleanup_forget(cleanup, path);
    return true;
}

void cleanup_run(ExitCleanup& cleanup) {
    SignalHold hold;
    for (const std::string& path : cleanup.entries) {
        std::remove(path.c_str());
        signal_cleanup_remove(path);
    }
    cleanup.entries.clear();
}
