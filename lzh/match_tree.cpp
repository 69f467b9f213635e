// The match tree: insertion with the longest-match search, deletion of the oldest string,
// and the sliding of the text buffer.
#include "lzh/match_tree.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/console.h"

namespace {

inline constexpr unsigned kRootBase = kDictionarySize;  // root of byte b: 8192 + b

inline unsigned hash_slot(unsigned q, unsigned c) { return q + (c << 4) + kHashSlotBase; }

// A stored position (leaf number) as an index into the buffer as it is now.
inline unsigned in_range(unsigned position, unsigned coding_position) {
    return position >= coding_position ? position - kDictionarySize : position;
}

// Puts `node` in the place of `old` in old's sibling list (or at the head of its hash slot).
inline void take_place_of(std::uint16_t* next, std::uint16_t* previous, unsigned old, unsigned node) {
    unsigned t = previous[old];
    previous[node] = static_cast<std::uint16_t>(t);
    next[t] = static_cast<std::uint16_t>(node);
    t = next[old];
    next[node] = static_cast<std::uint16_t>(t);
    previous[t] = static_cast<std::uint16_t>(node);
}

// Takes `node` out of its sibling list.
inline void unlink_sibling(std::uint16_t* next, std::uint16_t* previous, unsigned node) {
    const unsigned before = previous[node];
    const unsigned after = next[node];
    next[before] = static_cast<std::uint16_t>(after);
    previous[after] = static_cast<std::uint16_t>(before);
}

template <typename T>
void allocate_array(std::unique_ptr<T[]>& array, std::size_t entries, CompressionState& state) {
    array.reset(new (std::nothrow) T[entries]());
    if (!array) fatal_error(state, "Out of memory.");
}

// The index of the first byte from `m` on where the strings at a and b differ, or `limit`.
inline unsigned first_difference(const std::uint8_t* a, const std::uint8_t* b, unsigned m, unsigned limit) {
    while (m + 8 <= limit) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + m, 8);
        std::memcpy(&y, b + m, 8);
        if (x != y) {
            std::uint64_t d = x ^ y;
            if constexpr (std::endian::native == std::endian::little) {
                return m + static_cast<unsigned>(std::countr_zero(d)) / 8;
            } else {
                return m + static_cast<unsigned>(std::countl_zero(d)) / 8;
            }
        }
        m += 8;
    }
    while (m < limit && a[m] == b[m]) ++m;
    return m;
}

}  // namespace

void allocate_match_tree(MatchTree& tree, CompressionState& state) {
    allocate_array(tree.text, kTextBufferSize, state);
    allocate_array(tree.depth, kNodeCount, state);
    allocate_array(tree.child_count, kNodeCount, state);
    allocate_array(tree.node_position, kNodeCount, state);
    allocate_array(tree.parent, kLeafEnd, state);
    allocate_array(tree.previous, kLeafEnd, state);
    allocate_array(tree.next, kNextEntries, state);
}

void init_match_tree(MatchTree& tree) {
    for (unsigned i = kRootBase; i < kNodeCount; ++i) {
        tree.depth[i] = 1;
        tree.node_position[i] = 0;
    }
    for (unsigned i = kDictionarySize; i < kLeafEnd; ++i) tree.parent[i] = 0;
    tree.free_head = 1;
    for (unsigned i = 1; i < kDictionarySize - 1; ++i) tree.next[i] = static_cast<std::uint16_t>(i + 1);
    tree.next[kDictionarySize - 1] = 0;
    for (unsigned i = kHashSlotBase; i < kNextEntries; ++i) tree.next[i] = 0;
}

unsigned find_child(MatchTree& tree, unsigned q, unsigned c) {
    const std::uint16_t* parent = tree.parent.get();
    const std::uint16_t* next = tree.next.get();
    tree.parent[0] = static_cast<std::uint16_t>(q);
    unsigned r = next[hash_slot(q, c)];
    while (parent[r] != q) r = next[r];
    return r;
}

void make_child(MatchTree& tree, unsigned q, unsigned c, unsigned r) {
    const unsigned h = hash_slot(q, c);
    const unsigned t = tree.next[h];
    tree.next[h] = static_cast<std::uint16_t>(r);
    tree.next[r] = static_cast<std::uint16_t>(t);
    tree.previous[t] = static_cast<std::uint16_t>(r);
    tree.previous[r] = static_cast<std::uint16_t>(h);
    tree.parent[r] = static_cast<std::uint16_t>(q);
    ++tree.child_count[q];
}

void split_node(MatchTree& tree, unsigned old) {
    const unsigned n = tree.free_head;
    tree.free_head = tree.next[n];
    tree.child_count[n] = 0;
    take_place_of(tree.next.get(), tree.previous.get(), old, n);
    tree.parent[n] = tree.parent[old];
    tree.depth[n] = static_cast<std::uint8_t>(tree.match_length);
    tree.node_position[n] = static_cast<std::uint16_t>(tree.coding_position);
    const std::uint8_t* text = tree.text.get();
    make_child(tree, n, text[tree.match_position + tree.match_length], old);
    make_child(tree, n, text[tree.coding_position + tree.match_length], tree.coding_position);
}

