// The stronger -lh5- encoder: every stream it writes keeps the rules its header states, read
// back field by field, and decodes to its input with our decoder and with lha, bsdtar and 7zz.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lzh/best_encoder.h"
#include "lzh/block_codes.h"
#include "lzh/crc16.h"
#include "lzh/lh5_decoder.h"
#include "lzh/member_remake.h"
#include "platform/little_endian.h"
#include "tests/lh5_support.h"
#include "tests/lzh_corpus.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/random.h"

namespace {

// A member of the stream for `input`, as the program writes one: level-1 header, name B.BIN.
Bytes member_of(const Bytes& input, const Bytes& stream) {
    const std::string name = "B.BIN";
    Bytes member(2 + 25 + name.size(), 0);
    member[0] = static_cast<std::uint8_t>(25 + name.size());
    std::copy_n("-lh5-", 5, member.begin() + 2);
    write_le32(&member[7], static_cast<std::uint32_t>(stream.size()));
    write_le32(&member[11], static_cast<std::uint32_t>(input.size()));
    member[19] = 0x20;
    member[20] = 0x01;
    member[21] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), member.begin() + 22);
    write_le16(&member[22 + name.size()], crc16_update(0, input.data(), input.size()));
    member[24 + name.size()] = 0x20;
    unsigned sum = 0;
    for (std::size_t i = 2; i < member.size(); ++i) sum += member[i];
    member[1] = static_cast<std::uint8_t>(sum);
    member.insert(member.end(), stream.begin(), stream.end());
    member.push_back(0x00);
    return member;
}

// Whether the lengths of a code with two symbols or more fill the code space exactly, each at
// most 16 bits.
::testing::AssertionResult complete_code(const std::vector<unsigned>& lengths, const char* what) {
    std::uint64_t space = 0;
    for (unsigned l : lengths) {
        if (l > 16) return ::testing::AssertionFailure() << what << ": a length of " << l;
        if (l != 0) space += std::uint64_t{1} << (16 - l);
    }
    if (space != (std::uint64_t{1} << 16)) {
        return ::testing::AssertionFailure() << what << ": the lengths fill " << space << " of 65536";
    }
    return ::testing::AssertionSuccess();
}

// The count field of a table: the index after its last non-zero length.
unsigned used_count(const std::vector<unsigned>& lengths) {
    unsigned m = static_cast<unsigned>(lengths.size());
    while (m > 0 && lengths[m - 1] == 0) --m;
    return m;
}

// The code-length symbols (with their extra values) that send `lengths` up to `m`: a length k
// is k + 2; zero runs of 1 or 2 are that many 0s, 3 to 18 a 1 with z - 3, 19 a 0 and a 1 with
// 15, 20 or more a 2 with z - 20.
std::vector<std::pair<unsigned, unsigned>> expected_length_symbols(const std::vector<unsigned>& lengths, unsigned m) {
    std::vector<std::pair<unsigned, unsigned>> symbols;
    for (unsigned i = 0; i < m;) {
        if (lengths[i] != 0) {
            symbols.emplace_back(lengths[i++] + 2, 0);
            continue;
        }
        unsigned z = 0;
        while (i < m && lengths[i] == 0) ++i, ++z;
        if (z <= 2) {
            for (unsigned k = 0; k < z; ++k) symbols.emplace_back(0, 0);
        } else if (z <= 18) {
            symbols.emplace_back(1, z - 3);
        } else if (z == 19) {
            symbols.emplace_back(0, 0);
            symbols.emplace_back(1, 15);
        } else {
            symbols.emplace_back(2, z - 20);
        }
    }
    return symbols;
}

