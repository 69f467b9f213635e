// The match tree: insertion with the longest-match search, deletion of the oldest string,
// and the sliding of the text buffer.
#include "lzh/match_tree.h"

#include <cstring>

#include "lzh/match_search.h"
#include "platform/console.h"

using namespace match_search;

namespace {

template <typename T>
void allocate_array(Block<T>& array, std::size_t entries, CompressionState& state) {
    array = allocate_zeroed<T>(entries);
    if (!array) fatal_error(state, "Out of memory.");
}

}  // namespace

void allocate_match_tree(MatchTree& tree, CompressionState& state) {
    allocate_array(tree.text, kTextBufferSize + kTextPadding, state);
    allocate_array(tree.depth, kNodeCount, state);
    allocate_array(tree.child_count, kNodeCount, state);
    allocate_array(tree.node_position, kNodeCount, state);
    allocate_array(tree.links, kNextEntries, state);
    allocate_array(tree.previous, kLeafEnd, state);
    tree.holds_tree = false;
}

void init_match_tree(MatchTree& tree) {
    TreeLink* links = tree.links.get();
    if (tree.holds_tree) {
        for (unsigned i = kDictionarySize; i < kLeafEnd; ++i) links[i].parent = 0;
        for (unsigned i = kHashSlotBase; i < kNextEntries; ++i) links[i].next = 0;
    }
    tree.holds_tree = true;
    for (unsigned i = kRootBase; i < kNodeCount; ++i) {
        tree.depth[i] = 1;
        tree.node_position[i] = 0;
        tree.child_count[i] = 0;
    }
    tree.free_head = 0;
    tree.fresh_node = 1;
}

void insert_position(MatchTree& tree) {
    SearchCursor k = cursor_of(tree);
    insert(arrays_of(tree), k);
    store_cursor(tree, k);
}

void advance(MatchTree& tree, CompressionState& state) {
    SearchCursor k = cursor_of(tree);
    step(arrays_of(tree), k, state);
    store_cursor(tree, k);
}

unsigned match_search::slide_text(std::uint8_t* text, CompressionState& state) {
    std::memmove(text, text + kDictionarySize, kDictionarySize + kMatchLimit);
    const std::size_t read = read_counted(state, text + kDictionarySize + kMatchLimit, kDictionarySize);
    if (state.show_progress && state.console != nullptr) console_error(*state.console, ".");
    return static_cast<unsigned>(read);
}
