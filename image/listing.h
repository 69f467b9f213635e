// The listing of an image ("/D"): its modules with their sizes, and the space of the module area.
//
// The listing prints, through the console's 80-column line model:
//
//     (heading and the system BIOS row, only while the window holds the first bank of an image
//      with the decompression-block marker)
//      No. Item-Name         Original-Size   Compressed-Size Original-File-Name
//     ================================================================================
//       0. System BIOS       20000h(128.00K) 1025Ch(64.59K)  SYS.BIN
//       1. VGA ROM           08000h(32.00K)  04A40h(18.56K)  VGA.BIN
//
//       Total compress code space  = 1B000h(108.00K)
//       Total compressed code size = 14C9Ch(83.15K)
//       Remain compress code space = 06364h(24.85K)
//
// A row is the number field (positions 1 to 5), the label by load segment (6 to 21), the
// original size from position 22, the share of the module area from column 40 and the name
// from column 56. The cursor moves to columns 40 and 56, so a column that runs long is
// overwritten by the next one from its start.
//
// The shares: the system BIOS takes S' = its span (H + 3 + compressed size), plus one byte when
// that span is above FFFFh; a module takes H + 3 + its compressed size. The used total U is S'
// plus every module's share. The total space T and the remaining space R are:
//
//     256 KB image   T = S' + 20000h            R = 20000h - (U - S')
//     128 KB image   T = module-area end + 10000h   R = T - U
//
// All three are 32-bit values in 32-bit arithmetic, as U is a 32-bit sum: a damaged header
// whose share wraps past 4 GB leaves them consistent (R = T - U modulo 2^32). When no system
// BIOS row is printed, S' and the start of U are 0. A remaining space below zero as a signed
// 32-bit number is printed as a minus sign and its magnitude.
//
// The rows are the modules of the chain judgement (chain.h). A damaged chain ends them: the row
// of a damaged header whose fields can be shown (a module running past the area end, a header
// size that does not fit its name) is still printed, the totals follow as always, and one
// message on standard error says where the chain is damaged and why.
#pragma once

#include <cstdint>
#include <string>

#include "image/chain.h"
#include "image/edit_session.h"
#include "lzh/module_format.h"

struct Console;

inline constexpr std::size_t kSystemBiosCopyBytes = 48;  // header copy of the system BIOS module
inline constexpr std::size_t kSystemBiosNameMax = 25;    // name characters the row shows
static_assert(kFieldName + kSystemBiosNameMax <= kSystemBiosCopyBytes, "the shown name lies within the copy");

// The label of a module in the listing, by its load segment and load offset: 16 characters
// (the component catalogue's `label_for_segment`).
using SegmentLabel = std::string (*)(std::uint16_t segment, std::uint16_t offset);

// Lists the image the window holds, labelling each module with `label`. Its walk may move the window on to the second 64 KB of a
// 256 KB image, where it then stays; nothing else changes. The move writes back changes that
// earlier steps made to the first 64 KB; when that write fails the listing ends without its
// totals, `image.write_failed` tells the run, and it returns false. It also returns false when
// the rows ended at a damaged chain (reported on standard error).
bool list_modules(Console& console, EditSession& image, SegmentLabel label);