void insert_position(MatchTree& tree) {
    const std::uint8_t* text = tree.text.get();
    std::uint16_t* parent = tree.parent.get();
    std::uint16_t* next = tree.next.get();
    std::uint16_t* previous = tree.previous.get();
    std::uint16_t* node_position = tree.node_position.get();
    const std::uint8_t* depth = tree.depth.get();
    const unsigned x = tree.coding_position;
    unsigned m = tree.match_length;
    unsigned q;
    unsigned r;

    if (m >= 4) {
        // The string at x shares at least m - 1 bytes with the one after the previous match:
        // start below the deepest node above that string's leaf whose depth is below m - 1.
        --m;
        r = (tree.match_position + 1) | kDictionarySize;
        while ((q = parent[r]) == 0) r = next[r];  // follow replacements by newer equal leaves
        while (depth[q] >= m) {
            r = q;
            q = parent[q];
        }
        unsigned t = q;
        while (node_position[t] & kPercolateFlag) {
            node_position[t] = static_cast<std::uint16_t>(x);
            t = parent[t];
        }
        if (t < kDictionarySize) node_position[t] = static_cast<std::uint16_t>(x | kPercolateFlag);
    } else {
        q = text[x] + kRootBase;
        const unsigned c = text[x + 1];
        r = find_child(tree, q, c);
        if (r == 0) {
            make_child(tree, q, c, x);
            tree.match_length = 1;
            return;
        }
        m = 2;
    }

    for (;;) {
        unsigned limit;
        unsigned p;
        if (r >= kDictionarySize) {
            limit = kMatchLimit;
            p = r;
        } else {
            limit = depth[r];
            p = node_position[r] & ~kPercolateFlag;
        }
        if (p >= x) p -= kDictionarySize;
        tree.match_position = p;
        const unsigned d = first_difference(text + x, text + p, m, limit);
        if (d < limit) {
            tree.match_length = d;
            split_node(tree, r);
            return;
        }
        m = d;
        if (m >= kMatchLimit) break;
        node_position[r] = static_cast<std::uint16_t>(x);
        q = r;
        const unsigned c = text[x + m];
        r = find_child(tree, q, c);
        if (r == 0) {
            tree.match_length = m;
            make_child(tree, q, c, x);
            return;
        }
        ++m;
    }

    // 256 equal bytes: x takes the place of leaf r, and r points to its replacement.
    tree.match_length = m;
    take_place_of(next, previous, r, x);
    parent[x] = static_cast<std::uint16_t>(q);
    parent[r] = 0;
    next[r] = static_cast<std::uint16_t>(x);
}

void delete_oldest(MatchTree& tree) {
    const unsigned x = tree.coding_position;
    std::uint16_t* parent = tree.parent.get();
    std::uint16_t* next = tree.next.get();
    std::uint16_t* previous = tree.previous.get();
    std::uint16_t* node_position = tree.node_position.get();
    if (parent[x] == 0) return;

    unlink_sibling(next, previous, x);
    const unsigned r = parent[x];
    parent[x] = 0;
    if (r >= kDictionarySize || --tree.child_count[r] > 1) return;

    // r has a single child left: remove r, first carrying its position upwards.
    const unsigned t = in_range(node_position[r] & ~kPercolateFlag, x);
    unsigned s = t;
    unsigned q = parent[r];
    unsigned u;
    while ((u = node_position[q]) & kPercolateFlag) {
        u = in_range(u & ~kPercolateFlag, x);
        if (u > s) s = u;
        node_position[q] = static_cast<std::uint16_t>(s | kDictionarySize);
        q = parent[q];
    }
    if (q < kDictionarySize) {
        u = in_range(u, x);
        if (u > s) s = u;
        node_position[q] = static_cast<std::uint16_t>(s | kDictionarySize | kPercolateFlag);
    }

    // Its remaining child takes its place.
    s = find_child(tree, r, tree.text[t + tree.depth[r]]);
    unlink_sibling(next, previous, s);
    take_place_of(next, previous, r, s);
    parent[s] = parent[r];
    parent[r] = 0;
    next[r] = static_cast<std::uint16_t>(tree.free_head);
    tree.free_head = r;
}

void advance(MatchTree& tree, CompressionState& state) {
    --tree.remaining;
    if (++tree.coding_position == kLeafEnd) {
        std::uint8_t* text = tree.text.get();
        std::memmove(text, text + kDictionarySize, kDictionarySize + kMatchLimit);
        tree.remaining += static_cast<int>(read_counted(state, text + kDictionarySize + kMatchLimit, kDictionarySize));
        tree.coding_position = kDictionarySize;
        if (state.show_progress && state.console != nullptr) console_error(*state.console, ".");
    }
    delete_oldest(tree);
    insert_position(tree);
}
