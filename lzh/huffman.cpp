// Huffman code construction: heap, tree, length limiting and canonical codes.
#include "lzh/huffman.h"

#include <cstddef>
#include <cstring>

namespace {

// Counts the symbols of the tree under `root` by depth; deeper than 16 counts as 16. Every
// internal node is numbered above both of its children, so going down the node numbers from
// the root reaches each node after its parent and passes its depth on to its children.
void count_depths(HuffmanBuilder& builder, int n, int root) {
    std::uint8_t* depth = builder.node_depth.data();
    depth[root] = 0;
    for (int node = root; node >= n; --node) {
        const unsigned below = depth[node] < kMaxCodeLength ? depth[node] + 1u : kMaxCodeLength;
        for (const unsigned child : {builder.left[node], builder.right[node]}) {
            if (static_cast<int>(child) < n) {
                ++builder.depth_counts[below];
            } else {
                depth[child] = static_cast<std::uint8_t>(below);
            }
        }
    }
}

// Gives the symbols of the tree under `root` code lengths of at most 16 bits, handing them
// out along `leaf_order` (least frequent first), and leaves the count per length in
// `builder.depth_counts`; counts the units of excess depth it removes in `builder.depth_repairs`.
void limit_code_lengths(HuffmanBuilder& builder, int root, int n, std::uint8_t* lengths,
                        const std::uint16_t* leaf_order) {
    builder.depth_counts.fill(0);
    count_depths(builder, n, root);

    // A complete code sums to 2^16, which is 0 in 16 bits; any rest is excess depth.
    std::uint16_t sum = 0;
    for (int l = kMaxCodeLength; l >= 1; --l) {
        sum = static_cast<std::uint16_t>(sum + (builder.depth_counts[l] << (kMaxCodeLength - l)));
    }
    while (sum != 0) {
        ++builder.depth_repairs;
        --builder.depth_counts[kMaxCodeLength];
        for (int l = kMaxCodeLength - 1; l >= 1; --l) {
            if (builder.depth_counts[l] != 0) {
                --builder.depth_counts[l];
                builder.depth_counts[l + 1] = static_cast<std::uint16_t>(builder.depth_counts[l + 1] + 2);
                break;
            }
        }
        --sum;
    }

    for (int l = kMaxCodeLength; l >= 1; --l) {
        for (int k = builder.depth_counts[l]; k > 0; --k) lengths[*leaf_order++] = static_cast<std::uint8_t>(l);
    }
}

// Canonical codes: codes of one length are consecutive in symbol order, shorter codes first.
// The codes of symbols that do not occur (length 0) mean nothing and are not all written.
void assign_codes(const HuffmanBuilder& builder, int n, const std::uint8_t* lengths, std::uint16_t* codes) {
    std::array<std::uint16_t, kMaxCodeLength + 2> start{};
    for (unsigned l = 1; l <= kMaxCodeLength; ++l) {
        start[l + 1] = static_cast<std::uint16_t>((start[l] + builder.depth_counts[l]) << 1);
    }
    // Eight symbols at a time are passed over when none of them occurs.
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, lengths + i, sizeof eight);
        if (eight == 0) continue;
        for (int s = i; s < i + 8; ++s) codes[s] = start[lengths[s]]++;
    }
    for (; i < n; ++i) codes[i] = start[lengths[i]]++;
}

// A heap entry: the frequency in the high 16 bits, the symbol or node number in the low 16.
// Entries are compared by frequency with no table: with its low 16 bits cleared, an entry is
// above another exactly when its frequency is above the other's.
inline std::uint32_t frequency_floor(std::uint32_t entry) { return entry & 0xFFFF0000u; }

