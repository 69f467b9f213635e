// CRC-16 of members: the known check value, and the sixteen- and eight-byte folding against a bit-by-bit
// computation for every length and split of a buffer.
#include <gtest/gtest.h>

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

TEST(Crc16, CheckValueOfTheDigits) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16_update(0, digits, sizeof digits), 0xBB3D);  // the published CRC-16/ARC check
}

TEST(Crc16, AnyLengthAndSplitAgreesWithBitwise) {
    std::vector<std::uint8_t> bytes(64);
    std::uint32_t seed = 12345;
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::uint16_t expected = bitwise_crc(0x1234, bytes.data(), length);
        for (std::size_t split = 0; split <= length; ++split) {
            const std::uint16_t head = crc16_update(0x1234, bytes.data(), split);
            ASSERT_EQ(crc16_update(head, bytes.data() + split, length - split), expected)
                << "length " << length << ", split " << split;
        }
    }
}

}  // namespace
