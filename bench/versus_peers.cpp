// kelpix-versus-peers: what a user measures from outside. For every row, whole processes of a
// kelpix command and of a peer doing the same job run in turn, and the table shows their CPU
// time (user + system, medians of paired, alternating runs), their instruction counts under
// valgrind's callgrind (deterministic, so their ratio holds on a busy machine) and their peak
// resident memory (from /usr/bin/time -v).
//
//   kelpix-versus-peers --kelpix KELPIX --sample KELPIX-SAMPLE [--pairs N] [--no-callgrind]
//                       [--dir PARENT] [--other FILE]... [--logo BITMAP]... [--reading IMAGE]
//                       [--save-cost] [FILE]...
//
// Rows, the kelpix ones on a fresh 256 KB sample image (written and synced before every run, so
// that the run replaces an image on the disk, as a user's does):
//
//   FILE            kelpix IMAGE /vga FILE           gzip -6 -k FILE
//   --other FILE    kelpix IMAGE /other 9000:0 FILE  gzip -6 -k FILE  (a large input, which the
//                                                    compressor codes in full before the insertion
//                                                    is refused for want of space)
//   --logo BITMAP   kelpix IMAGE /logo BITMAP        gzip -6 -k BITMAP
//   --reading IMAGE the reading commands on IMAGE against the same members as an LZH archive
//                   (cut from the image, with the end byte) and their data as one gzip file:
//                   --check IMAGE against lha t, 7zz t and gzip -t; --extract IMAGE DIR against
//                   7zz x and lha x into a fresh folder each
//
// Every input is copied into the scratch folder first, which is made in PARENT (default /tmp):
// the files each side writes (the image and its working copy, bios.rom, FILE.gz, the extracted
// files) land on that folder's file system, so that a tmpfs and a disk can be held side by side.
// What a side wrote (FILE.gz, the extracted folders) is removed before every run, so each run
// writes new files. Nothing is subtracted from any figure: start-up, reading and writing count
// for both programs as they do for a user. A kelpix run may end with status 1 (an insertion
// refused for want of space, after the compression), a peer only with 0.
//
// --save-cost measures the durable save alone, in this process, on PARENT's file system
// (measure_save below).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/inspect.h"
#include "platform/commit.h"
#include "platform/console.h"
#include "tests/support/files.h"

extern char** environ;

