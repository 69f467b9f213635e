// The block coder's stream, field by field: the tables of one-symbol blocks, position codes,
// zero runs and the short-table forms, and where blocks end. Streams are read back with the
// independent reader of lh5_support.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lzh/block_coder.h"
#include "tests/lh5_support.h"

namespace {

Item literal(unsigned byte) { return {byte, 0}; }
Item match(unsigned length, unsigned position) { return {length + 253, position}; }

std::vector<Item> repeat(const std::vector<Item>& items, int times) {
    std::vector<Item> out;
    for (int t = 0; t < times; ++t) out.insert(out.end(), items.begin(), items.end());
    return out;
}

// About 20000 items from random bytes, a fifth of them matches: several blocks, and more data
// than the bit writer's buffer holds.
std::vector<Item> noise_items() {
    const Bytes noise = random_bytes(40000, 13);
    std::vector<Item> items;
    for (std::size_t i = 0; i + 1 < noise.size(); i += 2) {
        if (noise[i] % 5 == 0) {
            items.push_back(match(3 + noise[i + 1] % 40, (noise[i] * 37u + noise[i + 1]) % 8191));
        } else {
            items.push_back(literal(noise[i + 1]));
        }
    }
    return items;
}

StreamTrace code_and_read(const std::vector<Item>& items) {
    Bytes data = run_block_coder(items);
    StreamTrace trace = read_lh5_stream(data, 0, items.size(), /*lenient=*/true);
    EXPECT_EQ(trace.error, "");
    EXPECT_EQ(all_items(trace), items);
    EXPECT_EQ(data.size(), (trace.bits_read + 7) / 8) << "the stream ends with its last partial byte";
    return trace;
}

}  // namespace

TEST(BlockCoder, OneSymbolBlockHasEmptyTablesAndFreeItems) {
    // Item count 5 (16 bits), 0 and 0 (5 bits each), 0 and the symbol 61h (9 bits each), 0
    // and 0 (4 bits each): 52 bits, the items themselves cost nothing; 4 zero bits complete
    // the last byte.
    const std::vector<Item> items(5, literal('a'));
    EXPECT_EQ(run_block_coder(items), (Bytes{0x00, 0x05, 0x00, 0x00, 0x06, 0x10, 0x00}));
}

TEST(BlockCoder, BlockWithoutMatchesSendsAnEmptyPositionTable) {
    StreamTrace trace = code_and_read({literal('a'), literal('b'), literal('a')});
    ASSERT_EQ(trace.blocks.size(), 1u);
    EXPECT_EQ(trace.blocks[0].position_single, 0);
    EXPECT_TRUE(trace.blocks[0].position_lengths.empty());
    EXPECT_EQ(trace.blocks[0].literal_single, -1);
}

TEST(BlockCoder, PositionCodesAreAClassAndTheBitsBelowTheTopBit) {
    struct Case {
        unsigned position;
        unsigned position_class;
        unsigned extra_bits;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {3, 2, 1}, {8190, 13, 12}, {4096, 13, 12}, {100, 7, 6}};
    std::vector<Item> items{literal('x')};
    for (const Case& c : cases) items.push_back(match(3, c.position));
    StreamTrace trace = code_and_read(items);
    ASSERT_EQ(trace.blocks.size(), 1u);
    const BlockTrace& block = trace.blocks[0];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.position);
        const unsigned symbol_bits = block.literal_lengths[256];
        EXPECT_EQ(block.item_bits[i + 1], symbol_bits + block.position_lengths[c.position_class] + c.extra_bits);
    }
}

TEST(BlockCoder, ZeroRunsOf19And20LiteralLengths) {
    // Literals 0, 20 and 41: 19 unused symbols between the first two, 20 between the others.
    StreamTrace trace = code_and_read(repeat({literal(0), literal(20), literal(41), literal(41)}, 3));
    std::vector<std::pair<unsigned, unsigned>> zero_runs;
    for (auto [symbol, extra] : trace.blocks.at(0).length_symbols) {
        if (symbol <= 2) zero_runs.emplace_back(symbol, extra);
    }
    using Run = std::pair<unsigned, unsigned>;
    EXPECT_EQ(zero_runs, (std::vector<Run>{{0, 0}, {1, 15}, {2, 0}}));
}

