// The run-long compressor: the encoder's and the decoder's workspaces, made by the first
// compression (or check of a member) of a run and kept for every later one.
#pragma once

#include <memory>

#include "lzh/best_encoder.h"
#include "lzh/lh5_decoder.h"
#include "lzh/lh5_encoder.h"

// Run-long compressor state: created once, used by every compression of the run. Where messages
// go and the run's clean-up list are passed to the compression driver with each call.
struct Compressor {
    Lh5Workspace workspace;                    // encoder buffers, allocated by the first compression
    std::unique_ptr<MemberDecoder> decoder{};  // decoder workspace, allocated by the first check of a member
    std::unique_ptr<BestWorkspace> best{};     // the stronger encoder's memory, allocated by its first compression
};

// The compressor's decoder, made on first use. Default-initialised: the code tables' lookup
// arrays are left unwritten until a block builds them.
inline MemberDecoder& decoder_of(Compressor& compressor) {
    if (!compressor.decoder) compressor.decoder = std::make_unique_for_overwrite<MemberDecoder>();
    return *compressor.decoder;
}

// The stronger encoder's memory, made on first use.
inline BestWorkspace& best_workspace_of(Compressor& compressor) {
    if (!compressor.best) compressor.best = std::make_unique<BestWorkspace>();
    return *compressor.best;
}
