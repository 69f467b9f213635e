// The module chain in the image window, and the one walk over it that the listing, insertion
// and release share.
//
// Within one 64 KB bank the modules stand back to back from the module-area start, each an LZH
// member followed by one byte, so that the next module begins a module span later:
//
//     span = header size H (byte 0) + low 16 bits of the compressed size (bytes 7-8) + 3
//
// (the module span of lzh/module_format.h). There is no directory. The chain of a bank ends at
// its end of chain (bytes 7 and 8 both FFh, how erased space reads), at a header whose method is neither "-lh5-" nor "-lh0-", or at the
// walk limit: no header begins in the last 32 bytes of the module area. A 256 KB image has two
// such chains, one in each 64 KB of its first 128 KB; a walk that reaches the end of the first
// may move the window on to the second, and the window never moves back.
//
// A chain is damaged where a walk cannot go on safely, and the walk then stops and says why
// (`ChainDamage`) and at which file offset:
//
//   no room for a header   the header's 32 fixed bytes would reach past the module-area end
//   zero span              the span is 0 (10000h): the next header would be this one again
//   span past the area     the module runs past the module-area end
//   name past the bank     the name runs past the bank's last byte (for walks that read names)
//
// The walk itself works on any bank's bytes (`ChainBank`): the live window, or a copy of the
// other 64 KB read from the file, so that a read-only inspector can walk every bank.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "image/geometry.h"
#include "lzh/module_format.h"

struct Console;

inline constexpr std::uint32_t kHeaderBytes = 0x20;  // fixed part of a module header the walks read
static_assert(kFieldName <= kHeaderBytes, "the fields the walks read lie in the fixed part");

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
// edit is ever dropped by a move. Returns false, without moving, when that write fails, and
// false when the second 64 KB cannot be read whole; either way `write_failed` is set, so that
// the run writes nothing more and leaves the image as it was.
bool move_to_second_bank(ImageState& image, bool write_first);

// One bank of the module area as a walk sees it.
struct ChainBank {
    std::span<const std::uint8_t> bytes;  // the bank, window offset 0 first (64 KB)
    std::uint32_t area_start = 0;         // where the walk begins
    std::uint32_t area_end = 0;           // exclusive end of the module area in this bank
    std::uint32_t file_origin = 0;        // file offset of bytes[0], for the damage report
};

// The bank the window holds.
ChainBank window_chain_bank(const ImageState& image);

// What a walk does after its owner has looked at an end of chain.
enum class ChainEndStep {
    Finish,          // the walk ends at this end of chain
    WalkOn,          // the window has moved on: go on at cursor 0, end-of-chain test first
    TakeFirstHeader, // the window has moved on: the header at cursor 0 is examined without the end-of-chain test
};

// When a walk looks at a module's span for damage (a zero span always ends the walk).
enum class SpanCheck {
    None,         // a span past the area end takes the walk to its limit, as any long span does
    BeforeOwner,  // the walk ends there before the owner sees the module: for walks that move bytes
    AfterOwner,   // the owner sees the module, then the walk ends there: for the listing, which shows it
};

struct ChainWalk {
    // Ends the walk at a header whose method fails the test. Every walk of the program uses it.
    bool method_test = true;
    // Whether and when a module whose span reaches past the module-area end ends the walk.
    SpanCheck spans = SpanCheck::None;
    // Ends the walk at a header whose name (bytes 22 to 21 + N) runs past the bank's last byte
    // (a damaged chain), before the owner sees it; for the walks that read names.
    bool names_inside_window = false;
    // Called at an end of chain; may move the window (move_to_second_bank) and says how to go on.
    // Only walk_chain calls it; walk_bank finishes at every end of chain.
    std::function<ChainEndStep(std::uint32_t cursor)> at_chain_end;
    // Called at each module the walk takes; returns true to end the walk at that module.
    std::function<bool(std::uint32_t cursor)> at_module;
};

enum class WalkStop {
    ChainEnd,   // at an end of chain (after the owner chose to finish there)
    NotAModule, // at a header that fails the method test
    Limit,      // the next cursor reached the walk limit; `last_span` is the span stepped over
    Damaged,    // at a damaged header; `damage` says why
    Chosen,     // the owner ended the walk at the module at the cursor
};

// Why a walk stopped at a damaged chain.
enum class ChainDamage {
    None,
    NoRoomForHeader,  // the header's fixed bytes would reach past the module-area end
    ZeroSpan,         // the span is 0: the walk could not move on
    SpanPastAreaEnd,  // the module runs past the module-area end
    NamePastBank,     // the name runs past the bank's last byte
};

struct WalkResult {
    WalkStop stop = WalkStop::ChainEnd;
    std::uint32_t cursor = 0;      // where the walk ended (bank offset)
    std::uint32_t last_span = 0;   // span of the last module stepped over (Limit)
    ChainDamage damage = ChainDamage::None;  // why, when the walk stopped Damaged
    std::uint32_t file_offset = 0; // file offset of the header at the cursor
};

// Walks the chain of the bank the window holds, from the module-area start, moving the window
// where the owner's `at_chain_end` asks for it.
WalkResult walk_chain(ImageState& image, const ChainWalk& walk);

// Walks the chain of any bank, from its module-area start; never moves anything and finishes
// at the first end of chain. A read-only inspector can give it a bank read from the file.
WalkResult walk_bank(const ChainBank& bank, const ChainWalk& walk);

// Looks for the first module of `segment` in the other 64 KB of a 256 KB image, read where the
// run's bytes are (read_other_bank) without moving or writing the window, with the walk the edits make
// (a damaged span ends it before the module is taken). Stops Chosen where the module stands,
// Damaged at a damaged chain; any other stop, and an image without another 64 KB, mean that
// no such module is there.
WalkResult find_in_other_bank(const ImageState& image, std::uint16_t segment);

// The reason of a damage, as a phrase: "its span runs past the module-area end".
std::string_view chain_damage_text(ChainDamage damage);

// The one message of a walk that stopped at a damaged chain, on standard error:
// "IMAGE: damaged module chain at file offset 1A000h: <reason>; <outcome>.\n"
void report_chain_damage(Console& console, const std::string& image_name, const WalkResult& result,
                         std::string_view outcome);
