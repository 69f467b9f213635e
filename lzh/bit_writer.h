// The bit writer of the -lh5- stream: packs bit fields, most significant bit first, into
// bytes on the member's output, and enforces the size limit that decides the stored form.
//
// Size limit: a data byte is written only while the compressed size is below the number of
// input bytes read so far. When a byte would break that rule the overflow flag is set and
// the byte is dropped; from then on nothing of this compression's data is written (the limit
// stays broken because no input is read while a block is sent), and the driver stores the
// input instead. The data may therefore grow to exactly the input's size and stay `-lh5-`.
//
// Complete bytes collect in a small buffer of the writer and reach the output stream in
// pieces; `flush_bit_writer` hands over what is left at the end of the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh/compression_state.h"

inline constexpr std::size_t kBitWriterBufferSize = 4096;

struct BitWriter {
    unsigned free_bits = 8;     // free low bits of `pending`, 1 to 8; 8 when nothing is pending
    std::uint8_t pending = 0;   // bits written that do not yet form a full byte, in the high bits
    std::size_t buffered = 0;   // complete bytes in `buffer` not yet handed to the output stream
    std::array<std::uint8_t, kBitWriterBufferSize> buffer{};  // complete bytes awaiting output
};

// Forgets any pending bits and buffered bytes: the state at the start of a compression.
void reset_bit_writer(BitWriter& writer);

// Hands the buffered complete bytes to the output stream. Write errors stay in the stream's
// error indicator, where the driver finds them after the end byte.
void flush_bit_writer(BitWriter& writer, CompressionState& state);

// Writes one complete data byte under the size limit.
inline void put_data_byte(BitWriter& writer, CompressionState& state, std::uint8_t byte) {
    if (state.compressed_size < state.original_size) {
        writer.buffer[writer.buffered++] = byte;
        if (writer.buffered == writer.buffer.size()) flush_bit_writer(writer, state);
        ++state.compressed_size;
    } else {
        state.overflow = true;
    }
}

// Writes the n low bits of x (n from 0 to 16, x below 2^n), most significant first.
inline void put_bits(BitWriter& writer, CompressionState& state, unsigned n, unsigned x) {
    if (n < writer.free_bits) {
        writer.free_bits -= n;
        writer.pending = static_cast<std::uint8_t>(writer.pending | (x << writer.free_bits));
        return;
    }
    // The top bits of x complete the pending byte.
    n -= writer.free_bits;
    put_data_byte(writer, state, static_cast<std::uint8_t>(writer.pending | (x >> n)));
    if (n >= 8) {
        // A second full byte.
        n -= 8;
        put_data_byte(writer, state, static_cast<std::uint8_t>(x >> n));
    }
    writer.free_bits = 8 - n;
    writer.pending = static_cast<std::uint8_t>(x << writer.free_bits);
}

// Collects bit fields, most significant bit first, in bytes in memory, with no size limit: the
// stronger encoder's stream, which is made whole before it is written.
struct MemoryBits {
    std::vector<std::uint8_t>& out;  // the stream's complete bytes
    std::uint64_t pending = 0;       // the `count` latest bits not yet in a byte, lowest
    unsigned count = 0;              // 0 to 7 between calls

    void operator()(unsigned n, unsigned x) {
        pending = pending << n | x;
        count += n;
        while (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(pending >> count));
        }
        pending &= (std::uint64_t{1} << count) - 1;
    }

    // Completes the last byte with zero bits.
    void finish() {
        if (count != 0) (*this)(8 - count, 0);
    }
};
