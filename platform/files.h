// Files as the system holds them: the owner of every open stream, the ways files are opened
// and made (unique temporary files in the current directory, new files that overwrite nothing,
// the usual mode of a new file), sizes and folders, and the exit-time cleanup that removes the
// files a run made for itself. Every file the cleanup holds is also entered in the table that
// a terminating signal empties (platform/signal_cleanup.h).
//
// Streams are the C library's, read and written with its calls; everything that opens, makes
// or inspects a file by its name or number goes through here, so that another system's way of
// doing so is one file's work.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Closes a stream when its owner goes.
struct FileCloser {
    void operator()(std::FILE* stream) const;
};

// An open file and the duty to close it: every stream the system opens is held by one File,
// and a record that keeps a stream keeps it as a File. It is closed when its File goes;
// `close_file` closes it earlier and tells whether the last buffered bytes reached the file.
// Move-only; `get()` lends the stream to the C library's calls.
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` in the C library's `mode` ("rb", "wb", "r+b", "w+b", and "e" for a file that a
// program started from this one does not inherit); empty when it does not open. Opening never
// waits: a FIFO that nobody writes opens at once (and reads as empty), one that nobody reads
// does not open for writing.
File open_file(const std::string& path, const char* mode);

// Deletes the file `path`; false when it could not be deleted.
bool remove_file(const std::string& path);

// Renames the file `from` to `to`, replacing in one step a file that has that name already;
// false when it could not be renamed.
bool replace_file(const std::string& from, const std::string& to);

// Renames the file `from` to `to` only while nothing has that name: false, with `errno` EEXIST,
// when something has; never replaces a file.
bool place_file(const std::string& from, const std::string& to);

// What a name denotes, symbolic links followed.
enum class EntryType {
    Missing,      // nothing, or nothing the system lets this process see
    Folder,       // a folder
    RegularFile,  // an ordinary file
    Other,        // a device, a pipe or a socket
};
EntryType entry_type(const std::string& path);

// The names in a folder ("" for the current directory), without "." and "..", in the order
// the system gives them; nothing when the folder cannot be read.
std::optional<std::vector<std::string>> folder_names(const std::string& folder);

// The name of `name` in the folder `folder`, as the host writes it: the two joined by the host's
// separator ("\\" on Windows, "/" elsewhere), or by none when the folder ends in a separator
// of its own (a user's "OUT/" stays "OUT/NAME" on Windows too).
std::string path_in_folder(const std::string& folder, const std::string& name);

// The current directory's path; "." when the system cannot tell.
std::string current_folder();

// The host folder that is drive I: itself, on a host with drive letters; nothing elsewhere.
std::optional<std::string> host_drive_i();

// Closes the file now; true when the close succeeded. The File is empty afterwards (an empty
// one closes as a failure).
bool close_file(File& file);

// Opens an existing file for reading raw bytes. A folder, or anything else that is no
// ordinary file's content, does not open: reading it would give nothing, not its bytes. Where
// the host refuses a device or a pipe as a file (`refused_file_kind`: Windows), it does not
// open either, with `errno` ENODEV.
File open_for_reading(const std::string& path);


enum class FolderResult {
    Made,     // the folder was created
    Existed,  // a folder of that name was there already
    Failed,   // neither: something else has the name, or it could not be made (`errno` tells why)
};

// Whether an open file is a folder (which opens for reading on some systems but has no bytes).
bool is_open_folder(std::FILE* file);
// Null for an open ordinary file; for anything else, the words for what it is: "a FIFO", "a
// character device", "a block device", "a socket", "a folder" (or "not an ordinary file").
const char* other_file_kind(std::FILE* file);
// For a name that does not open as a file to read, where the host refuses it for what it is:
// the words for that ("a character device", "a pipe", "a reserved device name": Windows reads no
// device or pipe as a file, for a console or a port would wait for a person or a line, and names
// such as CON, NUL, COM1 or AUX denote devices in every folder); null anywhere else (a POSIX
// system reads them, each command within its bounds).
const char* refused_file_kind(const std::string& path);

// A lock on a whole open file that other processes honour when they lock it too.
enum class LockKind { Exclusive, Shared };
enum class LockResult {
    Taken,        // the lock is held until the file is closed
    Busy,         // another open file holds a lock that excludes this one (only without `wait`)
    Unsupported,  // the file system offers no locks
};
// Takes the lock, waiting for another holder when `wait`.
LockResult lock_open_file(std::FILE* file, LockKind kind, bool wait);

// Makes the folder `path` unless it is there.
FolderResult make_folder(const std::string& path);

// Makes a new folder of the run's own, with a unique name, in the system's folder for
// temporary files (TMPDIR, else /tmp; on Windows the user's temporary folder), readable by the
// user alone; its path in `path`. False when none can be made (`errno` tells why).
bool make_private_folder(std::string& path);

// Removes the folder `path`, which must be empty; false when it could not be removed.
bool remove_empty_folder(const std::string& path);

// Whether this process may write the existing file `path`, and make a new file in the folder
// `folder`, as the system's permissions (and a read-only file system) say, without opening or
// changing anything.
bool may_write_file(const std::string& path);
bool may_make_file_in(const std::string& folder);
// The same for a new file beside the file `path`, in the folder it lies in.
bool may_make_file_beside(const std::string& path);

// Makes the folder `path` and every folder on the way to it that is missing ("mkdir -p").
// Made when `path` itself was made; Failed (`errno` tells why) when it or one on the way could
// not be.
FolderResult make_folders(const std::string& path);

// The size of an open file in bytes, or nothing when the system cannot tell.
std::optional<std::uint64_t> file_size(std::FILE* file);

struct ExitCleanup;

// Creates a new file with a unique name in the current directory (`cleanup.stem` and six
// characters), open for reading and writing raw bytes, without a race against another process
// choosing the same name, and registers it with `cleanup` before any signal can intervene.
// While it is open it is marked as in use (platform/leftovers.h), so that no other run takes it
// for a file left behind. Returns the file and stores the name in `path`, or returns an empty
// File when no file could be made (`errno` tells why), or `cleanup.refusal` forbids one.
File create_temporary_file(ExitCleanup& cleanup, std::string& path);

// Creates a new file beside `path`, in its folder and named after it (platform/leftovers.h),
// for writing raw bytes, with the usual mode of a new file (0666 less the umask), registered with
// `cleanup` before any signal can intervene and marked in use while it is open; stores its name
// in `temporary`. Its writer writes it whole and then gives it the name `path`
// (`cleanup_place`), so that nothing ever sees a part of it under that name. Empty when no file
// can be made there (`errno` tells why).
File create_file_beside(ExitCleanup& cleanup, const std::string& path, std::string& temporary);

// Whether anything has the name `path`: a file, a folder, a link, even a dangling one.
bool name_taken(const std::string& path);

// Gives an open file the mode that a newly created file gets: 0666 less the process's umask
// (a temporary file is made readable by its owner alone). False when the system refuses.
bool give_usual_mode(std::FILE* file);

// Files a run has made for itself and not yet renamed into place, kept or deleted. Their owners
// (Files) close them; when the ExitCleanup goes, at the end of the run however it ends (a
// return, an allocation that failed), each one left is deleted, and a file renamed since is not
// affected. `cleanup_run` does the same earlier.
struct ExitCleanup {
    ExitCleanup() = default;
    ~ExitCleanup();
    ExitCleanup(const ExitCleanup&) = delete;
    ExitCleanup& operator=(const ExitCleanup&) = delete;

    std::vector<std::string> entries;  // the names the files were created under
    std::string stem = "kelpix";       // temporary files are named this and six characters
                                       // (platform/leftovers.h: after the run's image)
    int refusal = 0;                   // not 0: no temporary file is made, and `errno` is this
                                       // (a dry run whose current directory takes no new file)
};

// Registers a file for the exit-time cleanup and for removal on a terminating signal.
void cleanup_register(ExitCleanup& cleanup, const std::string& path);
// Registers a file for the exit-time cleanup and for removal on a terminating signal, unless
// it is registered already: a file of the run's own that it writes again under the same name.
void cleanup_keep_registered(ExitCleanup& cleanup, const std::string& path);
// Drops a file from the list once it has been renamed into place.
void cleanup_forget(ExitCleanup& cleanup, const std::string& path);
// Closes a registered file and drops it from the list: keeps it when `keep` and the close
// succeeds, deletes it otherwise. True when it was kept.
bool cleanup_close(ExitCleanup& cleanup, const std::string& path, File& file, bool keep);
// Deletes a registered file and drops it from the list, with no signal in between.
void cleanup_delete(ExitCleanup& cleanup, const std::string& path);
// Renames a registered file to `new_path` and, when that succeeds, drops it from the list; no
// signal can fall in between and remove another file that has taken the old name since.
// False when the rename fails; the file then stays registered.
bool cleanup_rename(ExitCleanup& cleanup, const std::string& path, const std::string& new_path);
// Gives the registered, closed file `path` the name `new_path`, in one step and only while
// nothing has that name (a file, a folder, a link), and then drops it from the list. False when
// it cannot (`errno` EEXIST when the name is taken); the file then stays registered.
bool cleanup_place(ExitCleanup& cleanup, const std::string& path, const std::string& new_path);
// Deletes every registered file, whose owners have closed it; the list is empty afterwards.
void cleanup_run(ExitCleanup& cleanup);
