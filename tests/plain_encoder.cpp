// The reference encoder: lzh/match_tree.h describes the tree; here every array is its own,
// indexed by node number, and children are hashed as q + 16c into the heads from 16384 on.
#include "tests/plain_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Turns each input into literals and matches by keeping a tree of the strings that start at the
// last 8192 positions. plain_encoder_items fills the buffer and resets the tree, then calls
// advance once per byte: it slides the text when x reaches the end, removes the leaf whose number
// is about to be reused and inserts the string at x. The insertion leaves its match in m and p,
// which the item loop reads and the next insertion starts from. A leaf's number is its text
// position from 8192 up, so sliding the text renumbers nothing.
constexpr unsigned kDictionary = 8192;
constexpr unsigned kLimit = 256;
constexpr unsigned kBufferSize = 2 * kDictionary + kLimit;
constexpr unsigned kNodes = kDictionary + 256;       // internal nodes 1 to 8191, roots 8192 to 8447
constexpr unsigned kLeavesEnd = 2 * kDictionary;     // leaves 8192 to 16383
constexpr unsigned kHeads = kLeavesEnd;              // child-list heads from here on
constexpr unsigned kNextSize = kHeads + 16 * 256 + kNodes;
constexpr std::uint16_t kFlag = 0x8000;

struct PlainTree {
    const Bytes* input = nullptr;
    std::size_t read_at = 0;                 // input bytes read so far
    std::uint8_t text[kBufferSize] = {};
    std::uint8_t depth[kNodes] = {};
    std::uint8_t child_count[kNodes] = {};
    // Positions stay below 16384, so the top bit is free for kFlag, which marks a position not yet
    // passed on to the parent.
    std::uint16_t position[kNodes] = {};
    // For a leaf, 0 means that it is not in the tree.
    std::uint16_t parent[kLeavesEnd] = {};
    std::uint16_t previous[kLeavesEnd] = {};
    // Links siblings and list heads, but also the free internal nodes, and leads from a replaced
    // leaf to its successor.
    std::uint16_t next[kNextSize] = {};
    unsigned free_head = 1;
    unsigned x = kDictionary;               // coding position
    unsigned m = 0;                         // match length
    unsigned p = 0;                         // match position
    int remaining = 0;
};

unsigned read_input(PlainTree& t, std::uint8_t* to, std::size_t count) {
    const std::size_t n = std::min(count, t.input->size() - t.read_at);
    std::copy_n(t.input->begin() + static_cast<long>(t.read_at), n, to);
    t.read_at += n;
    return static_cast<unsigned>(n);
}

unsigned head_of(unsigned q, unsigned c) { return q + 16 * c + kHeads; }

// Gives the place in the text of a stored position. Numbers from x on date from before the last
// slide: with x = 9000, 9500 lies at 1308. Results compare by age, the larger being the newer.
unsigned in_range(const PlainTree& t, unsigned position) {
    return position >= t.x ? position - kDictionary : position;
}

// Different q and c can share a head, so the parent decides. Entry 0 ends each list and is given
// parent q first, so the search stops there and returns 0 when there is no such child.
unsigned find_child(PlainTree& t, unsigned q, unsigned c) {
    t.parent[0] = static_cast<std::uint16_t>(q);
    unsigned r = t.next[head_of(q, c)];
    while (t.parent[r] != q) r = t.next[r];
    return r;
}

void make_child(PlainTree& t, unsigned q, unsigned c, unsigned r) {
    const unsigned h = head_of(q, c);
    const unsigned after = t.next[h];
    t.next[h] = static_cast<std::uint16_t>(r);
    t.next[r] = static_cast<std::uint16_t>(after);
    t.previous[after] = static_cast<std::uint16_t>(r);
    t.previous[r] = static_cast<std::uint16_t>(h);
    t.parent[r] = static_cast<std::uint16_t>(q);
    ++t.child_count[q];
}

