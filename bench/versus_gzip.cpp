// kelpix-versus-gzip: what a user measures from outside. For every input, whole processes of
// `kelpix IMAGE /vga ROM` (or `/other 9000:0` for a large input) and `gzip -6 -c ROM` run in
// turn, and the table shows their CPU time (medians of paired, alternating runs), their
// instruction counts under valgrind's callgrind (deterministic, so their ratio holds on a busy
// machine) and their peak resident memory (from /usr/bin/time -v).
//
//   kelpix-versus-gzip --kelpix KELPIX --sample KELPIX-SAMPLE [--pairs N] [--no-callgrind]
//                      [--other FILE]... FILE...
//
// Each FILE is added as a VGA BIOS; each --other FILE at 9000:0 (a large input, which the
// compressor codes in full before the insertion is refused for want of space). The image is
// a fresh 256 KB sample, restored before every kelpix run. Nothing is subtracted from any
// figure: start-up, reading and writing count for both programs as they do for a user.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"

extern char** environ;

namespace {


// One input and the command lines of both programs for it.
struct Input {
    std::string name;                  // shown in the table
    std::string path;                  // absolute path of the input file
    long long size = 0;                // bytes
    std::vector<std::string> kelpix;   // kelpix arguments after the image name
};

// What one process cost.
struct Cost {
    double cpu_ms = -1;       // user + system CPU time
    long long instructions = -1;  // from callgrind, -1 when not measured
    long rss_kb = -1;         // peak resident set
};

std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Runs a program in `dir` with standard output to `out_path` and standard error to
// `err_path` (or /dev/null); returns its exit status (-1 when it did not run or end) and
// fills `usage` with the child's resource use.
int run(const std::vector<std::string>& argv, const std::string& dir, const std::string& out_path,
        const std::string& err_path, rusage& usage) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.empty() ? "/dev/null" : err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn has no working-directory action before glibc 2.29's extension; change it
    // around the call instead (this program has no threads).
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr || ::chdir(dir.c_str()) != 0) return -1;
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (::chdir(here) != 0 || spawned != 0) return -1;
    int status = 0;
    usage = rusage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

double cpu_ms(const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The number after `key` in a text, or -1.
long long number_after(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    std::string digits;
    for (std::size_t i = at + key.size(); i < text.size() && (text[i] == ' ' || text[i] == ',' || std::isdigit(static_cast<unsigned char>(text[i]))); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i];
    }
    return digits.empty() ? -1 : std::atoll(digits.c_str());
}

// The scratch directory with its image, and the programs under test.
struct Setup {
    std::string dir;         // where every process runs
    std::string kelpix;      // kelpix binary
    Bytes image;             // the sample image, restored before every kelpix run
    int pairs = 9;           // alternating pairs per input
    bool callgrind = true;   // count instructions when valgrind is there
    bool time_tool = false;  // /usr/bin/time is there
};

std::vector<std::string> kelpix_argv(const Setup& s, const Input& in) {
    std::vector<std::string> argv = {s.kelpix, "IMAGE.BIN"};
    argv.insert(argv.end(), in.kelpix.begin(), in.kelpix.end());
    return argv;
}

std::vector<std::string> gzip_argv(const Input& in) { return {"gzip", "-6", "-c", in.path}; }

// Runs one side once under `wrapper` (may be empty) and returns its standard error.
std::optional<std::string> run_wrapped(const Setup& s, bool kelpix_side, const Input& in,
                                       const std::vector<std::string>& wrapper, rusage& usage) {
    if (kelpix_side && !write_file(s.dir + "/IMAGE.BIN", s.image)) return std::nullopt;
    std::vector<std::string> argv = wrapper;
    const std::vector<std::string> command = kelpix_side ? kelpix_argv(s, in) : gzip_argv(in);
    argv.insert(argv.end(), command.begin(), command.end());
    const std::string out = s.dir + (kelpix_side ? "/kelpix.out" : "/gzip.out");
    const std::string err = s.dir + "/err.txt";
    const int status = run(argv, s.dir, out, err, usage);
    if (status < 0) return std::nullopt;
    const std::optional<Bytes> text = read_file(err);
    return text ? std::string(text->begin(), text->end()) : std::string();
}

