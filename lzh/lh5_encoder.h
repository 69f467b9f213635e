// The -lh5- encoder: reads a member's whole input through the counted read and writes the
// compressed data, or stops early with the overflow flag set so that the input is stored.
#pragma once

#include "lzh/block_coder.h"
#include "lzh/compression_state.h"
#include "lzh/match_tree.h"

// Buffers of the encoder, allocated by the first compression of a run and kept.
struct Lh5Workspace {
    bool allocated = false;  // the match tree's arrays have been allocated
    MatchTree tree;          // text buffer and match tree
    BlockCoder coder;        // item buffer, frequencies, codes and bit writer
};

// Codes the whole input of `state` as -lh5- data; returns early when the overflow flag is set,
// and throws std::bad_alloc when its buffers cannot be had (platform/memory.h).
// Tells the state's listener of every 8192 bytes taken in (InputSlid) and of every unit of
// excess depth removed from a Huffman code (DepthRepaired).
void encode_lh5(CompressionState& state, Lh5Workspace& workspace);