// Every rule of the stream for `input`, read back with the test's own reader.
void expect_stream_rules(const Bytes& input, const Bytes& stream) {
    const StreamTrace trace = read_lh5_stream(stream, input.size());
    ASSERT_EQ(trace.error, "") << "the reader (matches before the data or past its end, bad codes)";
    EXPECT_TRUE(trace.output == input);
    // 6: the last byte completed with zero bits, and nothing behind it.
    EXPECT_EQ(stream.size(), (trace.bits_read + 7) / 8);
    if (trace.bits_read % 8 != 0) {
        EXPECT_EQ(stream.back() & ((1u << (8 - trace.bits_read % 8)) - 1), 0u);
    }
    for (std::size_t b = 0; b < trace.blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        const BlockTrace& block = trace.blocks[b];
        // 3: 1 to 65535 items.
        EXPECT_GE(block.item_count, 1u);
        EXPECT_LE(block.item_count, 65535u);
        // 7: never a literal/length table of a single symbol.
        EXPECT_EQ(block.literal_single, -1);
        // 1: complete codes of at most 16 bits.
        EXPECT_TRUE(complete_code(block.literal_lengths, "literal/length code"));
        if (block.table_single < 0) {
            EXPECT_TRUE(complete_code(block.table_lengths, "code-length code"));
        }
        if (block.position_single < 0) {
            EXPECT_TRUE(complete_code(block.position_lengths, "position code"));
        }
        // 2: table counts and zero runs in their fixed forms.
        EXPECT_EQ(block.literal_count, used_count(block.literal_lengths));
        EXPECT_EQ(block.length_symbols, expected_length_symbols(block.literal_lengths, block.literal_count));
        if (block.table_single < 0) {
            EXPECT_EQ(block.table_count, used_count(block.table_lengths));
            unsigned skipped = 0;
            while (3 + skipped < 6 && block.table_lengths[3 + skipped] == 0) ++skipped;
            ASSERT_TRUE(block.skip_after_2.has_value());
            EXPECT_EQ(*block.skip_after_2, skipped);
        }
        if (block.position_single < 0) {
            EXPECT_EQ(block.position_count, used_count(block.position_lengths));
        }
        // 4 and 5: distances 1 to 8191 (the reader has seen none before the data), lengths 3 to 256.
        for (const Item& item : block.items) {
            if (item.symbol >= 256) {
                EXPECT_LE(item.position, 8190u);
            }
        }
    }
}

// Decodes the member with our decoder and each LZH decoder that is installed.
void expect_decoders_agree(const Bytes& input, const Bytes& member) {
    Compressor compressor;
    Bytes ours;
    MemberHeader header;
    const MemberCheck check = decode_member_data(compressor, member.data(), member.size(), header, ours);
    EXPECT_EQ(check.fault, MemberFault::None) << describe_member_check(check);
    EXPECT_TRUE(ours == input) << "our decoder";
#ifndef _WIN32
    TempDir dir;
    write_file(dir.file("B.LZH"), member);
    for (Tool tool : kTools) {
        const std::optional<std::string> program = find_on_path(tool_program(tool));
        if (!program) continue;
        const std::optional<Bytes> decoded = decode_with(tool, *program, dir.path, "B.LZH");
        ASSERT_TRUE(decoded.has_value()) << tool_program(tool) << " rejected the member";
        EXPECT_TRUE(*decoded == input) << tool_program(tool) << " decoded " << decoded->size() << " bytes of "
                                       << input.size();
    }
#endif
}

std::vector<Sample> rule_corpus() {
    std::vector<Sample> corpus = built_corpus();
    corpus.erase(std::remove_if(corpus.begin(), corpus.end(), [](const Sample& s) { return s.input.size() < 4; }),
                 corpus.end());
    corpus.push_back({"300 KB of zeros (a middle segment of one match)", Bytes(300000, 0)});
    corpus.push_back({"40 KB of one byte", Bytes(40000, 'A')});
    corpus.push_back({"70 KB of noise (more literals than a block holds)", random_bytes(70000, 5)});
    Bytes ends_in_match = word_text(3000, 9);
    ends_in_match.insert(ends_in_match.end(), ends_in_match.begin() + 100, ends_in_match.begin() + 400);
    corpus.push_back({"ends with a match", ends_in_match});
    // Noise and the same noise again: a block whose matches all fall in one position class,
    // one that is not among the first eight.
    for (std::size_t size : {300u, 2000u}) {
        Bytes twice = random_bytes(size, 5);
        twice.insert(twice.end(), twice.begin(), twice.end());
        corpus.push_back({std::to_string(size) + " bytes of noise twice (one position class)", twice});
    }
    const std::vector<Sample> roms = option_roms();
    if (!roms.empty()) corpus.push_back(roms.front());
    return corpus;
}

}  // namespace

TEST(BestEncoder, EveryStreamKeepsTheRulesAndEveryDecoderDecodesIt) {
    BestWorkspace workspace;
    for (const Sample& sample : rule_corpus()) {
        SCOPED_TRACE(sample.name);
        Bytes stream;
        ASSERT_TRUE(encode_lh5_best(sample.input.data(), sample.input.size(), workspace, stream));
        expect_stream_rules(sample.input, stream);
        expect_decoders_agree(sample.input, member_of(sample.input, stream));
    }
}

