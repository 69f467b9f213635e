// Child processes for the tests that need more than run_program gives.
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Forks a child, points its standard descriptors at files in a temporary folder, applies the
// limits and user asked for and hands over to exec_program; the parent later reaps the child and
// reads the files back. start_child and wait_child share the Child value: its pid tells whether
// there is anything left to wait for, and its capture folder has to outlive the wait, because the
// output is read only then.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// In the child, before exec: descriptors, limits and user as `setup` asks. Ends the child with
// status 127 when something cannot be arranged.
void arrange(const ChildSetup& setup, const std::string& out_path, const std::string& err_path) {
    int in = ::open("/dev/null", O_RDONLY);
    // Opened before the chdir below, so a relative path still means the folder the parent was in.
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || ::chdir(setup.cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    // With the read end closed, a write raises SIGPIPE, or fails with EPIPE if the program ignores
    // the signal.
    if (setup.stdout_to_closed_pipe) {
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(127);
        ::close(ends[0]);  // nobody will ever read it
        ::dup2(ends[1], 1);
        ::close(ends[1]);
    } else {
        ::dup2(out, 1);
    }
    ::dup2(err, 2);
    ::close(in);
    ::close(out);
    ::close(err);
    // Closing comes after the dup2 calls, which would open 1 and 2 again; it also overrides the
    // pipe.
    if (setup.close_stdout) ::close(1);
    if (setup.close_stderr) ::close(2);
    // The test runner's own dispositions must not leak into the program.
    std::signal(SIGPIPE, SIG_DFL);
    // An ignored signal stays ignored across exec, so the default is put back here.
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit no_core {0, 0};  // a signal that dumps core (SIGQUIT) leaves no file behind
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (setup.umask) ::umask(*setup.umask);
    if (setup.file_size_limit) {
        struct rlimit limit {*setup.file_size_limit, *setup.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    // Groups go first: after setuid the process no longer has the right to change them. The user's
    // number serves as the group's too.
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

ChildEnd wait_child(Child& child) {
    ChildEnd end;
    // A pid of -1 means nothing was started or the child was reaped already.
    if (child.pid <= 0) return end;
    // A signal handler in the test process can interrupt the wait; it is then simply taken up
    // again.
    while (::waitpid(child.pid, &end.wait_status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    end.out = slurp(child.capture->file("out"));
    end.err = slurp(child.capture->file("err"));
    return end;
}

ChildEnd run_child(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup) {
    Child child = start_child(program, arguments, setup);
    return wait_child(child);
}

std::vector<std::string> names_beginning(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty list instead of an
    // exception. The order of the names is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}
