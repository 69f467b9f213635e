// The -lh5- block coder: item buffer, block emission and the code tables of each block.
#include "lzh/block_coder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

// Where the bytes of a block's items go: the writer's buffer from `at` on, stored eight at
// a time while `at + 8` stays within `limit`, the smaller of the buffer's end and the size
// limit's last byte. `start` is where the bytes not yet counted in the compressed size begin.
struct ItemOutput {
    std::size_t start;  // first byte not yet added to the compressed size
    std::size_t at;     // next free byte of the writer's buffer
    std::size_t limit;  // the fast store's bound: buffer end or size limit, the nearer
};

// Hands the bytes stored since `out.start` to the writer and the compressed size.
inline void commit_item_output(BitWriter& writer, CompressionState& state, ItemOutput& out) {
    state.compressed_size += static_cast<std::uint32_t>(out.at - out.start);
    writer.buffered = out.at;
}

// Begins storing at the writer's buffered bytes: the fast store's bound from the buffer's
// room and from the bytes still allowed under the size limit.
inline ItemOutput begin_item_output(const BitWriter& writer, const CompressionState& state) {
    const std::size_t allowed = state.original_size - state.compressed_size;
    const std::size_t room = writer.buffer.size() - writer.buffered;
    return {writer.buffered, writer.buffered, writer.buffered + (allowed < room ? allowed : room)};
}

// Stores the whole bytes among the `count` latest bits of `bits` (count from 8 to 64) at
// `out.at`, which has eight bytes of room, and leaves the 0 to 7 bits behind them in
// `count`. The pending bits are moved to the top of a 64-bit word, which is stored most
// significant byte first; the bytes of it beyond the whole ones only land in the buffer's
// free space, to be overwritten later.
inline void store_whole_bytes(BitWriter& writer, ItemOutput& out, std::uint64_t bits, unsigned& count) {
    std::uint64_t word = bits << (64 - count);
    if constexpr (std::endian::native == std::endian::little) word = byte_swap_64(word);
    std::memcpy(writer.buffer.data() + out.at, &word, 8);
    out.at += count / 8;
    count %= 8;
}

// The bytes of `bits` (its `count` latest bits, 8 to 64) when the fast store has no room:
// the buffer goes to the output stream if it is short of eight free bytes, and the whole
// bytes then go out eight at a time if the size limit allows, else one at a time under it.
// Leaves the 0 to 7 bits behind them in `count`; false when the limit set the overflow flag.
KELPIX_NOINLINE bool store_bytes_slowly(BitWriter& writer, CompressionState& state, ItemOutput& out,
                                          std::uint64_t bits, unsigned& count) {
    commit_item_output(writer, state, out);
    if (writer.buffered + 8 > writer.buffer.size()) flush_bit_writer(writer, state);
    out = begin_item_output(writer, state);
    if (out.at + 8 > out.limit) {
        while (count >= 8) {
            count -= 8;
            put_data_byte(writer, state, static_cast<std::uint8_t>(bits >> count));
        }
        out = begin_item_output(writer, state);
        return !state.overflow;
    }
    store_whole_bytes(writer, out, bits, count);
    return true;
}

// Sends the whole bytes among the `count` latest bits of `bits` (count from 8 to 64) and
// leaves the 0 to 7 bits behind them in `count`; false when the size limit set the overflow
// flag. The bytes are those `put_data_byte` would send one at a time, in the same order.
inline bool send_whole_bytes(BitWriter& writer, CompressionState& state, ItemOutput& out, std::uint64_t bits,
                             unsigned& count) {
    if (out.at + 8 > out.limit) [[unlikely]] return store_bytes_slowly(writer, state, out, bits, count);
    store_whole_bytes(writer, out, bits, count);
    return true;
}

// The longest code among `lengths[first]` to `lengths[first + size - 1]`.
unsigned longest_code(const std::uint8_t* lengths, int first, int size) {
    unsigned most = 0;
    for (int i = first; i < first + size; ++i) most = lengths[i] > most ? lengths[i] : most;
    return most;
}

// Ends the sending of a block's items: the stored bytes are handed to the writer, and the
// bits behind them (0 to 7) become its pending byte. False when the overflow flag is set.
bool stop_block_items(BitWriter& writer, CompressionState& state, ItemOutput& out, std::uint64_t bits,
                      unsigned count) {
    commit_item_output(writer, state, out);
    if (writer.buffered + 8 > writer.buffer.size()) flush_bit_writer(writer, state);
    writer.free_bits = 8 - count;
    writer.pending = static_cast<std::uint8_t>(bits << writer.free_bits);
    return !state.overflow;
}

