// Module release: the first module of a load segment leaves the chain, and the modules behind
// it move down to close the gap.
//
// The walk is the chain walk of the bank the window holds. It ends at an end of chain, at a
// header that fails the method test, at the walk limit, and at a damaged chain (chain.h),
// which includes a module that reaches past the module-area end: in each case nothing is
// removed, and a damaged chain is reported on standard error. In the first 64 KB of a 256 KB
// image whose chain is not empty, an end of chain moves the window on to the second 64 KB,
// after writing back whatever the window holds that the file lacks.
//
// A component has at most one module per load segment, in either 64 KB of a 256 KB image.
// When the walk of the first 64 KB finds none there without moving on (its chain is empty, or
// ends at a header that fails the method test or at the walk limit), the second 64 KB is read
// where the run's bytes are (read_other_bank), and a module of the segment there is released
// there: the window moves on to it, as above. Once the window holds the second 64 KB, the
// first is out of reach. A failed write before a move ends the step, having removed nothing.
//
// Removing the module at P with span S moves the bytes from P + S up to the area end down to P
// and erases the last S bytes of the module area to FFh; nothing outside the area is touched.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/geometry.h"

struct Console;

enum class ReleaseResult {
    Released,  // "[%s] ROM is released"
    NotFound,  // "Can't found [%s] ROM..."
    Damaged,   // the walk stopped at a damaged chain before finding the module; reported
    WriteFailed,  // the write before a move to the second 64 KB failed, or the read of that 64 KB;
                  // nothing printed here
};

// Removes the first module carrying `load_segment` and prints "[%s] ROM is released", or prints
// "Can't found [%s] ROM..." with `name`, the component's name in the catalogue (no line feed
// after either).
// A damaged chain is reported instead, naming `image.name`. When the write before a move to the
// second 64 KB fails, prints nothing and returns WriteFailed; `image.write_failed` tells the run.
ReleaseResult release_module(Console& console, ImageState& image, std::uint16_t load_segment, std::string_view name);
