// Opening and locking the image, and following another run's commit to the new file.
#include "platform/image_lock.h"

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>

#include "platform/file_identity.h"

namespace {

// Opens the image, closed on exec ("e"): the lock belongs to the open file, and a program
// started from this one must not keep it alive after this run has ended. A folder opens for
// reading, but is no image.
LockedImage open_image(const std::string& name, ImageAccess access) {
    LockedImage image;
    if (access == ImageAccess::Edit) image.file = open_file(name, "r+be");
    if (access == ImageAccess::Read || (image.file == nullptr && (errno == EACCES || errno == EROFS || errno == EPERM))) {
        image.file = open_file(name, "rbe");
        image.read_only = image.file != nullptr;
    }
    struct stat info {};
    if (image.file != nullptr && (::fstat(::fileno(image.file.get()), &info) != 0 || S_ISDIR(info.st_mode))) {
        image = LockedImage{};
    }
    return image;
}

// Takes the lock (`operation` LOCK_EX or LOCK_SH), waiting for another run when it holds it.
void lock(std::FILE* file, int operation, bool& said_waiting, const std::function<void()>& before_waiting) {
    const int fd = ::fileno(file);
    if (::flock(fd, operation | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    if (!said_waiting) {
        before_waiting();
        said_waiting = true;
    }
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

}  // namespace

LockedImage open_locked_image(const std::string& name, const std::function<void()>& before_waiting,
                              ImageAccess access) {
    const int operation = access == ImageAccess::Edit ? LOCK_EX : LOCK_SH;
    bool said_waiting = false;
    for (;;) {
        LockedImage image = open_image(name, access);
        if (image.file == nullptr) return image;
        lock(image.file.get(), operation, said_waiting, before_waiting);
        if (same_file(image.file.get(), name)) return image;
        // Another run replaced the file while this one waited: the old one is closed as the
        // loop goes on, and the name opened again.
    }
}
