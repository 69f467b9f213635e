// The state of one compression, shared by the member writer, the encoder and the bit writer,
// and the counted input and output through which every byte of a member's input passes.
//
// A fatal error (no temporary file, a failed write, no memory) is recorded in the state rather
// than ending the program: the compression stops at the next check and the driver hands the
// message up to the run, which prints it, saves what earlier steps did and ends with status 1.
//
// A member's data CRC is the CRC-16 of its whole input. The running CRC is updated by every
// counted read (the encoder's input) and every counted write (the header and stored data);
// the `-lh5-` data bytes the bit writer emits are not counted and never enter it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lzh/module_format.h"

struct Console;

// Tables for CRC-16/ARC (reflected polynomial A001h). Slice 0: byte index => the remainder
// of that byte; slice k: the remainder of that byte followed by k zero bytes, so that eight
// bytes can be folded into the CRC at once.
using CrcTable = std::array<std::array<std::uint16_t, 256>, 8>;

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

struct CompressionState {
    Console* console = nullptr;          // messages, progress dots and "17"
    std::FILE* input = nullptr;          // the input file, raw bytes
    std::FILE* output = nullptr;         // the temporary member file, raw bytes
    std::uint32_t original_size = 0;     // input bytes read so far
    std::uint32_t compressed_size = 0;   // data bytes written so far
    bool overflow = false;               // set when the data would outgrow the input read so far
    std::uint16_t crc = 0;               // running CRC of counted reads and writes
    bool show_progress = false;          // print "Adding %s ", the dots and the ratio
    std::uint8_t header_size = 0;        // H: header bytes after the checksum byte
    std::array<std::uint8_t, kMemberLeadBytes + kLargestHeaderSize> header{};  // the member header, offsets 0 to H + 1
    std::uint16_t data_crc = 0;          // CRC-16 of the whole input
    std::uint16_t load_segment = 0;      // load address written at member offsets 17 to 18
    std::uint16_t load_offset = 0;       // load address written at member offsets 15 to 16
    const char* fatal = nullptr;         // the first fatal error's message; null while there is none
};

// Reads up to `count` input bytes, adds the number read to the original size and runs the
// bytes through the running CRC. End of file and read errors both show as a short count.
std::size_t read_counted(CompressionState& state, std::uint8_t* buffer, std::size_t count);

// Writes `count` bytes to the output; a short write is fatal ("Unable to write"). The bytes
// then enter the running CRC. Nothing is written once a fatal error has been recorded.
void write_counted(CompressionState& state, const std::uint8_t* buffer, std::size_t count);

// Records a fatal error of the compression; the first one's message is kept. The caller
// stops its work and returns.
void fatal_error(CompressionState& state, const char* message);
