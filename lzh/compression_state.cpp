// Counted input and output, and the compressor's fatal errors.
#include "lzh/compression_state.h"

#include <cerrno>

std::size_t read_counted(CompressionState& state, std::uint8_t* buffer, std::size_t count) {
    std::size_t n = std::fread(buffer, 1, count, state.input.get());
    if (n < count && std::ferror(state.input.get()) && state.input_error == 0) state.input_error = errno;
    state.original_size += static_cast<std::uint32_t>(n);
    state.crc = crc16_update(state.crc, buffer, n);
    return n;
}

void write_counted(CompressionState& state, const std::uint8_t* buffer, std::size_t count) {
    if (state.fatal != nullptr) return;
    if (std::fwrite(buffer, 1, count, state.output.get()) < count) {
        fatal_error(state, "Unable to write");
        return;
    }
    // Header bytes enter too, so write_member zeroes the CRC after reserving the header and saves
    // it before the rewrite.
    state.crc = crc16_update(state.crc, buffer, count);
}

void fatal_error(CompressionState& state, const char* message) {
    if (state.fatal != nullptr) return;
    state.fatal = message;
    state.fatal_error_number = errno;
}
