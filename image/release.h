// Module release: the first module of a load segment leaves the chain, and the modules behind
// it move down to close the gap.
//
// The walk is the chain walk of the bank the window holds. It ends at an end of chain, at a
// header that fails the method test, at the walk limit, and at a module that reaches past the
// module-area end (a damaged chain): in each case nothing is removed. In the first 64 KB of a
// 256 KB image whose chain is not empty, an end of chain moves the window on to the second
// 64 KB, after writing back whatever the window holds that the file lacks.
//
// Removing the module at P with span S moves the bytes from P + S up to the area end down to P
// and erases the last S bytes of the module area to FFh; nothing outside the area is touched.
#pragma once

#include <cstdint>

#include "components/catalogue.h"
#include "image/geometry.h"

struct Console;

// Removes the first module carrying `load_segment` and prints "[%s] ROM is released", or prints
// "Can't found [%s] ROM..." (the name of `code` in the catalogue; no line feed after either).
// Returns whether a module was removed. When the write before a move fails, prints nothing and
// returns false; `image.write_failed` tells the run.
bool release_module(Console& console, ImageState& image, std::uint16_t load_segment, ComponentCode code);
