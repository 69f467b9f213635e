// Members compressed by the driver with the -lh5- encoder (or stored when it overflows) decode
// to exactly their input with three independent LZH decoders: lha (lhasa), bsdtar
// (libarchive) and 7zz. bsdtar and 7zz also check the header checksum; lha checks the data
// CRC only.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lzh/member.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/lh5_support.h"

namespace {

struct Sample {
    std::string name;  // what the input is, for failure messages
    Bytes input;
};

// Inputs built here: tiny and empty ones, runs, the dictionary's limits, incompressible data,
// text, and the member whose data is exactly as long as its input.
std::vector<Sample> built_corpus() {
    std::vector<Sample> corpus;
    corpus.push_back({"empty", {}});
    corpus.push_back({"one byte", {0x41}});
    corpus.push_back({"abc", {'a', 'b', 'c'}});
    corpus.push_back({"run of 200", Bytes(200, 0xFF)});
    corpus.push_back({"run of 1000", Bytes(1000, 0xFF)});
    corpus.push_back({"run of 300 zeros", Bytes(300, 0)});
    Bytes abc(21, 'a');
    abc.insert(abc.end(), 21, 'b');
    abc.push_back('c');
    corpus.push_back({"21 a, 21 b, c", abc});
    const Bytes head = random_bytes(32, 21);
    for (std::size_t distance : {8191u, 8192u}) {
        Bytes input = head;
        const Bytes filler = word_text(distance - head.size(), 22);
        input.insert(input.end(), filler.begin(), filler.end());
        input.insert(input.end(), head.begin(), head.end());
        input.insert(input.end(), filler.begin(), filler.begin() + 5000);
        corpus.push_back({"repeat " + std::to_string(distance) + " back", input});
    }
    corpus.push_back({"random", random_bytes(5000, 23)});
    corpus.push_back({"text", word_text(100000, 24)});
    Bytes mixed = word_text(30000, 25);
    const Bytes noise = random_bytes(30000, 26);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 20000, 0);
    corpus.push_back({"text, noise and zeros", mixed});
    if (std::optional<Bytes> fit = exact_fit_input()) corpus.push_back({"data as long as the input", *fit});
    return corpus;
}

// Real option ROMs shipped by Debian packages: VGA BIOS images (seabios) and PXE ROMs
// (ipxe-qemu).
std::vector<Sample> option_roms() {
    std::vector<Sample> corpus;
    const std::pair<const char*, const char*> sources[] = {{"/usr/share/seabios", "vgabios-"},
                                                           {"/usr/lib/ipxe/qemu", "pxe-"}};
    for (auto [dir, prefix] : sources) {
        DIR* d = ::opendir(dir);
        if (d == nullptr) continue;
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(d)) {
            std::string name = entry->d_name;
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (std::optional<Bytes> bytes = read_file(std::string(dir) + "/" + name)) {
                corpus.push_back({name, *bytes});
            }
        }
    }
    return corpus;
}

enum class Tool { Lha, Bsdtar, SevenZip };

const char* tool_program(Tool tool) {
    switch (tool) {
        case Tool::Lha: return "lha";
        case Tool::Bsdtar: return "bsdtar";
        case Tool::SevenZip: return "7zz";
    }
    return "";
}

// Decodes the staging file in `dir` with the tool; nothing when the tool reports an error.
std::optional<Bytes> decode_with(Tool tool, const std::string& program, const std::string& dir) {
    ProgramRun run;
    switch (tool) {
        case Tool::Lha:
            // "lha t" checks the data CRC, "lha p" prints the data.
            if (run_program(program, {"tq", kStagingFileName}, dir).status != 0) return std::nullopt;
            run = run_program(program, {"pq", kStagingFileName}, dir);
            break;
        case Tool::Bsdtar: run = run_program(program, {"-xOf", kStagingFileName}, dir); break;
        case Tool::SevenZip: run = run_program(program, {"x", "-so", kStagingFileName}, dir); break;
    }
    if (run.status != 0) return std::nullopt;
    return Bytes(run.out.begin(), run.out.end());
}

// A run's compressor, compressing in a directory of its own as the program does in the
// current directory; one workspace serves every compression, as in a run.
struct DriverBench {
    TempDir dir;
    ScopedCwd cwd{dir.path};
    std::string out;
    std::string err;
    Console console = capturing_console(&out, &err);
    ExitCleanup cleanup;
    Compressor compressor{&console, &cleanup, {}};

