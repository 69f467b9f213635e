// CRC-16/ARC, sixteen bytes at a time.
#include "lzh/crc16.h"

#include <utility>

namespace {

// The CRC carried over the N bytes at `bytes` (N a slice count of the table): the CRC meets the
// first two, and each byte's remainder is then carried past the bytes behind it by the
// matching slice. One load and one exclusive or a byte, unrolled by the index pack.
template <std::size_t... K>
inline std::uint16_t fold(std::uint16_t crc, const std::uint8_t* bytes, std::index_sequence<K...>) {
    constexpr std::size_t n = sizeof...(K) + 2;
    const CrcTable& table = kCrcTable;
    const unsigned x = crc ^ (bytes[0] | (unsigned{bytes[1]} << 8));
    const unsigned first = table[n - 1][x & 0xFFu] ^ table[n - 2][x >> 8];
    return static_cast<std::uint16_t>((first ^ ... ^ table[n - 3 - K][bytes[K + 2]]));
}

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) crc = fold(crc, bytes + i, std::make_index_sequence<14>());
    if (i + 8 <= count) {
        crc = fold(crc, bytes + i, std::make_index_sequence<6>());
        i += 8;
    }
    for (; i < count; ++i) {
        crc = static_cast<std::uint16_t>(kCrcTable[0][(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8));
    }
    return crc;
}
