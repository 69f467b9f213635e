// The working copy of an image and its commit: how a run's edits reach the disk in one step.
//
// KELPIX rewrites a user's only copy of a firmware image. Writing the image in place leaves it
// torn whenever the writing stops half way (a kill, a power cut, a full disk, a file-size
// limit): the listing then shows a module whose member fails its CRC, or a first 64 KB from
// this run beside a second 64 KB from none. So a run never writes the image itself. At its
// first write it makes a working copy: a new file with a unique name in the image's own folder,
// holding the image's bytes. Every write of the run goes to the working copy. At the end of
// the run the working copy is flushed and synced to the disk, given the image's permission
// bits (and owner, where the process may set it), and renamed over the image in one step;
// the folder is synced so that the rename itself is on the disk. Until that rename the image
// is the old one, after it the whole new one; no moment shows anything in between. A run that
// fails, or is ended by a signal, deletes its working copy and leaves the image as it was.
//
// The working copy lives in the image's folder, not in /tmp, because a rename only works
// within one file system and only there replaces the file in one step. When the image name is
// a symbolic link the working copy goes to the folder of the file it names, and the rename
// replaces that file, so the link stays a link. A folder the user may not write can take no
// working copy; the image is then written in place, as the only way left, after a notice.
//
// The commit replaces the image's file by another: a run that waited for the lock on the old
// file must open the new one (platform/image_lock.h). Another name of the old file (a hard
// link) keeps the old content.
#pragma once

#include <cstdio>
#include <string>

#include "platform/files.h"

// A working copy and the duty to discard it: when its owner goes without a commit (a run that
// failed, an allocation that could not be had), the file is closed and deleted, so that only a
// commit, an explicit call on the way of success, ever puts it in the image's place. Move-only;
// a working copy moved into another owner is that owner's to commit or discard.
struct WorkingCopy {
    WorkingCopy() = default;
    ~WorkingCopy();
    WorkingCopy(WorkingCopy&& other) noexcept;
    WorkingCopy& operator=(WorkingCopy&& other) noexcept;

    std::string path;    // name of the working copy; empty while there is none
    std::string target;  // the file the commit replaces: the image, links followed
    File stream;         // the working copy, open for reading and writing raw bytes
};

// The file the image name `image_name` denotes, links followed, as a path whose folder part is
// the folder that file lies in; the name itself when the system cannot say.
std::string image_target(std::FILE* image, const std::string& image_name);

enum class WorkingCopyStart {
    Made,               // the working copy holds the image's bytes and is open
    FolderNotWritable,  // the folder takes no new file: write the image in place instead
    Failed,             // the copy could not be made (no space, a read or write error)
};

// Makes the working copy of the open image `image`, named `image_name`: a new file in the
// folder of the file the name denotes, named after it (platform/leftovers.h), holding every
// byte of the image. Nothing is left behind when it fails.
WorkingCopyStart make_working_copy(WorkingCopy& copy, std::FILE* image, const std::string& image_name);

// A run may put its result in another file than the image (`--output NEW`): the working copy
// of the image is then made beside that file, and the commit renames it to that file's name.
//
// The file a run writes its result to, for the name `name`, as a path whose folder part is the
// folder it lies in: the file the name denotes, links followed, when there is one; else the name
// in its folder, that folder's links followed. Empty when the folder is not there.
std::string output_target(const std::string& name);

// Makes a working copy of the open image `image` for the file `target` (the image's own path,
// links followed, or what output_target gives): a new file in the folder of `target`, named
// after it, holding every byte of the image. Nothing is left behind when it fails.
WorkingCopyStart make_working_copy_for(WorkingCopy& copy, std::FILE* image, const std::string& target);

// Whose the committed file is.
enum class CommitOwner {
    Image,  // the image's owner, where the process may give it away: the image is replaced
    Run,    // the user of the run: a file the run makes for its result (`--output NEW`)
};

// Flushes and syncs the working copy, gives it the mode of the open image `image` (and, for
// CommitOwner::Image, its owner), renames it over the file it is for and syncs the folder.
// False when any step up to the rename fails; the working copy is then deleted and that file
// is as it was, and `errno` says why (EBUSY on Windows when another program holds the file and
// lets it not be replaced). The working copy is closed and forgotten either way.
bool commit_working_copy(WorkingCopy& copy, std::FILE* image, CommitOwner owner = CommitOwner::Image);

// Closes and deletes the working copy, if there is one.
void discard_working_copy(WorkingCopy& copy);

// How many times, and how far apart, a run looks again for an image whose name it does not
// find, before the image counts as missing. On POSIX the commit's rename never leaves the name
// free: once, no pause. On Windows another run's commit puts its working copy in place of the
// open image in two renames (the image aside, then the copy in), and a run that opens the name
// between them must not report the image as missing.
struct MissingImageRetry {
    int tries;          // looks at the name, the first one included
    unsigned pause_ms;  // the pause before each look after the first, in milliseconds
};
MissingImageRetry missing_image_retry();

// The host-independent steps of the above, shared by the hosts' forms of this file:
// Copies every byte of `from`, from its start, to the end of `to`; `from` keeps its position.
bool copy_whole_file(std::FILE* from, std::FILE* to);
// Takes the new working copy `stream` (named `path`, to replace `target`) into `copy` and fills
// it with the image's bytes; Failed, with the copy discarded, when that fails.
WorkingCopyStart fill_working_copy(WorkingCopy& copy, std::FILE* image, const std::string& path,
                                   const std::string& target, File stream);