// The bits that stand for a position code of one class: the class code followed by the bits
// of the position code below its top bit, which is the position code plus `offset`.
struct PositionField {
    std::uint32_t offset;  // the class code shifted left past the low bits, less the top bit (modulo 2^32)
    unsigned width;        // class code length plus the number of low bits
};

// Sends the block's items; false when the overflow flag stopped it. The bits collect in a
// 64-bit accumulator and leave it in whole bytes under the size limit, as `put_bits` would
// send them: a symbol whose code length is 0 is the only one of its alphabet and has the
// code 0, so it adds nothing. Before an item the whole bytes leave whenever the item's
// longest possible form (by this block's codes) would not fit behind the pending bits, and
// at the end; nothing else is written while a block's items are sent, so sending them later
// changes neither the bytes nor whether the limit is broken. Not inlined into `emit_block`,
// where its loop would share the registers with the table code.
KELPIX_NOINLINE bool put_block_items(BlockCoder& coder, CompressionState& state, unsigned item_count) {
    // No items, or nothing more may be written (an empty input breaks the limit with the
    // item count): the tables below are not needed.
    if (item_count == 0 || state.overflow) return !state.overflow;
    BitWriter& writer = coder.bits;
    const std::uint8_t* literal_lengths = coder.literal_lengths.data();
    const std::uint16_t* literal_codes = coder.literal_codes.data();

    // Each position class's whole field. The most bits a position adds, and so (with the
    // longest length and literal codes) the most pending bits before an item, follow from them.
    std::array<PositionField, kPositionClasses> position_fields;
    unsigned longest_position = 0;
    for (unsigned k = 0; k < kPositionClasses; ++k) {
        const unsigned low_bits = position_extra_bits(k);
        const std::uint32_t top_bit = k > 0 ? 1u << (k - 1) : 0;  // the position code's top bit
        position_fields[k] = {(static_cast<std::uint32_t>(coder.table_codes[k]) << low_bits) - top_bit,
                              coder.table_lengths[k] + low_bits};
        if (position_fields[k].width > longest_position) longest_position = position_fields[k].width;
    }
    const unsigned literal_room = 64 - longest_code(literal_lengths, 0, kLiteralSymbols);
    const unsigned match_room =
        64 - longest_code(literal_lengths, kLiteralSymbols, kLiteralLengthSymbols - kLiteralSymbols) - longest_position;

    std::uint64_t bits = writer.pending >> writer.free_bits;  // pending bits, the latest lowest
    unsigned count = 8 - writer.free_bits;                    // how many
    ItemOutput out = begin_item_output(writer, state);

    // A literal: the whole bytes leave first when its longest code might not fit (count is
    // then above 16, so there are some). False when the size limit stopped it.
    auto literal = [&](unsigned c) {
        if (count > literal_room && !send_whole_bytes(writer, state, out, bits, count)) return false;
        bits = (bits << literal_lengths[c]) | literal_codes[c];
        count += literal_lengths[c];
        return true;
    };
    // The items come as runs of literals, each ended by a match or by the end of the block,
    // which a last match record past the items marks.
    const std::uint8_t* const first = coder.items.get();
    const MatchRecord* match = coder.matches.get();
    *coder.match_write = {static_cast<std::uint16_t>(item_count), 0};
    std::size_t next = 0;  // the next item's number
    for (;;) {
        // The run's literals, eight to a round (item numbers at to at + 7): the first round
        // takes the 1 to 7 beyond a multiple of eight by starting at the case for their count.
        const std::size_t run_end = match->item;
        if (run_end != next) {
            std::size_t rounds = (run_end - next + 7) / 8;
            std::ptrdiff_t at = static_cast<std::ptrdiff_t>(run_end - 8 * rounds);
            switch ((run_end - next) % 8) {
            case 0:
                do {
                    if (!literal(first[at])) return stop_block_items(writer, state, out, bits, count);
                    [[fallthrough]];
                case 7: if (!literal(first[at + 1])) return stop_block_items(writer, state, out, bits, count); [[fallthrough]];
                case 6: if (!literal(first[at + 2])) return stop_block_items(writer, state, out, bits, count); [[fallthrough]];
                case 5: if (!literal(first[at + 3])) return stop_block_items(writer, state, out, bits, count); [[fallthrough]];
                case 4: if (!literal(first[at + 4])) return stop_block_items(writer, state, out, bits, count); [[fallthrough]];
                case 3: if (!literal(first[at + 5])) return stop_block_items(writer, state, out, bits, count); [[fallthrough]];
                case 2: if (!literal(first[at + 6])) return stop_block_items(writer, state, out, bits, count); [[fallthrough]];
                case 1: if (!literal(first[at + 7])) return stop_block_items(writer, state, out, bits, count);
                    at += 8;
                } while (--rounds != 0);
            }
        }
        if (run_end == item_count) break;
        // A match: its length symbol, the class of its position code and the bits of the
        // code below its top bit (count is above 20 when a flush is due).
        if (count > match_room && !send_whole_bytes(writer, state, out, bits, count)) {
            return stop_block_items(writer, state, out, bits, count);
        }
        const unsigned c = first[run_end] + kLiteralSymbols;
        const unsigned p = match->position;
        ++match;
        next = run_end + 1;
        bits = (bits << literal_lengths[c]) | literal_codes[c];
        count += literal_lengths[c];
        const PositionField& field = position_fields[position_class(p)];
        bits = (bits << field.width) | (field.offset + p);
        count += field.width;
    }
    if (count >= 8) send_whole_bytes(writer, state, out, bits, count);  // a failure sets the overflow flag
    return stop_block_items(writer, state, out, bits, count);
}

