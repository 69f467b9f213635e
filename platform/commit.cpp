// Making, committing and discarding the working copy of an image.
#include "platform/commit.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

#include "platform/fault_seam.h"
#include "platform/leftovers.h"
#include "platform/signal_cleanup.h"

namespace {

constexpr std::size_t kCopyPiece = 0x8000;     // bytes copied per read, where the system cannot copy
#if defined(__linux__)
constexpr std::size_t kCopyRange = 0x40000000;  // bytes the system is asked to copy per call
#endif

// The folder part of a path: everything before its last slash ("/" for a file in the root).
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void sync_folder(const std::string& folder) {
    if (file_call_fails(FileCall::Open)) return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    // The rename is done either way; this only makes it last through a power cut.
    if (!file_call_fails(FileCall::Sync)) ::fsync(fd);
    file_call_fails(FileCall::Close);  // the descriptor is given back either way
    ::close(fd);
}

}  // namespace

std::string image_target(std::FILE*, const std::string& image_name) {
    char resolved[PATH_MAX];
    if (::realpath(image_name.c_str(), resolved) == nullptr) return image_name;
    return resolved;
}

WorkingCopyStart make_working_copy(WorkingCopy& copy, std::FILE* image, const std::string& image_name) {
    char resolved[PATH_MAX];
    if (::realpath(image_name.c_str(), resolved) == nullptr) return WorkingCopyStart::Failed;
    return make_working_copy_for(copy, image, resolved);
}

std::string output_target(const std::string& name) {
    char resolved[PATH_MAX];
    if (::realpath(name.c_str(), resolved) != nullptr) return resolved;
    const std::size_t slash = name.rfind('/');
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (file.empty() || ::realpath(folder_of(name).c_str(), resolved) == nullptr) return {};
    std::string target = resolved;
    if (target != "/") target += '/';
    return target + file;
}

WorkingCopyStart make_working_copy_for(WorkingCopy& copy, std::FILE* image, const std::string& target) {
    std::string name = folder_of(target);
    if (name != "/") name += '/';
    name += run_file_stem(target) + "XXXXXX";

    File stream;
    {
        SignalHold hold;  // the working copy is in the signal table before a signal can end the run
        const int fd = file_call_fails(FileCall::MakeTemporary) ? -1 : ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            return errno == EACCES || errno == EPERM || errno == EROFS ? WorkingCopyStart::FolderNotWritable
                                                                        : WorkingCopyStart::Failed;
        }
        if (!file_call_fails(FileCall::Lock)) ::flock(fd, LOCK_EX | LOCK_NB);  // in use while open (platform/leftovers.h)
        stream.reset(stream_on_descriptor(fd, "w+b"));
        if (stream == nullptr) {
            ::close(fd);
            ::unlink(name.c_str());
            return WorkingCopyStart::Failed;
        }
        signal_cleanup_add(name);
    }
    return fill_working_copy(copy, image, name, target, std::move(stream));
}

bool commit_working_copy(WorkingCopy& copy, std::FILE* image, CommitOwner owner) {
    if (copy.stream == nullptr) return false;
    const int fd = descriptor_of(copy.stream.get());
    struct stat original {};
    bool ok = std::fflush(copy.stream.get()) == 0 && ::fstat(descriptor_of(image), &original) == 0;
    if (ok) {
        // The owner first: changing it may clear the set-user-ID and set-group-ID bits. Only a
        // privileged process may give a file away; otherwise the copy stays the user's own. A
        // file of the run's own is never given away.
        if (owner == CommitOwner::Image && ::fchown(fd, original.st_uid, original.st_gid) != 0) {
            // not permitted: the working copy keeps the owner it has
        }
        ok = ::fchmod(fd, original.st_mode & 07777) == 0;
    }
    // Synced after its owner and mode are set, so that what reaches the disk before the rename
    // is the whole new image as it will stand, not a file with the working copy's mode.
    ok = ok && !file_call_fails(FileCall::Sync) && ::fsync(fd) == 0;
    ok = close_file(copy.stream) && ok;
    {
        // Held, so that no signal falls between the rename and the table's update and removes
        // a file that another run has since made under the working copy's old name.
        SignalHold hold;
        ok = ok && !file_call_fails(FileCall::Rename) && std::rename(copy.path.c_str(), copy.target.c_str()) == 0;
        if (ok) signal_cleanup_remove(copy.path);
    }
    if (!ok) {
        const int error = errno;  // why the commit failed, kept through the removal of the copy
        discard_working_copy(copy);
        errno = error;
        return false;
    }
    copy.path.clear();
    sync_folder(folder_of(copy.target));
    return true;
}

MissingImageRetry missing_image_retry() { return {1, 0}; }

bool copy_whole_file(std::FILE* from, std::FILE* to) {
    // Both files are read and written by number, at the destination's position: nothing may
    // wait in the destination stream's buffer.
    if (std::fflush(to) != 0) return false;
    const int in = descriptor_of(from);
    const int out = descriptor_of(to);
    off_t offset = 0;
#if defined(__linux__)
    // The system copies within its own cache, with no pass through this process's memory.
    for (;;) {
        const ssize_t copied =
            file_call_fails(FileCall::Copy) ? -1 : ::copy_file_range(in, &offset, out, nullptr, kCopyRange, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) break;
    }
    // Where the copy stopped before the end of the file (a file system or an older system that
    // does not copy, an error), the rest goes through the buffer below from there, and a real
    // error shows there; at the end of the file its first read gives nothing.
#endif
    // Every byte sent on is read first: the buffer needs no clearing.
    const auto piece = std::make_unique_for_overwrite<char[]>(kCopyPiece);
    for (;;) {
        const ssize_t got = file_call_fails(FileCall::Read) ? -1 : ::pread(in, piece.get(), kCopyPiece, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n =
                file_call_fails(FileCall::Write) ? -1 : ::write(out, piece.get() + sent, static_cast<std::size_t>(got - sent));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += n;
        }
        offset += got;
    }
}
