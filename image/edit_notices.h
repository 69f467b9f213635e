// What an editing step says on standard error beyond its own messages: that the module it
// replaces or releases is damaged, that an insertion writes over bytes that are not erased, that
// the result would hold a damaged chain, and that a module of the first 64 KB is out of the
// run's reach.
//
// The warnings change nothing of what the step does; they tell the user what the image held.
// They look at a bank as the step judged it (`ChainBank`), before the step changes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>

#include "image/chain.h"
#include "image/edit_session.h"

struct Console;

// When the module `module` of `bank` fails its check (header checksum, sizes, data CRC, ...),
// says so before the step replaces or releases it (`outcome`: "replaced", "released"):
//   "IMAGE: the module NCR.ROM at file offset 14786h is damaged (data CRC 1A2Bh, header says
//    1A2Ch); it is released all the same.\n"
void warn_if_damaged_module(Console& console, const std::string& image_name, const ChainBank& bank,
                            const ChainModule& module, const char* outcome);

// An insertion about to write `count` bytes at bank offset `position`: when some of them are
// not FFh (bytes behind the end of the chain), says how many, and the first module header that
// stands among them:
//   "IMAGE: the new module at file offset 15C2Ah writes over 4660 bytes that are not erased,
//    among them a module header at file offset 15C2Ah (-lh0- NCR.ROM).\n"
void warn_if_writing_over_unerased(Console& console, const std::string& image_name, const ChainBank& bank,
                                   std::uint32_t position, std::uint32_t count);

// A replacement whose growth pushes the last `count` bytes of the module area out of it: when
// some of them are not FFh, says how many:
//   "IMAGE: the replacement pushes 16 bytes that are not erased out of the module area, from
//    file offset 1AFF0h on.\n"
void warn_if_pushing_out_unerased(Console& console, const std::string& image_name, const ChainBank& bank,
                                  std::uint32_t count);

// The judgements an editing step starts from: the chain of the window's half and, in a 256 KB
// image, of the other half (as the run has it).
struct StepJudgements {
    ChainJudgement window;                    // the half the window holds
    std::optional<ChainBank> other;           // the other 64 KB of a 256 KB image
    std::optional<ChainJudgement> other_chain;  // its judgement
};

// Judges both halves of the image; when either chain is damaged, reports it (`outcome`:
// "nothing was added", "nothing was released") and gives nothing: a step never acts on an image
// whose chain is damaged, in the half it works in or in the other.
std::optional<StepJudgements> judge_step_halves(Console& console, const EditSession& image, const std::string& image_name,
                                                std::string_view outcome);

// The refusal of a step whose result would hold a damaged chain, `result` being the judgement
// of the bank as the step would leave it: the bytes behind the old end of the chain were not
// erased, and the new chain would run into them (`outcome`: "nothing was added").
//   "IMAGE: the step would leave a damaged chain at file offset 10700h (its method is neither
//    -lh5- nor -lh0-), for the bytes behind the chain's end are not erased; nothing was added.\n"
void report_damaged_result(Console& console, const std::string& image_name, const ChainJudgement& result,
                           const char* outcome);

// After the run has moved on to the second 64 KB of a 256 KB image, a step that finds no module
// of `segment` there: when the first 64 KB (as the run has left it) holds one in a sound chain,
// says that the run no longer reaches it:
//   "IMAGE: the first 64 KB holds a module of 0800h at file offset 0A000h, but this run has
//    moved on to the second 64 KB, and its later steps see only that half; a run of its own
//    reaches the first.\n"
void note_first_half_out_of_reach(Console& console, const EditSession& image, std::uint16_t segment);
