// Opening and locking the image, and following another run's commit to the new file.
#include "platform/image_lock.h"

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include "platform/commit.h"
#include "platform/file_identity.h"
#include "platform/leftovers.h"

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
    if (image.file == nullptr) {
        const int error = errno;
        // A name that denotes a device on this host is said to be one, whether or not it opened.
        if (error != EBUSY) image.other_kind = refused_file_kind(name);
        image.in_use = error == EBUSY;
        errno = error;
        return image;
    }
    if (const char* kind = other_file_kind(image.file.get())) {
        image = LockedImage{};
        // A folder is not found as an image, as ever, for the reason a folder opened to edit
        // gives; anything else is named for what it is.
        if (std::string_view(kind) != "a folder") {
            image.other_kind = kind;
        } else {
            errno = EISDIR;
        }
    }
    return image;
}

// Takes the lock, waiting for another run when it holds it; false when the file system offers
// no locks.
bool lock(std::FILE* file, LockKind kind, bool& said_waiting, const std::function<void()>& before_waiting) {
    const LockResult result = lock_open_file(file, kind, false);
    if (result != LockResult::Busy) return result == LockResult::Taken;
    if (!said_waiting) {
        before_waiting();
        said_waiting = true;
    }
    return lock_open_file(file, kind, true) == LockResult::Taken;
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
            if (image.other_kind != nullptr || image.in_use || errno != ENOENT || ++misses >= retry.tries) return image;
            std::this_thread::sleep_for(std::chrono::milliseconds(retry.pause_ms));
            continue;
        }
        const bool locked = lock(image.file.get(), kind, said_waiting, before_waiting);
        if (same_file(image.file.get(), name)) {
            // Held exclusively, the image is no other run's: what runs ended by force left of
            // theirs can go.
            if (locked && access == ImageAccess::Edit) remove_leftovers(image_target(image.file.get(), name));
            return image;
        }
        // Another run replaced the file while this one waited: the old one is closed as the
        // loop goes on, and the name opened again.
    }
}

File lock_existing_file(const std::string& name, const std::function<void()>& before_waiting) {
    bool said_waiting = false;
    for (;;) {
        File file = open_file(name, "rbe");
        if (file == nullptr || other_file_kind(file.get()) != nullptr) return File();
        lock(file.get(), LockKind::Exclusive, said_waiting, before_waiting);
        if (same_file(file.get(), name)) return file;
        // Another run replaced the file while this one waited: the old one is closed as the
        // loop goes on, and the name opened again.
    }
}
