// The match search of the -lh5- encoder: a sliding text buffer and a match tree over the
// strings that begin at the last 8191 positions.
//
// Text buffer (16640 bytes). The data being coded lies from index 8192 on; the coding
// position runs from 8192 to 16383, and the 256 bytes behind 16383 are the look-ahead a
// match starting there may need. The lower half holds the 8192 bytes before. When the coding
// position reaches 16384 the upper 8448 bytes slide down by 8192 and 8192 new bytes are read
// behind them. The buffer is zero-filled once when allocated and never cleared afterwards:
// near the end of the data, comparisons can run into bytes left from earlier data (they
// never reach the output, because match lengths are cut to the data that remains, but they
// can decide between equally long matches). Eight bytes of padding behind the buffer let a
// comparison load eight bytes at a time from any index up to one past its last byte; they
// stay zero and never decide anything, because a comparison's result is cut to its limit.
//
// Match tree. A trie over the strings at the dictionary's positions with path compression:
// nodes 8192 + b are the roots of the strings beginning with byte b (depth 1); nodes 1 to
// 8191 are internal branch points, each with the depth (2 to 255) of the prefix its subtree
// shares; leaves are numbered by the text position of their string as it was when inserted
// (8192 to 16383), so a leaf number survives a slide while the position it names moves down
// by 8192.
//
// Records. What the tree holds of a node other than its forward link sits in the node's own
// 8-byte record: parent, backward link, position, depth and child count, so that a search
// that reaches a node finds on one cache line the parent it tells the node by, the depth it
// compares up to and the position it compares with, and a climb or a removal finds the
// parent, position and count of each node on one line. Roots and leaves share the numbers
// 8192 to 8447 and so their records: a leaf uses only the parent and backward link, and a
// root only the child count. A root's position and depth read 0 as the record was allocated,
// which is all the search needs of them: a position without the percolate flag ends the
// carrying of positions upwards, and a depth below 2 ends the climb of a shortcut search. A
// root is never removed, so its children are not counted: its count is 1 from the start and
// stays so, which tells a removal by the count alone that the parent stays.
//
// Children are found through a hash on (parent, first byte of the edge): the children of q
// whose edges begin with byte c sit in the doubly linked list headed at next[h], where h is
// q + e for an internal node, e = edge_slot[c] being 16384 plus 127 times a permutation of the
// bytes, and q + 16384 + 128c for a root, so the heads fill the 41088 slots from 16384 on; a
// list is shared with children of other nodes, which a search tells apart by their parent. A
// node has at most one child per byte, so how the lists are laid out never changes which
// child a search finds. The forward links of nodes and leaves and the lists' heads are one
// array of 16-bit entries, and a list's first node links back to its head's entry, so
// unlinking needs no special case, and a head takes 2 bytes. A list ends in 0, where a search
// that finds no child stops.
//
// Node positions. Every internal node remembers the position of some string below it, so a
// search that descends to it can compare text. Updating all ancestors on every insertion
// would cost a walk to the root; instead a node whose position was refreshed on the way down
// is left with the new position, and the shortcut search (which starts below the root)
// refreshes the nodes above its start point lazily: it stores the new position with the
// percolate flag 8000h in the first unflagged ancestor, and the flag tells later updates
// that the position above is stale and should be carried upwards too. Deleting a leaf
// percolates the larger of the positions upwards the same way. Positions are compared after
// bringing them into the current buffer's range: one not below the coding position was
// stored before the last slide and is 8192 too high.
//
// When a string of 256 equal bytes is already in the tree as a leaf, the new position
// replaces that leaf, and the old leaf's forward link points to its replacement, which a
// later shortcut search follows from the old leaf's number.
//
// Set-up. The record comes from calloc, so every array starts zeroed: the first input of a run
// finds every leaf out of the tree (parent 0), every child list empty (head 0) and the text
// buffer's lower half and padding zero. Only the table of slot offsets and the roots' counts
// need values, which are set when the record is allocated (the counts again for each later
// input, whose clearing of the leaves' records takes them). Internal nodes' depth, child count
// and position and every backward link are written before they are read. The record is larger
// than the size from which the allocator takes memory straight from the system, whose pages are
// zero already, so the zero fill costs nothing. Its pages are backed with memory in a few calls
// rather than at one page fault each (on this system a fault costs about 4 microseconds, a page
// backed in one call with others about 2): the text buffer's upper half and what follows it
// when the record is allocated, the rest once the first read of an input tells how much of it
// the input can use. The internal nodes are handed out in the order 1, 2, 3, ... and a freed
// node is reused first; instead of a free list threaded through all 8191 nodes up front, a
// counter names the next node never used, and only freed nodes are kept in a list. A later
// input in the same run clears the leaves' records and the child lists' heads its predecessor
// left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzh/compression_state.h"
#include "lzh/lh5_format.h"
#include "platform/memory.h"

