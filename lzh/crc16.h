// CRC-16/ARC (reflected polynomial A001h, initial value 0): the data CRC of every member.
//
// Two ways compute the same CRC. The table form, which every host has, folds sixteen bytes at
// a time with one table load per byte. On x86-64 processors that multiply without carries
// (PCLMULQDQ), sixteen bytes at a time are folded with two such multiplications instead; the
// processor is asked once, at the first CRC of the run, and the table form is used where the
// instruction is missing or unknown to the compiler's target.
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

// The ways of computing the CRC.
enum class CrcMethod {
    Table,              // the sliced tables: every host
    CarrylessMultiply,  // folding by carry-less multiplication: x86-64 with PCLMULQDQ
};

// Whether this processor and this build can compute the CRC by `method`.
bool crc16_method_available(CrcMethod method);

// The CRC `crc` carried on over `count` bytes by `method`, which must be available.
std::uint16_t crc16_update_by(CrcMethod method, std::uint16_t crc, const std::uint8_t* bytes, std::size_t count);

// The CRC `crc` carried on over `count` bytes, by the fastest method available. Every CRC of
// the system goes through here: the counted reads and writes, the decoder and the sample
// members of the tests.
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count);
