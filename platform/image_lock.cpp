// Opening and locking the image, and following another run's commit to the new file.
#include "platform/image_lock.h"

#include <cerrno>
#include <sys/file.h>

#include "platform/file_identity.h"

namespace {

// Opens the image, closed on exec ("e"): the lock belongs to the open file, and a program
// started from this one must not keep it alive after this run has ended.
LockedImage open_image(const std::string& name) {
    LockedImage image;
    image.file = std::fopen(name.c_str(), "r+be");
    if (image.file == nullptr && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        image.file = std::fopen(name.c_str(), "rbe");
        image.read_only = image.file != nullptr;
    }
    return image;
}

// Takes the exclusive lock, waiting for another run when it holds it.
void lock(std::FILE* file, bool& said_waiting, const std::function<void()>& before_waiting) {
    const int fd = ::fileno(file);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    if (!said_waiting) {
        before_waiting();
        said_waiting = true;
    }
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

}  // namespace

LockedImage open_locked_image(const std::string& name, const std::function<void()>& before_waiting) {
    bool said_waiting = false;
    for (;;) {
        LockedImage image = open_image(name);
        if (image.file == nullptr) return image;
        lock(image.file, said_waiting, before_waiting);
        if (same_file(image.file, name)) return image;
        // Another run replaced the file while this one waited: open the name again.
        std::fclose(image.file);
    }
}
