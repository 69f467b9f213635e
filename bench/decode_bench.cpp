// kelpix-decode-bench: the member decoder beside `gzip -d` on the benchmark corpus.
//
//   kelpix-decode-bench [--pairs N] [--callgrind] FILE...   the comparison
//   kelpix-decode-bench --member MEMBER                     decodes MEMBER to standard output
//
// Every file becomes one member through the compressor, as a component does, and one gzip -6
// file; 256 KB of generated text and the whole corpus as one input join them. Each member must
// decode back to its input, else the run fails. Then, per input:
//
//   in-process   the decoder alone on the member in memory, repeated until 20 ms have passed,
//                nine times; the median speed in MB/s of decoded data.
//   processes    "kelpix-decode-bench --member" against "gzip -dc" on the same input, both
//                writing to /dev/null, in N pairs whose order alternates; the median wall time
//                of each side and their ratio (gzip's over ours: above 1 means we are faster).
//                Nothing is subtracted from either side.
//
// --callgrind adds the instruction counts of both processes on the whole corpus, the steadiest
// figure on a busy machine, and the peak memory of each (from /usr/bin/time).
#include <fcntl.h>
#include <spawn.h>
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

#include "tests/support/random.h"
#include "tests/support/sample_image.h"
#include "lzh/lh5_decoder.h"
#include "lzh/compress_driver.h"
#include "platform/console.h"
#include "platform/files.h"

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct Input {
    std::string name;    // shown in the table
    std::string stem;    // scratch path without extension: .in, .lzh, .gz
    Bytes bytes;         // the input
    Bytes member;        // its member, without the end byte
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a program with standard output to `out_path` (standard error to `err_path`, or
// /dev/null); returns its wall time in seconds, or nothing when it failed.
std::optional<double> timed_run(const std::vector<std::string>& argv, const std::string& out_path,
                                const std::string& err_path = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The member the compressor makes of `input`, made in `scratch` as a run makes it in the
// current directory.
std::optional<Bytes> member_of(Compressor& compressor, Console& console, ExitCleanup& cleanup,
                               const std::string& input_path) {
    const CompressionRequest request{.input_path = input_path, .load_address_text = "7000:0"};
    if (compress_to_staging_file(compressor, console, cleanup, request).outcome != CompressOutcome::Staged) {
        return std::nullopt;
    }
    std::optional<Bytes> staged = read_file(kStagingFileName);
    if (staged && !staged->empty()) staged->pop_back();  // the end byte
    return staged;
}

// Decodes `member` from memory; the data's bytes are counted, not kept.
MemberCheck decode_counting(MemberDecoder& decoder, const Bytes& member, std::uint64_t& total) {
    total = 0;
    const DecodeSink sink = [&total](const std::uint8_t*, std::size_t count) {
        total += count;
        return true;
    };
    MemberHeader header;
    return decode_member(decoder, member.data(), member.size(), sink, header);
}

// The median speed of the decoder alone on `input`'s member, in MB/s of decoded data.
double in_process_speed(MemberDecoder& decoder, const Input& input) {
    std::vector<double> speeds;
    for (int round = 0; round < 9; ++round) {
        std::uint64_t bytes = 0;
        const Clock::time_point start = Clock::now();
        double seconds = 0;
        do {
            std::uint64_t total = 0;
            decode_counting(decoder, input.member, total);
            bytes += total;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < 0.02);
        speeds.push_back(bytes / seconds / 1e6);
    }
    return median(speeds);
}

struct Pair {
    double ours = 0;  // median wall time of our process, seconds
    double gzip = 0;  // median wall time of gzip -dc, seconds
};

std::optional<Pair> process_pairs(const std::string& self, const Input& input, int pairs) {
    std::vector<double> ours, gzip;
    const std::vector<std::string> our_run = {self, "--member", input.stem + ".lzh"};
    const std::vector<std::string> gzip_run = {"gzip", "-dc", input.stem + ".gz"};
    for (int i = 0; i < pairs; ++i) {
        const bool ours_first = i % 2 == 0;
        std::optional<double> a = timed_run(ours_first ? our_run : gzip_run, "/dev/null");
        std::optional<double> b = timed_run(ours_first ? gzip_run : our_run, "/dev/null");
        if (!a || !b) return std::nullopt;
        ours.push_back(ours_first ? *a : *b);
        gzip.push_back(ours_first ? *b : *a);
    }
    return Pair{median(ours), median(gzip)};
}

// Instructions a program executes under callgrind, from its summary line; 0 when unknown.
unsigned long long instructions(const std::vector<std::string>& argv, const std::string& scratch) {
    std::vector<std::string> run = {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    run.insert(run.end(), argv.begin(), argv.end());
    const std::string log = scratch + "/callgrind.txt";
    if (!timed_run(run, "/dev/null", log)) return 0;
    const std::optional<Bytes> text = read_file(log);
    if (!text) return 0;
    const std::string s(text->begin(), text->end());
    const std::size_t at = s.find("Collected : ");
    return at == std::string::npos ? 0 : std::strtoull(s.c_str() + at + 12, nullptr, 10);
}

// The peak resident memory of a program in KB, from /usr/bin/time; -1 when unknown. (The
// child's own figure from wait4 can count the parent's pages from before the exec.)
long peak_memory(const std::vector<std::string>& argv, const std::string& scratch) {
    const std::string figure = scratch + "/peak.txt";
    std::vector<std::string> run = {"/usr/bin/time", "-f", "%M", "-o", figure};
    run.insert(run.end(), argv.begin(), argv.end());
    if (::access("/usr/bin/time", X_OK) != 0 || !timed_run(run, "/dev/null")) return -1;
    const std::optional<Bytes> text = read_file(figure);
    return text ? std::strtol(std::string(text->begin(), text->end()).c_str(), nullptr, 10) : -1;
}

// --member: the whole-process side, like gzip -dc.
int decode_to_standard_output(const char* path) {
    File file = open_file(path, "rb");
    if (file == nullptr) return 1;
    auto decoder = std::make_unique<MemberDecoder>();
    const DecodeSink sink = [](const std::uint8_t* bytes, std::size_t count) {
        return std::fwrite(bytes, 1, count, stdout) == count;
    };
    MemberHeader header;
    const MemberCheck check = decode_member_file(*decoder, file, sink, header);
    file.reset();
    if (check.fault != MemberFault::None) {
        std::fprintf(stderr, "%s: %s\n", path, describe_member_check(check).c_str());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string absolute(const char* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--member") == 0) return decode_to_standard_output(argv[2]);
    int pairs = 11;
    bool callgrind = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc) {
            pairs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--callgrind") {
            callgrind = true;
        } else {
            paths.push_back(absolute(argv[i]));
        }
    }
    const std::string self = absolute("/proc/self/exe");
    char scratch_name[] = "/tmp/kelpix-decode-bench-XXXXXX";
    if (::mkdtemp(scratch_name) == nullptr || ::chdir(scratch_name) != 0) return 1;
    const std::string scratch = scratch_name;

    std::vector<Input> inputs;
    for (const std::string& path : paths) {
        if (std::optional<Bytes> bytes = read_file(path)) inputs.push_back({path.substr(path.find_last_of('/') + 1), "", *bytes, {}});
    }
    inputs.push_back({"(generated text)", "", generated_text(256 * 1024), {}});
    Input whole{"(corpus as one input)", "", {}, {}};
    for (const Input& input : inputs) whole.bytes.insert(whole.bytes.end(), input.bytes.begin(), input.bytes.end());
    inputs.push_back(whole);

    std::string out, err;
    Console console = capturing_console(&out, &err);
    ExitCleanup cleanup;
    auto compressor = std::make_unique<Compressor>();
    auto decoder = std::make_unique<MemberDecoder>();
    int round_trips = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Input& input = inputs[i];
        input.stem = scratch + "/" + std::to_string(i);
        std::optional<Bytes> member;
        if (write_file(input.stem + ".in", input.bytes)) member = member_of(*compressor, console, cleanup, input.stem + ".in");
        if (!member || !write_file(input.stem + ".lzh", *member) ||
            !timed_run({"gzip", "-6", "-c", input.stem + ".in"}, input.stem + ".gz")) {
            std::fprintf(stderr, "cannot prepare %s\n", input.name.c_str());
            return 1;
        }
        input.member = *member;
        Bytes decoded;
        const DecodeSink keep = [&decoded](const std::uint8_t* bytes, std::size_t count) {
            decoded.insert(decoded.end(), bytes, bytes + count);
            return true;
        };
        MemberHeader header;
        const MemberCheck check = decode_member(*decoder, member->data(), member->size(), keep, header);
        if (check.fault != MemberFault::None || decoded != input.bytes) {
            std::fprintf(stderr, "ROUND TRIP FAILED: %s (%s)\n", input.name.c_str(), describe_member_check(check).c_str());
            return 1;
        }
        ++round_trips;
    }
    std::printf("Round trip: all %d members decode back to their inputs.\n\n", round_trips);

    std::printf("Decoding: in-process median of 9; processes median of %d alternating pairs, nothing subtracted\n", pairs);
    std::printf("%-24s %9s %9s %10s %10s %10s %7s\n", "input", "bytes", "member", "in-proc", "ours", "gzip -dc",
                "gzip/us");
    std::printf("%-24s %9s %9s %10s %10s %10s %7s\n", "", "", "", "MB/s", "ms", "ms", "");
    double sum_ours = 0, sum_gzip = 0;
    for (const Input& input : inputs) {
        const double speed = in_process_speed(*decoder, input);
        const std::optional<Pair> pair = process_pairs(self, input, pairs);
        if (!pair) {
            std::fprintf(stderr, "a process failed on %s\n", input.name.c_str());
            return 1;
        }
        if (&input != &inputs.back()) {
            sum_ours += pair->ours;
            sum_gzip += pair->gzip;
        }
        std::printf("%-24s %9zu %9zu %10.1f %10.2f %10.2f %7.2f\n", input.name.c_str(), input.bytes.size(),
                    input.member.size(), speed, pair->ours * 1000, pair->gzip * 1000, pair->gzip / pair->ours);
    }
    std::printf("%-24s %9s %9s %10s %10.2f %10.2f %7.2f\n", "(sum over the files)", "", "", "", sum_ours * 1000,
                sum_gzip * 1000, sum_gzip / sum_ours);

    if (callgrind) {
        const Input& all = inputs.back();
        const unsigned long long ours = instructions({self, "--member", all.stem + ".lzh"}, scratch);
        const unsigned long long gzip = instructions({"gzip", "-dc", all.stem + ".gz"}, scratch);
        const long ours_kb = peak_memory({self, "--member", all.stem + ".lzh"}, scratch);
        const long gzip_kb = peak_memory({"gzip", "-dc", all.stem + ".gz"}, scratch);
        const long small_kb = peak_memory({self, "--member", inputs.front().stem + ".lzh"}, scratch);
        std::printf("\nWhole corpus (%zu bytes), one process each:\n", all.bytes.size());
        if (ours != 0 && gzip != 0) {
            std::printf("  instructions (callgrind)  ours %llu  gzip -dc %llu  gzip/ours %.2f\n", ours, gzip,
                        static_cast<double>(gzip) / static_cast<double>(ours));
        } else {
            std::printf("  instructions: valgrind not available\n");
        }
        std::printf("  peak resident memory      ours %ld KB (%ld KB on %s)  gzip -dc %ld KB\n", ours_kb, small_kb,
                    inputs.front().name.c_str(), gzip_kb);
    }
    std::string cleanup_command = "rm -rf '" + scratch + "'";
    return std::system(cleanup_command.c_str()) == 0 ? 0 : 1;
}
