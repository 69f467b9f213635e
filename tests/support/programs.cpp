// Test support: other programs started as a test needs them, with fork and exec.
#include "tests/support/programs.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// In a forked child: becomes `program` with `arguments` and exactly the environment strings
// given; ends the child with status 127 when that fails.
[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

// In the child, before exec: descriptors, limits and user as `setup` asks. Ends the child with
// status 127 when something cannot be arranged.
void arrange(const ChildSetup& setup, const std::string& out_path, const std::string& err_path) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || ::chdir(setup.cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    if (setup.stdout_to_closed_pipe) {
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(127);
        ::close(ends[0]);  // nobody will ever read it
        ::dup2(ends[1], 1);
        ::close(ends[1]);
    } else if (!setup.stdout_file.empty()) {
        const int file = ::open(setup.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (file < 0) ::_exit(127);
        ::dup2(file, 1);
        ::close(file);
    } else {
        ::dup2(out, 1);
    }
    ::dup2(err, 2);
    ::close(in);
    ::close(out);
    ::close(err);
    if (setup.close_stdout) ::close(1);
    if (setup.close_stderr) ::close(2);
    // The test runner's own dispositions must not leak into the program.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit no_core {0, 0};  // a signal that dumps core (SIGQUIT) leaves no file behind
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (setup.umask) ::umask(*setup.umask);
    if (setup.file_size_limit) {
        struct rlimit limit {*setup.file_size_limit, *setup.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    if (setup.memory_limit) {
        struct rlimit limit {*setup.memory_limit, *setup.memory_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    if (setup.user && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(*setup.user) != 0 || ::setuid(*setup.user) != 0) ::_exit(127);
    }
}

}  // namespace

bool ChildEnd::exited() const { return WIFEXITED(wait_status); }
int ChildEnd::exit_status() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }
int ChildEnd::signal_number() const { return WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0; }

Child start_child(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup) {
    Child child;
    child.capture = std::make_unique<TempDir>();
    ::chmod(child.capture->path.c_str(), 0777);  // another user writes there too
    const std::string out_path = child.capture->file("out");
    const std::string err_path = child.capture->file("err");
    const std::vector<std::string> env = environment_with_path(setup.environment);
    child.pid = ::fork();
    if (child.pid == 0) {
        arrange(setup, out_path, err_path);
        exec_program(program, arguments, env);
    }
    return child;
}

void kill_child(const Child& child) {
    if (child.pid > 0) ::kill(child.pid, SIGKILL);
}

ChildEnd wait_child(Child& child) {
    ChildEnd end;
    if (child.pid <= 0) return end;
    while (::waitpid(child.pid, &end.wait_status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    collect_output(child, end);
    return end;
}

std::optional<std::string> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string dirs(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}
