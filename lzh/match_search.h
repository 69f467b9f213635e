// The steps of the match tree for one position (find the longest match and insert, remove
// the oldest string, slide the buffer), inline, so that a caller that advances over many
// positions keeps the tree's arrays and scalars in registers. match_tree.h describes the
// tree; the encoder's loop and the match tree's own procedures are the only users.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "lzh/compression_state.h"
#include "lzh/match_tree.h"
#include "platform/compiler.h"

// The steps are forced inline (KELPIX_ALWAYS_INLINE): by its own limits the compiler leaves
// `insert` a call with its cursor in memory, which costs more than the code it saves.

namespace match_search {

inline constexpr unsigned kRootBase = kDictionarySize;  // root of byte b: 8192 + b

// The child-hash slot of (q, c) for an internal node q: q plus the slot offset of byte c,
// which the arrays' record holds at a fixed offset from its base, so that it costs one load
// (as many operations as a shift and an add) and no register for a table's address. The
// offsets are 16384 plus multiples of 127 (so that any parent, below 8448, stays within the
// 41088 slots) taken in the order of the multiples of 89 modulo 256: bytes close to each
// other, such as the letters of a text, get offsets far apart, and the children of the few
// thousand internal nodes, numbered from 1 up, spread over all the slots. (With q + (c << 7)
// the children of a text's internal nodes crowded into the few thousand slots that its
// letters reach, and a search stepped over half again as many list entries.) For one node the
// map of the bytes is one to one.
inline constexpr unsigned kEdgeSlotStep = 89;  // odd: a permutation of the bytes
static_assert(kHashSlotBase + 255 * kEdgeSlotSpacing + kNodeCount - 1 < kNextEntries, "every slot number has its slot");
inline constexpr std::array<std::uint16_t, 256> kEdgeSlots = [] {
    std::array<std::uint16_t, 256> slots{};
    for (unsigned c = 0; c < 256; ++c) {
        slots[c] = static_cast<std::uint16_t>(kHashSlotBase + (c * kEdgeSlotStep) % 256 * kEdgeSlotSpacing);
    }
    return slots;
}();
inline unsigned node_slot(const TreeArrays& a, unsigned q, unsigned c) {
    return q + a.edge_slot[c];
}

// The child-hash slot of (q, c) for a root q (8192 + b): q plus c shifted left by 7, up to
// 8447 + 255 * 128, below the 41088 slots. Children of two roots share a slot only when the
// roots' bytes differ by 128 (and the children's by one), so a text's roots need no spreading;
// and the search for a root's child, which every position without a shortcut makes, waits
// for no table load on its way to the list.
inline constexpr unsigned kRootByteShift = 7;
static_assert(kNodeCount - 1 + (255u << kRootByteShift) < kHashSlots, "every root's slot has its slot");
inline unsigned root_slot(unsigned q, unsigned c) {
    return q + (c << kRootByteShift) + kHashSlotBase;
}

// A stored position (leaf number) as an index into the buffer as it is now. An index that is
// in range already (below the coding position) is left as it is.
inline unsigned in_range(unsigned position, unsigned coding_position) {
    return position >= coding_position ? position - kDictionarySize : position;
}

// The value that the carrying of a position upwards stores in node t, the first one above
// the carried positions whose own position is not flagged: the position v with the flag for
// an internal node, and 0 again for a root, whose position stays 0. It is chosen without a
// branch and stored either way: what it decides is only what is stored, which nothing in the
// search waits for, while a branch on it (a root or not) was mispredicted about one time in
// three and took the work behind it back each time.
inline unsigned carried_end(unsigned t, unsigned v) {
    return t < kDictionarySize ? v | kPercolateFlag : 0;
}

// Links `node` in the place of `old` in old's sibling list (or at the head of its hash slot),
// with the backward link `before` that old had.
inline void link_in_place_of(TreeArrays& a, unsigned old, unsigned node, unsigned before) {
    a.next[before] = static_cast<std::uint16_t>(node);
    const unsigned after = a.next[old];
    a.next[node] = static_cast<std::uint16_t>(after);
    a.nodes[after].previous = static_cast<std::uint16_t>(node);
}

// Puts `node` in the place of `old` in old's sibling list (or at the head of its hash slot).
inline void take_place_of(TreeArrays& a, unsigned old, unsigned node) {
    const unsigned before = a.nodes[old].previous;
    a.nodes[node].previous = static_cast<std::uint16_t>(before);
    link_in_place_of(a, old, node, before);
}

// Takes `node` out of its sibling list.
inline void unlink_sibling(TreeArrays& a, unsigned node) {
    const unsigned before = a.nodes[node].previous;
    const unsigned after = a.next[node];
    a.next[before] = static_cast<std::uint16_t>(after);
    a.nodes[after].previous = static_cast<std::uint16_t>(before);
}


// The index of the first byte from `m` (at most `limit`) on where the strings at text
// positions x and y differ, or an index not below `limit` when they agree up to it. Eight
// bytes are compared at a time, also past `limit` (the text buffer's padding makes room; with
// m at `limit` the one load lies wholly past it); the caller cuts a result past `limit`. Each
// load is addressed by a 32-bit position sum, which costs no pointer set-up, from the record's
// base with the text's offset as a displacement: a pointer to the text would hold one more
// register in the search.
KELPIX_ALWAYS_INLINE unsigned first_difference(const TreeArrays& a, unsigned x, unsigned y, unsigned m, unsigned limit) {
    for (;;) {
        std::uint64_t u;
        std::uint64_t v;
        std::memcpy(&u, &a.text[x + m], 8);
        std::memcpy(&v, &a.text[y + m], 8);
        if (const std::uint64_t d = u ^ v; d != 0) {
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
    return m;
}

// The scalars of the search, kept in registers while the caller advances and written back to
// the tree record when it is done.
struct SearchCursor {
    unsigned x;           // coding position
    unsigned m;           // match length
    unsigned p;           // match position
    unsigned end;         // text index of the end of the data read (the coding position plus the bytes left)
};

// The bytes from the coding position to the end of the data read (negative past it).
inline int remaining(const SearchCursor& k) {
    return static_cast<int>(k.end - k.x);
}

inline SearchCursor cursor_of(const MatchTree& tree) {
    return {tree.coding_position, tree.match_length, tree.match_position, tree.coding_position + static_cast<unsigned>(tree.remaining)};
}

inline void store_cursor(MatchTree& tree, const SearchCursor& k) {
    tree.coding_position = k.x;
    tree.match_length = k.m;
    tree.match_position = k.p;
    tree.remaining = remaining(k);
}

// The child of q in the list of slot h (the child-hash slot of q and the first byte of the
// child's edge), or 0 when there is none. A remaining child of a node about to be removed is
// known to exist, and its search needs no test for the end of the list. An empty list is told
// apart before the walk: the walk's node then needs no copy of the list's head, which the
// caller keeps to link a new child in front of it (that copy cost a move at every search, and
// the encoder's loop then kept the match length on the stack).
template <bool kMayMiss = true>
KELPIX_ALWAYS_INLINE unsigned child(TreeArrays& a, unsigned q, unsigned h) {
    unsigned r = a.next[h];
    if constexpr (kMayMiss) {
        if (r == 0) return 0;
        while (a.nodes[r].parent != q) {
            r = a.next[r];
            if (r == 0) break;
        }
    } else {
        while (a.nodes[r].parent != q) r = a.next[r];
    }
    return r;
}

// Links r as a child of q into the list of slot h, leaving q's child count to the caller.
KELPIX_ALWAYS_INLINE void link_child(TreeArrays& a, unsigned q, unsigned h, unsigned r) {
    const unsigned t = a.next[h];
    a.next[h] = static_cast<std::uint16_t>(r);
    a.next[r] = static_cast<std::uint16_t>(t);
    a.nodes[t].previous = static_cast<std::uint16_t>(r);
    a.nodes[r].previous = static_cast<std::uint16_t>(h);
    a.nodes[r].parent = static_cast<std::uint16_t>(q);
}

KELPIX_ALWAYS_INLINE void add_child(TreeArrays& a, unsigned q, unsigned h, unsigned r) {
    link_child(a, q, h, r);
    ++a.nodes[q].child_count;
}

// The coding position as a value of its own to the register allocator: linked in as a new
// child right after a search, it would otherwise be kept as a separate 16-bit copy across the
// search's loop, in a stack slot. (The same for the links a split stores costs more.)
KELPIX_ALWAYS_INLINE unsigned position_to_store(unsigned x) {
    hold_in_register(x);
    return x;
}

// Splits the edge above `old` at depth m, where the string at x leaves the string at p, and
// reports that match.
KELPIX_ALWAYS_INLINE void split(TreeArrays& a, SearchCursor& k, unsigned old, unsigned m, unsigned p) {
    unsigned n = a.free_head;
    if (n != 0) {
        a.free_head = a.next[n];
    } else {
        n = a.fresh_node++;
    }
    // n takes old's place: its record is old's (parent and backward link) with its own
    // position, depth and count, written whole.
    TreeNode record = a.nodes[old];
    record.position = static_cast<std::uint16_t>(k.x);
    record.depth = static_cast<std::uint8_t>(m);
    record.child_count = 0;  // two children, none beyond them
    a.nodes[n] = record;
    link_in_place_of(a, old, n, record.previous);
    link_child(a, n, node_slot(a, n, a.text[p + m]), old);
    link_child(a, n, node_slot(a, n, a.text[k.x + m]), k.x);
    k.m = m;
    k.p = p;
}

// Carries the position x upwards from q, where a search that starts below the root begins:
// flagged positions take x and the carrying goes on above them; the first node whose position
// is not flagged takes x with the flag (a root keeps its 0). The first two nodes are written
// out: the positions of q and of its parent are both read before either is tested, and each
// node gets a value chosen from the two flags. q takes x if its own position was flagged (the
// carrying goes on) and otherwise the flagged x (0 again for a root); its parent likewise, or
// its own value back when the carrying ended at q. Only two flagged positions in a row go on
// into the loop. (A root's parent link is a leaf's: the node it names, maybe the root itself,
// gets its own position back.)
KELPIX_ALWAYS_INLINE void carry_upwards(TreeArrays& a, unsigned q, unsigned x) {
    const unsigned v = a.nodes[q].position;
    unsigned t = a.nodes[q].parent;
    const unsigned w = a.nodes[t].position;
    a.nodes[q].position = static_cast<std::uint16_t>((v & kPercolateFlag) ? x : carried_end(q, x));
    a.nodes[t].position = static_cast<std::uint16_t>(!(v & kPercolateFlag) ? w : (w & kPercolateFlag) ? x : carried_end(t, x));
    if (v & w & kPercolateFlag) {
        t = a.nodes[t].parent;
        while (a.nodes[t].position & kPercolateFlag) {
            a.nodes[t].position = static_cast<std::uint16_t>(x);
            t = a.nodes[t].parent;
        }
        a.nodes[t].position = static_cast<std::uint16_t>(carried_end(t, x));
    }
}

// The string at x agrees with leaf r (a child of q) in all 256 bytes: x takes the place of r,
// and r points to its replacement.
KELPIX_ALWAYS_INLINE void replace_leaf(TreeArrays& a, unsigned q, unsigned r, unsigned x) {
    take_place_of(a, r, x);
    a.nodes[x].parent = static_cast<std::uint16_t>(q);
    a.nodes[r].parent = 0;
    a.next[r] = static_cast<std::uint16_t>(x);
}

KELPIX_ALWAYS_INLINE void insert(TreeArrays& a, SearchCursor& k) {
    const unsigned x = k.x;
    unsigned m = k.m;
    unsigned p = k.p;
    unsigned q;
    unsigned r;

    if (m >= 3) {
        // The string at x shares at least m - 1 bytes with the one after the previous match:
        // start below the deepest node above that string's leaf whose depth is below m - 1.
        // With m - 1 at least 2 the climb ends at a root (whose depth reads 0) at the latest;
        // from a 3-byte match it finds the root's child that the hash would find, without
        // hashing.
        --m;
        r = (p + 1) | kDictionarySize;
        while ((q = a.nodes[r].parent) == 0) r = a.next[r];  // follow replacements by newer equal leaves
        // Unrolled by two, so that the node and its parent change places without moves.
        KELPIX_UNROLL(2)
        while (a.nodes[q].depth >= m) {
            r = q;
            q = a.nodes[q].parent;
        }
        carry_upwards(a, q, x);
    } else {
        q = a.text[x] + kRootBase;
        const unsigned h = root_slot(q, a.text[x + 1]);
        r = child(a, q, h);
        if (r == 0) {
            link_child(a, q, h, x);  // a root's child count stays 1
            k.m = 1;
            return;
        }
        m = 2;
    }

    for (;;) {
        if (r >= kDictionarySize) {
            // A leaf: compared up to the longest match.
            p = in_range(r, x);
            m = first_difference(a, x, p, m, kMatchLimit);
            if (m < kMatchLimit) {
                split(a, k, r, m, p);
                return;
            }
            m = kMatchLimit;
            break;  // the strings agree in all 256 bytes
        }
        const unsigned limit = a.nodes[r].depth;
        p = a.nodes[r].position;  // as stored: brought into range only where it is used
        // m is never above the limit here. About half the nodes a search reaches are as deep
        // as the bytes already known to agree (a shortcut's start, or a node one byte below
        // its parent), and need no comparison.
        if (m < limit) {
            p = in_range(p & ~kPercolateFlag, x);
            m = first_difference(a, x, p, m, limit);
            if (m < limit) {
                split(a, k, r, m, p);
                return;
            }
            m = limit;
        }
        a.nodes[r].position = static_cast<std::uint16_t>(x);
        q = r;
        const unsigned h = node_slot(a, q, a.text[x + m]);
        r = child(a, q, h);
        if (r == 0) {
            add_child(a, q, h, position_to_store(x));
            k.m = m;
            k.p = in_range(p & ~kPercolateFlag, x);
            return;
        }
        ++m;
    }

    // 256 equal bytes: x takes the place of leaf r, and r points to its replacement.
    replace_leaf(a, q, r, x);
    k.m = m;
    k.p = p;
}

// Takes the oldest leaf, number x, out of the tree, and its parent with it when that is left
// with one child. `roots_first` chooses how the parent is told apart: by a test for a root
// before its count is read, or by its count alone (a root's is 1). The count alone is one
// branch where the other form has two, both often mispredicted; the test for a root first costs
// fewer instructions where most removed leaves hang from a root, as on the literal path.
KELPIX_ALWAYS_INLINE void remove_oldest(TreeArrays& a, SearchCursor& k, bool roots_first) {
    const unsigned x = k.x;
    const unsigned r = a.nodes[x].parent;
    if (r == 0) return;

    // x's own parent link is left as it is: the insertion that follows at once sets it anew,
    // and nothing between reads it (x is in no list, and a chain of replaced leaves leads
    // only to newer leaves).
    unlink_sibling(a, x);
    // The count of children beyond two: a node with more loses one and stays; the node left
    // with one goes, and its count is set anew when it is used again. A root's count is 1,
    // and stays so (r / 8192 is 1 for a root, 0 for an internal node).
    if (roots_first) {
        if (r >= kDictionarySize) return;
        if (a.nodes[r].child_count != 0) {
            --a.nodes[r].child_count;
            return;
        }
    } else {
        const unsigned count = a.nodes[r].child_count;
        if (count != 0) {
            a.nodes[r].child_count = static_cast<std::uint8_t>(count - 1 + r / kDictionarySize);
            return;
        }
    }

    // r has a single child left: remove r, first carrying its position upwards. Its depth is
    // read with its position, from the same record.
    unsigned s = in_range(a.nodes[r].position & ~kPercolateFlag, x);
    const unsigned edge = s + a.nodes[r].depth;  // where the remaining child's edge begins in the text
    unsigned q = a.nodes[r].parent;
    unsigned u;
    while ((u = a.nodes[q].position) & kPercolateFlag) {
        u = in_range(u & ~kPercolateFlag, x);
        if (u > s) s = u;
        a.nodes[q].position = static_cast<std::uint16_t>(s | kDictionarySize);
        q = a.nodes[q].parent;
    }
    u = in_range(u, x);  // a root's 0 changes nothing here
    if (u > s) s = u;
    a.nodes[q].position = static_cast<std::uint16_t>(carried_end(q, s | kDictionarySize));

    // Its remaining child takes its place. r goes to the free list; its parent link is left
    // stale, as r is in no child list and is given a parent when it is used again.
    s = child<false>(a, r, node_slot(a, r, a.text[edge]));
    unlink_sibling(a, s);
    take_place_of(a, r, s);
    a.nodes[s].parent = a.nodes[r].parent;
    a.next[r] = static_cast<std::uint16_t>(a.free_head);
    a.free_head = r;
}

// Slides the upper 8448 bytes of the text buffer down by 8192, reads up to 8192 bytes behind
// them and tells the state's listener (InputSlid); returns the number of bytes read. It takes neither the
// arrays nor the cursor by address, so that the caller's copies of them can stay in
// registers across the call.
unsigned slide_text(std::uint8_t* text, CompressionState& state);

// Moves the coding position on by one (sliding the buffer at the end of its upper half, which
// moves the end of the data down with it and on by the bytes read), removes the oldest string
// and inserts the new position, leaving its match in the cursor. The run state is asked of
// `state_of` only when the buffer slides, so a caller that reaches it through memory need not
// hold it in a register. `roots_first` is remove_oldest's.
template <class StateOf>
KELPIX_ALWAYS_INLINE void step(TreeArrays& a, SearchCursor& k, StateOf state_of, bool roots_first = false) {
    if (++k.x == kLeafEnd) [[unlikely]] {
        k.end += slide_text(a.text, state_of()) - kDictionarySize;
        k.x = kDictionarySize;
    }
    remove_oldest(a, k, roots_first);
    insert(a, k);
}

// remove_oldest for the leaf numbered x, out of line: in a replacement run the oldest leaf is
// mostly out of the tree already.
KELPIX_NOINLINE inline void remove_oldest_leaf(TreeArrays& a, unsigned x) {
    SearchCursor k{x, 0, 0, 0};
    remove_oldest(a, k, false);
}

// Where a replacement run ended: the coding position and the match position of its last step
// (the match has all 256 bytes), and how many steps it took. Returned by value, in registers,
// so that the encoder's cursor need not be in memory for the call.
struct RunEnd {
    unsigned x;      // coding position
    unsigned p;      // match position
    unsigned steps;  // steps taken
};

// Where the data repeats for longer than the longest match (a run of one byte, a short pattern,
// rows of a picture), every position's string is the one a period before it in all 256 bytes,
// and the steps over a sent match's positions are replacements one after another. Such a step
// is known before it is taken, from what the step before proved: that step found its match at p
// with all 256 bytes, so the string at x (one on) agrees with the leaf of p + 1 in 255 of them
// at least. When that leaf is in the tree, hangs from a parent less than 255 bytes deep and has
// the same 256th byte, the search's step is: the oldest leaf removed (as always), x carried
// upwards from that parent (a root takes nothing), and x in the place of the leaf, whose match
// is then x's. `replace_run` takes such steps while each one's facts hold, with nothing of the
// search's general path, and leaves every node, link, position and match as the steps would;
// the first step whose facts do not hold (a replaced leaf to follow, a parent 255 bytes deep, a
// difference in the 256th byte, a slide of the buffer) is left to `step`. It runs from coding
// position x and match position p where the leaf of p + 1 lies in the buffer's upper half (its
// number is its index), as it does from a period after a slide on. At most `count` steps.
KELPIX_NOINLINE inline RunEnd replace_run(TreeArrays& a, unsigned x, unsigned p, unsigned count) {
    unsigned r = p + 1;  // the leaf the next position's string agrees with in 255 bytes at least
    if (r < kDictionarySize) return {x, p, 0};
    count = std::min(count, kLeafEnd - 1 - x);  // no slide within the run
    const std::uint8_t* const last_bytes = a.text + kMatchLimit - 1;  // the 256th byte of each string
    unsigned done = 0;
    for (; done < count; ++done, ++r) {
        const unsigned next_x = x + 1;
        if (a.nodes[next_x].parent != 0) remove_oldest_leaf(a, next_x);
        const unsigned q = a.nodes[r].parent;
        if (q == 0 || a.nodes[q].depth >= kMatchLimit - 1 || last_bytes[next_x] != last_bytes[r]) {
            // The oldest leaf is out of the tree now, but the removal leaves its parent link
            // for the insertion to set: `step` must find it 0, or it would take the leaf out of
            // its list a second time.
            a.nodes[next_x].parent = 0;
            break;
        }
        if (q < kDictionarySize) carry_upwards(a, q, next_x);
        replace_leaf(a, q, r, next_x);
        x = next_x;
    }
    return {x, r - 1, done};
}

// The `count` steps over the other positions of a sent match of all 256 bytes whose next
// position's match has all 256 bytes too: where the data repeats. Replacement runs where their
// facts hold, and `step` for each position between them, after which a run may begin again.
// A call of its own, with the cursor passed and returned by value (in registers), so that the
// encoder's loop keeps its registers and its one copy of `step`.
template <class StateOf>
KELPIX_NOINLINE SearchCursor steps_through_repeats(TreeArrays& a, SearchCursor k, unsigned count, StateOf state_of) {
    while (count > 0) {
        if (k.m == kMatchLimit) {
            const RunEnd run = replace_run(a, k.x, k.p, count);
            k.x = run.x;
            k.p = run.p;
            count -= run.steps;
            if (count == 0) break;
        }
        step(a, k, state_of);
        --count;
    }
    return k;
}

}  // namespace match_search
