// The -lh5- encoder: the one-step lazy choice between a literal and a match.
#include "lzh/lh5_encoder.h"

void encode_lh5(CompressionState& state, Lh5Workspace& workspace) {
    MatchTree& tree = workspace.tree;
    BlockCoder& coder = workspace.coder;
    if (!workspace.allocated) {
        allocate_match_tree(tree, state);
        workspace.allocated = true;
    }
    init_match_tree(tree);
    start_block_coder(coder, state);

    tree.remaining = static_cast<int>(read_counted(state, tree.text.get() + kDictionarySize, kDictionarySize + kMatchLimit));
    tree.match_length = 0;
    tree.coding_position = kDictionarySize;
    insert_position(tree);
    if (static_cast<int>(tree.match_length) > tree.remaining) tree.match_length = static_cast<unsigned>(tree.remaining);

    const std::uint8_t* text = tree.text.get();
    while (tree.remaining > 0 && !state.overflow) {
        unsigned length = tree.match_length;
        const unsigned position = tree.match_position;
        advance(tree, state);
        if (static_cast<int>(tree.match_length) > tree.remaining) tree.match_length = static_cast<unsigned>(tree.remaining);
        if (tree.match_length > length || length < kMinMatchLength) {
            // The match one byte on is longer (or there is none): the byte goes out alone.
            put_item(coder, state, text[tree.coding_position - 1], 0);
        } else {
            put_item(coder, state, length + (256 - kMinMatchLength),
                     (tree.coding_position - position - 2) & (kDictionarySize - 1));
            while (--length > 0) advance(tree, state);
            if (static_cast<int>(tree.match_length) > tree.remaining) tree.match_length = static_cast<unsigned>(tree.remaining);
        }
    }
    finish_block_coder(coder, state);
}
