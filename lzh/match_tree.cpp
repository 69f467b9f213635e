// The match tree: insertion with the longest-match search, deletion of the oldest string,
// and the sliding of the text buffer.
#include "lzh/match_tree.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/console.h"

namespace {

inline constexpr unsigned kRootBase = kDictionarySize;  // root of byte b: 8192 + b

// Multiplicative hashing spreads the pairs over all slots (q + 16c would crowd the roots'
// children into a quarter of them).
inline unsigned hash_slot(unsigned q, unsigned c) {
    return ((((q << 8) | c) * 0x9E3779B1u) >> (32 - kHashBits)) + kHashSlotBase;
}

// A stored position (leaf number) as an index into the buffer as it is now.
inline unsigned in_range(unsigned position, unsigned coding_position) {
    return position >= coding_position ? position - kDictionarySize : position;
}

// Puts `node` in the place of `old` in old's sibling list (or at the head of its hash slot).
inline void take_place_of(TreeLink* links, std::uint16_t* previous, unsigned old, unsigned node) {
    unsigned t = previous[old];
    previous[node] = static_cast<std::uint16_t>(t);
    links[t].next = static_cast<std::uint16_t>(node);
    t = links[old].next;
    links[node].next = static_cast<std::uint16_t>(t);
    previous[t] = static_cast<std::uint16_t>(node);
}

// Takes `node` out of its sibling list.
inline void unlink_sibling(TreeLink* links, std::uint16_t* previous, unsigned node) {
    const unsigned before = previous[node];
    const unsigned after = links[node].next;
    links[before].next = static_cast<std::uint16_t>(after);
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

// Raw views of the tree's arrays. The procedures below work on a local copy, which the
// compiler keeps in registers: stores through the byte arrays could otherwise alias the
// record's fields and force them to be reloaded.
struct Arrays {
    std::uint8_t* text;
    std::uint8_t* depth;
    std::uint8_t* child_count;
    std::uint16_t* node_position;
    TreeLink* links;
    std::uint16_t* previous;
};

inline Arrays arrays_of(const MatchTree& tree) {
    return {tree.text.get(),   tree.depth.get(),    tree.child_count.get(), tree.node_position.get(),
            tree.links.get(), tree.previous.get()};
}

inline unsigned child(const Arrays& a, unsigned q, unsigned c) {
    a.links[0].parent = static_cast<std::uint16_t>(q);
    unsigned r = a.links[hash_slot(q, c)].next;
    while (a.links[r].parent != q) r = a.links[r].next;
    return r;
}

inline void add_child(const Arrays& a, unsigned q, unsigned c, unsigned r) {
    const unsigned h = hash_slot(q, c);
    const unsigned t = a.links[h].next;
    a.links[h].next = static_cast<std::uint16_t>(r);
    a.links[r].next = static_cast<std::uint16_t>(t);
    a.previous[t] = static_cast<std::uint16_t>(r);
    a.previous[r] = static_cast<std::uint16_t>(h);
    a.links[r].parent = static_cast<std::uint16_t>(q);
    ++a.child_count[q];
}

// Splits the edge above `old` at depth m, where the string at x leaves the string at p.
inline void split(const Arrays& a, unsigned& free_head, unsigned old, unsigned m, unsigned p, unsigned x) {
    const unsigned n = free_head;
    free_head = a.links[n].next;
    a.child_count[n] = 0;
    take_place_of(a.links, a.previous, old, n);
    a.links[n].parent = a.links[old].parent;
    a.depth[n] = static_cast<std::uint8_t>(m);
    a.node_position[n] = static_cast<std::uint16_t>(x);
    add_child(a, n, a.text[p + m], old);
    add_child(a, n, a.text[x + m], x);
}

inline void insert(const Arrays& a, MatchTree& tree) {
    const unsigned x = tree.coding_position;
    unsigned m = tree.match_length;
    unsigned p = tree.match_position;
    unsigned q;
    unsigned r;

    if (m >= 4) {
        // The string at x shares at least m - 1 bytes with the one after the previous match:
        // start below the deepest node above that string's leaf whose depth is below m - 1.
        --m;
        r = (p + 1) | kDictionarySize;
        while ((q = a.links[r].parent) == 0) r = a.links[r].next;  // follow replacements by newer equal leaves
        while (a.depth[q] >= m) {
            r = q;
            q = a.links[q].parent;
        }
        unsigned t = q;
        while (a.node_position[t] & kPercolateFlag) {
            a.node_position[t] = static_cast<std::uint16_t>(x);
            t = a.links[t].parent;
        }
        if (t < kDictionarySize) a.node_position[t] = static_cast<std::uint16_t>(x | kPercolateFlag);
    } else {
        q = a.text[x] + kRootBase;
        const unsigned c = a.text[x + 1];
        r = child(a, q, c);
        if (r == 0) {
            add_child(a, q, c, x);
            tree.match_length = 1;
            return;
        }
        m = 2;
    }

    for (;;) {
        unsigned limit;
        if (r >= kDictionarySize) {
            limit = kMatchLimit;
            p = r;
        } else {
            limit = a.depth[r];
            p = a.node_position[r] & ~kPercolateFlag;
        }
        if (p >= x) p -= kDictionarySize;
        m = first_difference(a.text + x, a.text + p, m, limit);
        if (m < limit) {
            unsigned free_head = tree.free_head;
            split(a, free_head, r, m, p, x);
            tree.free_head = free_head;
            tree.match_length = m;
            tree.match_position = p;
            return;
        }
        if (m >= kMatchLimit) break;
        a.node_position[r] = static_cast<std::uint16_t>(x);
        q = r;
        const unsigned c = a.text[x + m];
        r = child(a, q, c);
        if (r == 0) {
            add_child(a, q, c, x);
            tree.match_length = m;
            tree.match_position = p;
            return;
        }
        ++m;
    }

    // 256 equal bytes: x takes the place of leaf r, and r points to its replacement.
    take_place_of(a.links, a.previous, r, x);
    a.links[x].parent = static_cast<std::uint16_t>(q);
    a.links[r].parent = 0;
    a.links[r].next = static_cast<std::uint16_t>(x);
    tree.match_length = m;
    tree.match_position = p;
}

inline void remove_oldest(const Arrays& a, MatchTree& tree) {
    const unsigned x = tree.coding_position;
    if (a.links[x].parent == 0) return;

    unlink_sibling(a.links, a.previous, x);
    const unsigned r = a.links[x].parent;
    a.links[x].parent = 0;
    if (r >= kDictionarySize || --a.child_count[r] > 1) return;

    // r has a single child left: remove r, first carrying its position upwards.
    const unsigned t = in_range(a.node_position[r] & ~kPercolateFlag, x);
    unsigned s = t;
    unsigned q = a.links[r].parent;
    unsigned u;
    while ((u = a.node_position[q]) & kPercolateFlag) {
        u = in_range(u & ~kPercolateFlag, x);
        if (u > s) s = u;
        a.node_position[q] = static_cast<std::uint16_t>(s | kDictionarySize);
        q = a.links[q].parent;
    }
    if (q < kDictionarySize) {
        u = in_range(u, x);
        if (u > s) s = u;
        a.node_position[q] = static_cast<std::uint16_t>(s | kDictionarySize | kPercolateFlag);
    }

    // Its remaining child takes its place.
    s = child(a, r, a.text[t + a.depth[r]]);
    unlink_sibling(a.links, a.previous, s);
    take_place_of(a.links, a.previous, r, s);
    a.links[s].parent = a.links[r].parent;
    a.links[r].parent = 0;
    a.links[r].next = static_cast<std::uint16_t>(tree.free_head);
    tree.free_head = r;
}

}  // namespace

void allocate_match_tree(MatchTree& tree, CompressionState& state) {
    allocate_array(tree.text, kTextBufferSize, state);
    allocate_array(tree.depth, kNodeCount, state);
    allocate_array(tree.child_count, kNodeCount, state);
    allocate_array(tree.node_position, kNodeCount, state);
    allocate_array(tree.links, kNextEntries, state);
    allocate_array(tree.previous, kLeafEnd, state);
}

void init_match_tree(MatchTree& tree) {
    for (unsigned i = kRootBase; i < kNodeCount; ++i) {
        tree.depth[i] = 1;
        tree.node_position[i] = 0;
    }
    for (unsigned i = kDictionarySize; i < kLeafEnd; ++i) tree.links[i].parent = 0;
    tree.free_head = 1;
    for (unsigned i = 1; i < kDictionarySize - 1; ++i) tree.links[i].next = static_cast<std::uint16_t>(i + 1);
    tree.links[kDictionarySize - 1].next = 0;
    for (unsigned i = kHashSlotBase; i < kNextEntries; ++i) tree.links[i].next = 0;
}

unsigned find_child(MatchTree& tree, unsigned q, unsigned c) { return child(arrays_of(tree), q, c); }

void make_child(MatchTree& tree, unsigned q, unsigned c, unsigned r) { add_child(arrays_of(tree), q, c, r); }

void split_node(MatchTree& tree, unsigned old) {
    unsigned free_head = tree.free_head;
    split(arrays_of(tree), free_head, old, tree.match_length, tree.match_position, tree.coding_position);
    tree.free_head = free_head;
}

void insert_position(MatchTree& tree) { insert(arrays_of(tree), tree); }

void delete_oldest(MatchTree& tree) { remove_oldest(arrays_of(tree), tree); }

void advance(MatchTree& tree, CompressionState& state) {
    --tree.remaining;
    if (++tree.coding_position == kLeafEnd) {
        std::uint8_t* text = tree.text.get();
        std::memmove(text, text + kDictionarySize, kDictionarySize + kMatchLimit);
        tree.remaining += static_cast<int>(read_counted(state, text + kDictionarySize + kMatchLimit, kDictionarySize));
        tree.coding_position = kDictionarySize;
        if (state.show_progress && state.console != nullptr) console_error(*state.console, ".");
    }
    const Arrays a = arrays_of(tree);
    remove_oldest(a, tree);
    insert(a, tree);
}
