// CRC-16, counted input and output, and the compressor's fatal errors.
#include "lzh/compression_state.h"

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

std::size_t read_counted(CompressionState& state, std::uint8_t* buffer, std::size_t count) {
    std::size_t n = std::fread(buffer, 1, count, state.input);
    state.original_size += static_cast<std::uint32_t>(n);
    state.crc = crc16_update(state.crc, buffer, n);
    return n;
}

void write_counted(CompressionState& state, const std::uint8_t* buffer, std::size_t count) {
    if (state.fatal != nullptr) return;
    if (std::fwrite(buffer, 1, count, state.output) < count) {
        fatal_error(state, "Unable to write");
        return;
    }
    state.crc = crc16_update(state.crc, buffer, count);
}

void fatal_error(CompressionState& state, const char* message) {
    if (state.fatal == nullptr) state.fatal = message;
}
