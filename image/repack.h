// Repacking: every module of the module area made again with the stronger -lh5- encoder, to
// free room (`kelpix --repack IMAGE`).
//
// A plan is made first, changing nothing: each bank's chain is judged (both 64 KB of a 256 KB
// image, the window's bank and the other one as the run's bytes hold it); every -lh5- or -lh0-
// module is decoded, its data encoded by the stronger encoder, and the new member decoded again
// and compared with that data. A new member takes the old one's header bytes whole (name, load
// address, original size, CRC, attribute and level) but for the method, "-lh5-", the compressed
// size and the checksum; it is taken only when its module is smaller than the old one, which is
// kept byte for byte otherwise. The new bank holds the modules in their order, back to back from
// the module-area start; whatever followed the chain moves down with it, and the bytes freed at
// the module-area end read FFh, as a release leaves them.
//
// Applying the plan puts the new bytes of the window's bank into the window and writes those of
// the other bank to the run's working copy: the image itself changes only when the run commits.
// A plan is refused as a whole (nothing is changed) when a chain is damaged or a module does not
// decode; the plan says where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chain.h"
#include "image/edit_session.h"
#include "lzh/compressor.h"

// One module of a plan.
struct RepackedModule {
    std::uint32_t file_offset = 0;  // where its header stood
    std::string name;               // its stored name
    LoadAddress load;               // its load address
    std::uint32_t old_span = 0;     // the bytes it took (member and end byte)
    std::uint32_t new_span = 0;     // the bytes it takes after the repack: old_span when kept
};

// One bank of a plan.
struct RepackedBank {
    bool in_window = false;         // the window's bank; else the other 64 KB of a 256 KB image
    ImageWindow bytes;              // the bank after the repack (64 KB)
    std::uint32_t freed = 0;        // bytes freed in it
};

// Why a plan cannot be carried out.
enum class RepackRefusal {
    None,
    DamagedChain,    // a bank's chain is damaged: `damage` says where
    ModuleDamaged,   // a module does not decode: `module_fault` says why, `file_offset` where
};

struct RepackPlan {
    std::vector<RepackedModule> modules;  // every module, in chain order, the window's bank first
    std::vector<RepackedBank> banks;      // the banks that change
    std::uint32_t freed = 0;              // bytes freed in all banks
    RepackRefusal refusal = RepackRefusal::None;  // why the plan cannot be carried out; None: it can
    ChainJudgement damage{};              // DamagedChain: the judgement of the damaged bank
    MemberCheck module_fault{};           // ModuleDamaged: what the decoder found
    std::uint32_t file_offset = 0;        // ModuleDamaged: the module's header
};

// Plans the repack of every bank of the image as the run's bytes now hold it. Uses the
// compressor's decoder and stronger encoder (made on first use).
RepackPlan plan_repack(const EditSession& image, Compressor& compressor);

// Puts a plan that was not refused into the image: the window's bank into the window, the other
// bank into the working copy. False when that write failed (`write_failed` is set).
bool apply_repack(EditSession& image, const RepackPlan& plan);

// The original size of every module the repack would re-encode, in bytes: what its time
// depends on.
std::uint64_t repack_work(const EditSession& image);
