// The files a run makes for itself beside an image, their names, and their removal once a run
// that was ended by force has left them behind.
//
// An editing run makes two kinds of file of its own: the working copy of the image, in the
// image's folder (platform/commit.h), and the temporary member file of each compression, in the
// current directory (lzh/compress_driver.h). Both are named after the image, so that a user who
// finds one knows whose it is:
//
//     .IMAGE.BIN.kelpix-a1B2c3      "." + the image file's name + ".kelpix-" + six characters
//
// (the image file's name with links followed, cut short where a file name could not hold it
// all). A run removes them itself however it ends, a terminating signal included; only an end
// that no handler sees (SIGKILL, a power cut, the Task Manager) leaves them behind. The next
// editing run on the image removes them once it holds the image's exclusive lock: no other run
// can then be editing the image, so none can be using a working copy of it. A temporary member
// in the current directory could still belong to a run on another image of the same name in
// another folder; so every run marks its own files as in use while it has them open (a lock on
// the open file, which the system drops however the process ends), and a file marked so is left
// alone. `--check` names the files it finds, without removing them.
#pragma once

#include <string>
#include <vector>

// The start of the name of every file a run makes for itself on behalf of the image file
// `target` (the file the image name denotes, links followed): "." + its name + ".kelpix-", cut
// so that six more characters still make a file name the system takes.
std::string run_file_stem(const std::string& target);

// The files that runs on the image file `target` left behind, in its folder and (unless
// `beside_only`) in the current directory, which no open file marks as in use; their paths,
// each once. `--extract` names the files it writes the same way after each file it makes
// (platform/files.h, `create_file_beside`), and looks for those beside it alone.
std::vector<std::string> find_leftovers(const std::string& target, bool beside_only = false);

// Deletes those files. For a run that holds the image's exclusive lock, or that is about to
// write `target` itself.
void remove_leftovers(const std::string& target, bool beside_only = false);

// The host's part of the above: whether a file is marked as in use by a process that has it
// open. A file that does not open counts as in use (it is not this run's to remove).
bool file_in_use(const std::string& path);
