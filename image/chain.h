// The module chain in the image window, and the one walk over it that the listing, insertion
// and release share.
//
// Within one 64 KB bank the modules stand back to back from the module-area start, each an LZH
// member followed by one byte, so that the next module begins a module span later:
//
//     span = header size H (byte 0) + low 16 bits of the compressed size (bytes 7-8) + 3
//
// There is no directory. The chain of a bank ends at its end of chain (bytes 7 and 8 both FFh,
// how erased space reads), at a header whose method is neither "-lh5-" nor "-lh0-", or at the
// walk limit: no header begins in the last 32 bytes of the module area. A 256 KB image has two
// such chains, one in each 64 KB of its first 128 KB; a walk that reaches the end of the first
// may move the window on to the second, and the window never moves back.
//
// Every header a walk examines lies with its 32 fixed bytes inside the module area: the walk
// refuses to start at a module-area start within 32 bytes of the end, and stops at the limit.
// A walk that reads names as well (the listing) also ends, as at a damaged chain, at a header
// whose name would run past the window's last byte.
#pragma once

#include <cstdint>
#include <functional>

#include "image/geometry.h"

inline constexpr std::uint32_t kHeaderBytes = 0x20;  // fixed part of a module header the walks read
inline constexpr std::uint32_t kNameLengthOffset = 21;  // header byte N; the name follows it
static_assert(kNameLengthOffset + 1 <= kHeaderBytes, "the name length lies in the fixed part");

// Bytes 7 and 8 of the header at `cursor` are both FFh.
bool is_chain_end(const ImageState& image, std::uint32_t cursor);
// Bytes 2 to 6 are "-lh5-" or "-lh0-" exactly.
bool has_module_method(const ImageState& image, std::uint32_t cursor);
// H + the low half of the compressed size + 3, modulo 10000h.
std::uint16_t module_span(const ImageState& image, std::uint32_t cursor);
// Bytes 17 and 18: the load segment.
std::uint16_t load_segment_at(const ImageState& image, std::uint32_t cursor);

// Moves the window on to the second 64 KB of the file. The first 64 KB is written back first
// when `write_first` is asked for or when the window holds changes the file lacks, so that no
// edit is ever dropped by a move. Returns false, without moving, when that write fails.
bool move_to_second_bank(ImageState& image, bool write_first);

// What a walk does after its owner has looked at an end of chain.
enum class ChainEndStep {
    Finish,          // the walk ends at this end of chain
    WalkOn,          // the window has moved on: go on at cursor 0, end-of-chain test first
    TakeFirstHeader, // the window has moved on: the header at cursor 0 is examined without the end-of-chain test
};

struct ChainWalk {
    // Ends the walk at a header whose method fails the test. Every walk of the program uses it.
    bool method_test = true;
    // Ends the walk at a module whose span reaches past the module-area end (a damaged chain),
    // before the owner sees it; for the walks that shift or remove module bytes.
    bool spans_inside_area = false;
    // Ends the walk at a header whose name (bytes 22 to 21 + N) runs past the window's last
    // byte (a damaged chain), before the owner sees it; for the walks that read names.
    bool names_inside_window = false;
    // Called at an end of chain; may move the window (move_to_second_bank) and says how to go on.
    std::function<ChainEndStep(std::uint32_t cursor)> at_chain_end;
    // Called at each module the walk takes; returns true to end the walk at that module.
    std::function<bool(std::uint32_t cursor)> at_module;
};

enum class WalkStop {
    ChainEnd,   // at an end of chain (after the owner chose to finish there)
    NotAModule, // at a header that fails the method test
    Limit,      // the next cursor reached the walk limit; `last_span` is the span stepped over
    Damaged,    // no room for a header at the cursor, or a module or name reaching past its bound
    Chosen,     // the owner ended the walk at the module at the cursor
};

struct WalkResult {
    WalkStop stop = WalkStop::ChainEnd;
    std::uint32_t cursor = 0;      // where the walk ended
    std::uint32_t last_span = 0;   // span of the last module stepped over (Limit)
};

// Walks the chain of the bank the window holds, from the module-area start.
WalkResult walk_chain(ImageState& image, const ChainWalk& walk);