TEST(BestEncoder, CodesOfCountsThatWouldMakeATreeDeeperThan16StayComplete) {
    // Counts that grow like the Fibonacci numbers make a Huffman tree one level deeper per
    // symbol: 22 of them would need 21 bits.
    SymbolCounts counts;
    std::uint32_t a = 1, b = 1;
    for (int s = 0; s < 22; ++s) {
        counts.symbols[s] = a;
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    counts.symbols[300] = 1;  // a match, so that the position code is there too
    counts.classes[5] = 1;
    for (std::uint32_t n : counts.symbols) counts.items += n;
    ASSERT_LE(counts.items, 65535u);
    BlockCodes codes;
    ASSERT_LT(block_bits(counts, codes), kForbiddenBlock);
    fit_block_codes(counts, codes);
    std::vector<unsigned> lengths(codes.literal_lengths.begin(), codes.literal_lengths.end());
    EXPECT_TRUE(complete_code(lengths, "literal/length code"));
    // Sent and read back, it decodes the block's symbols.
    Bytes stream;
    MemoryBits put{stream};
    put_fitted_head(codes, put, counts.items);
    std::size_t size = 0;
    for (int s = 0; s < 22; ++s) {
        for (std::uint32_t k = 0; k < counts.symbols[s]; ++k) put(codes.literal_lengths[s], codes.literal_codes[s]);
        size += counts.symbols[s];
    }
    put(codes.literal_lengths[300], codes.literal_codes[300]);  // length 47 at distance 21: class 5
    put(codes.position_lengths[5], codes.position_codes[5]);
    put(4, 20 & 15);
    put.finish();
    const StreamTrace trace = read_lh5_stream(stream, size + 47);
    ASSERT_EQ(trace.error, "");
    ASSERT_EQ(trace.blocks.size(), 1u);
    std::vector<unsigned> read(trace.blocks[0].literal_lengths.begin(), trace.blocks[0].literal_lengths.end());
    EXPECT_EQ(read, lengths);
}

TEST(BestEncoder, TheRulesCatchWhatTheyName) {
    // The rule checks themselves: a complete code passes, a short or long one does not; a
    // zero run of 19 takes a 0 and a 1 with 15.
    EXPECT_TRUE(complete_code({1, 2, 2}, "x"));
    EXPECT_FALSE(complete_code({1, 2, 3}, "x"));
    EXPECT_FALSE(complete_code({1, 1, 1}, "x"));
    std::vector<unsigned> lengths(22, 0);
    lengths[0] = 1;
    lengths[20] = 1;
    const auto symbols = expected_length_symbols(lengths, 21);
    const std::vector<std::pair<unsigned, unsigned>> want = {{3, 0}, {0, 0}, {1, 15}, {3, 0}};
    EXPECT_EQ(symbols, want);
}

TEST(BestEncoder, NoStreamForWhatNoStreamCanHold) {
    BestWorkspace workspace;
    Bytes stream{1, 2, 3};
    // Nothing to send: no block of 1 to 65535 items.
    EXPECT_FALSE(encode_lh5_best(nullptr, 0, workspace, stream));
    EXPECT_TRUE(stream.empty());
    // Three equal bytes can only be three literals of one symbol.
    const Bytes same(3, 'x');
    EXPECT_FALSE(encode_lh5_best(same.data(), same.size(), workspace, stream));
    // Four can: a literal and a match.
    const Bytes four(4, 'x');
    ASSERT_TRUE(encode_lh5_best(four.data(), four.size(), workspace, stream));
    expect_stream_rules(four, stream);
}

TEST(BestEncoder, SmallerThanTheClassicEncoderOnCode) {
    // Not a benchmark (`make bench` has the figures): on a VGA BIOS the stronger stream must
    // come out smaller than the classic one by a clear margin.
    const std::vector<Sample> roms = option_roms();
    const auto vga = std::find_if(roms.begin(), roms.end(), [](const Sample& s) { return s.name.rfind("vgabios-", 0) == 0; });
    if (vga == roms.end()) GTEST_SKIP() << "no VGA BIOS in /usr/share/seabios (package seabios)";
    const EncodeRun classic = encode_fresh(vga->input);
    BestWorkspace workspace;
    Bytes stream;
    ASSERT_TRUE(encode_lh5_best(vga->input.data(), vga->input.size(), workspace, stream));
    EXPECT_LT(stream.size() * 100, classic.data.size() * 97) << stream.size() << " against " << classic.data.size();
}
