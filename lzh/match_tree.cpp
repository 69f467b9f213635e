// The match tree: insertion with the longest-match search, deletion of the oldest string,
// and the sliding of the text buffer.
#include "lzh/match_tree.h"

#include <cstddef>
#include <cstring>

#include "lzh/match_search.h"

using namespace match_search;

namespace {

// A root's child count is 1, which tells a removal that a root is not to be removed; nothing
// else changes it.
void count_roots(TreeArrays& a) {
    for (unsigned b = 0; b < 256; ++b) a.nodes[kRootBase + b].child_count = 1;
}

void back_whole_record(MatchTree& tree) {
    back_with_memory(tree.arrays.get(), sizeof(TreeArrays));
    tree.backed = true;
}

}  // namespace

void allocate_match_tree(MatchTree& tree) {
    tree.arrays = allocate_zeroed_on_use<TreeArrays>(1);
    tree.backed = false;
    tree.holds_tree = false;
    TreeArrays& a = *tree.arrays.get();
    // The upper half of the text buffer, which the first read of every input writes, and what
    // follows it to the end of the record.
    back_with_memory(&a.text[kDictionarySize], sizeof a - offsetof(TreeArrays, text) - kDictionarySize);
    std::memcpy(a.edge_slot, kEdgeSlots.data(), sizeof kEdgeSlots);
    count_roots(a);
}

void init_match_tree(MatchTree& tree) {
    TreeArrays& a = *tree.arrays.get();
    if (tree.holds_tree) {
        // The clearing writes every leaf's record and every head: on pages an earlier small
        // input never touched they would each come with a page fault.
        if (!tree.backed) back_whole_record(tree);
        // The leaves' records and the child lists' heads: a leaf out of the tree needs only
        // its parent 0 (its forward link is read only once it has been replaced, which sets
        // it), and a head only its entry 0.
        std::memset(&a.nodes[kDictionarySize], 0, (kLeafEnd - kDictionarySize) * sizeof(TreeNode));
        std::memset(&a.next[kHashSlotBase], 0, kHashSlots * sizeof a.next[0]);
        count_roots(a);  // the roots' records are the first leaves'
    }
    tree.holds_tree = true;
    a.free_head = 0;
    a.fresh_node = 1;
}

void back_match_tree(MatchTree& tree, std::size_t input_read) {
    if (tree.backed) return;
    if (input_read >= kDictionarySize + kMatchLimit) {
        back_whole_record(tree);
        return;
    }
    if (input_read < kSmallInput) return;
    TreeArrays& a = *tree.arrays.get();
    // The whole input is in the buffer: its leaves are 8192 to 8192 + n - 1 and it splits off
    // fewer than n internal nodes, numbered from 1 up; its positions' searches reach the
    // child lists' heads all over.
    const std::size_t n = input_read + 1;
    back_with_memory(&a.nodes[0], n * sizeof(TreeNode));
    back_with_memory(&a.nodes[kDictionarySize], n * sizeof(TreeNode));
    back_with_memory(&a.next[0], n * sizeof a.next[0]);
    back_with_memory(&a.next[kDictionarySize], n * sizeof a.next[0]);
    back_with_memory(&a.next[kHashSlotBase], kHashSlots * sizeof a.next[0]);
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
    report(state, CompressionEvent::InputSlid);
    return static_cast<unsigned>(read);
}
