// The -lh5- encoder's choice of items written plainly, as the reference its output is held to:
// the match tree in separate arrays of its own, walked one byte at a time, with the one-step
// lazy choice on top. Nothing in it is tuned; it exists so that every change to the fast
// search can be checked item by item (every literal, every match length and position, every
// choice between equally long matches) against the same algorithm in its simplest form.
#pragma once

#include <vector>

#include "tests/lh5_support.h"

// The items the encoder sends for each of `inputs`, coded one after the other in one run with no
// size limit: the text buffer is zero-filled before the first, and each later input finds it
// as the one before left it.
std::vector<std::vector<Item>> plain_encoder_items(const std::vector<Bytes>& inputs);
