// Opening and locking the image, and following another run's commit to the new file.
#include "platform/image_lock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/commit.h"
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
    if (image.file != nullptr && is_open_folder(image.file.get())) image = LockedImage{};
    return image;
}

// Takes the lock, waiting for another run when it holds it.
void lock(std::FILE* file, LockKind kind, bool& said_waiting, const std::function<void()>& before_waiting) {
    if (lock_open_file(file, kind, false) != LockResult::Busy) return;
    if (!said_waiting) {
        before_waiting();
        said_waiting = true;
    }
    lock_open_file(file, kind, true);
}

}  // namespace

LockedImage open_locked_image(const std::string& name, const std::function<void()>& before_waiting,
                              ImageAccess access) {
    const LockKind kind = access == ImageAccess::Edit ? LockKind::Exclusive : LockKind::Shared;
    bool said_waiting = false;
    const MissingImageRetry retry = missing_image_retry();
    int misses = 0;
    for (;;) {
        LockedImage image = open_image(name, access);
        if (image.file == nullptr) {
            // Where another run's commit frees the name for a moment, it is looked for again.
            if (errno != ENOENT || ++misses >= retry.tries) return image;
            std::this_thread::sleep_for(std::chrono::milliseconds(retry.pause_ms));
            continue;
        }
        lock(image.file.get(), kind, said_waiting, before_waiting);
        if (same_file(image.file.get(), name)) return image;
        // Another run replaced the file while this one waited: the old one is closed as the
        // loop goes on, and the name opened again.
    }
}
