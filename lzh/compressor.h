// The run-long compressor: the encoder's and the decoder's workspaces, made by the first
// compression (or check of a member) of a run and kept for every later one.
#pragma once

#include <memory>

#include "lzh/lh5_decoder.h"
#include "lzh/lh5_encoder.h"

struct Console;
struct ExitCleanup;

// Run-long compressor state: created once, used by every compression of the run.
struct Compressor {
    Console* console = nullptr;        // messages and progress
    ExitCleanup* cleanup = nullptr;    // temporary member files to delete at exit
    Lh5Workspace workspace;            // encoder buffers, allocated by the first compression
    std::unique_ptr<MemberDecoder> decoder{};  // decoder workspace, allocated by the first check of a member
};
