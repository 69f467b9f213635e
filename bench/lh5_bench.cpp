// kelpix-bench: encodes a corpus with the -lh5- encoder in this process and prints its sizes
// and speed, with the sizes gzip -6 reaches on the same bytes beside them.
//
//   kelpix-bench FILE...
//
// Every file is one input, as every component is one member; a generated text of 256 KB
// joins the corpus, and the whole corpus is also coded as one input. The speed is the
// encoder's own (wall time, the best of five runs: the one a busy machine disturbed least),
// without the program's start-up; kelpix-versus-gzip compares whole processes.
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

#include "tests/support/files.h"
#include "tests/support/random.h"
#include "lzh/lh5_encoder.h"
#include "platform/files.h"

namespace {

constexpr int kRepeats = 5;

struct Sample {
    std::string name;  // shown in the table
    std::string path;  // a file holding the bytes, for gzip
    Bytes bytes;
};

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
        CompressionState state;
        state.input = open_file(sample.path, "rb");
        state.output = File(std::tmpfile());
        if (state.input == nullptr || state.output == nullptr) std::exit(1);
        const auto start = std::chrono::steady_clock::now();
        encode_lh5(state, workspace);
        std::fflush(state.output.get());
        result.seconds = std::min(result.seconds, seconds_since(start));
        result.stored = state.overflow;
        result.size = state.overflow ? sample.bytes.size() : state.compressed_size;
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

// The size of gzip -6's output for the sample's file.
std::optional<std::size_t> gzip_size(const Sample& sample, const std::string& scratch) {
    const std::string out = scratch + "/gzip.out";
    rusage usage{};
    if (run_child({"gzip", "-6", "-c", sample.path}, out, "", &usage) != 0) return std::nullopt;
    struct stat info {};
    if (::stat(out.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::size_t>(info.st_size);
}

double mb_per_s(std::size_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

void print_row(const Sample& s, const Result& lh5, const std::optional<std::size_t>& gzip) {
    std::printf("%-24s %9zu %9zu%s %6.1f%% %8.1f", s.name.c_str(), s.bytes.size(), lh5.size, lh5.stored ? "*" : " ",
                s.bytes.empty() ? 0.0 : 100.0 * lh5.size / s.bytes.size(), mb_per_s(s.bytes.size(), lh5.seconds));
    if (gzip) {
        std::printf(" %9zu %6.1f%%\n", *gzip, s.bytes.empty() ? 0.0 : 100.0 * *gzip / s.bytes.size());
    } else {
        std::printf("  (gzip not available)\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths(argv + 1, argv + argc);
    char scratch_name[] = "/tmp/kelpix-bench-XXXXXX";
    if (::mkdtemp(scratch_name) == nullptr) return 1;
    const std::string scratch = scratch_name;

    std::vector<Sample> corpus;
    for (const std::string& path : paths) {
        if (std::optional<Bytes> bytes = read_file(path)) {
            corpus.push_back({path.substr(path.find_last_of('/') + 1), path, *bytes});
        }
    }
    corpus.push_back({"(generated text)", scratch + "/text.txt", generated_text(256 * 1024)});
    write_file(corpus.back().path, corpus.back().bytes);
    Sample whole{"(corpus as one input)", scratch + "/corpus.bin", {}};
    for (const Sample& s : corpus) whole.bytes.insert(whole.bytes.end(), s.bytes.begin(), s.bytes.end());
    write_file(whole.path, whole.bytes);

    auto workspace = std::make_unique<Lh5Workspace>();
    std::printf("The -lh5- encoder in process (no start-up), beside the sizes of gzip -6:\n");
    std::printf("%-24s %9s %10s %7s %8s %9s %7s\n", "input", "bytes", "lh5", "ratio", "MB/s", "gzip -6", "ratio");
    std::size_t total = 0;
    double lh5_seconds = 0;
    std::size_t lh5_total = 0;
    std::size_t gzip_total = 0;
    bool gzip_everywhere = true;
    for (const Sample& s : corpus) {
        const Result lh5 = run_lh5(s, *workspace);
        const std::optional<std::size_t> gzip = gzip_size(s, scratch);
        print_row(s, lh5, gzip);
        total += s.bytes.size();
        lh5_seconds += lh5.seconds;
        lh5_total += lh5.size;
        if (gzip) {
            gzip_total += *gzip;
        } else {
            gzip_everywhere = false;
        }
    }
    std::printf("%-24s %9zu %9zu  %6.1f%% %8.1f", "(sum over the files)", total, lh5_total,
                total ? 100.0 * lh5_total / total : 0.0, mb_per_s(total, lh5_seconds));
    if (gzip_everywhere) {
        std::printf(" %9zu %6.1f%%\n", gzip_total, total ? 100.0 * gzip_total / total : 0.0);
    } else {
        std::printf("\n");
    }
    const Result lh5 = run_lh5(whole, *workspace);
    print_row(whole, lh5, gzip_size(whole, scratch));
    std::printf("(* the encoder overflowed: the member is stored, its size is the input's)\n\n");

    std::string cleanup = "rm -rf '" + scratch + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
