// kelpix-bench: encodes a corpus with the -lh5- encoder and with gzip -6 on the same bytes,
// printing sizes and speeds, and measures the peak memory of a kelpix run that adds a ROM.
//
//   kelpix-bench [--kelpix KELPIX --sample KELPIX-SAMPLE] FILE...
//
// Every file is one input, as every component is one member; a generated text of 256 KB
// joins the corpus, and the whole corpus is also coded as one input. Speeds come from wall
// time, the best of five runs (the best run is the one a busy machine disturbed least):
// the encoder's own, and gzip's less the time of a gzip run on an empty file (its start-up).
// The memory figure is the peak resident set of the kelpix process, from /usr/bin/time, or
// else from wait4 on a child forked before the corpus is loaded.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/generated_text.h"
#include "lzh/lh5_encoder.h"
#include "platform/console.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kRepeats = 5;

struct Sample {
    std::string name;  // shown in the table
    std::string path;  // a file holding the bytes, for gzip
    Bytes bytes;
};

std::optional<Bytes> load(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    Bytes bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

bool save(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


struct Result {
    std::size_t size = 0;  // compressed bytes (lh5: the data, or the input when stored)
    bool stored = false;   // the encoder overflowed: the member would be -lh0-
    double seconds = 0;    // best time
};

// Encodes `sample` as a member's input: read from a file, written to a file.
Result run_lh5(const Sample& sample, Lh5Workspace& workspace) {
    Result result;
    result.seconds = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        std::string out, err;
        Console console = capturing_console(&out, &err);
        CompressionState state;
        state.console = &console;
        state.crc_table = make_crc_table();
        state.input = std::fopen(sample.path.c_str(), "rb");
        state.output = std::tmpfile();
        if (state.input == nullptr || state.output == nullptr) std::exit(1);
        const auto start = std::chrono::steady_clock::now();
        encode_lh5(state, workspace);
        std::fflush(state.output);
        result.seconds = std::min(result.seconds, seconds_since(start));
        result.stored = state.overflow;
        result.size = state.overflow ? sample.bytes.size() : state.compressed_size;
        std::fclose(state.input);
        std::fclose(state.output);
    }
    return result;
}

// Runs a program with standard output to `out_path`; returns the exit status and rusage.
int run_child(const std::vector<std::string>& argv, const std::string& out_path, const std::string& cwd,
              rusage* usage) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = ::open("/dev/null", O_RDWR);
        if (out < 0 || null < 0 || (!cwd.empty() && ::chdir(cwd.c_str()) != 0)) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::wait4(pid, &status, 0, usage) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// gzip -6 on the sample's file; `startup` is subtracted from its CPU time.
std::optional<Result> run_gzip(const Sample& sample, const std::string& scratch, double startup) {
    Result result;
    result.seconds = 1e30;
    const std::string out = scratch + "/gzip.out";
    for (int r = 0; r < kRepeats; ++r) {
        rusage usage{};
        const auto start = std::chrono::steady_clock::now();
        if (run_child({"gzip", "-6", "-c", sample.path}, out, "", &usage) != 0) return std::nullopt;
        result.seconds = std::min(result.seconds, std::max(seconds_since(start) - startup, 1e-6));
    }
    struct stat info {};
    if (::stat(out.c_str(), &info) != 0) return std::nullopt;
    result.size = static_cast<std::size_t>(info.st_size);
    return result;
}

double mb_per_s(std::size_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

void print_row(const Sample& s, const Result& lh5, const std::optional<Result>& gzip) {
    std::printf("%-24s %9zu %9zu%s %6.1f%% %8.1f", s.name.c_str(), s.bytes.size(), lh5.size, lh5.stored ? "*" : " ",
                s.bytes.empty() ? 0.0 : 100.0 * lh5.size / s.bytes.size(), mb_per_s(s.bytes.size(), lh5.seconds));
    if (gzip) {
        std::printf(" %9zu %6.1f%% %8.1f\n", gzip->size, s.bytes.empty() ? 0.0 : 100.0 * gzip->size / s.bytes.size(),
                    mb_per_s(s.bytes.size(), gzip->seconds));
    } else {
        std::printf("  (gzip not available)\n");
    }
}

// Peak resident memory of kelpix runs on a fresh sample image: a listing, and adding `rom`
// as a VGA BIOS. Runs before the corpus is loaded, so that a child forked for wait4 starts
// small (on Linux a child's peak counts its pages from before the exec).
void measure_memory(const std::string& kelpix, const std::string& sample_maker, const std::string& scratch,
                    const Bytes& rom) {
    const std::string dir = scratch + "/run";
    ::mkdir(dir.c_str(), 0700);
    rusage usage{};
    if (!save(dir + "/ROM.BIN", rom) ||
        run_child({sample_maker, "IMAGE.BIN", "--large"}, scratch + "/sample.out", dir, &usage) != 0) {
        std::printf("kelpix-sample failed; no memory figure\n\n");
        return;
    }
    const bool have_time = ::access("/usr/bin/time", X_OK) == 0;
    std::printf("Peak memory (resident set of the kelpix process, from %s):\n",
                have_time ? "/usr/bin/time" : "wait4");
    struct Run {
        const char* what;
        std::vector<std::string> args;
    };
    const Run runs[] = {
        {"kelpix IMAGE.BIN /D (listing only)", {kelpix, "IMAGE.BIN", "/D"}},
        {"kelpix IMAGE.BIN /vga ROM.BIN (64 KB)", {kelpix, "IMAGE.BIN", "/vga", "ROM.BIN"}},
    };
    for (const Run& run : runs) {
        std::vector<std::string> args = run.args;
        const std::string peak_file = scratch + "/peak.txt";
        if (have_time) args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file});
        rusage u{};
        const auto start = std::chrono::steady_clock::now();
        const int status = run_child(args, scratch + "/kelpix.out", dir, &u);
        const double secs = seconds_since(start);
        long peak_kb = u.ru_maxrss;
        if (have_time) {
            const std::optional<Bytes> text = load(peak_file);
            peak_kb = text ? std::strtol(std::string(text->begin(), text->end()).c_str(), nullptr, 10) : -1;
        }
        std::printf("  %-40s %6ld KB  exit %d  %.1f ms\n", run.what, peak_kb, status, secs * 1000);
    }
    if (std::optional<Bytes> out = load(scratch + "/kelpix.out")) {
        std::string text(out->begin(), out->end());
        std::size_t at = text.find("Adding");
        if (at != std::string::npos) std::printf("  its output: %s", text.substr(at, text.find('\n', at) - at + 1).c_str());
    }
    std::printf("\n");
}

