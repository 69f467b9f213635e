// The bit writer's reset and its hand-over of complete bytes to the output stream.
#include "lzh/bit_writer.h"

#include <cstdio>

void reset_bit_writer(BitWriter& writer) {
    writer.free_bits = 8;
    writer.pending = 0;
    writer.buffered = 0;
}

void flush_bit_writer(BitWriter& writer, CompressionState& state) {
    if (writer.buffered == 0) return;
    std::fwrite(writer.buffer.data(), 1, writer.buffered, state.output.get());
    writer.buffered = 0;
}
