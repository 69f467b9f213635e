// CRC-16/ARC, eight bytes at a time.
#include "lzh/crc16.h"

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    // Eight bytes at a time: the CRC meets the first two, and each byte's remainder is then
    // carried past the bytes behind it by the matching slice.
    const CrcTable& table = kCrcTable;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const unsigned x = crc ^ (bytes[i] | (unsigned{bytes[i + 1]} << 8));
        crc = static_cast<std::uint16_t>(table[7][x & 0xFFu] ^ table[6][x >> 8] ^ table[5][bytes[i + 2]] ^
                                         table[4][bytes[i + 3]] ^ table[3][bytes[i + 4]] ^ table[2][bytes[i + 5]] ^
                                         table[1][bytes[i + 6]] ^ table[0][bytes[i + 7]]);
    }
    for (; i < count; ++i) {
        crc = static_cast<std::uint16_t>(table[0][(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8));
    }
    return crc;
}
