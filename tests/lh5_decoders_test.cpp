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
