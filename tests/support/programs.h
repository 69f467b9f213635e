// Test support: other programs run as a test needs them. `run_program` runs one to its end with
// its output collected; a child started with `start_child` can be set up as a user's shell or a
// crash can leave a process (standard descriptors closed, an output pipe nobody reads, a umask,
// a file-size limit, another user) and signalled or killed at a chosen moment.
#pragma once

#include <sys/types.h>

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

// How a child is started.
struct ChildSetup {
    std::string cwd;                           // folder the program runs in
    std::vector<std::string> environment;      // NAME=value; the PATH of this process is added when none is
    bool close_stdout = false;                 // start with descriptor 1 closed
    bool close_stderr = false;                 // start with descriptor 2 closed
    bool stdout_to_closed_pipe = false;        // standard output is a pipe whose reader has gone
    std::optional<mode_t> umask;               // the process's umask
    std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE in bytes
    std::optional<uid_t> user;                 // run as this user (and its group), when root
};

// A started child: its id and where its standard output and error are collected.
struct Child {
    pid_t pid = -1;
    std::unique_ptr<TempDir> capture;  // holds the files "out" and "err"
};

// How a child ended, as waitpid reports it, and what it printed.
struct ChildEnd {
    int wait_status = 0;
    std::string out;
    std::string err;
    bool exited() const;
    int exit_status() const;     // -1 unless it exited
    int signal_number() const;   // 0 unless a signal ended it
};

Child start_child(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup);
ChildEnd wait_child(Child& child);
ChildEnd run_child(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup);
