// Test support for the -lh5- encoder: running it over bytes in memory, an independent reader
// of the -lh5- stream that records every field it reads, and the input whose data is exactly
// as long as itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lzh/lh5_encoder.h"
#include "tests/support/files.h"
#include "tests/support/random.h"

// What one encoder run left behind.
struct EncodeRun {
    Bytes data;                        // the data bytes written to the output
    bool overflow = false;             // the overflow flag after the run
    std::uint32_t compressed_size = 0; // as counted by the bit writer
    std::uint32_t original_size = 0;   // input bytes read
    std::uint16_t crc = 0;             // running CRC of the input
    unsigned slides = 0;               // InputSlid events the run told its listener of
    unsigned depth_repairs = 0;        // DepthRepaired events
};

// Runs `encode_lh5` over `input` (through temporary files). With `unlimited`, the size limit
// is lifted by starting the original size at 2^30, so the run shows the data's natural size.
EncodeRun run_encoder(const Bytes& input, Lh5Workspace& workspace, bool unlimited = false);

// Runs the encoder in a workspace of its own, so no earlier input is left in its buffers.
EncodeRun encode_fresh(const Bytes& input, bool unlimited = false);

// Drives the block coder directly: `items` are (symbol, position code) pairs; returns the
// data bytes of the stream with no size limit.
struct Item {
    unsigned symbol = 0;   // 0..255 literal, 256..509 match of length symbol - 253
    unsigned position = 0; // position code of a match (distance - 1)
    bool operator==(const Item&) const = default;
};
Bytes run_block_coder(const std::vector<Item>& items);

// Drives the block coder under a size limit: the original size stays at `limit` (no input is
// read), so the data may reach `limit` bytes. The data is what reached the output file.
EncodeRun run_block_coder_limited(const std::vector<Item>& items, std::uint32_t limit);

// One block as the stream reader saw it.
struct BlockTrace {
    unsigned item_count = 0;
    // Code-length code: its lengths as read (empty when a single symbol is given instead).
    std::vector<unsigned> table_lengths;
    std::vector<unsigned> table_length_bits;   // bits each of those lengths took
    std::optional<unsigned> skip_after_2;      // the 2-bit count read after index 2
    int table_single = -1;                     // the only code-length symbol, when given so
    unsigned table_count = 0;                  // the count field of the code-length table
    unsigned literal_count = 0;                // the count field of the literal/length table
    unsigned position_count = 0;               // the count field of the position-class table
    // Literal/length lengths, as a sequence of code-length symbols with their extra values.
    std::vector<std::pair<unsigned, unsigned>> length_symbols;
    std::vector<unsigned> literal_lengths;     // 510 lengths (all 0 for a single symbol)
    int literal_single = -1;                   // the only literal/length symbol, when given so
    std::vector<unsigned> position_lengths;    // position-class lengths as read
    std::vector<unsigned> position_length_bits;
    int position_single = -1;                  // the only position class, when given so
    std::vector<Item> items;                   // the items in order
    std::vector<unsigned> item_bits;           // bits each item took
};

struct StreamTrace {
    std::vector<BlockTrace> blocks;
    Bytes output;         // the decoded bytes
    std::string error;    // empty when the stream decoded cleanly
    std::size_t bits_read = 0;
};

// Reads an -lh5- stream until `size` bytes are decoded (or `item_total` items are read, when
// given). Matches that reach before the start of the output are errors unless `lenient`.
StreamTrace read_lh5_stream(const Bytes& data, std::size_t size, std::optional<std::size_t> item_total = std::nullopt,
                            bool lenient = false);

// The items of a stream, across blocks.
std::vector<Item> all_items(const StreamTrace& trace);

// An input whose -lh5- data is exactly as long as the input, while the same input less its
// last byte needs one data byte more than its own length; nothing when the search fails.
// The family searched: 48 random bytes followed by k zero bytes. Each further zero adds an
// input byte and (almost always) no data byte, so the natural data size passes the input
// size one byte at a time.
std::optional<Bytes> exact_fit_input();