TEST(BlockCoder, ShortZeroRunsAndLongLeadingRun) {
    // Literals 'a', 'c', 'g' and 'x': runs of 97 (before 'a'), 1, 3 and 16 unused symbols.
    StreamTrace trace = code_and_read(repeat({literal('a'), literal('c'), literal('g'), literal('x')}, 2));
    std::vector<std::pair<unsigned, unsigned>> zero_runs;
    for (auto [symbol, extra] : trace.blocks.at(0).length_symbols) {
        if (symbol <= 2) zero_runs.emplace_back(symbol, extra);
    }
    using Run = std::pair<unsigned, unsigned>;
    EXPECT_EQ(zero_runs, (std::vector<Run>{{2, 77}, {0, 0}, {1, 0}, {1, 13}}));
}

TEST(BlockCoder, CountAfterIndex2InTheCodeLengthTable) {
    {
        // One frequent literal gets the code length 1 (code-length symbol 3): the 2-bit count
        // stands after index 2 although it is 0.
        std::vector<Item> items(40, literal('a'));
        items.push_back(literal('b'));
        items.push_back(literal('c'));
        StreamTrace trace = code_and_read(items);
        const BlockTrace& block = trace.blocks.at(0);
        ASSERT_FALSE(block.table_lengths.empty());
        EXPECT_NE(block.table_lengths[3], 0u);
        EXPECT_EQ(block.skip_after_2, 0u);
    }
    {
        // Sixteen equally frequent literals all get length 4 (symbol 6); symbols 3 to 5 are
        // absent and the count is 3.
        std::vector<Item> items;
        for (unsigned c = 'a'; c < 'a' + 16; ++c) items.push_back(literal(c));
        StreamTrace trace = code_and_read(items);
        const BlockTrace& block = trace.blocks.at(0);
        ASSERT_FALSE(block.table_lengths.empty());
        EXPECT_EQ(block.skip_after_2, 3u);
        EXPECT_EQ(block.table_lengths[6], 1u);
    }
}

TEST(BlockCoder, LongLengthsInShortTablesAreRunsOfOnes) {
    // Position classes 1 to 8 with frequencies 64, 32, ..., 2, 1, 1: lengths 1 to 7 and 7.
    std::vector<Item> items;
    for (unsigned cls = 1; cls <= 8; ++cls) {
        const int count = cls == 8 ? 1 : 128 >> cls;
        for (int i = 0; i < count; ++i) items.push_back(match(3, 1u << (cls - 1)));
    }
    StreamTrace trace = code_and_read(items);
    const BlockTrace& block = trace.blocks.at(0);
    ASSERT_EQ(block.position_lengths.size(), 14u);
    EXPECT_EQ(std::vector<unsigned>(block.position_lengths.begin(), block.position_lengths.begin() + 9),
              (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 7}));
    // Lengths up to 6 take 3 bits; 7 is written as 1110.
    EXPECT_EQ(block.position_length_bits, (std::vector<unsigned>{3, 3, 3, 3, 3, 3, 3, 4, 4}));
}

TEST(BlockCoder, BlocksEndWhereANewGroupWouldReachTheBufferLessTwentyFour) {
    // A new group begins only below byte 16360 of the 16384-byte item buffer; a group of
    // eight literals takes 9 bytes and each match in it 2 more. Starting a stream of
    // literals with some matches moves the group starts:
    //   no match:    group 1818 (from 0) would begin at 16362: 1818 groups in the block;
    //   8 matches:   group 1816 would begin at exactly 16360: 1816 groups;
    //   12 matches:  group 1815 begins at 16359 and still fits, 1816 at 16368: 1816 groups;
    //   all matches: 25 bytes a group, group 655 would begin at 16375: 655 groups.
    struct Case {
        unsigned leading_matches;
        Item item;
        unsigned first_block_groups;
    };
    const Case cases[] = {
        {0, literal('q'), 1818}, {8, literal('q'), 1816}, {12, literal('q'), 1816}, {0, match(5, 1), 655},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leading_matches);
        const unsigned first_block = c.first_block_groups * 8;
        std::vector<Item> items(first_block + 5, c.item);
        for (unsigned i = 0; i < c.leading_matches; ++i) items[i] = match(4, 2);
        StreamTrace trace = code_and_read(items);
        ASSERT_EQ(trace.blocks.size(), 2u);
        EXPECT_EQ(trace.blocks[0].item_count, first_block);
        EXPECT_EQ(trace.blocks[1].item_count, 5u);
    }
}

