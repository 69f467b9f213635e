// CRC-16/ARC (reflected polynomial A001h, initial value 0): the data CRC of every member.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Tables for CRC-16/ARC (reflected polynomial A001h). Slice 0: byte index => the remainder
// of that byte; slice k: the remainder of that byte followed by k zero bytes, so that sixteen
// bytes can be folded into the CRC at once.
using CrcTable = std::array<std::array<std::uint16_t, 256>, 16>;

constexpr CrcTable make_crc_table() {
    CrcTable table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1u) ? (r >> 1) ^ 0xA001u : r >> 1;
        table[0][i] = static_cast<std::uint16_t>(r);
    }
    for (unsigned k = 1; k < table.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned r = table[k - 1][i];
            table[k][i] = static_cast<std::uint16_t>(table[0][r & 0xFFu] ^ (r >> 8));
        }
    }
    return table;
}

// The one table of the system, made by the compiler: a run builds nothing.
inline constexpr CrcTable kCrcTable = make_crc_table();
static_assert(kCrcTable[0][1] == 0xC0C1 && kCrcTable[0][0x80] == 0xA001, "CRC-16/ARC remainders");

// The CRC `crc` carried on over `count` bytes. Every CRC of the system goes through here: the
// counted reads and writes, the decoder and the sample members of the tests.
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count);