    // Compresses `input` into the staging file; returns the staging file's bytes.
    Bytes compress(const Bytes& input) {
        out.clear();
        err.clear();
        write_file(dir.file("IN.BIN"), input);
        std::string name = "IN.BIN";
        compress_to_staging_file(compressor, name, true, nullptr, "7000:0");
        return read_file(dir.file(kStagingFileName)).value_or(Bytes{});
    }
};

std::string method_of(const Bytes& member) { return member.size() >= 7 ? std::string(member.begin() + 2, member.begin() + 7) : ""; }

void check_corpus(Tool tool, const std::vector<Sample>& corpus) {
    const std::optional<std::string> program = find_on_path(tool_program(tool));
    if (!program) GTEST_SKIP() << tool_program(tool) << " is not installed (make test-tools)";
    DriverBench bench;
    int compressed = 0;
    for (const Sample& sample : corpus) {
        SCOPED_TRACE(sample.name);
        const Bytes member = bench.compress(sample.input);
        ASSERT_EQ(bench.out.rfind("Adding IN.BIN ", 0), 0u) << bench.out;
        compressed += method_of(member) == "-lh5-" ? 1 : 0;
        std::optional<Bytes> decoded = decode_with(tool, *program, bench.dir.path);
        ASSERT_TRUE(decoded.has_value()) << tool_program(tool) << " rejected the member";
        EXPECT_TRUE(*decoded == sample.input) << tool_program(tool) << " decoded " << decoded->size()
                                              << " bytes, wanted " << sample.input.size();
    }
    EXPECT_GT(compressed, 0) << "no sample took the -lh5- form";
}

void check_option_roms(Tool tool) {
    const std::vector<Sample> roms = option_roms();
    if (roms.empty()) GTEST_SKIP() << "no option ROMs in /usr/share/seabios or /usr/lib/ipxe/qemu (packages seabios, ipxe-qemu)";
    check_corpus(tool, roms);
}

}  // namespace

TEST(Lh5Decoders, LhaDecodesBuiltInputs) { check_corpus(Tool::Lha, built_corpus()); }
TEST(Lh5Decoders, BsdtarDecodesBuiltInputs) { check_corpus(Tool::Bsdtar, built_corpus()); }
TEST(Lh5Decoders, SevenZipDecodesBuiltInputs) { check_corpus(Tool::SevenZip, built_corpus()); }
TEST(Lh5Decoders, LhaDecodesOptionRoms) { check_option_roms(Tool::Lha); }
TEST(Lh5Decoders, BsdtarDecodesOptionRoms) { check_option_roms(Tool::Bsdtar); }
TEST(Lh5Decoders, SevenZipDecodesOptionRoms) { check_option_roms(Tool::SevenZip); }

TEST(Lh5Decoders, OurReaderDecodesOptionRoms) {
    const std::vector<Sample> roms = option_roms();
    if (roms.empty()) GTEST_SKIP() << "no option ROMs in /usr/share/seabios or /usr/lib/ipxe/qemu (packages seabios, ipxe-qemu)";
    for (const Sample& sample : roms) {
        SCOPED_TRACE(sample.name);
        EncodeRun run = encode_fresh(sample.input);
        if (run.overflow) continue;
        StreamTrace trace = read_lh5_stream(run.data, sample.input.size());
        EXPECT_EQ(trace.error, "");
        EXPECT_TRUE(trace.output == sample.input);
    }
}

TEST(Lh5Decoders, DataAsLongAsItsInputStaysLh5AndOneByteMoreIsStored) {
    const std::optional<Bytes> fit = exact_fit_input();
    ASSERT_TRUE(fit.has_value()) << "no input of the family fits exactly";
    const Bytes shorter(fit->begin(), fit->end() - 1);
    DriverBench bench;

    Bytes member = bench.compress(*fit);
    EXPECT_EQ(method_of(member), "-lh5-");
    ASSERT_GE(member.size(), 15u);
    EXPECT_TRUE(std::equal(member.begin() + 7, member.begin() + 11, member.begin() + 11))
        << "compressed size equals original size";
    EXPECT_EQ(bench.out, "Adding IN.BIN  100.0%\n");
    for (Tool tool : {Tool::Bsdtar, Tool::SevenZip}) {
        if (std::optional<std::string> program = find_on_path(tool_program(tool))) {
            EXPECT_EQ(decode_with(tool, *program, bench.dir.path), *fit) << tool_program(tool);
        }
    }

    member = bench.compress(shorter);
    EXPECT_EQ(method_of(member), "-lh0-");
    EXPECT_EQ(bench.out, "Adding IN.BIN  100.0%\n");
}
