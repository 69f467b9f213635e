// Members made with the stronger encoder (--best): never larger than the classic member, the
// same header but for the method and the sizes, the same messages but for the ratio, and read
// back to their input by our decoder and by lha, bsdtar and 7zz.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lzh/compress_driver.h"
#include "lzh/member_remake.h"
#include "platform/little_endian.h"
#include "tests/lzh_corpus.h"
#include "tests/support/programs.h"

namespace {

std::uint32_t compressed_size_of(const Bytes& member) { return read_le32(&member[7]); }

// The message without its ratio (" 43.1%\n").
std::string without_ratio(const std::string& out) { return out.substr(0, out.rfind(' ')); }

}  // namespace

TEST(BestMembers, NeverLargerAndReadByEveryDecoder) {
    const std::vector<Sample> corpus = best_corpus();
    DriverBench bench;
    int smaller = 0;
    for (const Sample& sample : corpus) {
        SCOPED_TRACE(sample.name);
        const Bytes classic = bench.compress(sample.input);
        const std::string classic_out = bench.out;
        const std::string classic_err = bench.err;
        const Bytes best = bench.compress(sample.input, "", Encoder::Best);
        ASSERT_GE(best.size(), 27u);
        ASSERT_GE(classic.size(), 27u);
        EXPECT_LE(best.size(), classic.size());
        smaller += best.size() < classic.size() ? 1 : 0;
        // The same messages, "17"s and dots included, but for the ratio.
        EXPECT_EQ(without_ratio(bench.out), without_ratio(classic_out));
        EXPECT_EQ(bench.err, classic_err);
        // The same header but for the method, the compressed size and the checksum.
        const std::size_t header_end = 2 + classic[0];
        ASSERT_EQ(best[0], classic[0]);
        for (std::size_t i = 11; i < header_end; ++i) EXPECT_EQ(best[i], classic[i]) << "header byte " << i;
        if (best.size() < classic.size()) {
            EXPECT_EQ(method_of(best), "-lh5-");
        }
        EXPECT_EQ(best.size(), header_end + compressed_size_of(best) + 1);

        Bytes ours;
        MemberHeader header;
        const MemberCheck check = decode_member_data(bench.compressor, best.data(), best.size(), header, ours);
        EXPECT_EQ(check.fault, MemberFault::None) << describe_member_check(check);
        EXPECT_TRUE(ours == sample.input) << "our decoder";
#ifndef _WIN32
        for (Tool tool : kTools) {
            const std::optional<std::string> program = find_on_path(tool_program(tool));
            if (!program) continue;
            const std::optional<Bytes> decoded = decode_with(tool, *program, bench.dir.path);
            ASSERT_TRUE(decoded.has_value()) << tool_program(tool) << " rejected the member";
            EXPECT_TRUE(*decoded == sample.input) << tool_program(tool);
        }
#endif
    }
    EXPECT_GE(smaller, 3) << "the stronger encoder gained on almost nothing";
}
