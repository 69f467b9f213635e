// Test support for the -lh5- encoder (see lh5_support.h).
#include "tests/lh5_support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "platform/console.h"

namespace {

// Rewinding first makes the result the whole file, wherever the writer left the position. The
// flush pushes out buffered writes before reading starts.
Bytes read_stream(std::FILE* stream) {
    Bytes bytes;
    std::fflush(stream);
    std::rewind(stream);
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(stream)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

File stream_with(const Bytes& bytes) {
    File stream(std::tmpfile());
    if (stream == nullptr) std::abort();
    // An empty vector may give a null data pointer, so fwrite is skipped for it.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
    // A stream that was just written must be repositioned before it is read, and the reader has to
    // start at the first byte.
    std::rewind(stream.get());
    return stream;
}

// Reads bits most significant first; past the end it reads zeros and notes the overrun.
struct BitReader {
    // Only a reference: the bytes must outlive the reader.
    const Bytes& data;
    std::size_t bit = 0;
    bool overrun = false;

    unsigned get(unsigned n) {
        unsigned value = 0;
        for (unsigned i = 0; i < n; ++i) {
            unsigned b = 0;
            if (bit / 8 < data.size()) {
                // Bit 0 is the top bit of byte 0; bit 10, for example, is in byte 1, shifted down
                // by 5.
                b = (data[bit / 8] >> (7 - bit % 8)) & 1u;
            } else {
                overrun = true;
            }
            ++bit;
            value = (value << 1) | b;
        }
        return value;
    }
};

// A canonical code read back from its lengths: codes of one length are consecutive in symbol
// order, shorter codes numerically first.
struct Decoder {
    // Indexed by symbol; a length of 0 means the symbol has no code.
    std::vector<unsigned> lengths;
    // When this is 0 or more, decode returns it without consuming a bit, and the lengths are not
    // used.
    int single = -1;
    std::array<unsigned, 17> count{};  // symbols per length
    std::vector<unsigned> sorted;      // symbols by length, then by symbol

    // Must run after lengths is filled and before decode. Lengths {2, 1, 0, 2} give sorted = {1,
    // 0, 3}, which stand for the codes 0, 10 and 11.
    void prepare() {
        count.fill(0);
        sorted.clear();
        for (unsigned len = 1; len <= 16; ++len) {
            for (std::size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] == len) {
                    ++count[len];
                    sorted.push_back(static_cast<unsigned>(s));
                }
            }
        }
    }

    // Decodes one symbol, or returns -1 for a bit pattern that is no code.
    int decode(BitReader& in) const {
        if (single >= 0) return single;
        unsigned code = 0;
        unsigned first = 0;  // first code of the current length
        unsigned index = 0;  // symbols of shorter lengths
        for (unsigned len = 1; len <= 16; ++len) {
            code = (code << 1) | in.get(1);
            // A code that failed at one length is at least first + count, so after both double it
            // is still not below first and the subtraction cannot wrap. With lengths {2, 1, 0, 2}
            // and the bits 11: at length 1, 1 - 0 is not below 1; at length 2, first is 2 and 3 -
            // 2 is below 2, so the result is sorted[1 + 1] = 3.
            if (code - first < count[len]) return static_cast<int>(sorted[index + code - first]);
            index += count[len];
            first = (first + count[len]) << 1;
        }
        return -1;
    }
};

// Reads a table of 3-bit lengths (7 and more as a run of ones ended by a zero) into `code`,
// noting the bits each length took and the 2-bit count after index special - 1.
bool read_short_table(BitReader& in, unsigned size, unsigned count_bits, int special, Decoder& code,
                      std::vector<unsigned>& bits, std::optional<unsigned>* skip, unsigned& count) {
    unsigned n = in.get(count_bits);
    count = n;
    // A count of 0 means that one symbol follows in a field of the same width; the lengths then
    // stay empty.
    if (n == 0) {
        code.single = static_cast<int>(in.get(count_bits));
        return code.single < static_cast<int>(size);
    }
    if (n > size) return false;
    code.lengths.assign(size, 0);
    unsigned i = 0;
    while (i < n) {
        std::size_t start = in.bit;
        unsigned k = in.get(3);
        // The three ones already read make 7 and each further one adds 1, so 1110 is 7 and 11110
        // is 8. Lengths above 16 are refused because Decoder counts only up to 16.
        if (k == 7) {
            while (in.get(1) == 1) {
                if (++k > 16) return false;
            }
        }
        bits.push_back(static_cast<unsigned>(in.bit - start));
        code.lengths[i++] = k;
        // The index has already moved on, so it is at least 1 here and a special of 0 never
        // matches. Skipped lengths get no entry in bits, so after a skip its indices no longer
        // line up with the symbols.
        if (static_cast<int>(i) == special) {
            unsigned z = in.get(2);
            if (skip != nullptr) *skip = z;
            i += z;  // those lengths stay 0
        }
    }
    code.prepare();
    return true;
}

