// The match tree against a brute-force search: at every position of a long input the tree
// must report the longest match among the strings of the last 8191 positions, and a match
// position whose string really begins with that many equal bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "lzh/match_tree.h"
#include "tests/lh5_support.h"

namespace {

// The longest common prefix, up to 256 bytes, of the data at i and at any of the 8191
// positions before it.
unsigned longest_match(const Bytes& data, std::size_t i) {
    unsigned best = 0;
    const std::size_t first = i >= 8191 ? i - 8191 : 0;
    for (std::size_t j = first; j < i; ++j) {
        unsigned n = 0;
        while (n < 256 && data[j + n] == data[i + n]) ++n;
        best = std::max(best, n);
    }
    return best;
}

// Text, runs, incompressible stretches and repeats at the edge of the window, over several
// slides of the buffer.
Bytes mixed_input() {
    Bytes data = word_text(12000, 31);
    data.insert(data.end(), 700, 'z');
    const Bytes noise = random_bytes(3000, 32);
    data.insert(data.end(), noise.begin(), noise.end());
    const Bytes more = word_text(9000, 33);
    data.insert(data.end(), more.begin(), more.end());
    data.insert(data.end(), data.end() - 8191, data.end() - 8191 + 300);  // a repeat 8191 back
    data.insert(data.end(), 260, 0);
    data.insert(data.end(), noise.begin(), noise.begin() + 1000);
    const Bytes tail = word_text(6000, 34);
    data.insert(data.end(), tail.begin(), tail.end());
    return data;
}

// Faults reported before the search gives up: a tree that reports wrong matches may also hold a
// cycle in a child list, which a search would walk for ever.
constexpr int kFaultsShown = 5;

// Codes `data` with `tree` (allocated; emptied here) and checks the match reported at every
// position against the brute-force search. It stops at the first faults rather than search on
// in a tree that is known to be wrong.
void expect_longest_matches(MatchTree& tree, const Bytes& data) {
    init_match_tree(tree);
    TreeArrays& arrays = *tree.arrays.get();
    // Nothing of an earlier input may be left: a stale leaf in a child list can be linked in a
    // second time, which closes the list into a cycle.
    for (unsigned leaf = kDictionarySize; leaf < kLeafEnd; ++leaf) {
        ASSERT_EQ(arrays.nodes[leaf].parent, 0) << "leaf " << leaf << " is still in the tree";
    }
    for (unsigned slot = kHashSlotBase; slot < kNextEntries; ++slot) {
        ASSERT_EQ(arrays.next[slot], 0) << "child list " << slot << " is not empty";
    }

    CompressionState state;
    state.input = File(std::tmpfile());
    ASSERT_NE(state.input, nullptr);
    std::fwrite(data.data(), 1, data.size(), state.input.get());
    std::rewind(state.input.get());
    tree.remaining = static_cast<int>(read_counted(state, arrays.text + kDictionarySize, kDictionarySize + kMatchLimit));
    tree.match_length = 0;
    tree.coding_position = kDictionarySize;
    insert_position(tree);

    int wrong_lengths = 0;
    int false_matches = 0;
    for (std::size_t i = 0; i + kMatchLimit <= data.size() && wrong_lengths + false_matches < kFaultsShown; ++i) {
        if (i > 0) {
            advance(tree, state);
        }
        const unsigned m = tree.match_length;
        const unsigned expected = longest_match(data, i);
        if (m != std::max(expected, 1u)) {
            ++wrong_lengths;
            ADD_FAILURE() << "at " << i << " length " << m << ", longest " << expected;
        }
        if (m >= 2) {
            const unsigned distance = tree.coding_position - tree.match_position;
            bool real = distance >= 1 && distance <= 8191 && distance <= i &&
                        std::equal(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + m),
                                   data.begin() + static_cast<long>(i - distance));
            if (!real) {
                ++false_matches;
                ADD_FAILURE() << "at " << i << " distance " << distance << " is no match";
            }
        }
    }
    EXPECT_EQ(wrong_lengths, 0);
    EXPECT_EQ(false_matches, 0);
}

}  // namespace

TEST(MatchTree, FindsTheLongestMatchInTheWindowAtEveryPosition) {
    auto tree = std::make_unique<MatchTree>();
    allocate_match_tree(*tree);
    expect_longest_matches(*tree, mixed_input());
}

TEST(MatchTree, AnEarlierInputLeavesNothingInTheTree) {
    // The second input of a run finds the arrays as the first left them: every leaf, child
    // list and node of the first tree must be gone, or the search would report its strings.
    // Both inputs share their words, so stale leaves would look like matches.
    auto tree = std::make_unique<MatchTree>();
    allocate_match_tree(*tree);
    expect_longest_matches(*tree, word_text(30000, 31));
    expect_longest_matches(*tree, mixed_input());
}
