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

namespace {

void cut_to_remaining(MatchTree& tree) {
    if (static_cast<int>(tree.match_length) > tree.remaining) tree.match_length = static_cast<unsigned>(tree.remaining);
}

}  // namespace

void encode_lh5(CompressionState& state, Lh5Workspace& workspace) {
    MatchTree& tree = workspace.tree;
    BlockCoder& coder = workspace.coder;
    if (!workspace.allocated) {
        allocate_match_tree(tree, state);
        if (state.fatal != nullptr) return;  // no memory: the compression ends here
        workspace.allocated = true;
    }
    init_match_tree(tree);
    start_block_coder(coder, state);
    if (state.fatal != nullptr) return;

    tree.remaining = static_cast<int>(read_counted(state, tree.text.get() + kDictionarySize, kDictionarySize + kMatchLimit));
    tree.match_length = 0;
    tree.coding_position = kDictionarySize;
    insert_position(tree);
    cut_to_remaining(tree);

    const std::uint8_t* text = tree.text.get();
    while (tree.remaining > 0 && !state.overflow) {
        unsigned length = tree.match_length;
        const unsigned position = tree.match_position;
        advance(tree, state);
        cut_to_remaining(tree);
        if (tree.match_length > length || length < kMinMatchLength) {
            // The match one byte on is longer (or there is none): the byte goes out alone.
            put_item(coder, state, text[tree.coding_position - 1], 0);
        } else {
            put_item(coder, state, length + (256 - kMinMatchLength),
                     (tree.coding_position - position - 2) & (kDictionarySize - 1));
            while (--length > 0) advance(tree, state);
            cut_to_remaining(tree);
        }
    }
    finish_block_coder(coder, state);
}
