// Members compressed by the driver with the -lh5- encoder (or stored when it overflows) decode
// to exactly their input with three independent LZH decoders: lha (lhasa), bsdtar
// (libarchive) and 7zz. bsdtar and 7zz also check the header checksum; lha checks the data
// CRC only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lzh/compress_driver.h"
#include "tests/lh5_support.h"
#include "tests/lzh_corpus.h"
#include "tests/support/programs.h"

namespace {

// The inputs each decoder is given: built ones, real option ROMs, and inputs whose member
// header carries a name of the user's choosing.
enum class Inputs { Built, OptionRoms, HeaderNames };

struct OracleCase {
    Tool tool;
    Inputs inputs;
};

// Each set of inputs: its name in test names and how it is made.
struct InputSet {
    const char* name;
    std::vector<Sample> (*make)();
};

const InputSet& input_set(Inputs inputs) {
    static const InputSet kSets[] = {
        {"BuiltInputs", built_corpus},
        {"OptionRoms", option_roms},
        {"HeaderNames", header_name_corpus},
    };
    return kSets[static_cast<int>(inputs)];
}

std::vector<OracleCase> oracle_cases() {
    std::vector<OracleCase> cases;
    for (Tool tool : kTools) {
        for (Inputs inputs : {Inputs::Built, Inputs::OptionRoms, Inputs::HeaderNames}) cases.push_back({tool, inputs});
    }
    return cases;
}

void PrintTo(const OracleCase& c, std::ostream* out) { *out << tool_label(c.tool) << " on " << input_set(c.inputs).name; }

class Lh5Oracle : public ::testing::TestWithParam<OracleCase> {};

// Each member passes the tool's own check and decodes to exactly its input; a name with a
// path shows whole in the tool's listing (lha shows the path with slashes, bsdtar keeps the
// backslashes).
TEST_P(Lh5Oracle, DecodesOurMembers) {
#ifdef _WIN32
    GTEST_SKIP() << "the LZH decoders used as oracles (lha, bsdtar, 7zz) run on the Linux test run only";
#endif
    const OracleCase c = GetParam();
    const std::optional<std::string> program = find_on_path(tool_program(c.tool));
    if (!program) GTEST_SKIP() << tool_program(c.tool) << " is not installed (make test-tools)";
    const std::vector<Sample> corpus = input_set(c.inputs).make();
    if (corpus.empty()) GTEST_SKIP() << "no option ROMs in /usr/share/seabios or /usr/lib/ipxe/qemu (packages seabios, ipxe-qemu)";
    DriverBench bench;
    int compressed = 0;
    for (const Sample& sample : corpus) {
        SCOPED_TRACE(sample.name);
        const std::string display = c.inputs == Inputs::HeaderNames ? sample.name : "";
        const Bytes member = bench.compress(sample.input, display);
        const std::string shown = display.empty() ? "IN.BIN" : display;
        ASSERT_EQ(bench.out.rfind("Adding " + shown + " ", 0), 0u) << bench.out;
        compressed += method_of(member) == "-lh5-" ? 1 : 0;
        std::optional<Bytes> decoded = decode_with(c.tool, *program, bench.dir.path);
        ASSERT_TRUE(decoded.has_value()) << tool_program(c.tool) << " rejected the member";
        EXPECT_TRUE(*decoded == sample.input) << tool_program(c.tool) << " decoded " << decoded->size()
                                              << " bytes, wanted " << sample.input.size();
        if (display.starts_with("C:")) {
            const std::optional<std::string> listing = list_with(c.tool, *program, bench.dir.path);
            ASSERT_TRUE(listing.has_value()) << tool_program(c.tool) << " could not list the member";
            EXPECT_NE(listing->find("ROMS"), std::string::npos) << *listing;
            EXPECT_NE(listing->find("VGA.BIN"), std::string::npos) << *listing;
        }
    }
    EXPECT_GT(compressed, 0) << "no sample took the -lh5- form";
}

INSTANTIATE_TEST_SUITE_P(Decoders, Lh5Oracle, ::testing::ValuesIn(oracle_cases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                             return std::string(tool_label(info.param.tool)) + input_set(info.param.inputs).name;
                         });

}  // namespace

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
