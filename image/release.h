// Module release: the first module of a load segment leaves the chain, and the modules behind
// it move down to close the gap.
//
// The release judges the chain of the bank the window holds (chain.h), and in a 256 KB image
// that of the other half, and removes the first module of its load segment. A damaged chain, in
// either half, takes no release: it is reported on standard error and nothing is removed, in
// front of the damage or behind it.
//
// A component has at most one module per load segment, in either 64 KB of a 256 KB image.
// When the window holds the first 64 KB and it has no module of the segment, and the second
// 64 KB as the run has left it (other_chain_bank) holds one, it is released there, the window
// moving on to it (writing back first whatever the window holds that the file lacks). The end
// of a first chain that is not empty moves the window on as well (in an image without the
// marker, any end of it), whether the module is there or not, as the release has always done.
// Once the window holds the second 64 KB, the first is out of reach; a release that finds
// nothing then says so when the first 64 KB holds such a module (image/edit_notices.h). A
// failed write before a move ends the step, having removed nothing.
//
// Removing the module at P with span S moves the bytes from P + S up to the area end down to P
// and erases the last S bytes of the module area to FFh; nothing outside the area is touched.
// The bank as the release leaves it is judged before anything changes, and a module whose check
// fails is released with a warning.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/edit_session.h"

struct Console;

enum class ReleaseResult {
    Released,  // "[%s] ROM is released"
    NotFound,  // "Can't found [%s] ROM..."
    Damaged,   // the walk stopped at a damaged chain before finding the module; reported
    WriteFailed,  // the write before a move to the second 64 KB failed (the window is read from the
                  // run's bytes, so no read can); nothing printed here
};

// Removes the first module carrying `load_segment` and prints "[%s] ROM is released", or prints
// "Can't found [%s] ROM..." with `name`, the component's name in the catalogue (no line feed
// after either).
// A damaged chain is reported instead, naming `image.name`. When the write before a move to the
// second 64 KB fails, prints nothing and returns WriteFailed; `image.write_failed` tells the run.
ReleaseResult release_module(Console& console, EditSession& image, std::uint16_t load_segment, std::string_view name);