// The most match records a block can need, for an item buffer of `size`, the end mark too.
// At the last group start checked the measure was below size - 24 and at least 25/8 bytes a
// match; a last group adds eight at most.
std::size_t match_capacity(std::size_t size) { return (size - kItemGroupReserve) * 8 / 25 + 8 + 1; }

void allocate_item_buffer(BlockCoder& coder) {
    std::size_t size = kItemBufferSize;
    for (;;) {
        // Every item byte and match record is written before a block reads it.
        coder.items = try_allocate_unfilled<std::uint8_t>(size);
        coder.matches = try_allocate_unfilled<MatchRecord>(match_capacity(size));
        if (coder.items && coder.matches) break;
        size = size / 10 * 9;
        if (size < kItemBufferMinimumSize) {
            coder.items.reset();
            coder.matches.reset();
            throw std::bad_alloc();  // as any other memory that cannot be had (platform/memory.h)
        }
    }
    coder.item_buffer_size = size;
}

// Clears the symbols' frequencies. The tree nodes' counters behind them are written by the
// code builder before they are read.
void clear_frequencies(BlockCoder& coder) {
    std::fill_n(coder.literal_freq.begin(), kLiteralLengthSymbols, 0);
    std::fill_n(coder.position_freq.begin(), kPositionClasses, 0);
}

// Builds the code of one alphabet of the block and tells the state's listener of every unit of
// excess depth the builder removed.
unsigned build_code(BlockCoder& coder, CompressionState& state, int n, std::uint16_t* freq, std::uint8_t* lengths,
                    std::uint16_t* codes) {
    const auto root = static_cast<unsigned>(build_huffman_code(coder.builder, n, freq, lengths, codes));
    for (unsigned unit = 0; unit < coder.builder.depth_repairs; ++unit) report(state, CompressionEvent::DepthRepaired);
    return root;
}

// Sends the buffered items as one block and clears the frequencies (unless the overflow
// flag ends it early).
void emit_block(BlockCoder& coder, CompressionState& state) {
    auto put = [&](unsigned n, unsigned x) { put_bits(coder.bits, state, n, x); };
    auto build = [&](int n, std::uint16_t* freq, std::uint8_t* lengths, std::uint16_t* codes) {
        return build_code(coder, state, n, freq, lengths, codes);
    };
    const unsigned root = put_block_tables(coder, put, build);
    const unsigned item_count = coder.literal_freq[root];
    if (!put_block_items(coder, state, item_count)) return;
    clear_frequencies(coder);
}

}  // namespace

void start_block_coder(BlockCoder& coder, CompressionState& state) {
    coder.state = &state;
    if (!coder.items) allocate_item_buffer(coder);
    clear_frequencies(coder);
    coder.write = coder.items.get();
    coder.check = coder.write;
    coder.match_write = coder.matches.get();
    reset_bit_writer(coder.bits);
}

bool check_item_room(BlockCoder& coder, CompressionState& state) {
    const std::size_t items = static_cast<std::size_t>(coder.write - coder.items.get());
    const std::size_t matches = static_cast<std::size_t>(coder.match_write - coder.matches.get());
    std::size_t measure = items / 8 + items + 2 * matches;  // flag bytes, items, matches' extra bytes
    const std::size_t limit = coder.item_buffer_size - kItemGroupReserve;
    if (measure >= limit) {
        emit_block(coder, state);
        if (state.overflow) return false;
        coder.write = coder.items.get();
        coder.match_write = coder.matches.get();
        measure = 0;
    }
    // A group adds 25 bytes at most: the group starts before the one below cannot reach the limit.
    coder.check = coder.write + 8 * ((limit - measure + kItemGroupReserve) / (kItemGroupReserve + 1));
    return true;
}

void finish_block_coder(BlockCoder& coder, CompressionState& state) {
    if (state.overflow) return;
    emit_block(coder, state);
    put_bits(coder.bits, state, 7, 0);
    flush_bit_writer(coder.bits, state);
}