// `node` takes the place of `old` in old's sibling list.
void replace_in_list(PlainTree& t, unsigned old, unsigned node) {
    t.previous[node] = t.previous[old];
    t.next[t.previous[node]] = static_cast<std::uint16_t>(node);
    t.next[node] = t.next[old];
    t.previous[t.next[node]] = static_cast<std::uint16_t>(node);
}

// Puts a new node at depth m where `old` was, with `old` and the new leaf x as its children. The
// free list must be advanced first, because replace_in_list overwrites next[n].
void split_node(PlainTree& t, unsigned old) {
    const unsigned n = t.free_head;
    t.free_head = t.next[n];
    t.child_count[n] = 0;
    replace_in_list(t, old, n);
    t.parent[n] = t.parent[old];
    t.depth[n] = static_cast<std::uint8_t>(t.m);
    t.position[n] = static_cast<std::uint16_t>(t.x);
    make_child(t, n, t.text[t.p + t.m], old);
    make_child(t, n, t.text[t.x + t.m], t.x);
}

void insert_position(PlainTree& t) {
    const unsigned x = t.x;
    unsigned q;
    unsigned r;
    // The string at x shares m - 1 bytes with the one at p + 1, so the search resumes from that
    // leaf instead of the root. A leaf without a parent was replaced, and next leads to its
    // successor.
    if (t.m >= 4) {
        --t.m;
        r = (t.p + 1) | kDictionary;
        while (t.parent[r] == 0) r = t.next[r];
        q = t.parent[r];
        while (t.depth[q] >= t.m) {
            r = q;
            q = t.parent[q];
        }
        // The ancestors skipped by this shortcut still need the newer position. Flagged ones take
        // x, lose the flag and pass it on; the first unflagged one takes x with the flag and ends
        // the climb, unless it is a root.
        unsigned up = q;
        while (t.position[up] & kFlag) {
            t.position[up] = static_cast<std::uint16_t>(x);
            up = t.parent[up];
        }
        if (up < kDictionary) t.position[up] = static_cast<std::uint16_t>(x | kFlag);
    } else {
        q = kDictionary + t.text[x];
        const unsigned c = t.text[x + 1];
        r = find_child(t, q, c);
        if (r == 0) {
            make_child(t, q, c, x);
            t.m = 1;
            return;
        }
        t.m = 2;
    }
    for (;;) {
        unsigned j;
        if (r >= kDictionary) {
            j = kLimit;
            t.p = r;
        } else {
            j = t.depth[r];
            t.p = t.position[r] & ~kFlag;
        }
        // A leaf numbered above x belongs to the text before the last slide, 8192 bytes lower.
        if (t.p >= x) t.p -= kDictionary;
        while (t.m < j) {
            if (t.text[x + t.m] != t.text[t.p + t.m]) {
                split_node(t, r);
                return;
            }
            ++t.m;
        }
        if (t.m >= kLimit) break;
        // Only now may the position change: p was read from it above and must keep naming the
        // earlier string.
        t.position[r] = static_cast<std::uint16_t>(x);
        q = r;
        const unsigned c = t.text[x + t.m];
        r = find_child(t, q, c);
        if (r == 0) {
            make_child(t, q, c, x);
            return;
        }
        ++t.m;
    }
    // All 256 bytes agree, so x takes the old leaf's place and the child count stays as it is.
    replace_in_list(t, r, x);
    t.parent[x] = static_cast<std::uint16_t>(q);
    t.parent[r] = 0;
    t.next[r] = static_cast<std::uint16_t>(x);
}

