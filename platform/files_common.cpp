// Files on every host: the owner of a stream and the exit-time cleanup of a run's own files.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>

#include "platform/signal_cleanup.h"

void FileCloser::operator()(std::FILE* stream) const { std::fclose(stream); }

bool close_file(File& file) { return file != nullptr && std::fclose(file.release()) == 0; }

File open_for_reading(const std::string& path) {
    if (refused_file_kind(path) != nullptr) {
        errno = ENODEV;
        return File();
    }
    File file = open_file(path, "rb");
    if (file != nullptr && is_open_folder(file.get())) return File();
    return file;
}

bool may_make_file_beside(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return may_make_file_in(".");
    return may_make_file_in(path.substr(0, separator == 0 ? 1 : separator));  // the root keeps its separator
}

FolderResult make_folders(const std::string& path) {
    const FolderResult made = make_folder(path);
    if (made != FolderResult::Failed || errno != ENOENT) return made;
    // A folder on the way is missing: its parent first (the part before the last separator,
    // those at the path's end aside), then the folder again.
#ifdef _WIN32
    const char* const separators = "/\\";
#else
    const char* const separators = "/";
#endif
    const std::size_t last = path.find_last_not_of(separators);
    const std::size_t cut = last == std::string::npos ? std::string::npos : path.find_last_of(separators, last);
    if (cut == std::string::npos || cut == 0) return made;
    const std::string parent = path.substr(0, cut);
    const int error = errno;
    if (make_folders(parent) == FolderResult::Failed) return FolderResult::Failed;
    errno = error;
    return make_folder(path);
}

ExitCleanup::~ExitCleanup() { cleanup_run(*this); }

void cleanup_register(ExitCleanup& cleanup, const std::string& path) {
    cleanup.entries.push_back(path);
    // Best effort: the table has room for every file a run holds at once, of any name the
    // system can open.
    signal_cleanup_add(path);
}

void cleanup_keep_registered(ExitCleanup& cleanup, const std::string& path) {
    SignalHold hold;  // no signal between the check and the entry
    if (std::find(cleanup.entries.begin(), cleanup.entries.end(), path) == cleanup.entries.end()) {
        cleanup_register(cleanup, path);
    }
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
    remove_file(path);
    cleanup_forget(cleanup, path);
}

namespace {

// Renames a registered file by `rename` and, when that succeeds, drops it from the list, with
// no signal in between.
bool rename_registered(ExitCleanup& cleanup, const std::string& path, const std::string& new_path,
                       bool (*rename)(const std::string&, const std::string&)) {
    SignalHold hold;
    if (!rename(path, new_path)) return false;
    cleanup_forget(cleanup, path);
    return true;
}

}  // namespace

bool cleanup_rename(ExitCleanup& cleanup, const std::string& path, const std::string& new_path) {
    return rename_registered(cleanup, path, new_path, replace_file);
}

bool cleanup_place(ExitCleanup& cleanup, const std::string& path, const std::string& new_path) {
    return rename_registered(cleanup, path, new_path, place_file);
}

void cleanup_run(ExitCleanup& cleanup) {
    if (cleanup.entries.empty()) return;
    SignalHold hold;
    for (const std::string& path : cleanup.entries) {
        remove_file(path);
        signal_cleanup_remove(path);
    }
    cleanup.entries.clear();
}
