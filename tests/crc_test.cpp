// CRC-16 of members: the known check value, and each way of computing it (the sliced tables
// everywhere, carry-less multiplication where the processor has it) against a bit-by-bit
// computation for every length and split of a buffer, and for long buffers at every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lzh/crc16.h"

namespace {

// CRC-16/ARC one bit at a time, straight from the polynomial.
std::uint16_t bitwise_crc(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>((crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1);
    }
    return crc;
}

std::vector<std::uint8_t> random_bytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t seed = 12345;
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

TEST(Crc16, CheckValueOfTheDigits) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16_update(0, digits, sizeof digits), 0xBB3D);  // the published CRC-16/ARC check
}

TEST(Crc16, TheTablesAreAvailableEverywhere) { EXPECT_TRUE(crc16_method_available(CrcMethod::Table)); }

// Each method, under its own name; one the processor lacks is skipped, saying so.
class Crc16Method : public testing::TestWithParam<CrcMethod> {
  protected:
    void SetUp() override {
        if (!crc16_method_available(GetParam())) GTEST_SKIP() << "this processor or build lacks the method";
    }
    std::uint16_t crc(std::uint16_t start, const std::uint8_t* bytes, std::size_t count) const {
        return crc16_update_by(GetParam(), start, bytes, count);
    }
};

TEST_P(Crc16Method, CheckValueOfTheDigits) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc(0, digits, sizeof digits), 0xBB3D);
}

// Every length up to past the four-register folding, split anywhere: a fault in the head, the
// sixteen-byte folding, the 64-byte folding, the merge of the four registers or the tail
// shows as a length or a split that disagrees.
TEST_P(Crc16Method, AnyLengthAndSplitAgreesWithBitwise) {
    const std::vector<std::uint8_t> bytes = random_bytes(300);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::uint16_t expected = bitwise_crc(0x1234, bytes.data(), length);
        for (std::size_t split = 0; split <= length; ++split) {
            const std::uint16_t head = crc(0x1234, bytes.data(), split);
            ASSERT_EQ(crc(head, bytes.data() + split, length - split), expected)
                << "length " << length << ", split " << split;
        }
    }
}

// Long data at every alignment of its first byte, from several starting CRCs, including data
// that drives the folded registers to all ones and to all zeros.
TEST_P(Crc16Method, LongDataAtEveryAlignmentAgreesWithBitwise) {
    std::vector<std::uint8_t> bytes = random_bytes(70000);
    std::fill(bytes.begin() + 20000, bytes.begin() + 24000, std::uint8_t{0xFF});
    std::fill(bytes.begin() + 30000, bytes.begin() + 34000, std::uint8_t{0});
    for (const std::uint16_t start : {0x0000, 0xFFFF, 0xA5C3}) {
        for (std::size_t align = 0; align < 16; ++align) {
            for (const std::size_t length : {std::size_t{1000}, std::size_t{4093}, std::size_t{65536 + 7}}) {
                ASSERT_EQ(crc(start, bytes.data() + align, length), bitwise_crc(start, bytes.data() + align, length))
                    << "start " << start << ", alignment " << align << ", length " << length;
            }
        }
    }
}

// What the system uses is one of the methods, and agrees with the tables.
TEST(Crc16, TheChosenMethodAgreesWithTheTables) {
    const std::vector<std::uint8_t> bytes = random_bytes(5000);
    for (std::size_t length = 0; length <= bytes.size(); length += 37) {
        ASSERT_EQ(crc16_update(7, bytes.data(), length), crc16_update_by(CrcMethod::Table, 7, bytes.data(), length));
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Crc16Method, testing::Values(CrcMethod::Table, CrcMethod::CarrylessMultiply),
                         [](const testing::TestParamInfo<CrcMethod>& info) {
                             return info.param == CrcMethod::Table ? "Table" : "CarrylessMultiply";
                         });

}  // namespace
