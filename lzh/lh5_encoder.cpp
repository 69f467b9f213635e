// The -lh5- encoder: the one-step lazy choice between a literal and a match.
//
// Every input position is inserted into the match tree once, in order; the tree reports the
// longest match for it. A match found at one position is sent only if the match found one
// position later is not longer; otherwise the byte goes out as a literal and the later match
// is weighed in its turn. Matches shorter than 3 bytes are never sent. Match lengths are cut
// to the data that remains (the tree compares bytes behind the data too): after each step,
// and after a sent match only once its last position is inserted, so the insertions in
// between start from the lengths as found. The position code is masked to 13 bits because
// the buffer may have slid between finding a match and sending it.
#include "lzh/lh5_encoder.h"

#include "lzh/lh5_format.h"
#include "lzh/match_search.h"

namespace {

using namespace match_search;

void cut_to_remaining(SearchCursor& k) {
    if (static_cast<int>(k.m) > remaining(k)) k.m = static_cast<unsigned>(remaining(k));
}

}  // namespace

void encode_lh5(CompressionState& state, Lh5Workspace& workspace) {
    MatchTree& tree = workspace.tree;
    BlockCoder& coder = workspace.coder;
    if (!workspace.allocated) {
        allocate_match_tree(tree);
        workspace.allocated = true;
    }
    init_match_tree(tree);
    start_block_coder(coder, state);

    tree.remaining = static_cast<int>(read_counted(state, tree.arrays.get()->text + kDictionarySize, kDictionarySize + kMatchLimit));
    back_match_tree(tree, static_cast<std::size_t>(tree.remaining));
    tree.match_length = 0;
    tree.coding_position = kDictionarySize;
    insert_position(tree);

    // The loop works on a copy of the tree's scalars, which stays in registers, and on the
    // arrays through one base pointer.
    TreeArrays& a = *tree.arrays.get();
    SearchCursor k = cursor_of(tree);
    cut_to_remaining(k);
    // The overflow flag can only be set by the sending of a block when an item is appended: the
    // loop ends on put_item's report of it, after the steps that the item's iteration takes.
    // The run state is reached through the coder, and only on the rare calls that need it.
    const auto state_of = run_state_of(coder);
    if (!state.overflow) {
        while (k.x < k.end) {  // the coding position never passes the end of the data
            if (k.m < kMinMatchLength) {
                // No match here: the byte goes out alone. This step is a copy of its own, whose
                // search holds nothing of a match to weigh in its registers; most of the leaves
                // its removals take hang from a root.
                step(a, k, state_of, true);
                cut_to_remaining(k);
                if (!put_item(coder, a.text[k.x - 1], 0)) break;
                continue;
            }
            unsigned length = k.m;
            const unsigned position = k.p;
            step(a, k, state_of);
            cut_to_remaining(k);
            if (k.m > length) {
                // The match one byte on is longer: the byte goes out alone.
                if (!put_item(coder, a.text[k.x - 1], 0)) break;
            } else {
                const bool sent = put_match(coder, length, (k.x - position - 2) & (kDictionarySize - 1));
                // The match's other positions are only inserted. When both matches have all 256
                // bytes the data repeats, and those steps may be replacements one after another,
                // taken by the shorter way as far as they are. (Neither length is above 256, so
                // both have the bit of 256 only when both are 256: one test, which leaves the
                // loop's registers as they are better than two.)
                static_assert(kMatchLimit == 256);
                if ((length & k.m) == kMatchLimit) {
                    k = steps_through_repeats(a, k, length - 1, state_of);
                } else {
                    while (--length > 0) step(a, k, state_of);
                }
                cut_to_remaining(k);
                if (!sent) break;
            }
        }
    }
    store_cursor(tree, k);
    finish_block_coder(coder, state);
}
