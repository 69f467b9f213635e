// The run's large blocks: backing them with memory at once must not change what they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/memory.h"

namespace {

struct BlockSize {
    std::size_t bytes;
};

class LargeBlocks : public ::testing::TestWithParam<BlockSize> {};

// Zero-filled blocks read zero everywhere, whether they are backed at once or not.
TEST_P(LargeBlocks, AZeroFilledBlockReadsZero) {
    const std::size_t bytes = GetParam().bytes;
    Block<std::uint8_t> block = allocate_zeroed<std::uint8_t>(bytes);
    ASSERT_TRUE(block);
    EXPECT_TRUE(std::all_of(block.get(), block.get() + bytes, [](std::uint8_t b) { return b == 0; }));
}

// Backing a block that already holds data (odd start, odd length) keeps every byte of it.
TEST_P(LargeBlocks, BackingKeepsWhatABlockHolds) {
    const std::size_t bytes = GetParam().bytes;
    std::vector<std::uint8_t> data(bytes + 1);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::vector<std::uint8_t> expected = data;
    back_with_memory(data.data() + 1, bytes);
    EXPECT_EQ(data, expected);
}

// A vector whose allocator leaves entries unfilled still holds what was put in it when it grows.
TEST_P(LargeBlocks, AnUnfilledVectorKeepsItsEntriesAsItGrows) {
    const std::size_t bytes = GetParam().bytes;
    std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>> grown;
    grown.assign(bytes / 2, 0xA5);
    grown.resize(bytes);
    EXPECT_TRUE(std::all_of(grown.begin(), grown.begin() + bytes / 2, [](std::uint8_t b) { return b == 0xA5; }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeBlocks,
                         ::testing::Values(BlockSize{kBackedBlockSize - 1}, BlockSize{kBackedBlockSize},
                                           BlockSize{kBackedBlockSize * 5 + 123}, BlockSize{320 * 1024}));

}  // namespace
