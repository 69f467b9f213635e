// The -lh5- encoder end to end over in-memory inputs: known streams, the lazy choice on runs,
// the dictionary's reach, progress dots, the size limit and streams of several blocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lzh/lh5_encoder.h"
#include "tests/lh5_support.h"

namespace {

Item literal(unsigned byte) { return {byte, 0}; }
Item match(unsigned length, unsigned position) { return {length + 253, position}; }

std::uint16_t crc_of(const Bytes& bytes) {
    return crc16_update(0, bytes.data(), bytes.size());
}

}  // namespace

TEST(Lh5Encoder, KnownStreams) {
    // Both streams were worked out by hand from the stream format and are accepted by lha,
    // bsdtar and 7zz. The second depends on the heap's tie rule: 'a' and 'b' are equally
    // frequent.
    Bytes zeros(300, 0);
    Bytes abc(21, 'a');
    abc.insert(abc.end(), 21, 'b');
    abc.push_back('c');
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    const Case cases[] = {
        {"300 zero bytes", zeros, {0x00, 0x03, 0x28, 0x04, 0x4b, 0xfd, 0xa2, 0x71, 0x81, 0x80, 0x58}},
        {"21 a, 21 b, c", abc, {0x00, 0x05, 0x30, 0x04, 0x6d, 0x44, 0x84, 0xda, 0xe4, 0xce, 0x00, 0xce, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeRun run = encode_fresh(c.input);
        EXPECT_FALSE(run.overflow);
        EXPECT_EQ(run.data, c.expected);
        EXPECT_EQ(run.compressed_size, c.expected.size());
        EXPECT_EQ(run.original_size, c.input.size());
        EXPECT_EQ(run.crc, crc_of(c.input));
        EXPECT_EQ(run.slides + run.depth_repairs, 0u);
    }
}

TEST(Lh5Encoder, RunsAreOneLiteralThenMatchesAtDistanceOne) {
    struct Case {
        std::size_t length;
        std::vector<Item> items;
    };
    const Case cases[] = {
        {100, {literal('y'), match(99, 0)}},
        {256, {literal('y'), match(255, 0)}},
        {258, {literal('y'), match(256, 0), literal('y')}},
        {1000, {literal('y'), match(256, 0), match(256, 0), match(256, 0), match(231, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes input(c.length, 'y');
        EncodeRun run = encode_fresh(input, /*unlimited=*/true);
        StreamTrace trace = read_lh5_stream(run.data, input.size());
        EXPECT_EQ(trace.error, "");
        EXPECT_EQ(trace.output, input);
        EXPECT_EQ(all_items(trace), c.items);
    }
}

TEST(Lh5Encoder, DictionaryReaches8191BytesBackButNot8192) {
    const Bytes head = random_bytes(16, 7);
    for (std::size_t distance : {8191u, 8192u}) {
        SCOPED_TRACE(distance);
        Bytes input = head;
        const Bytes filler = random_bytes(distance - head.size(), 8);
        input.insert(input.end(), filler.begin(), filler.end());
        input.insert(input.end(), head.begin(), head.end());
        EncodeRun run = encode_fresh(input, /*unlimited=*/true);
        StreamTrace trace = read_lh5_stream(run.data, input.size());
        ASSERT_EQ(trace.error, "");
        EXPECT_EQ(trace.output, input);
        const std::vector<Item> items = all_items(trace);
        if (distance == 8191) {
            EXPECT_EQ(items.back(), match(16, 8190));
        } else {
            ASSERT_GE(items.size(), 16u);
            for (std::size_t i = items.size() - 16; i < items.size(); ++i) EXPECT_LT(items[i].symbol, 256u) << i;
        }
    }
}

TEST(Lh5Encoder, MatchLengthIsCutToTheDataOnlyAfterTheLastAdvanceOfAMatch) {
    // While the L - 1 positions covered by a match are inserted, each insertion starts from
    // the previous one's match length as found, even where it runs past the data into old
    // bytes of the buffer; the length is cut to the remaining data only after the last of
    // them. This input of 8448 bytes (one full first read, so after the slide the buffer
    // behind the data holds the data's own bytes) ends in a match of 11 bytes whose position
    // code is 3; cutting the length after every one of those insertions would lead the tree
    // to position code 1 instead.
    const Bytes input = copy_heavy_input(71929, 8448);
    EncodeRun run = encode_fresh(input, /*unlimited=*/true);
    StreamTrace trace = read_lh5_stream(run.data, input.size());
    ASSERT_EQ(trace.error, "");
    EXPECT_TRUE(trace.output == input);
    const std::vector<Item> items = all_items(trace);
    ASSERT_EQ(items.size(), 494u);
    EXPECT_EQ(items.back(), match(11, 3));
}

TEST(Lh5Encoder, TheBufferKeepsAnEarlierInputBehindTheData) {
    // The text buffer is cleared only once, when it is allocated. Comparisons near the end
    // of a short input run into the bytes behind it, which are zeros in a fresh workspace
    // and the earlier input's bytes after another compression; they decide between equally
    // long matches: here the last item, a match of 3 bytes, at position code 3 or 51.
    const Bytes earlier = copy_heavy_input(15, 9000);
    const Bytes input = copy_heavy_input(1000015, 200);
    auto workspace = std::make_unique<Lh5Workspace>();
    run_encoder(earlier, *workspace, true);
    struct Case {
        const char* name;
        EncodeRun run;
        Item last;
    };
    const Case cases[] = {
        {"fresh workspace", encode_fresh(input, true), match(3, 3)},
        {"after another input", run_encoder(input, *workspace, true), match(3, 51)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamTrace trace = read_lh5_stream(c.run.data, input.size());
        ASSERT_EQ(trace.error, "");
        EXPECT_TRUE(trace.output == input);
        const std::vector<Item> items = all_items(trace);
        ASSERT_EQ(items.size(), 15u);
        EXPECT_EQ(items.back(), c.last);
    }
}

// The listener hears of every slide of the dictionary, one per 8192 input bytes taken in past
// the first window; the driver shows each as a progress dot.
TEST(Lh5Encoder, OneSlidePer8192Bytes) {
    struct Case {
        std::size_t size;
        unsigned slides;
    };
    const Case cases[] = {
        {0, 0}, {8191, 0}, {8192, 1}, {8448, 1}, {3 * 8192 + 100, 3}, {5 * 8192, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes input = word_text(c.size, 3);
        EncodeRun run = encode_fresh(input);
        EXPECT_EQ(run.slides, c.slides);
        if (c.size > 0) {
            EXPECT_FALSE(run.overflow);
        }
    }
}

TEST(Lh5Encoder, DataMayGrowToTheInputSizeButNotBeyond) {
    const std::optional<Bytes> fit = exact_fit_input();
    ASSERT_TRUE(fit.has_value()) << "no input of the family fits exactly";
    const Bytes& input = *fit;
    const Bytes shorter(input.begin(), input.end() - 1);

    EncodeRun exact = encode_fresh(input);
    EXPECT_FALSE(exact.overflow);
    EXPECT_EQ(exact.compressed_size, exact.original_size);
    StreamTrace trace = read_lh5_stream(exact.data, input.size());
    EXPECT_EQ(trace.error, "");
    EXPECT_EQ(trace.output, input);

    EncodeRun over = encode_fresh(shorter);
    EXPECT_TRUE(over.overflow);
    EXPECT_LE(over.compressed_size, over.original_size);
}

TEST(Lh5Encoder, StreamsOfSeveralBlocksDecode) {
    const Bytes input = word_text(200000, 5);
    EncodeRun run = encode_fresh(input);
    ASSERT_FALSE(run.overflow);
    EXPECT_EQ(run.original_size, input.size());
    EXPECT_EQ(run.crc, crc_of(input));
    StreamTrace trace = read_lh5_stream(run.data, input.size());
    EXPECT_EQ(trace.error, "");
    EXPECT_GE(trace.blocks.size(), 2u);
    EXPECT_TRUE(trace.output == input);
}

TEST(Lh5Encoder, AnOverflowLeavesNothingForTheNextCompression) {
    // Random input overflows in the middle of a block, leaving its frequencies counted; the
    // next compression in the same workspace must start from clean counts.
    auto workspace = std::make_unique<Lh5Workspace>();
    EncodeRun random = run_encoder(random_bytes(20000, 9), *workspace);
    EXPECT_TRUE(random.overflow);
    EncodeRun zeros = run_encoder(Bytes(300, 0), *workspace);
    EXPECT_FALSE(zeros.overflow);
    EXPECT_EQ(zeros.data, (Bytes{0x00, 0x03, 0x28, 0x04, 0x4b, 0xfd, 0xa2, 0x71, 0x81, 0x80, 0x58}));
}

TEST(Lh5Encoder, EmptyAndTinyInputsOverflow) {
    for (std::size_t size : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(size);
        EncodeRun run = encode_fresh(Bytes(size, 'k'));
        EXPECT_TRUE(run.overflow);
        EXPECT_EQ(run.original_size, size);
        EXPECT_LE(run.compressed_size, size);
    }
}