TEST(BlockCoder, AnItemIsRefusedExactlyWhenTheBlockSentBeforeItOverflows) {
    // put_item takes every item while the overflow flag is clear and refuses the one whose
    // block, sent first, broke the limit: the encoder stops on that refusal instead of testing
    // the flag for each item. Limits that break inside the first block, in a later one, or
    // only in the last block (sent when the stream is finished), and one that is never broken.
    const std::vector<Item> items = noise_items();
    const std::uint32_t size = static_cast<std::uint32_t>(run_block_coder(items).size());
    static BlockCoder coder;  // large; one for the test
    bool some_refused = false;
    bool some_broken_at_the_end = false;
    for (const std::uint32_t limit : {0u, 100u, 12000u, size - 1, size}) {
        SCOPED_TRACE(limit);
        CompressionState state;
        state.output = File(std::tmpfile());
        state.original_size = limit;
        start_block_coder(coder, state);
        std::size_t taken = 0;
        bool refused = false;
        for (const Item& item : items) {
            if (!put_item(coder, item.symbol, item.position)) {
                refused = true;
                break;
            }
            ASSERT_FALSE(state.overflow) << "item " << taken << " was taken under a broken limit";
            ++taken;
        }
        EXPECT_EQ(refused, state.overflow);
        if (refused) {
            EXPECT_LT(taken, items.size());
            some_refused = true;
        } else {
            EXPECT_EQ(taken, items.size());
            finish_block_coder(coder, state);
            some_broken_at_the_end = some_broken_at_the_end || state.overflow;
        }
        EXPECT_EQ(state.overflow, limit < size);
    }
    EXPECT_TRUE(some_refused);
    EXPECT_TRUE(some_broken_at_the_end);
}

TEST(BlockCoder, TheSizeLimitStopsTheDataAtItsLastAllowedByte) {
    // Blocks of literals and matches whose data outgrows the bit writer's buffer. Under a
    // limit below the data's natural size the overflow flag is set and exactly `limit` bytes
    // are counted; what reached the file is the start of the unlimited data. At or above the
    // natural size the data is complete. Limits near the end, near the buffer size and tiny
    // ones cover the byte-by-byte path that serves the last few bytes before the limit.
    const std::vector<Item> items = noise_items();
    const Bytes full = run_block_coder(items);
    ASSERT_GT(full.size(), 2 * kBitWriterBufferSize);
    const std::uint32_t size = static_cast<std::uint32_t>(full.size());
    std::vector<std::uint32_t> limits{0, 1, 7, 8, 9, 15, 100, 4088, 4095, 4096, 4097, 4103, 4104, 8200};
    for (std::uint32_t back = 0; back <= 17; ++back) limits.push_back(size - back);
    limits.push_back(size + 1);
    for (const std::uint32_t limit : limits) {
        SCOPED_TRACE(limit);
        const EncodeRun run = run_block_coder_limited(items, limit);
        if (limit >= size) {
            EXPECT_FALSE(run.overflow);
            EXPECT_EQ(run.data, full);
            continue;
        }
        EXPECT_TRUE(run.overflow);
        EXPECT_EQ(run.compressed_size, limit);
        ASSERT_LE(run.data.size(), limit);
        EXPECT_TRUE(std::equal(run.data.begin(), run.data.end(), full.begin()));
    }
}

// Eighteen literals with Fibonacci frequencies (1, 1, 2, ..., 2584) make a caterpillar tree
// whose two rarest symbols sit at depth 17: the code is cut to 16 bits at the cost of one
// unit of excess depth, and the coder tells its listener so once. The stream still reads back.
TEST(BlockCoder, ACodeCutTo16BitsIsReportedOncePerUnitOfExcess) {
    std::vector<Item> items;
    unsigned a = 1, b = 1;
    for (unsigned symbol = 0; symbol < 18; ++symbol) {
        items.insert(items.end(), a, literal('A' + symbol));
        const unsigned next = a + b;
        a = b;
        b = next;
    }
    const EncodeRun run = run_block_coder_limited(items, 1u << 30);
    EXPECT_EQ(run.depth_repairs, 1u);
    EXPECT_EQ(run.slides, 0u);
    const StreamTrace trace = read_lh5_stream(run.data, 0, items.size(), /*lenient=*/true);
    EXPECT_EQ(trace.error, "");
    ASSERT_EQ(trace.blocks.size(), 1u);
    EXPECT_EQ(*std::max_element(trace.blocks[0].literal_lengths.begin(), trace.blocks[0].literal_lengths.end()), 16u);
    EXPECT_EQ(all_items(trace), items);
}
