// The -lh5- encoder: reads a member's whole input through the counted read and writes the
// compressed data, or stops early with the overflow flag set so that the input is stored.
#pragma once

#include "lzh/compression_state.h"

// Buffers of the encoder, allocated by the first compression of a run and kept.
struct Lh5Workspace {
    bool allocated = false;
};

void encode_lh5(CompressionState& state, Lh5Workspace& workspace);
