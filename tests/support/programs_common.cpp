// Test support: what running another program does alike on every system.
#include "tests/support/programs.h"

#include <cstdlib>

namespace {

// The whole of a file that collected a child's output, as text.
std::string text_of(const std::string& path) {
    const std::optional<Bytes> bytes = read_file(path);
    // When read_file yields nothing the text is empty, so callers cannot tell an unreadable file
    // from one the child left empty.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

std::vector<std::string> environment_with_path(const std::vector<std::string>& environment) {
    std::vector<std::string> env(environment);
    bool has_path = false;
    // A match counts only at position 0: "MYPATH=/x" does not stop the addition, while a bare
    // "PATH=" does and stays empty.
    for (const std::string& e : env) has_path = has_path || e.rfind("PATH=", 0) == 0;
    if (!has_path && std::getenv("PATH") != nullptr) env.push_back(std::string("PATH=") + std::getenv("PATH"));
    return env;
}

void collect_output(const Child& child, ChildEnd& end) {
    // Needs a child whose `capture` is set, and one that has ended; before that the files may
    // still be growing.
    end.out = text_of(child.capture->file("out"));
    end.err = text_of(child.capture->file("err"));
}

ChildEnd run_child(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup) {
    Child child = start_child(program, arguments, setup);
    // The output is copied into the result before `child` goes out of scope and gives up its
    // TempDir.
    return wait_child(child);
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& cwd, const std::vector<std::string>& environment) {
    ChildSetup setup;
    setup.cwd = cwd;
    setup.environment = environment;
    const ChildEnd end = run_child(program, arguments, setup);
    return {end.exit_status(), end.out, end.err};
}

