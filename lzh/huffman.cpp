// Huffman code construction: heap, tree, length limiting and canonical codes.
#include "lzh/huffman.h"

#include <cstddef>
#include <cstring>

#include "platform/console.h"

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
// `builder.depth_counts`.
void limit_code_lengths(HuffmanBuilder& builder, int root, int n, std::uint8_t* lengths,
                        const std::uint16_t* leaf_order, Console* console) {
    builder.depth_counts.fill(0);
    count_depths(builder, n, root);

    // A complete code sums to 2^16, which is 0 in 16 bits; any rest is excess depth.
    std::uint16_t sum = 0;
    for (int l = kMaxCodeLength; l >= 1; --l) {
        sum = static_cast<std::uint16_t>(sum + (builder.depth_counts[l] << (kMaxCodeLength - l)));
    }
    while (sum != 0) {
        if (console != nullptr) console_error(*console, "17");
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
void assign_codes(const HuffmanBuilder& builder, int n, const std::uint8_t* lengths, std::uint16_t* codes) {
    std::array<std::uint16_t, kMaxCodeLength + 2> start{};
    for (int l = 1; l <= kMaxCodeLength; ++l) {
        start[l + 1] = static_cast<std::uint16_t>((start[l] + builder.depth_counts[l]) << 1);
    }
    for (int i = 0; i < n; ++i) codes[i] = start[lengths[i]]++;
}

// Moves the entry at index `at` of the heap of `size` entries down to its place: while it is
// more frequent than the smaller of its children (the left one on a tie), that child moves up.
// Inline, so that the tree builder keeps the heap size in a register.
[[gnu::always_inline]] inline void sift_heap_down(std::uint16_t* heap, std::size_t size, const std::uint16_t* freq,
                                                  std::size_t at) {
    const std::uint16_t v = heap[at];
    // The frequencies are held in locals: the stores into the heap could otherwise alias
    // `freq` and force every frequency to be loaded again. Nothing writes `freq` here.
    const unsigned fv = freq[v];
    std::size_t child;
    // While both children exist: the smaller one, the left one on a tie.
    while ((child = 2 * at) < size) {
        unsigned c = heap[child];
        unsigned fc = freq[c];
        const unsigned right = heap[child + 1];
        const unsigned fr = freq[right];
        if (fc > fr) {
            ++child;
            c = right;
            fc = fr;
        }
        if (fv <= fc) {
            heap[at] = v;
            return;
        }
        heap[at] = static_cast<std::uint16_t>(c);
        at = child;
    }
    // A last entry with a left child only.
    if (child == size && fv > freq[heap[child]]) {
        heap[at] = heap[child];
        at = child;
    }
    heap[at] = v;
}

}  // namespace

void sift_down(HuffmanBuilder& builder, const std::uint16_t* freq, int e) {
    sift_heap_down(builder.heap.data(), static_cast<std::size_t>(builder.heap_size), freq, static_cast<std::size_t>(e));
}

int build_huffman_code(HuffmanBuilder& builder, int n, std::uint16_t* freq, std::uint8_t* lengths,
                       std::uint16_t* codes, Console* console) {
    std::uint16_t* heap = builder.heap.data();
    int next_node = n;
    builder.heap_size = 0;
    heap[1] = 0;
    std::memset(lengths, 0, static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (freq[i] != 0) heap[++builder.heap_size] = static_cast<std::uint16_t>(i);
    }
    if (builder.heap_size < 2) {
        codes[heap[1]] = 0;
        return heap[1];
    }
    std::size_t size = static_cast<std::size_t>(builder.heap_size);
    for (std::size_t e = size / 2; e >= 1; --e) sift_heap_down(heap, size, freq, e);

    std::uint16_t* leaf_order = codes;  // scratch until the codes are assigned
    int k;
    do {
        const int i = heap[1];
        if (i < n) *leaf_order++ = static_cast<std::uint16_t>(i);
        heap[1] = heap[size--];
        sift_heap_down(heap, size, freq, 1);
        const int j = heap[1];
        if (j < n) *leaf_order++ = static_cast<std::uint16_t>(j);
        k = next_node++;
        freq[k] = static_cast<std::uint16_t>(freq[i] + freq[j]);
        heap[1] = static_cast<std::uint16_t>(k);
        sift_heap_down(heap, size, freq, 1);
        builder.left[k] = static_cast<std::uint16_t>(i);
        builder.right[k] = static_cast<std::uint16_t>(j);
    } while (size > 1);
    builder.heap_size = static_cast<int>(size);

    limit_code_lengths(builder, k, n, lengths, codes, console);
    assign_codes(builder, n, lengths, codes);
    return k;
}
