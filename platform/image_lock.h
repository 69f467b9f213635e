// Opening the image for a run, with the lock that keeps a second run on it waiting.
//
// Two runs on one image at once (`kelpix c.bin /vga A.ROM & kelpix c.bin /other 9000:0 B.ROM`)
// would each read the old image, edit their own window and write it back, and the last one
// to commit would silently undo the other's edit. So a run holds an exclusive lock on the
// image from its set-up to its commit, and a second run waits for it: it says once that it
// waits, blocks, and then works on the first run's result. Listing runs take the lock too, so
// that they never show an image between two runs' edits.
//
// The lock is an advisory flock() on the open image (on Windows, LockFileEx on a byte range
// past any image's end, so that it keeps out other runs but no reader). It belongs to the open file, so the
// system drops it when the process ends in any way, a SIGKILL included; no stale lock file is
// ever left to clear by hand. It guards KELPIX runs against one another, not other programs.
//
// The commit replaces the image's file (platform/commit.h). A run that waited may therefore
// hold, when it finally gets the lock, the old file that the name no longer denotes. After
// taking the lock it compares the open file's identity with the name's (device and inode); if
// they differ, the other run has committed, and it closes the old file, opens the name again
// and locks anew, until the two agree. The lock it ends up with is on the file the name
// denotes, and stays so: no other run commits while it holds the lock.
//
// Runs that only read the image (`--check`, `--extract`) open it for reading only and take a
// shared lock instead: they wait for an editing run, an editing run waits for them, and they do
// not wait for one another. Either way a run never sees the image between two runs' edits.
//
// A run whose result goes to another file, NEW (`--output`), holds the exclusive lock of an
// existing NEW as an editing run holds its image's, to its commit: an editing run on NEW would
// otherwise commit the file it read over the result, or the result over its edit. Since such a
// run also holds the shared lock of its image, it takes the two in the order of the files'
// identities, so that two runs, each writing the other's image, never wait for each other.
//
// A file system that offers no locks (some network file systems) is used without one.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"

// What a run does with the image, and so how it opens and locks it.
enum class ImageAccess {
    Edit,  // read and write, or read only where writing is not permitted; exclusive lock
    Read,  // read only, whatever is permitted; shared lock
};

struct LockedImage {
    File file;                  // the image, open for reading and writing raw bytes, locked; empty if not opened
    bool read_only = false;     // opened for reading only: the user may not write the image
    const char* other_kind = nullptr;  // not opened, for the name denotes this, no ordinary file
                                       // ("a FIFO", "a character device", ...)
    bool in_use = false;  // not opened, for another program holds it open and lets no other
                          // opener in (Windows; `errno` is EBUSY, and platform/system_reason.h
                          // has the system's words)
};

// Opens the image `name` for `access` and takes its lock, calling `before_waiting` once before
// the first wait for another run. The file is null when the name cannot be opened, or names a
// folder or anything else that is no ordinary file (`other_kind` then says what): a FIFO or a
// device is never read as an image, and opening it never waits. A file that another program
// holds for itself is not opened either (`in_use`), at once: it is never taken for a missing or
// a read-only one. An editing run that holds the
// exclusive lock removes the files that runs ended by force left behind (platform/leftovers.h).
LockedImage open_locked_image(const std::string& name, const std::function<void()>& before_waiting,
                              ImageAccess access = ImageAccess::Edit);

// Opens the existing file `name` for reading and takes its exclusive lock, as an editing run
// takes its image's, calling `before_waiting` once before the first wait; follows another run's
// commit to the new file as open_locked_image does. Null when the name denotes no ordinary file
// that opens (it is then no other run's image either).
File lock_existing_file(const std::string& name, const std::function<void()>& before_waiting);
