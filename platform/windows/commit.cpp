// Making, committing and discarding the working copy of an image on Windows.
#include "platform/commit.h"

#include <cerrno>
#include <vector>

#include "platform/leftovers.h"
#include "platform/signal_cleanup.h"
#include "platform/windows/host.h"

namespace {

constexpr std::size_t kCopyPiece = 0x8000;  // bytes copied per read
// Attributes of the image that its replacement takes over; the rest are the system's own.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The name of the file an open stream reaches, links followed; empty when the system cannot say.
std::string final_name(std::FILE* file) {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle_of(file), name.data(), static_cast<DWORD>(name.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < name.size()) return narrow(name.data(), static_cast<int>(length));
        name.resize(length + 1);
    }
}

// The folder part of a path, with its last separator.
std::string folder_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Puts the working copy in the image's place while the image is open (and locked) here. The
// system refuses a plain rename over a file that is open anywhere, but ReplaceFileW moves the
// open image aside first; the replacement keeps the image's permissions and attributes. Where
// it is refused, a plain replacing rename is tried.
bool replace_open_image(const std::string& copy, const std::string& image) {
    const std::wstring replacement = widen(copy);
    const std::wstring replaced = widen(image);
    if (::ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        return true;
    }
    return replace_file(copy, image);
}

}  // namespace

std::string image_target(std::FILE* image, const std::string& image_name) {
    const std::string target = final_name(image);
    return target.empty() ? image_name : target;
}

WorkingCopyStart make_working_copy(WorkingCopy& copy, std::FILE* image, const std::string& image_name) {
    return make_working_copy_for(copy, image, image_target(image, image_name));
}

std::string output_target(const std::string& name) {
    const std::wstring wide = widen(name);
    std::vector<wchar_t> full(MAX_PATH);
    for (;;) {
        const DWORD length =
            wide.empty() ? 0 : ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        if (length < full.size()) {
            const std::string target = narrow(full.data(), static_cast<int>(length));
            const std::string folder = folder_of(target);
            if (folder.empty() || target.size() == folder.size() || entry_type(folder) != EntryType::Folder) return {};
            return target;
        }
        full.resize(length + 1);
    }
}

WorkingCopyStart make_working_copy_for(WorkingCopy& copy, std::FILE* image, const std::string& target) {
    File stream;
    std::string name;
    {
        SignalHold hold;  // the working copy is in the signal table before a signal can end the run
        HANDLE handle = create_unique_file(folder_of(target) + run_file_stem(target), name);
        if (handle == INVALID_HANDLE_VALUE) {
            return errno == EACCES || errno == EROFS ? WorkingCopyStart::FolderNotWritable : WorkingCopyStart::Failed;
        }
        stream = stream_on(handle, "w+b");
        if (stream == nullptr) {
            remove_file(name);
            return WorkingCopyStart::Failed;
        }
        signal_cleanup_add(name);
    }
    return fill_working_copy(copy, image, name, target, std::move(stream));
}

bool commit_working_copy(WorkingCopy& copy, std::FILE* image, CommitOwner) {
    if (copy.stream == nullptr) return false;
    BY_HANDLE_FILE_INFORMATION original{};
    bool ok = std::fflush(copy.stream.get()) == 0 && ::FlushFileBuffers(handle_of(copy.stream.get())) &&
              ::GetFileInformationByHandle(handle_of(image), &original);
    ok = close_file(copy.stream) && ok;
    if (ok) {
        const DWORD kept = original.dwFileAttributes & kKeptAttributes;
        if (kept != 0) ::SetFileAttributesW(widen(copy.path).c_str(), kept);
    }
    {
        // Held, so that no console event falls between the rename and the table's update.
        SignalHold hold;
        ok = ok && replace_open_image(copy.path, copy.target);
        if (ok) signal_cleanup_remove(copy.path);
    }
    if (!ok) {
        const int error = errno;  // why the commit failed, kept through the removal of the copy
        discard_working_copy(copy);
        errno = error;
        return false;
    }
    copy.path.clear();
    return true;
}

// ReplaceFileW may move the open image aside before it moves the working copy in (wine does),
// which leaves the name free for a moment. A run looks for a missing image for up to 200 ms.
MissingImageRetry missing_image_retry() { return {20, 10}; }

bool copy_whole_file(std::FILE* from, std::FILE* to) {
    const long long position = ::_ftelli64(from);
    if (position < 0 || ::_fseeki64(from, 0, SEEK_SET) != 0) return false;
    std::vector<char> piece(kCopyPiece);
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), from);
        if (got > 0 && std::fwrite(piece.data(), 1, got, to) != got) ok = false;
        if (!ok || got < piece.size()) break;
    }
    ok = ok && !std::ferror(from);
    std::clearerr(from);
    return ::_fseeki64(from, position, SEEK_SET) == 0 && ok;
}
