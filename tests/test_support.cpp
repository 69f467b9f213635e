// Helpers shared by the tests.
#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

// Gives tests folders and a working directory that destructors undo, and runs programs with their
// output captured. run_program completes the environment, forks, and lets exec_program turn the
// child into the program; once the child has ended, the parent reads both capture files back.
// execve does no PATH search, so find_on_path supplies the full path it needs.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelpix-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the string must be writable and holds the real
    // folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// The old directory must be stored before the body changes it, or there would be nothing to go
// back to.
ScopedCwd::ScopedCwd(const std::string& path) : previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path);
}

ScopedCwd::~ScopedCwd() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

namespace {

std::string slurp(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& cwd, const std::vector<std::string>& environment) {
    // Capturing into files lets the child fill both streams without blocking on a parent that is
    // only waiting.
    TempDir capture;
    const std::string out_path = capture.file("out");
    const std::string err_path = capture.file("err");
    const std::vector<std::string> env = environment_with_path(environment);

    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise be flushed twice.
        if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        exec_program(program, arguments, env);
    }
    ProgramRun run;
    int status = 0;
    // A failed fork or a child killed by a signal leaves the status at -1.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    int out = ::open(out_path.c_str(), O_RDONLY);
    int err = ::open(err_path.c_str(), O_RDONLY);
    if (out >= 0) {
        run.out = slurp(out);
        ::close(out);
    }
    if (err >= 0) {
        run.err = slurp(err);
        ::close(err);
    }
    return run;
}

std::vector<std::string> environment_with_path(const std::vector<std::string>& environment) {
    std::vector<std::string> env(environment);
    bool has_path = false;
    // rfind from position 0 matches only at the start: "PATH=/bin" counts, "MYPATH=/bin" does not.
    for (const std::string& e : env) has_path = has_path || e.rfind("PATH=", 0) == 0;
    if (!has_path && std::getenv("PATH") != nullptr) env.push_back(std::string("PATH=") + std::getenv("PATH"));
    return env;
}

void exec_program(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment) {
    std::vector<char*> argv;
    // The arrays borrow the strings' own buffers, so the strings must stay unchanged until execve.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

std::optional<std::string> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string dirs(path);
    std::size_t start = 0;
    // With "/a:/b", start goes 0, 3, 6 and stops past the size of 5.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
