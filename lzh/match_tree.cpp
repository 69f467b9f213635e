// The match tree: insertion with the longest-match search, deletion of the oldest string,
// and the sliding of the text buffer.
#include "lzh/match_tree.h"

#include <cstring>

#include "lzh/match_search.h"
#include "platform/console.h"

using namespace match_search;

void allocate_match_tree(MatchTree& tree, CompressionState& state) {
    tree.arrays = allocate_zeroed<TreeArrays>(1);
    tree.holds_tree = false;
    if (!tree.arrays) {
        fatal_error(state, "Out of memory.");
        return;
    }
    TreeArrays& a = *tree.arrays.get();
    std::memcpy(a.edge_slot, kEdgeSlots.data(), sizeof kEdgeSlots);
}

void init_match_tree(MatchTree& tree) {
    TreeArrays& a = *tree.arrays.get();
    if (tree.holds_tree) {
        // The leaves' records and the child lists' heads: a leaf out of the tree needs only
        // its parent 0 (its forward link is read only once it has been replaced, which sets
        // it), and a head only its entry 0.
        std::memset(&a.nodes[kDictionarySize], 0, (kLeafEnd - kDictionarySize) * sizeof(TreeNode));
        std::memset(&a.next[kHashSlotBase], 0, kHashSlots * sizeof a.next[0]);
    }
    tree.holds_tree = true;
    a.free_head = 0;
    a.fresh_node = 1;
}

void insert_position(MatchTree& tree) {
    SearchCursor k = cursor_of(tree);
    insert(*tree.arrays.get(), k);
    store_cursor(tree, k);
}

void advance(MatchTree& tree, CompressionState& state) {
    SearchCursor k = cursor_of(tree);
    step(*tree.arrays.get(), k, [&state]() -> CompressionState& { return state; });
    store_cursor(tree, k);
}

unsigned match_search::slide_text(std::uint8_t* text, CompressionState& state) {
    std::memmove(text, text + kDictionarySize, kDictionarySize + kMatchLimit);
    const std::size_t read = read_counted(state, text + kDictionarySize + kMatchLimit, kDictionarySize);
    if (state.show_progress && state.console != nullptr) console_error(*state.console, ".");
    return static_cast<unsigned>(read);
}
