// The bit writer's packing and size limit, and the Huffman code builder: tie rules, canonical
// codes and the limiting of code lengths to 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lzh/bit_writer.h"
#include "lzh/huffman.h"

namespace {

struct BitWriterFixture {
    CompressionState state;
    BitWriter writer;
    BitWriterFixture(std::uint32_t original_size) {
        state.output = File(std::tmpfile());
        state.original_size = original_size;
    }
    std::vector<std::uint8_t> bytes() {
        flush_bit_writer(writer, state);
        std::fflush(state.output.get());
        std::rewind(state.output.get());
        std::vector<std::uint8_t> out;
        int c;
        while ((c = std::fgetc(state.output.get())) != EOF) out.push_back(static_cast<std::uint8_t>(c));
        return out;
    }
};

}  // namespace

TEST(BitWriter, PacksFieldsMostSignificantBitFirst) {
    BitWriterFixture f(100);
    put_bits(f.writer, f.state, 3, 0b101);
    put_bits(f.writer, f.state, 16, 0xABCD);
    put_bits(f.writer, f.state, 0, 0);
    put_bits(f.writer, f.state, 7, 0);  // completes the third byte with zeros
    // 101 1010101111001101 then zeros: 10110101 01111001 10100000
    EXPECT_EQ(f.bytes(), (std::vector<std::uint8_t>{0xB5, 0x79, 0xA0}));
    EXPECT_EQ(f.state.compressed_size, 3u);
    EXPECT_FALSE(f.state.overflow);
}

TEST(BitWriter, SevenZeroBitsWriteNothingOnAByteBoundary) {
    BitWriterFixture f(100);
    put_bits(f.writer, f.state, 8, 0x5A);
    put_bits(f.writer, f.state, 7, 0);
    EXPECT_EQ(f.bytes(), (std::vector<std::uint8_t>{0x5A}));
}

TEST(BitWriter, DataMayReachTheInputSizeButNotPassIt) {
    BitWriterFixture f(2);
    put_bits(f.writer, f.state, 16, 0xFFFF);
    EXPECT_FALSE(f.state.overflow);
    EXPECT_EQ(f.state.compressed_size, 2u);
    put_bits(f.writer, f.state, 7, 0x7F);  // still pending, nothing written
    EXPECT_FALSE(f.state.overflow);
    put_bits(f.writer, f.state, 1, 1);     // a third byte
    EXPECT_TRUE(f.state.overflow);
    EXPECT_EQ(f.state.compressed_size, 2u);
    EXPECT_EQ(f.bytes(), (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

TEST(HuffmanCode, SiftDownPrefersTheLeftChildAndStopsOnATie) {
    std::uint16_t freq[3] = {5, 3, 3};
    HuffmanBuilder b;
    b.heap_size = 3;
    b.heap[1] = 0;
    b.heap[2] = 1;
    b.heap[3] = 2;
    sift_down(b, freq, 1);
    EXPECT_EQ(b.heap[1], 1);  // the left child of equal frequency moves up
    EXPECT_EQ(b.heap[2], 0);
    EXPECT_EQ(b.heap[3], 2);

    std::uint16_t tied[3] = {3, 3, 4};
    b.heap[1] = 0;
    b.heap[2] = 1;
    b.heap[3] = 2;
    sift_down(b, tied, 1);
    EXPECT_EQ(b.heap[1], 0);  // equal to its smaller child: stays
    EXPECT_EQ(b.heap[2], 1);
}

TEST(HuffmanCode, CanonicalCodesForASmallAlphabet) {
    // Frequencies 1, 1, 2, 4 give the lengths 3, 3, 2, 1; canonical codes hand the shortest
    // length the smallest code: symbol 3 = 0, symbol 2 = 10, symbols 0 and 1 = 110 and 111.
    std::uint16_t freq[7] = {1, 1, 2, 4};
    std::uint8_t lengths[4];
    std::uint16_t codes[4];
    HuffmanBuilder b;
    int root = build_huffman_code(b, 4, freq, lengths, codes);
    EXPECT_EQ(root, 6);  // the third internal node made
    EXPECT_EQ(freq[root], 8);
    EXPECT_EQ(std::vector<int>(lengths, lengths + 4), (std::vector<int>{3, 3, 2, 1}));
    EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{0b110, 0b111, 0b10, 0b0}));
}

TEST(HuffmanCode, FewerThanTwoSymbolsGiveNoTree) {
    HuffmanBuilder b;
    std::uint8_t lengths[14];
    std::uint16_t codes[14];
    std::uint16_t one[27] = {};
    one[5] = 9;
    std::fill(lengths, lengths + 14, 3);
    EXPECT_EQ(build_huffman_code(b, 14, one, lengths, codes), 5);
    EXPECT_EQ(codes[5], 0);
    EXPECT_TRUE(std::all_of(lengths, lengths + 14, [](int l) { return l == 0; }));

    std::uint16_t none[27] = {};
    codes[0] = 77;
    EXPECT_EQ(build_huffman_code(b, 14, none, lengths, codes), 0);
    EXPECT_EQ(codes[0], 0);
}

TEST(HuffmanCode, DeepTreesAreLimitedTo16BitsWithOne17PerUnitOfExcess) {
    // Twenty symbols with Fibonacci frequencies build a caterpillar tree: symbols 0 and 1 at
    // depth 19, then 18, 17, 16 and one symbol at each depth from 15 to 1. Counting everything
    // deeper than 16 at 16 puts five symbols there, so the code's sum is 2^16 + 3: three
    // units of excess, three "17"s, without line feeds.
    constexpr int n = 20;
    std::uint16_t freq[2 * n - 1] = {};
    freq[0] = 1;
    freq[1] = 1;
    for (int i = 2; i < n; ++i) freq[i] = static_cast<std::uint16_t>(freq[i - 1] + freq[i - 2]);
    const std::vector<std::uint16_t> symbol_freq(freq, freq + n);
    std::uint8_t lengths[n];
    std::uint16_t codes[n];
    HuffmanBuilder b;
    int root = build_huffman_code(b, n, freq, lengths, codes);
    EXPECT_EQ(b.depth_repairs, 3u);
    EXPECT_GE(root, n);

    // A complete prefix code of at most 16 bits; rarer symbols never get shorter codes.
    std::uint32_t kraft = 0;
    for (int i = 0; i < n; ++i) {
        ASSERT_GE(lengths[i], 1);
        ASSERT_LE(lengths[i], 16);
        kraft += 1u << (16 - lengths[i]);
        for (int j = 0; j < n; ++j) {
            if (symbol_freq[i] < symbol_freq[j]) {
                EXPECT_GE(lengths[i], lengths[j]) << i << " " << j;
            }
        }
    }
    EXPECT_EQ(kraft, 1u << 16);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j || lengths[i] > lengths[j]) continue;
            // code i must not be a prefix of code j
            EXPECT_NE(codes[j] >> (lengths[j] - lengths[i]), codes[i]) << i << " " << j;
        }
    }
}
