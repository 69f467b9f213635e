// Helpers shared by the tests: temporary folders, running programs, reading files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/sample_image.h"

// A fresh folder under the system's temporary folder, removed with its contents at the end.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Makes the current directory `path` until the end of the scope (each test runs in its own
// process under ctest, so this never disturbs another test).
struct ScopedCwd {
    explicit ScopedCwd(const std::string& path);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
    std::string previous;
};

struct ProgramRun {
    int status = -1;      // exit status, or -1 when the program did not exit normally
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs a program with arguments in folder `cwd`, with the given environment strings
// (NAME=value; the PATH of this process is added when `environment` holds none), no input.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& cwd, const std::vector<std::string>& environment = {});

// The environment strings given, with the PATH of this process added when they hold none.
std::vector<std::string> environment_with_path(const std::vector<std::string>& environment);

// In a forked child: becomes `program` with `arguments` and exactly the environment strings
// given; ends the child with status 127 when that fails.
[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment);

// The path of an executable on the PATH, or nothing.
std::optional<std::string> find_on_path(const std::string& name);

std::vector<std::uint8_t> bytes_of(const std::string& text);
