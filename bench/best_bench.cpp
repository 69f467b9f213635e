// kelpix-best-bench: the stronger -lh5- encoder (--best) beside the classic one, in this
// process: for each input its size, the classic member's data, the --best data (the smaller
// of the two, as --best keeps it), the gain and the milliseconds per KB of each encoder.
//
//   kelpix-best-bench FILE...
//
// Every file is one input; a converted logo (640 x 480, diagonal colour bands), 64 KB of zeros,
// 40 KB of one byte value and 40 KB of noise join them. A stored member counts its input's
// size. Times are wall times of one core, the best of three runs (the one a busy machine
// disturbed least), without the program's start-up. The last lines give the gains' median over
// the seabios VGA BIOSes and over every input.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lzh/best_encoder.h"
#include "lzh/lh5_encoder.h"
#include "platform/files.h"
#include "tests/support/files.h"
#include "tests/support/random.h"
#include "tests/support/sample_sources.h"

namespace {

constexpr int kRepeats = 3;

struct Input {
    std::string name;  // shown in the table
    Bytes bytes;
};

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The classic encoder's data size (the input's size when it would be stored) and its best time.
std::size_t classic_size(const Input& input, Lh5Workspace& workspace, double& ms) {
    ms = 1e30;
    std::size_t size = 0;
    for (int r = 0; r < kRepeats; ++r) {
        CompressionState state;
        File in(std::tmpfile());
        if (in == nullptr) std::exit(1);
        if (!input.bytes.empty()) std::fwrite(input.bytes.data(), 1, input.bytes.size(), in.get());
        std::rewind(in.get());
        state.input = std::move(in);
        state.output = File(std::tmpfile());
        const auto start = std::chrono::steady_clock::now();
        encode_lh5(state, workspace);
        std::fflush(state.output.get());
        ms = std::min(ms, milliseconds_since(start));
        size = state.overflow ? input.bytes.size() : state.compressed_size;
    }
    return size;
}

// The stronger encoder's stream size (0: no stream) and its best time.
std::size_t best_size(const Input& input, BestWorkspace& workspace, double& ms) {
    ms = 1e30;
    std::vector<std::uint8_t> stream;
    bool made = false;
    for (int r = 0; r < kRepeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        made = encode_lh5_best(input.bytes.data(), input.bytes.size(), workspace, stream);
        ms = std::min(ms, milliseconds_since(start));
    }
    return made ? stream.size() : 0;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        std::optional<Bytes> bytes = read_file(argv[i]);
        if (!bytes) {
            std::fprintf(stderr, "kelpix-best-bench: can't read %s\n", argv[i]);
            return 1;
        }
        std::string name = argv[i];
        const std::size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        inputs.push_back({name, *bytes});
    }
    inputs.push_back({"(converted logo 640x480)", converted_sample_logo(640, 480)});
    inputs.push_back({"(64 KB of zeros)", Bytes(65536, 0)});
    inputs.push_back({"(40 KB of one byte)", Bytes(40960, 0x5A)});
    inputs.push_back({"(40 KB of noise)", random_bytes(40960, 28)});

    auto classic_workspace = std::make_unique<Lh5Workspace>();
    auto best_workspace = std::make_unique<BestWorkspace>();
    std::printf("--best against the classic encoder, in process (one core, best of %d runs)\n", kRepeats);
    std::printf("%-28s %9s %9s %9s %7s %10s %10s\n", "input", "original", "classic", "--best", "gain", "ms/KB cl.",
                "ms/KB best");
    std::vector<double> vga_gains, gains;
    bool never_larger = true;
    for (const Input& input : inputs) {
        double classic_ms = 0;
        double best_ms = 0;
        const std::size_t classic = classic_size(input, *classic_workspace, classic_ms);
        const std::size_t stream = best_size(input, *best_workspace, best_ms);
        // --best keeps the stronger data only when it is smaller.
        const std::size_t kept = stream != 0 && stream < classic ? stream : classic;
        never_larger = never_larger && kept <= classic;
        const double gain = classic == 0 ? 0 : 100.0 * static_cast<double>(classic - kept) / static_cast<double>(classic);
        const double kb = std::max(1.0, static_cast<double>(input.bytes.size()) / 1024.0);
        std::printf("%-28s %9zu %9zu %9zu %6.2f%% %10.3f %10.3f\n", input.name.c_str(), input.bytes.size(), classic, kept,
                    gain, classic_ms / kb, best_ms / kb);
        gains.push_back(gain);
        if (input.name.rfind("vgabios-", 0) == 0) vga_gains.push_back(gain);
    }
    if (!vga_gains.empty()) {
        std::printf("seabios VGA BIOSes: median gain %.2f%%, least %.2f%%\n", median(vga_gains),
                    *std::min_element(vga_gains.begin(), vga_gains.end()));
    }
    std::printf("every input: median gain %.2f%%; never larger: %s\n", median(gains), never_larger ? "yes" : "NO");
    return never_larger ? 0 : 1;
}