inline constexpr unsigned kMatchLimit = kMaxMatchLength;              // longest match
inline constexpr unsigned kTextBufferSize = 2 * kDictionarySize + kMatchLimit;
inline constexpr unsigned kTextPadding = 8;                           // one 8-byte load past the end
inline constexpr unsigned kNodeCount = kDictionarySize + 256;         // internal nodes and roots
inline constexpr unsigned kLeafEnd = 2 * kDictionarySize;             // leaves: 8192 to 16383
inline constexpr unsigned kHashSlotBase = 2 * kDictionarySize;        // child-hash list heads
inline constexpr unsigned kHashSlots = 41088;                         // child-hash slots, the lists' heads
inline constexpr unsigned kNextEntries = kHashSlotBase + kHashSlots;
inline constexpr unsigned kEdgeSlotSpacing = (kHashSlots - kNodeCount) / 256;  // 127
inline constexpr std::uint16_t kPercolateFlag = 0x8000;
inline constexpr std::size_t kSmallInput = 256;                       // an input whose pages come on first use

static_assert(kTextBufferSize == 16640);
static_assert(kLeafEnd <= kPercolateFlag, "positions must leave the flag bit free");
static_assert(kNextEntries <= 65536, "links are 16-bit indices");

// The record of a node, root or leaf: everything the tree holds of it but its forward link.
struct TreeNode {
    std::uint16_t parent;       // parent of a node or leaf; 0: leaf not in the tree
    std::uint16_t previous;     // backward sibling link (the hash slot for a first child)
    std::uint16_t position;     // leaf number below an internal node, maybe with the flag
    std::uint8_t depth;         // depth of an internal node
    std::uint8_t child_count;   // children of an internal node beyond two; 1 for a root
};
static_assert(sizeof(TreeNode) == 8);

// The text buffer and the tree's arrays, in one record reached through one base pointer, so
// that a search holds a single address in a register and finds every array at a fixed offset
// from it. The node records, which every step of a search reads, come first, at offset 0. The
// node allocator's two counters live here too, not among the search's scalars: they are used
// only when a node is split off or removed, and a search short of registers would otherwise
// keep moving them between registers and the stack. About 260 KB, allocated zero-filled in
// one block.
struct TreeArrays {
    TreeNode nodes[kLeafEnd];                           // nodes, roots and leaves, by number
    std::uint16_t next[kNextEntries];                   // forward sibling / free-list / replacement link, or a list's head
    std::uint8_t text[kTextBufferSize + kTextPadding];  // text buffer and its padding
    std::uint16_t edge_slot[256];                       // child-hash slot offset of each edge byte, set when allocated
    unsigned free_head;                                 // last freed internal node, 0 when none is waiting for reuse
    unsigned fresh_node;                                // the next internal node not yet used by this input
};

struct MatchTree {
    Block<TreeArrays> arrays;       // one record of arrays; empty until allocated
    unsigned coding_position = 0;   // text index of the string being coded, 8192 to 16384
    unsigned match_length = 0;      // length of the match found for the coding position
    unsigned match_position = 0;    // its text index (in the buffer's current range)
    int remaining = 0;              // bytes from the coding position to the end of the data read
    bool holds_tree = false;        // the links still hold an earlier input's leaves and lists
    bool backed = false;            // the system has backed every page of the record with memory
};

// Allocates the arrays' record, zero-filled, with memory behind the text buffer's upper half
// and what follows it (std::bad_alloc when it cannot be had, platform/memory.h).
void allocate_match_tree(MatchTree& tree);
// Has the system back the parts of the record that an input uses with memory, in a few calls,
// once its first read has brought `input_read` bytes: the whole record when they fill the
// buffer's upper half and look-ahead; for a shorter input, which is all in the buffer, the
// records and links of as many nodes and leaves as it has bytes and the lists' heads; for an
// input shorter than kSmallInput bytes nothing, as the few pages it touches come on first use.
// Once the whole record is backed, later inputs need nothing.
void back_match_tree(MatchTree& tree, std::size_t input_read);
// Empties the tree for a new input.
void init_match_tree(MatchTree& tree);

// Finds the longest match for the coding position and inserts it into the tree.
void insert_position(MatchTree& tree);
// Moves the coding position on by one, sliding the buffer and reading more input when it
// reaches the end of the upper half (the event InputSlid for the state's listener), and
// updates the tree for the new position.
void advance(MatchTree& tree, CompressionState& state);