// Moves the entry at index `at` of the heap of `size` entries down to its place: while it is
// more frequent than the smaller of its children (the left one on a tie), that child moves up.
// Inline, so that the tree builder keeps the heap size in a register.
inline void sift_heap_down(std::uint32_t* heap, std::size_t size, std::size_t at) {
    const std::uint32_t v = heap[at];
    const std::uint32_t v_floor = frequency_floor(v);  // an entry below it is less frequent than v
    std::size_t child;
    // While both children exist: the smaller one, the left one on a tie.
    while ((child = 2 * at) < size) {
        std::uint32_t c = heap[child];
        const std::uint32_t right = heap[child + 1];
        if (frequency_floor(c) > right) {
            ++child;
            c = right;
        }
        if (c >= v_floor) break;
        heap[at] = c;
        at = child;
    }
    // A last entry with a left child only.
    if (child == size && heap[child] < v_floor) {
        heap[at] = heap[child];
        at = child;
    }
    heap[at] = v;
}

}  // namespace

void assign_canonical_codes(HuffmanBuilder& builder, int n, const std::uint8_t* lengths, std::uint16_t* codes) {
    builder.depth_counts.fill(0);
    for (int s = 0; s < n; ++s) ++builder.depth_counts[lengths[s]];
    assign_codes(builder, n, lengths, codes);
}

void sift_down(HuffmanBuilder& builder, const std::uint16_t* freq, int e) {
    std::uint32_t* heap = builder.heap.data();
    const std::size_t size = static_cast<std::size_t>(builder.heap_size);
    for (std::size_t i = 1; i <= size; ++i) heap[i] = static_cast<std::uint32_t>(freq[heap[i]]) << 16 | heap[i];
    sift_heap_down(heap, size, static_cast<std::size_t>(e));
    for (std::size_t i = 1; i <= size; ++i) heap[i] &= 0xFFFFu;
}

int build_huffman_code(HuffmanBuilder& builder, int n, std::uint16_t* freq, std::uint8_t* lengths,
                       std::uint16_t* codes) {
    std::uint32_t* heap = builder.heap.data();
    builder.depth_repairs = 0;
    int next_node = n;
    std::size_t size = 0;
    heap[1] = 0;
    std::memset(lengths, 0, static_cast<std::size_t>(n));
    // The symbols that occur, in order; four frequencies at a time are passed over when all are 0.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t four;
        std::memcpy(&four, freq + i, sizeof four);
        if (four == 0) continue;
        for (int s = i; s < i + 4; ++s) {
            if (freq[s] != 0) heap[++size] = static_cast<std::uint32_t>(freq[s]) << 16 | static_cast<std::uint32_t>(s);
        }
    }
    for (; i < n; ++i) {
        if (freq[i] != 0) heap[++size] = static_cast<std::uint32_t>(freq[i]) << 16 | static_cast<std::uint32_t>(i);
    }
    if (size < 2) {
        const std::uint16_t only = static_cast<std::uint16_t>(heap[1]);
        builder.heap_size = static_cast<int>(size);
        codes[only] = 0;
        return only;
    }
    for (std::size_t e = size / 2; e >= 1; --e) sift_heap_down(heap, size, e);

    std::uint16_t* leaf_order = codes;  // scratch until the codes are assigned
    int k;
    do {
        const std::uint32_t first = heap[1];
        const int i = static_cast<int>(first & 0xFFFFu);
        if (i < n) *leaf_order++ = static_cast<std::uint16_t>(i);
        heap[1] = heap[size--];
        sift_heap_down(heap, size, 1);
        const std::uint32_t second = heap[1];
        const int j = static_cast<int>(second & 0xFFFFu);
        if (j < n) *leaf_order++ = static_cast<std::uint16_t>(j);
        k = next_node++;
        const std::uint32_t sum = ((first >> 16) + (second >> 16)) & 0xFFFFu;
        freq[k] = static_cast<std::uint16_t>(sum);
        heap[1] = sum << 16 | static_cast<std::uint32_t>(k);
        sift_heap_down(heap, size, 1);
        builder.left[k] = static_cast<std::uint16_t>(i);
        builder.right[k] = static_cast<std::uint16_t>(j);
    } while (size > 1);
    builder.heap_size = static_cast<int>(size);

    limit_code_lengths(builder, k, n, lengths, codes);
    assign_codes(builder, n, lengths, codes);
    return k;
}