namespace {

// One row: the two commands and what each needs before it runs.
struct Row {
    std::string name;                  // shown in the table
    long long size = -1;               // input bytes, -1 when not shown
    std::vector<std::string> kelpix;   // kelpix arguments
    const Bytes* image = nullptr;      // written to IMAGE.BIN before every kelpix run
    std::string peer_label;            // the peer, as the table names it
    std::vector<std::string> peer;     // the peer's command line
    std::vector<std::string> fresh;    // files and folders removed before every run of either side
    std::string family = {};           // rows of one family of inputs (the name before its first "-",
                                       // as "vgabios"), whose ratios get geometric means; empty: none
};

// What one process cost.
struct Cost {
    double cpu_ms = -1;           // user + system CPU time
    long long instructions = -1;  // from callgrind, -1 when not measured
    long rss_kb = -1;             // peak resident set
};

std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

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

// The scratch directory with its images, and the program under test.
struct Setup {
    std::string dir;         // where every process runs
    std::string kelpix;      // kelpix binary
    Bytes image;             // the sample image of the editing rows
    Bytes reading_image;     // the image of the reading rows
    int pairs = 9;           // alternating pairs per row
    bool callgrind = true;   // count instructions when valgrind is there
    bool time_tool = false;  // /usr/bin/time is there
};

// Writes the image a kelpix run starts from, synced, so that the run replaces an image that is
// on the disk, as a user's is, and pays for freeing it as a user's run does.
bool write_synced(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Runs one side of a row once under `wrapper` (may be empty) and returns its standard error.
std::optional<std::string> run_wrapped(const Setup& s, bool kelpix_side, const Row& row,
                                       const std::vector<std::string>& wrapper, rusage& usage) {
    for (const std::string& folder : row.fresh) {
        std::error_code ignored;
        std::filesystem::remove_all(s.dir + "/" + folder, ignored);
    }
    if (kelpix_side && row.image != nullptr && !write_synced(s.dir + "/IMAGE.BIN", *row.image)) return std::nullopt;
    std::vector<std::string> argv = wrapper;
    if (kelpix_side) argv.push_back(s.kelpix);
    const std::vector<std::string>& command = kelpix_side ? row.kelpix : row.peer;
    argv.insert(argv.end(), command.begin(), command.end());
    const std::string out = s.dir + (kelpix_side ? "/kelpix.out" : "/peer.out");
    const std::string err = s.dir + "/err.txt";
    const int status = run(argv, s.dir, out, err, usage);
    // A peer that fails, or a kelpix run that ends other than by its own statuses 0 and 1 (an
    // edit that is refused for want of space still codes its input), did not do the job: its
    // figures would mean nothing.
    if (status < 0 || status > (kelpix_side ? 1 : 0)) {
        std::fprintf(stderr, "note: %s ended with status %d in row %s\n", argv[wrapper.size()].c_str(), status, row.name.c_str());
        return std::nullopt;
    }
    const std::optional<Bytes> text = read_file(err);
    return text ? std::string(text->begin(), text->end()) : std::string();
}

// The cost of both sides of a row: CPU medians from alternating runs, then the instruction
// counts and the peak memory from one run each.
std::pair<Cost, Cost> measure(const Setup& s, const Row& row) {
    Cost k, g;
    std::vector<double> kelpix_cpu, peer_cpu;
    rusage usage{};
    for (int i = 0; i < s.pairs; ++i) {
        if (run_wrapped(s, true, row, {}, usage)) kelpix_cpu.push_back(cpu_ms(usage));
        if (run_wrapped(s, false, row, {}, usage)) peer_cpu.push_back(cpu_ms(usage));
    }
    k.cpu_ms = median(kelpix_cpu);
    g.cpu_ms = median(peer_cpu);
    if (s.callgrind) {
        const std::vector<std::string> valgrind = {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
        if (auto err = run_wrapped(s, true, row, valgrind, usage)) k.instructions = number_after(*err, "Collected :");
        if (auto err = run_wrapped(s, false, row, valgrind, usage)) g.instructions = number_after(*err, "Collected :");
    }
    const std::vector<std::string> timer = {"/usr/bin/time", "-v"};
    const std::string key = "Maximum resident set size (kbytes):";
    if (s.time_tool) {
        if (auto err = run_wrapped(s, true, row, timer, usage)) k.rss_kb = static_cast<long>(number_after(*err, key));
        if (auto err = run_wrapped(s, false, row, timer, usage)) g.rss_kb = static_cast<long>(number_after(*err, key));
    } else {
        if (run_wrapped(s, true, row, {}, usage)) k.rss_kb = usage.ru_maxrss;
        if (run_wrapped(s, false, row, {}, usage)) g.rss_kb = usage.ru_maxrss;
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

std::string bytes_shown(long long size) { return size < 0 ? "" : std::to_string(size); }

// The kind of file system `path` is on, for the table's heading.
std::string file_system_of(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return "?";
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53: return "ext4";
        case 0x01021994: return "tmpfs";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "file system %lx", static_cast<unsigned long>(info.f_type));
            return text;
        }
    }
}

// The rows of the reading commands on `image` (a file in the scratch folder): the archive of
// its members and the gzip file of their data are made here, next to it.
std::vector<Row> reading_rows(Setup& s, const std::string& image) {
    std::string out, err;
    Console console = capturing_console(&out, &err);
    ImageInspection inspection;
    if (inspect_image(console, s.dir + "/" + image, inspection) != SetupResult::Ready) {
        std::fprintf(stderr, "%s does not open as an image: %s%s\n", image.c_str(), out.c_str(), err.c_str());
        return {};
    }
    const std::optional<Bytes> file = read_file(s.dir + "/" + image);
    Bytes archive, data;
    for (const InspectedModule& module : inspection.modules) {
        const std::size_t length = member_data_offset(module.header) + module.header.compressed_size;
        if (!file || module.file_offset + length > file->size()) return {};
        archive.insert(archive.end(), file->begin() + static_cast<long>(module.file_offset),
                       file->begin() + static_cast<long>(module.file_offset + length));
        decode_inspected_module(inspection, module, [&data](const std::uint8_t* bytes, std::size_t count) {
            data.insert(data.end(), bytes, bytes + count);
            return true;
        });
    }
    archive.push_back(0);  // the archive's end
    const std::size_t modules = inspection.modules.size();
    inspection.file.reset();  // closes the image, which releases its lock
    s.reading_image = *file;
    rusage usage{};
    if (!write_file(s.dir + "/READING.LZH", archive) || !write_file(s.dir + "/READING.DAT", data) ||
        run({"gzip", "-6", "-k", "-f", "READING.DAT"}, s.dir, s.dir + "/gzip.out", "", usage) != 0) {
        std::fprintf(stderr, "the reading rows' archive and gzip file cannot be written\n");
        return {};
    }
    const std::string label = image + " (" + std::to_string(modules) + " modules)";
    const long long size = static_cast<long long>(data.size());
    const Bytes* img = &s.reading_image;
    return {
        {"--check " + label, size, {"--check", image}, img, "lha t", {"lha", "t", "READING.LZH"}, {}},
        {"--check " + label, size, {"--check", image}, img, "7zz t", {"7zz", "t", "READING.LZH"}, {}},
        {"--check " + label, size, {"--check", image}, img, "gzip -t", {"gzip", "-t", "READING.DAT.gz"}, {}},
        {"--extract " + label, size, {"--extract", image, "OUT.kelpix"}, img, "7zz x",
         {"7zz", "x", "-y", "-oOUT.peer", "READING.LZH"}, {"OUT.kelpix", "OUT.peer"}},
        {"--extract " + label, size, {"--extract", image, "OUT.kelpix"}, img, "lha x",
         {"lha", "xfw=OUT.peer", "READING.LZH"}, {"OUT.kelpix", "OUT.peer"}},
    };
}

// The durable save's cost on the scratch folder's file system, in this process: a 256 KB image
// saved `pairs` times by kelpix's own procedures (make_working_copy, 64 KB written into it,
// commit_working_copy), and as many times, in turn, by the same system calls made one by one
// here, each step timed: the copy into a new file, the 64 KB write, the owner and mode, the
// file's sync, the rename over the image (which frees the image it replaces, as a user's save
// does) and the folder's sync. CPU is this thread's own (CLOCK_THREAD_CPUTIME_ID), so the work
// the system does elsewhere (its journal, the disk) shows in the wall time only.
void measure_save(const Setup& s) {
    const std::string image = s.dir + "/SAVE.BIN";
    if (!write_file(image, s.image)) return;
    const Bytes window(0x10000, 0x5A);
    struct Clocks {
        double cpu_ms, wall_ms;
    };
    auto now = []() -> Clocks {
        timespec cpu{}, wall{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        ::clock_gettime(CLOCK_MONOTONIC, &wall);
        return {cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6, wall.tv_sec * 1e3 + wall.tv_nsec / 1e6};
    };
    enum Step { Copy, Write, Mode, SyncFile, Rename, SyncFolder, Whole, Steps };
    const char* const names[Steps] = {"copy of the image", "64 KB write", "owner and mode", "sync of the file",
                                      "rename over the image", "sync of the folder", "whole save"};
    std::vector<double> cpu[Steps], wall[Steps], product_cpu, product_wall;
    for (int i = 0; i < s.pairs; ++i) {
        {
            const Clocks start = now();
            File file = open_file(image, "rb");
            WorkingCopy copy;
            bool ok = file != nullptr && make_working_copy(copy, file.get(), image) == WorkingCopyStart::Made;
            ok = ok && std::fseek(copy.stream.get(), 0, SEEK_SET) == 0 &&
                 std::fwrite(window.data(), 1, window.size(), copy.stream.get()) == window.size();
            if (!ok || !commit_working_copy(copy, file.get())) {
                discard_working_copy(copy);
                std::printf("the save failed\n");
                return;
            }
            const Clocks end = now();
            product_cpu.push_back(end.cpu_ms - start.cpu_ms);
            product_wall.push_back(end.wall_ms - start.wall_ms);
        }
        Clocks at[Steps + 1];
        at[0] = now();
        const int in = ::open(image.c_str(), O_RDONLY);
        std::string name = s.dir + "/kelpixXXXXXX";
        const int out = ::mkstemp(name.data());
        bool ok = in >= 0 && out >= 0;
        off_t offset = 0;
        while (ok && ::copy_file_range(in, &offset, out, nullptr, 1 << 30, 0) > 0) {
        }
        at[1] = now();
        ok = ok && ::pwrite(out, window.data(), window.size(), 0) == static_cast<ssize_t>(window.size());
        at[2] = now();
        struct stat original {};
        ok = ok && ::fstat(in, &original) == 0 && ::fchown(out, original.st_uid, original.st_gid) == 0 &&
             ::fchmod(out, original.st_mode & 07777) == 0;
        at[3] = now();
        ok = ok && ::fsync(out) == 0;
        if (out >= 0) ::close(out);
        at[4] = now();
        ok = ok && std::rename(name.c_str(), image.c_str()) == 0;
        if (in >= 0) ::close(in);
        at[5] = now();
        const int folder = ::open(s.dir.c_str(), O_RDONLY | O_DIRECTORY);
        ok = ok && folder >= 0 && ::fsync(folder) == 0;
        if (folder >= 0) ::close(folder);
        at[6] = now();
        if (!ok) {
            std::printf("the save's steps failed\n");
            return;
        }
        for (int step = 0; step < Whole; ++step) {
            cpu[step].push_back(at[step + 1].cpu_ms - at[step].cpu_ms);
            wall[step].push_back(at[step + 1].wall_ms - at[step].wall_ms);
        }
        cpu[Whole].push_back(at[6].cpu_ms - at[0].cpu_ms);
        wall[Whole].push_back(at[6].wall_ms - at[0].wall_ms);
    }
    std::printf("durable save of a 256 KB image on %s, medians of %d, ms of CPU (wall):\n  kelpix's commit %.3f (%.3f);"
                " its steps one by one:",
                file_system_of(s.dir).c_str(), s.pairs, median(product_cpu), median(product_wall));
    for (int step = 0; step < Steps; ++step) {
        std::printf("%s %s %.3f (%.3f)", step == 0 ? "" : ",", names[step], median(cpu[step]), median(wall[step]));
    }
    std::printf("\n");
}

int usage_text() {
    std::fputs("usage: kelpix-versus-peers --kelpix KELPIX --sample KELPIX-SAMPLE [--pairs N] [--no-callgrind] "
               "[--dir PARENT] [--other FILE]... [--logo BITMAP]... [--reading IMAGE] [--save-cost] [FILE]...\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup;
    std::string sample;
    std::string parent = "/tmp";
    std::string reading;
    bool save_cost = false;
    // Each input: its path and the kelpix arguments before the name it is copied under.
    std::vector<std::pair<std::string, std::vector<std::string>>> inputs;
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
        } else if (a == "--dir" && i + 1 < argc) {
            parent = argv[++i];
        } else if (a == "--other" && i + 1 < argc) {
            inputs.push_back({absolute(argv[++i]), {"/other", "9000:0"}});
        } else if (a == "--logo" && i + 1 < argc) {
            inputs.push_back({absolute(argv[++i]), {"/logo"}});
        } else if (a == "--reading" && i + 1 < argc) {
            reading = absolute(argv[++i]);
        } else if (a == "--save-cost") {
            save_cost = true;
        } else if (!a.empty() && a[0] == '-') {
            return usage_text();
        } else {
            inputs.push_back({absolute(a), {"/vga"}});
        }
    }
    if (setup.kelpix.empty() || sample.empty() || (inputs.empty() && reading.empty() && !save_cost)) return usage_text();

    std::string scratch = parent + "/kelpix-versus-peers-XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::fprintf(stderr, "no scratch folder in %s\n", parent.c_str());
        return 1;
    }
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

    std::vector<Row> rows;
    for (const auto& [path, arguments] : inputs) {
        // The input under its own name in the scratch folder, where the peer writes its output.
        const std::string name = base_name(path);
        const std::optional<Bytes> bytes = read_file(path);
        if (!bytes || !write_file(setup.dir + "/" + name, *bytes)) {
            std::fprintf(stderr, "%s cannot be read\n", path.c_str());
            continue;
        }
        Row row;
        row.name = name + (arguments[0] == "/vga" ? "" : " (" + arguments[0] + ")");
        row.size = static_cast<long long>(bytes->size());
        row.kelpix = {"IMAGE.BIN"};
        row.kelpix.insert(row.kelpix.end(), arguments.begin(), arguments.end());
        row.kelpix.push_back(name);
        row.image = &setup.image;
        row.peer_label = "gzip -6";
        row.peer = {"gzip", "-6", "-k", name};
        row.fresh = {name + ".gz"};
        if (arguments[0] == "/vga" && name.find('-') != std::string::npos) row.family = name.substr(0, name.find('-'));
        rows.push_back(row);
    }
    if (!reading.empty()) {
        const std::optional<Bytes> bytes = read_file(reading);
        if (bytes && write_file(setup.dir + "/" + base_name(reading), *bytes)) {
            const std::vector<Row> more = reading_rows(setup, base_name(reading));
            rows.insert(rows.end(), more.begin(), more.end());
        } else {
            std::fprintf(stderr, "%s cannot be read\n", reading.c_str());
        }
    }

    std::printf("kelpix: %s; files written in %s (%s)\n", setup.kelpix.c_str(), parent.c_str(), file_system_of(setup.dir).c_str());
    if (!rows.empty()) {
        std::printf("CPU: user + system time, median of %d alternating pairs; instr: %s; "
                    "memory: peak resident set%s\n\n",
                    setup.pairs, setup.callgrind ? "instructions of the whole process, valgrind --tool=callgrind" : "not counted",
                    setup.time_tool ? " (/usr/bin/time -v)" : " (wait4)");
        std::printf("%-34s %8s %-8s | %8s %8s %5s | %9s %9s %5s | %7s %7s %5s\n", "kelpix", "bytes", "peer", "CPU ms",
                    "peer ms", "ratio", "instr", "peer", "ratio", "memory", "peer", "ratio");
    }
    // Geometric means of each family's ratios (logarithms summed), over the rows that have them.
    struct Means {
        double log_cpu = 0, log_instructions = 0;
        int cpu_rows = 0, instruction_rows = 0;
    };
    std::vector<std::pair<std::string, Means>> families;
    for (const Row& row : rows) {
        const auto [k, g] = measure(setup, row);
        if (!row.family.empty()) {
            auto family = std::find_if(families.begin(), families.end(), [&row](const auto& f) { return f.first == row.family; });
            if (family == families.end()) family = families.insert(families.end(), {row.family, Means{}});
            Means& means = family->second;
            if (k.cpu_ms > 0 && g.cpu_ms > 0) {
                means.log_cpu += std::log(k.cpu_ms / g.cpu_ms);
                ++means.cpu_rows;
            }
            if (k.instructions > 0 && g.instructions > 0) {
                means.log_instructions += std::log(static_cast<double>(k.instructions) / static_cast<double>(g.instructions));
                ++means.instruction_rows;
            }
        }
        std::printf("%-34s %8s %-8s | %8.2f %8.2f %5s | %9s %9s %5s | %7s %7s %5s\n", row.name.c_str(),
                    bytes_shown(row.size).c_str(), row.peer_label.c_str(), k.cpu_ms, g.cpu_ms,
                    ratio(k.cpu_ms, g.cpu_ms).c_str(), millions(k.instructions).c_str(),
                    millions(g.instructions).c_str(),
                    ratio(static_cast<double>(k.instructions), static_cast<double>(g.instructions)).c_str(),
                    kilobytes(k.rss_kb).c_str(), kilobytes(g.rss_kb).c_str(),
                    ratio(static_cast<double>(k.rss_kb), static_cast<double>(g.rss_kb)).c_str());
        std::fflush(stdout);
    }
    for (const auto& [family, means] : families) {
        if (means.cpu_rows < 2) continue;
        std::printf("%s-* rows, geometric mean of the ratios: CPU %.2f over %d rows", family.c_str(),
                    std::exp(means.log_cpu / means.cpu_rows), means.cpu_rows);
        if (means.instruction_rows > 0) {
            std::printf(", instr %.2f over %d rows", std::exp(means.log_instructions / means.instruction_rows), means.instruction_rows);
        }
        std::printf("\n");
    }
    if (save_cost) measure_save(setup);
    std::error_code ignored;
    std::filesystem::remove_all(setup.dir, ignored);
    return 0;
}
