// Module insertion: the new module replaces the module of its load segment or is appended to
// the chain, when the module area has room for it.
//
// A module file holds one member (header and data, H + 2 + compressed size bytes), normally
// followed by one 00h byte, so that the file is one module span long:
//
//     span S_new = H (byte 0) + compressed size (bytes 7-10, all 32 bits) + 3
//
// (the module length of lzh/module_format.h).
//
// Exactly S_new bytes are taken from it, however short: an empty input with a one-character
// name makes a member of 28 bytes. A file shorter than its member is refused before the window
// changes; a member without its trailing byte gets a 00h byte. The whole module is read before
// the walk, so that every refusal leaves the window as it was.
//
// Where the new module goes is decided on the chain judgement (chain.h) of both halves of the
// image (image/edit_notices.h), before anything changes; a damaged chain in either refuses the
// module, also when the module would go into the other, and is reported on standard error:
//
//   module of the load segment   replaced in place; the modules behind it shift by S_new - S_old.
//                                A component has one module per load segment: when the first
//                                64 KB of a 256 KB image holds none, the second 64 KB is judged
//                                as the run has left it (other_chain_bank), and a module of the
//                                segment there is replaced there. Once the window holds the
//                                second 64 KB, the first is out of reach, as for every step
//   end of chain                 appended; in the first 64 KB of a 256 KB image a module that
//                                would reach the end of that 64 KB goes into the second 64 KB's
//                                chain instead
//   free space                   appended there, over whatever stands there
//   area full (walk limit)       refused: not enough space
//
// The window moves on to the second 64 KB only for a module that goes in there, writing back
// first what the window holds that the file lacks; a refused insertion changes nothing, not a
// byte of either half and not the window's place.
//
// A placement must pass the space check: the position after the new header lies below the
// walk limit (P + 20h < end - 20h), and the new module ends before the module-area end
// (P + S_new < end). A replacement that grows its module is also refused when the shift would
// push bytes of a following module past the module-area end; no module is ever lost.
//
// A module file may carry a check (a compressed member must decode back to its input). It runs
// at most once, only for a module that is going to be placed, and before anything of the image
// changes for it: before the window moves on, before a shift and before the module is put in
// place. A module refused for space is not checked; one the check refuses leaves the window and
// the file as they were.
//
// Standard error also hears (image/edit_notices.h) of a replaced module that was damaged, of
// bytes behind the chain end that were not erased and that the new module writes over (or a
// growing replacement pushes out), and, after the run has moved on to the second 64 KB, of a
// module of the load segment in the first 64 KB that the step cannot reach.
//
// A refusal prints by how many bytes the module overruns the module area ("Over %04Xh bytes"),
// in 32 bits: five digits and more for a module of more than 64 KB beyond the area end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/edit_session.h"
#include "platform/files.h"

struct Console;

// A last check of a new module, given its bytes (the whole span): true to place it. A check
// that refuses has said why.
using PlacementCheck = std::function<bool(const std::uint8_t* module, std::size_t size)>;

// An open module file and the name it is known by in messages.
struct ModuleFile {
    File stream;       // open for reading raw bytes, at offset 0
    std::string name;  // as typed, the fixed path, or the staging file's name
    PlacementCheck check{};  // run once the module is known to go into the image, before anything of
                             // the image changes for it; empty: none
    bool compressed = false; // made by this run's compressor (a stronger encoder could make it smaller)
};

// What a refusal for space leaves for a fit plan: the module and the room it was refused.
struct InsertRoom {
    std::uint64_t span = 0;             // the refused module's span
    std::uint32_t largest = 0;          // the largest span that would have been placed where it was refused
                                        // (0: none, as at the walk limit)
    std::vector<std::uint8_t> module{}; // the refused module's bytes (its span), when below 64 KB
};

enum class InsertResult {
    Placed,     // the new module stands in the window
    NoSpace,    // refused: "... have not enough space for adding ROM. (Over ...)"
    ShortFile,  // refused: the file is shorter than the member its header describes
    DamagedChain,  // refused: the walk stopped at a damaged chain, which was reported
    WriteFailed,   // the write before a move to the second 64 KB failed (the window is read from the
                   // run's bytes, so no read can); nothing printed here
    CheckFailed,   // refused by the module file's check, which said why; the image is as it was
};

// Inserts the module of `file` under `load_segment` and closes the file, whatever the outcome.
// Prints the refusal message with `image_name` when the module does not fit; then, when `room`
// is given, fills it in.
InsertResult insert_module(Console& console, EditSession& image, ModuleFile& file, std::uint16_t load_segment,
                           const std::string& image_name, InsertRoom* room = nullptr);