void delete_oldest(PlainTree& t) {
    const unsigned x = t.x;
    if (t.parent[x] == 0) return;
    t.next[t.previous[x]] = t.next[x];
    t.previous[t.next[x]] = t.previous[x];
    const unsigned r = t.parent[x];
    t.parent[x] = 0;
    if (r >= kDictionary) return;
    // The count is a byte: 256 children wrap to 0, and the decrement then gives 255, which rightly
    // returns here. At 1 the node no longer branches and is dissolved.
    if (--t.child_count[r] > 1) return;
    const unsigned start = in_range(t, t.position[r] & ~kFlag);
    // The node's position is handed up before it goes. `start` stays apart from `s`, which may
    // come to name an ancestor's string that does not run through r.
    unsigned s = start;
    unsigned q = t.parent[r];
    while (t.position[q] & kFlag) {
        s = std::max(s, in_range(t, t.position[q] & ~kFlag));
        t.position[q] = static_cast<std::uint16_t>(s | kDictionary);
        q = t.parent[q];
    }
    if (q < kDictionary) {
        s = std::max(s, in_range(t, t.position[q]));
        t.position[q] = static_cast<std::uint16_t>(s | kDictionary | kFlag);
    }
    const unsigned child = find_child(t, r, t.text[start + t.depth[r]]);
    t.next[t.previous[child]] = t.next[child];
    t.previous[t.next[child]] = t.previous[child];
    replace_in_list(t, r, child);
    t.parent[child] = t.parent[r];
    t.parent[r] = 0;
    t.next[r] = static_cast<std::uint16_t>(t.free_head);
    t.free_head = r;
}

void advance(PlainTree& t) {
    --t.remaining;
    if (++t.x == kLeavesEnd) {
        std::memmove(t.text, t.text + kDictionary, kDictionary + kLimit);
        t.remaining += static_cast<int>(read_input(t, t.text + kDictionary + kLimit, kDictionary));
        t.x = kDictionary;
    }
    // Leaf x still stands for the string 8192 positions back, so it must go before its number is
    // used again.
    delete_oldest(t);
    insert_position(t);
}

// A match can run past the end of the input into bytes left in the buffer; it is cut to what
// remains.
void clamp(PlainTree& t) {
    if (static_cast<int>(t.m) > t.remaining) t.m = static_cast<unsigned>(t.remaining);
}

}  // namespace

std::vector<std::vector<Item>> plain_encoder_items(const std::vector<Bytes>& inputs) {
    auto tree = std::make_unique<PlainTree>();
    PlainTree& t = *tree;
    std::vector<std::vector<Item>> all;
    for (const Bytes& input : inputs) {
        // The tree is emptied for each input; the text buffer keeps what the last one left.
        std::fill(std::begin(t.parent) + kDictionary, std::end(t.parent), 0);
        std::fill(std::begin(t.next) + kHeads, std::end(t.next), 0);
        for (unsigned i = 1; i < kDictionary - 1; ++i) t.next[i] = static_cast<std::uint16_t>(i + 1);
        t.next[kDictionary - 1] = 0;
        t.free_head = 1;
        for (unsigned b = 0; b < 256; ++b) {
            t.depth[kDictionary + b] = 1;
            t.position[kDictionary + b] = 0;
        }
        t.input = &input;
        t.read_at = 0;
        t.remaining = static_cast<int>(read_input(t, t.text + kDictionary, kDictionary + kLimit));
        t.x = kDictionary;
        // Makes the first insertion start at a root, not at a match left by the previous input.
        t.m = 0;
        insert_position(t);
        clamp(t);
        std::vector<Item>& items = all.emplace_back();
        while (t.remaining > 0) {
            unsigned length = t.m;
            // advance overwrites m and p, so the current match is saved before looking one byte
            // ahead.
            const unsigned position = t.p;
            advance(t);
            clamp(t);
            // A longer match at the next byte turns this one into a literal, and the longer one is
            // considered in the next round; an equal one does not.
            if (t.m > length || length < 3) {
                items.push_back({t.text[t.x - 1], 0});
            } else {
                // Length 3 becomes 256, the first value above the literals. x is already one past
                // the match start: a start at 8200 matching 8197 gives 8201 - 8197 - 2 = 2, the
                // distance less one. The mask keeps this right when the text has just slid.
                items.push_back({length + 253, (t.x - position - 2) & (kDictionary - 1)});
                while (--length > 0) advance(t);
                clamp(t);
            }
        }
    }
    return all;
}
