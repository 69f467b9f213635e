// What an editing step says on standard error beyond its own messages: that the result would
// hold a damaged chain.
#pragma once

#include <cstdint>
#include <string>

#include "image/chain.h"

struct Console;

// The refusal of a step whose result would hold a damaged chain, `result` being the judgement
// of the bank as the step would leave it: the bytes behind the old end of the chain were not
// erased, and the new chain would run into them (`outcome`: "nothing was added").
//   "IMAGE: the step would leave a damaged chain at file offset 10700h (its method is neither
//    -lh5- nor -lh0-), for the bytes behind the chain's end are not erased; nothing was added.\n"
void report_damaged_result(Console& console, const std::string& image_name, const ChainJudgement& result,
                           const char* outcome);
