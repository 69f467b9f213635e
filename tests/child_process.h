// Runs of a program in a child process under conditions a user's shell or a crash can set up:
// standard descriptors closed, an output pipe nobody reads, a umask, a file-size limit, another
// user; started in the background so that a test can signal or kill it at a chosen moment.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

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

// The names in a folder that begin with `prefix`.
std::vector<std::string> names_beginning(const std::string& folder, const std::string& prefix);