// A 64 KB ROM: the start of the first corpus file that large, else the corpus's bytes.
Bytes rom_from(const std::vector<std::string>& paths) {
    Bytes rom;
    for (const std::string& path : paths) {
        std::optional<Bytes> bytes = load(path);
        if (!bytes) continue;
        if (bytes->size() >= 65536) return Bytes(bytes->begin(), bytes->begin() + 65536);
        rom.insert(rom.end(), bytes->begin(), bytes->begin() + std::min(bytes->size(), 65536 - rom.size()));
        if (rom.size() == 65536) break;
    }
    if (rom.size() < 65536) {
        const Bytes text = generated_text(65536 - rom.size());
        rom.insert(rom.end(), text.begin(), text.end());
    }
    return rom;
}

// The programs run in a directory of their own, so their paths must not be relative.
std::string absolute(const char* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string kelpix;
    std::string sample_maker;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--kelpix" && i + 1 < argc) {
            kelpix = absolute(argv[++i]);
        } else if (a == "--sample" && i + 1 < argc) {
            sample_maker = absolute(argv[++i]);
        } else {
            paths.push_back(a);
        }
    }
    char scratch_name[] = "/tmp/kelpix-bench-XXXXXX";
    if (::mkdtemp(scratch_name) == nullptr) return 1;
    const std::string scratch = scratch_name;

    if (!kelpix.empty() && !sample_maker.empty()) measure_memory(kelpix, sample_maker, scratch, rom_from(paths));

    std::vector<Sample> corpus;
    for (const std::string& path : paths) {
        if (std::optional<Bytes> bytes = load(path)) {
            corpus.push_back({path.substr(path.find_last_of('/') + 1), path, *bytes});
        }
    }
    corpus.push_back({"(generated text)", scratch + "/text.txt", generated_text(256 * 1024)});
    save(corpus.back().path, corpus.back().bytes);
    Sample whole{"(corpus as one input)", scratch + "/corpus.bin", {}};
    for (const Sample& s : corpus) whole.bytes.insert(whole.bytes.end(), s.bytes.begin(), s.bytes.end());
    save(whole.path, whole.bytes);

    // gzip's start-up: its CPU time on an empty file.
    const Sample empty{"(empty)", scratch + "/empty.bin", {}};
    save(empty.path, empty.bytes);
    const std::optional<Result> startup = run_gzip(empty, scratch, 0);
    const double gzip_startup = startup ? startup->seconds : 0;
    if (startup) std::printf("gzip start-up: %.2f ms, subtracted below\n\n", gzip_startup * 1000);

    auto workspace = std::make_unique<Lh5Workspace>();
    std::printf("%-24s %9s %10s %7s %8s %9s %7s %8s\n", "input", "bytes", "lh5", "ratio", "MB/s", "gzip -6", "ratio",
                "MB/s");
    std::size_t total = 0;
    double lh5_seconds = 0;
    double gzip_seconds = 0;
    std::size_t lh5_total = 0;
    std::size_t gzip_total = 0;
    bool gzip_everywhere = true;
    for (const Sample& s : corpus) {
        const Result lh5 = run_lh5(s, *workspace);
        const std::optional<Result> gzip = run_gzip(s, scratch, gzip_startup);
        print_row(s, lh5, gzip);
        total += s.bytes.size();
        lh5_seconds += lh5.seconds;
        lh5_total += lh5.size;
        if (gzip) {
            gzip_seconds += gzip->seconds;
            gzip_total += gzip->size;
        } else {
            gzip_everywhere = false;
        }
    }
    std::printf("%-24s %9zu %9zu  %6.1f%% %8.1f", "(sum over the files)", total, lh5_total,
                total ? 100.0 * lh5_total / total : 0.0, mb_per_s(total, lh5_seconds));
    if (gzip_everywhere) {
        std::printf(" %9zu %6.1f%% %8.1f\n", gzip_total, total ? 100.0 * gzip_total / total : 0.0,
                    mb_per_s(total, gzip_seconds));
    } else {
        std::printf("\n");
    }
    const Result lh5 = run_lh5(whole, *workspace);
    print_row(whole, lh5, run_gzip(whole, scratch, gzip_startup));
    std::printf("(* the encoder overflowed: the member is stored, its size is the input's)\n");


    std::string cleanup = "rm -rf '" + scratch + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
