// Files that an interrupted run must not leave behind, and the signal handlers that remove them.
//
// A run creates files that are only meant to live while it works: the temporary member file of
// a compression, the working copy of the image that the run commits at its end, and the logo
// file made from a bitmap; and `--extract` must not leave an output file it has only partly
// written. A normal end, or a failure, removes them through the run's own
// records. Ctrl-C, `kill`, a closed terminal or Ctrl-\ end the process without passing there,
// so SIGINT, SIGTERM, SIGHUP and SIGQUIT get a handler that removes them and then lets the
// signal end the process as it would have (the shell reports 128 + the signal's number). The
// image itself needs nothing: until the commit renames the working copy over it, it is the old
// image, untouched.
//
// A handler may only do what is safe at any moment of the interrupted program: no allocation,
// no stdio, no locks. So the names to remove wait in a fixed table of fixed-size slots, which
// the handler walks with unlink() alone. That table is the one piece of global state in the
// system: a signal handler receives nothing but the signal's number, and the table is what it
// must reach. Each slot is filled before it is marked used and unmarked before it is reused,
// with compiler fences between, so the handler never sees half a name. A file is entered while
// the signals are held off (`SignalHold`), from just before it is created until it is in the
// table, so that no signal falls between its creation and its entry.
//
// SIGPIPE and SIGXFSZ are ignored instead: a console that went away (`kelpix ... | head -1`)
// must not stop an edit half way, and a write past the file-size limit must fail as an ordinary
// write, with its message, rather than kill the run. A signal that the process was started with
// ignored (a background job that a shell shields from Ctrl-C) stays ignored.
#pragma once

#include <cstddef>
#include <string>

// At most three files are registered at once in a run that writes (member file, working copy,
// logo file; an extraction registers one output file at a time); a dry run registers its own
// folder and every file it puts there (the staging and payload files, up to four), and its
// temporary files in it.
inline constexpr std::size_t kSignalCleanupSlots = 16;
inline constexpr std::size_t kSignalCleanupPathSize = 4096;  // bytes of a name, its zero included

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT, and ignores SIGPIPE and SIGXFSZ.
void install_signal_handlers();

// Enters a file that a terminating signal is to remove, or a folder (removed after the files,
// when they have emptied it); false when the table is full or the name does not fit a slot.
bool signal_cleanup_add(const std::string& path);
// Takes a file out of the table again (once it is renamed into place, deleted, or kept).
void signal_cleanup_remove(const std::string& path);

// Holds off the four terminating signals while it lives; one that arrives meanwhile is acted on
// when the hold ends.
struct SignalHold {
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    // The signal mask to restore, in the system's own form, which only signal_cleanup.cpp knows.
    alignas(std::max_align_t) unsigned char previous[256];
};