// A listener that counts the events of `run`.
CompressionListener counting(EncodeRun& run) {
    // The listener keeps a reference to run, so run must live as long as the compression that
    // reports to it.
    return [&run](CompressionEvent event) { ++(event == CompressionEvent::InputSlid ? run.slides : run.depth_repairs); };
}

}  // namespace

EncodeRun run_encoder(const Bytes& input, Lh5Workspace& workspace, bool unlimited) {
    EncodeRun run;
    CompressionState state;
    state.listener = counting(run);
    state.input = stream_with(input);
    state.output = File(std::tmpfile());
    const std::uint32_t offset = unlimited ? (1u << 30) : 0u;
    state.original_size = offset;
    encode_lh5(state, workspace);
    run.data = read_stream(state.output.get());
    run.overflow = state.overflow;
    run.compressed_size = state.compressed_size;
    // The encoder counts input on top of the starting value, so that is taken off again to leave
    // the bytes read.
    run.original_size = state.original_size - offset;
    run.crc = state.crc;
    return run;
}

EncodeRun run_block_coder_limited(const std::vector<Item>& items, std::uint32_t limit) {
    EncodeRun run;
    CompressionState state;
    state.listener = counting(run);
    state.output = File(std::tmpfile());
    state.original_size = limit;
    // Kept between calls, so each run has to go through start_block_coder before its first item.
    static BlockCoder coder;  // large; one per test process is enough
    start_block_coder(coder, state);
    for (const Item& item : items) {
        if (state.overflow) break;  // as the encoder does: the coder takes no items after it
        put_item(coder, item.symbol, item.position);
    }
    finish_block_coder(coder, state);
    run.data = read_stream(state.output.get());
    run.overflow = state.overflow;
    run.compressed_size = state.compressed_size;
    run.original_size = state.original_size;
    return run;
}

Bytes run_block_coder(const std::vector<Item>& items) { return run_block_coder_limited(items, 1u << 30).data; }