// The cost of both programs on one input: CPU medians from alternating runs, then the
// instruction counts and the peak memory from one run each.
std::pair<Cost, Cost> measure(const Setup& s, const Input& in) {
    Cost k, g;
    std::vector<double> kelpix_cpu, gzip_cpu;
    rusage usage{};
    for (int i = 0; i < s.pairs; ++i) {
        if (run_wrapped(s, true, in, {}, usage)) kelpix_cpu.push_back(cpu_ms(usage));
        if (run_wrapped(s, false, in, {}, usage)) gzip_cpu.push_back(cpu_ms(usage));
    }
    k.cpu_ms = median(kelpix_cpu);
    g.cpu_ms = median(gzip_cpu);
    if (s.callgrind) {
        const std::vector<std::string> valgrind = {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
        if (auto err = run_wrapped(s, true, in, valgrind, usage)) k.instructions = number_after(*err, "Collected :");
        if (auto err = run_wrapped(s, false, in, valgrind, usage)) g.instructions = number_after(*err, "Collected :");
    }
    const std::vector<std::string> timer = {"/usr/bin/time", "-v"};
    if (s.time_tool) {
        if (auto err = run_wrapped(s, true, in, timer, usage)) k.rss_kb = static_cast<long>(number_after(*err, "Maximum resident set size (kbytes):"));
        if (auto err = run_wrapped(s, false, in, timer, usage)) g.rss_kb = static_cast<long>(number_after(*err, "Maximum resident set size (kbytes):"));
    } else {
        if (run_wrapped(s, true, in, {}, usage)) k.rss_kb = usage.ru_maxrss;
        if (run_wrapped(s, false, in, {}, usage)) g.rss_kb = usage.ru_maxrss;
    }
    return {k, g};
}

std::string ratio(double a, double b) {
    if (a < 0 || b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

std::string millions(long long n) {
    if (n < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f M", n / 1e6);
    return text;
}

std::string kilobytes(long kb) {
    if (kb < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%ld KB", kb);
    return text;
}

int usage_text() {
    std::fputs("usage: kelpix-versus-gzip --kelpix KELPIX --sample KELPIX-SAMPLE [--pairs N] [--no-callgrind] "
               "[--other FILE]... FILE...\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup;
    std::string sample;
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--kelpix" && i + 1 < argc) {
            setup.kelpix = absolute(argv[++i]);
        } else if (a == "--sample" && i + 1 < argc) {
            sample = absolute(argv[++i]);
        } else if (a == "--pairs" && i + 1 < argc) {
            setup.pairs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--no-callgrind") {
            setup.callgrind = false;
        } else if (a == "--other" && i + 1 < argc) {
            const std::string path = absolute(argv[++i]);
            inputs.push_back({path.substr(path.find_last_of('/') + 1) + " (/other)", path, 0, {"/other", "9000:0", path}});
        } else if (!a.empty() && a[0] == '-') {
            return usage_text();
        } else {
            const std::string path = absolute(a);
            inputs.push_back({path.substr(path.find_last_of('/') + 1), path, 0, {"/vga", path}});
        }
    }
    if (setup.kelpix.empty() || sample.empty() || inputs.empty()) return usage_text();
    for (Input& in : inputs) {
        struct stat info {};
        in.size = ::stat(in.path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
    }

    char scratch[] = "/tmp/kelpix-versus-gzip-XXXXXX";
    if (::mkdtemp(scratch) == nullptr) return 1;
    setup.dir = scratch;
    rusage usage{};
    if (run({sample, "IMAGE.BIN", "--large"}, setup.dir, setup.dir + "/sample.out", "", usage) != 0) {
        std::fprintf(stderr, "kelpix-sample failed\n");
        return 1;
    }
    setup.image = read_file(setup.dir + "/IMAGE.BIN").value_or(Bytes{});
    setup.time_tool = ::access("/usr/bin/time", X_OK) == 0;
    if (setup.callgrind) {
        setup.callgrind = run({"valgrind", "--version"}, setup.dir, setup.dir + "/valgrind.out", "", usage) == 0;
        if (!setup.callgrind) std::printf("(valgrind not found: no instruction counts)\n");
    }

    std::printf("kelpix: %s\n", setup.kelpix.c_str());
    std::printf("CPU: user + system time, median of %d alternating pairs; instructions: %s; "
                "memory: peak resident set%s\n\n",
                setup.pairs, setup.callgrind ? "valgrind --tool=callgrind" : "not counted",
                setup.time_tool ? " (/usr/bin/time -v)" : " (wait4)");
    std::printf("%-26s %8s | %8s %8s %5s | %9s %9s %5s | %7s %7s %5s\n", "input", "bytes", "CPU ms", "gzip ms", "ratio",
                "instr", "gzip", "ratio", "memory", "gzip", "ratio");
    for (const Input& in : inputs) {
        const auto [k, g] = measure(setup, in);
        std::printf("%-26s %8lld | %8.2f %8.2f %5s | %9s %9s %5s | %7s %7s %5s\n", in.name.c_str(), in.size, k.cpu_ms,
                    g.cpu_ms, ratio(k.cpu_ms, g.cpu_ms).c_str(), millions(k.instructions).c_str(),
                    millions(g.instructions).c_str(),
                    ratio(static_cast<double>(k.instructions), static_cast<double>(g.instructions)).c_str(),
                    kilobytes(k.rss_kb).c_str(), kilobytes(g.rss_kb).c_str(),
                    ratio(static_cast<double>(k.rss_kb), static_cast<double>(g.rss_kb)).c_str());
        std::fflush(stdout);
    }
    const std::string cleanup = "rm -rf '" + setup.dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
