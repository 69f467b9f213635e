// The match tree: insertion with the longest-match search, deletion of the oldest string,
// and the sliding of the text buffer.
#include "lzh/match_tree.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

// The search's steps are forced inline: the compiler's own limits leave `insert` a call with
// its cursor in memory, which costs more than the code it saves.
#define KELPIX_HOT inline __attribute__((always_inline))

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
void allocate_zeroed(ZeroedArray<T>& array, std::size_t entries, CompressionState& state) {
    array.reset(static_cast<T*>(std::calloc(entries, sizeof(T))));
    if (!array) fatal_error(state, "Out of memory.");
}

// The index of the first byte from `m` on where the strings at a and b differ, or `limit`.
// Eight bytes are compared at a time, also past `limit` (the text buffer's padding makes
// room); a difference found there only means that the strings agree up to `limit`.
KELPIX_HOT unsigned first_difference(const std::uint8_t* a, const std::uint8_t* b, unsigned m, unsigned limit) {
    for (;;) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + m, 8);
        std::memcpy(&y, b + m, 8);
        if (const std::uint64_t d = x ^ y; d != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                m += static_cast<unsigned>(std::countr_zero(d)) / 8;
            } else {
                m += static_cast<unsigned>(std::countl_zero(d)) / 8;
            }
            break;
        }
        m += 8;
        if (m >= limit) break;
    }
    return m < limit ? m : limit;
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

// The scalars of the search, kept in registers for a run of positions and written back to
// the tree record at the end.
struct Cursor {
    unsigned x;           // coding position
    unsigned m;           // match length
    unsigned p;           // match position
    unsigned free_head;   // last freed internal node, or 0
    unsigned fresh_node;  // next internal node never used
};

inline Cursor cursor_of(const MatchTree& tree) {
    return {tree.coding_position, tree.match_length, tree.match_position, tree.free_head, tree.fresh_node};
}

inline void store_cursor(MatchTree& tree, const Cursor& k) {
    tree.coding_position = k.x;
    tree.match_length = k.m;
    tree.match_position = k.p;
    tree.free_head = k.free_head;
    tree.fresh_node = k.fresh_node;
}

KELPIX_HOT unsigned child(const Arrays& a, unsigned q, unsigned c) {
    a.links[0].parent = static_cast<std::uint16_t>(q);
    unsigned r = a.links[hash_slot(q, c)].next;
    while (a.links[r].parent != q) r = a.links[r].next;
    return r;
}

KELPIX_HOT void add_child(const Arrays& a, unsigned q, unsigned c, unsigned r) {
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
KELPIX_HOT void split(const Arrays& a, Cursor& k, unsigned old, unsigned m, unsigned p) {
    unsigned n = k.free_head;
    if (n != 0) {
        k.free_head = a.links[n].next;
    } else {
        n = k.fresh_node++;
    }
    a.child_count[n] = 0;
    take_place_of(a.links, a.previous, old, n);
    a.links[n].parent = a.links[old].parent;
    a.depth[n] = static_cast<std::uint8_t>(m);
    a.node_position[n] = static_cast<std::uint16_t>(k.x);
    add_child(a, n, a.text[p + m], old);
    add_child(a, n, a.text[k.x + m], k.x);
}

KELPIX_HOT void insert(const Arrays& a, Cursor& k) {
    const unsigned x = k.x;
    unsigned m = k.m;
    unsigned p = k.p;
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
            k.m = 1;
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
            split(a, k, r, m, p);
            k.m = m;
            k.p = p;
            return;
        }
        if (m >= kMatchLimit) break;
        a.node_position[r] = static_cast<std::uint16_t>(x);
        q = r;
        const unsigned c = a.text[x + m];
        r = child(a, q, c);
        if (r == 0) {
            add_child(a, q, c, x);
            k.m = m;
            k.p = p;
            return;
        }
        ++m;
    }

    // 256 equal bytes: x takes the place of leaf r, and r points to its replacement.
    take_place_of(a.links, a.previous, r, x);
    a.links[x].parent = static_cast<std::uint16_t>(q);
    a.links[r].parent = 0;
    a.links[r].next = static_cast<std::uint16_t>(x);
    k.m = m;
    k.p = p;
}

KELPIX_HOT void remove_oldest(const Arrays& a, Cursor& k) {
    const unsigned x = k.x;
    const unsigned r = a.links[x].parent;
    if (r == 0) return;

    unlink_sibling(a.links, a.previous, x);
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
    a.links[r].next = static_cast<std::uint16_t>(k.free_head);
    k.free_head = r;
}

}  // namespace

void FreeArray::operator()(void* block) const { std::free(block); }

void allocate_match_tree(MatchTree& tree, CompressionState& state) {
    allocate_zeroed(tree.text, kTextBufferSize + kTextPadding, state);
    allocate_zeroed(tree.depth, kNodeCount, state);
    allocate_zeroed(tree.child_count, kNodeCount, state);
    allocate_zeroed(tree.node_position, kNodeCount, state);
    allocate_zeroed(tree.links, kNextEntries, state);
    allocate_zeroed(tree.previous, kLeafEnd, state);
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

unsigned find_child(MatchTree& tree, unsigned q, unsigned c) { return child(arrays_of(tree), q, c); }

void make_child(MatchTree& tree, unsigned q, unsigned c, unsigned r) { add_child(arrays_of(tree), q, c, r); }

void split_node(MatchTree& tree, unsigned old) {
    Cursor k = cursor_of(tree);
    split(arrays_of(tree), k, old, tree.match_length, tree.match_position);
    store_cursor(tree, k);
}

void insert_position(MatchTree& tree) {
    Cursor k = cursor_of(tree);
    insert(arrays_of(tree), k);
    store_cursor(tree, k);
}

void delete_oldest(MatchTree& tree) {
    Cursor k = cursor_of(tree);
    remove_oldest(arrays_of(tree), k);
    store_cursor(tree, k);
}

void advance(MatchTree& tree, CompressionState& state) { advance_by(tree, state, 1); }

void advance_by(MatchTree& tree, CompressionState& state, unsigned count) {
    const Arrays a = arrays_of(tree);
    Cursor k = cursor_of(tree);
    int remaining = tree.remaining;
    for (; count > 0; --count) {
        --remaining;
        if (++k.x == kLeafEnd) {
            std::memmove(a.text, a.text + kDictionarySize, kDictionarySize + kMatchLimit);
            remaining += static_cast<int>(read_counted(state, a.text + kDictionarySize + kMatchLimit, kDictionarySize));
            k.x = kDictionarySize;
            if (state.show_progress && state.console != nullptr) console_error(*state.console, ".");
        }
        remove_oldest(a, k);
        insert(a, k);
    }
    tree.remaining = remaining;
    store_cursor(tree, k);
}