StreamTrace read_lh5_stream(const Bytes& data, std::size_t size, std::optional<std::size_t> item_total, bool lenient) {
    StreamTrace trace;
    BitReader in{data};
    std::size_t items_read = 0;
    // Checked only between blocks: a block is decoded to its last item even when the output passes
    // size. With item_total given, size plays no part.
    auto done = [&] { return item_total ? items_read >= *item_total : trace.output.size() >= size; };
    while (!done()) {
        BlockTrace block;
        block.item_count = in.get(16);
        // Past the end the reader supplies zeros, so a stream that runs out between blocks stops
        // here instead of looping on.
        if (block.item_count == 0) {
            trace.error = "block of no items";
            break;
        }
        Decoder table;
        if (!read_short_table(in, 19, 5, 3, table, block.table_length_bits, &block.skip_after_2, block.table_count)) {
            trace.error = "bad code-length table";
            break;
        }
        block.table_single = table.single;
        block.table_lengths = table.lengths;

        Decoder literal;
        unsigned n = in.get(9);
        block.literal_count = n;
        if (n == 0) {
            literal.single = static_cast<int>(in.get(9));
            block.literal_single = literal.single;
            block.literal_lengths.assign(510, 0);
        } else {
            block.literal_lengths.assign(510, 0);
            unsigned i = 0;
            while (i < n) {
                int c = table.decode(in);
                if (c < 0) {
                    trace.error = "bad code-length symbol";
                    break;
                }
                unsigned extra = 0;
                unsigned zeros = 0;
                // Symbol 0 is one zero, symbol 1 a run of 3 to 18, and symbol 2 a run of 20 or
                // more; an extra value of 5 after symbol 1 gives 8 zeros. A run of 19 therefore
                // takes at least two symbols.
                if (c == 0) {
                    zeros = 1;
                } else if (c == 1) {
                    extra = in.get(4);
                    zeros = extra + 3;
                } else if (c == 2) {
                    extra = in.get(9);
                    zeros = extra + 20;
                }
                block.length_symbols.emplace_back(static_cast<unsigned>(c), extra);
                if (c <= 2) {
                    if (i + zeros > n) {
                        trace.error = "zero run past the table";
                        break;
                    }
                    i += zeros;
                } else {
                    // Symbols 3 to 18 stand for lengths 1 to 16.
                    block.literal_lengths[i++] = static_cast<unsigned>(c - 2);
                }
            }
            // The breaks above leave only the inner loop; this one ends the reading, and the
            // unfinished block is not recorded.
            if (!trace.error.empty()) break;
            literal.lengths = block.literal_lengths;
            literal.prepare();
        }

        Decoder position;
        if (!read_short_table(in, 14, 4, 0, position, block.position_length_bits, nullptr, block.position_count)) {
            trace.error = "bad position table";
            break;
        }
        block.position_single = position.single;
        block.position_lengths = position.lengths;

        for (unsigned k = 0; k < block.item_count; ++k) {
            std::size_t start = in.bit;
            int c = literal.decode(in);
            if (c < 0) {
                trace.error = "bad literal/length code";
                break;
            }
            Item item{static_cast<unsigned>(c), 0};
            if (c < 256) {
                trace.output.push_back(static_cast<std::uint8_t>(c));
            } else {
                int cls = position.decode(in);
                if (cls < 0) {
                    trace.error = "bad position code";
                    break;
                }
                unsigned p = static_cast<unsigned>(cls);
                // Classes 0 and 1 are the position itself. A higher class gives the number of
                // significant bits, with the leading one left out of the stream: class 4 followed
                // by 101 is 8 + 5 = 13, a distance of 14.
                if (cls > 1) p = (1u << (cls - 1)) | in.get(static_cast<unsigned>(cls - 1));
                item.position = p;
                const std::size_t length = static_cast<std::size_t>(c) - 253;
                const std::size_t distance = p + 1;
                for (std::size_t j = 0; j < length; ++j) {
                    // Tested for each byte because the output grows during the copy. With 2 bytes
                    // of output, a distance of 4 and lenient set, two zeros are added and copying
                    // then starts from the first byte.
                    if (distance > trace.output.size()) {
                        if (!lenient) {
                            trace.error = "match before the start";
                            break;
                        }
                        trace.output.push_back(0);
                    } else {
                        // Copying byte by byte lets a match overlap its own output: distance 1
                        // repeats the last byte.
                        trace.output.push_back(trace.output[trace.output.size() - distance]);
                    }
                }
                if (!trace.error.empty()) break;
            }
            block.items.push_back(item);
            block.item_bits.push_back(static_cast<unsigned>(in.bit - start));
            ++items_read;
        }
        // Recorded before the error test, so a block that fails among its items still shows those
        // read before the failure.
        trace.blocks.push_back(block);
        if (!trace.error.empty()) break;
        // The overrun flag stays set once raised, so one test per block is enough; the output may
        // by then hold bytes decoded from the made-up zeros.
        if (in.overrun) {
            trace.error = "stream ends early";
            break;
        }
    }
    trace.bits_read = in.bit;
    // The loop ends without an error only when at least size bytes are there, so a difference
    // means too many.
    if (trace.error.empty() && !item_total && trace.output.size() != size) trace.error = "output longer than expected";
    return trace;
}

std::vector<Item> all_items(const StreamTrace& trace) {
    std::vector<Item> items;
    for (const BlockTrace& block : trace.blocks) items.insert(items.end(), block.items.begin(), block.items.end());
    return items;
}

EncodeRun encode_fresh(const Bytes& input, bool unlimited) {
    auto workspace = std::make_unique<Lh5Workspace>();
    return run_encoder(input, *workspace, unlimited);
}

std::optional<Bytes> exact_fit_input() {
    const Bytes head = random_bytes(48, 11);
    Bytes input = head;
    // The limit is lifted so that the sizes compared are not cut short by an overflow.
    std::size_t before = encode_fresh(input, true).data.size();
    for (int k = 1; k < 400; ++k) {
        input.push_back(0);
        const std::size_t at = encode_fresh(input, true).data.size();
        // Here before is the data size for the input without its last byte. If both sizes are 60
        // at an input of 60 bytes, the full input fits exactly while its first 59 bytes need 60.
        if (at == input.size() && before == input.size()) return input;
        before = at;
    }
    return std::nullopt;
}
