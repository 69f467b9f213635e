// Test support: other programs run as a test needs them. `run_program` runs one to its end with
// its output collected; a child started with `start_child` can be set up as a user's shell or a
// crash can leave a process (standard descriptors closed, an output pipe nobody reads, a umask,
// a file-size limit, another user) and signalled or killed at a chosen moment. On Windows a
// child is started with CreateProcessW and can be set up only in what that system has (folder,
// environment, standard handles closed or a pipe nobody reads).
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"

// What a program run to its end left.
struct ProgramRun {
    int status = -1;      // exit status, or -1 when the program did not exit normally
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs a program with arguments in folder `cwd`, with the given environment strings
// (NAME=value; the PATH of this process is added when `environment` holds none), no input.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& cwd, const std::vector<std::string>& environment = {});

// The path of an executable on the PATH, or nothing.
std::optional<std::string> find_on_path(const std::string& name);

#ifdef _WIN32
using ProcessId = unsigned long;  // the system's process id
using FileMode = unsigned;        // never applied: the system has no umask
using UserId = unsigned;          // never applied: the system has no numeric users
#else
using ProcessId = pid_t;
using FileMode = mode_t;
using UserId = uid_t;
#endif

// How a child is started.
struct ChildSetup {
    std::string cwd;                           // folder the program runs in
    std::vector<std::string> environment;      // NAME=value; the PATH of this process is added when none is
    bool close_stdout = false;                 // start with descriptor 1 closed
    bool close_stderr = false;                 // start with descriptor 2 closed
    bool stdout_to_closed_pipe = false;        // standard output is a pipe whose reader has gone
    std::string stdout_file;                   // standard output goes to this file (/dev/full, say),
                                               // not collected (POSIX only)
    std::optional<FileMode> umask;             // the process's umask (POSIX only)
    std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE in bytes (POSIX only)
    std::optional<unsigned long> memory_limit;     // RLIMIT_AS in bytes: address space (POSIX only)
    std::optional<UserId> user;                // run as this user (and its group), when root (POSIX only)
};

// A started child: its id and where its standard output and error are collected.
struct Child {
    ProcessId pid = static_cast<ProcessId>(-1);
#ifdef _WIN32
    void* process = nullptr;  // the process handle, closed once the child has been waited for
#endif
    std::unique_ptr<TempDir> capture;  // holds the files "out" and "err"
};

// How a child ended, as waitpid reports it (on Windows: its exit code), and what it printed.
struct ChildEnd {
    int wait_status = 0;
    std::string out;
    std::string err;
    bool exited() const;
    int exit_status() const;     // -1 unless it exited
    int signal_number() const;   // 0 unless a signal ended it (always 0 on Windows)
};

// A setup that asks for what Windows cannot arrange (umask, file-size limit, user) throws there.
Child start_child(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup);
ChildEnd wait_child(Child& child);
// Ends a started child at once, as SIGKILL does (TerminateProcess on Windows); wait for it after.
void kill_child(const Child& child);
ChildEnd run_child(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup);

// Shared by the forms of start_child and wait_child: the environment strings given, with the
// PATH of this process added when they hold none; and the child's collected output read into
// `end`.
std::vector<std::string> environment_with_path(const std::vector<std::string>& environment);
void collect_output(const Child& child, ChildEnd& end);
