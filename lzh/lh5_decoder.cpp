// The member decoder: header checks, the stored form, and the -lh5- block decoder.
#include "lzh/lh5_decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>

#include "lzh/crc16.h"
#include "platform/compiler.h"
#include "platform/files.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Input: the data bytes of one member, from memory or a piece at a time from a file.
// ---------------------------------------------------------------------------------------------

// Zero bytes supplied behind the data for the bits a lookup may peek at. A stream that needs
// more than these has run past its end.
constexpr unsigned kPaddingBytes = 8;
// Position bits behind a match's class code, at the most: those below the top bit of a
// 13-bit position code.
constexpr unsigned kMostPositionBits = kDictionaryBits - 1;
// Bits an item can take at the most: a 16-bit code, a 16-bit class code, 12 position bits.
constexpr unsigned kItemBits = 2 * kMaxCodeLength + kMostPositionBits;
static_assert(kItemBits == 44);
// Bits an item takes at the most when its codes are within the lookups: a literal/length
// code and a class code as wide as their lookups, and 12 position bits.
constexpr unsigned kShortItemBits = kLiteralLookupBits + kSmallLookupBits + kMostPositionBits;

struct BitInput {
    const std::uint8_t* next = nullptr;  // next unread byte of the current piece
    const std::uint8_t* end = nullptr;   // end of the current piece
    std::uint64_t bits = 0;              // unread bits, the next one in bit 63; the bits below `count` are 0
    unsigned count = 0;                  // valid bits in `bits`
    File* file = nullptr;                // the file the pieces come from, lent for one decoding; null for data in memory
    std::uint8_t* piece = nullptr;       // buffer for a piece of the file
    std::uint64_t unread = 0;            // data bytes of the file not yet read into a piece
    const std::uint8_t* piece_start = nullptr;  // first byte of the current piece
    std::uint64_t before_piece = 0;      // data bytes of the pieces before the current one
    unsigned padding = 0;                // zero bytes supplied past the end of the data
    bool exhausted = false;              // more was needed than the data and its padding hold
    bool short_file = false;             // the file ended before the data did
    std::uint64_t file_bytes = 0;        // data bytes read from the file so far
};

// Reads the next piece of the file into the piece buffer. False when there is none.
bool read_piece(BitInput& in) {
    if (in.file == nullptr || in.unread == 0) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(in.unread, kDecodeInputPiece));
    const std::size_t got = std::fread(in.piece, 1, want, in.file->get());
    in.unread = got == want ? in.unread - got : 0;
    in.short_file = in.short_file || got < want;
    in.before_piece = in.file_bytes;
    in.file_bytes += got;
    in.piece_start = in.piece;
    in.next = in.piece;
    in.end = in.piece + got;
    return got > 0;
}

// The next byte of the data, or a padding zero behind it.
std::uint8_t next_byte_slow(BitInput& in) {
    if (in.next < in.end || read_piece(in)) return *in.next++;
    if (in.padding < kPaddingBytes) {
        ++in.padding;
    } else {
        in.exhausted = true;
    }
    return 0;
}

// Fills `bits` from eight bytes at once, most significant first; `in` must have eight bytes
// left in its piece. The whole bytes that bring `count` to 56-63 are taken (with the count
// below 64, that count is the old one with bits 3-5 set). The bits of the next byte that also
// land below `count` are that byte's own and are written again, unchanged, when it is taken.
template <typename Bits>
inline void refill_fast(Bits& in) {
    std::uint64_t v;
    std::memcpy(&v, in.next, 8);
    v = byte_swap_64(v);
    in.bits |= v >> in.count;
    in.next += (63 - in.count) >> 3;
    in.count |= 56;
}

// Fills `bits` a byte at a time, across pieces and into the padding.
KELPIX_NOINLINE void refill_slow(BitInput& in) {
    while (in.count <= 56) {
        in.bits |= static_cast<std::uint64_t>(next_byte_slow(in)) << (56 - in.count);
        in.count += 8;
    }
}

// Fills `bits` to at least 57 valid bits (or as far as the data and its padding go).
inline void refill(BitInput& in) {
    if (in.end - in.next >= 8) {
        refill_fast(in);
    } else {
        refill_slow(in);
    }
}

// The bits of a batch of items, held apart from the input so that they stay in registers: the
// batch is sure of eight readable bytes at every refill.
struct BatchBits {
    const std::uint8_t* next = nullptr;  // next unread byte
    std::uint64_t bits = 0;              // unread bits, as in BitInput
    unsigned count = 0;                  // valid bits in `bits`
};

// The next n bits (1 to 32) of `in` (a BitInput or BatchBits), without consuming them.
template <typename Bits>
inline unsigned peek(const Bits& in, unsigned n) {
    return static_cast<unsigned>(in.bits >> (64 - n));
}

template <typename Bits>
inline void consume(Bits& in, unsigned n) {
    in.bits <<= n;
    in.count -= n;
}

// Reads n bits (1 to 16) with a refill first; for the tables, where speed matters little.
unsigned get_bits(BitInput& in, unsigned n) {
    if (in.count < 32) refill(in);
    const unsigned value = peek(in, n);
    consume(in, n);
    return value;
}

// Bits taken from the data so far.
std::uint64_t bits_consumed(const BitInput& in) {
    const std::uint64_t loaded = in.before_piece + static_cast<std::uint64_t>(in.next - in.piece_start) + in.padding;
    return loaded * 8 - in.count;
}

// ---------------------------------------------------------------------------------------------
// Codes: tables from code lengths, and symbol lookup.
// ---------------------------------------------------------------------------------------------

// Starts the lengths of a new code: none read yet.
void clear_lengths(CodeLengths& lengths) {
    lengths.used = 0;
    lengths.count.fill(0);
}

// Notes that `symbol`, above every symbol noted before, has a code of `length` (1 to 16) bits.
void add_length(CodeLengths& lengths, unsigned symbol, unsigned length) {
    lengths.symbol[lengths.used] = static_cast<std::uint16_t>(symbol);
    lengths.length[lengths.used] = static_cast<std::uint8_t>(length);
    ++lengths.used;
    ++lengths.count[length];
}

// A code of only one symbol, which costs no bits.
void single_symbol_table(DecodeTable& table, unsigned symbol, unsigned lookup_bits) {
    table.single = static_cast<int>(symbol);
    table.lookup_bits = lookup_bits;
}

// Builds `table` from `lengths` (or from its one symbol, when read_table_count found one) and
// fills `lookup`, `table.lookup_bits` wide: each entry whose index begins with a code of
// l <= lookup_bits bits holds make_entry(symbol, l, code), the others `none`; for a one-symbol
// code every entry holds make_entry(symbol, 0, 0). False when the lengths form no prefix code.
//
// Codes are canonical: the codes of lengths 1, 2, ... follow one another from 0 on, so the
// entries of the short codes are one run from the start of the lookup.
template <typename Entry, typename MakeEntry>
bool build_table(DecodeTable& table, const CodeLengths& lengths, Entry* lookup, Entry none, const MakeEntry& make_entry) {
    static_assert(sizeof(Entry) <= 8 && 8 % sizeof(Entry) == 0 && std::is_trivially_copyable_v<Entry>);
    const unsigned lookup_bits = table.lookup_bits;
    Entry* const end = lookup + (1u << lookup_bits);
    if (table.single >= 0) {
        std::fill(lookup, end, make_entry(static_cast<unsigned>(table.single), 0, 0));
        return true;
    }
    table.count = lengths.count;
    table.count[0] = 0;
    // Every code of length l takes 2^(16 - l) of the 2^16 patterns of 16 bits.
    std::int32_t left = 1;
    for (unsigned l = 1; l <= kMaxCodeLength; ++l) {
        left = left * 2 - table.count[l];
        if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxCodeLength + 1> place{};
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned l = 1; l <= kMaxCodeLength; ++l) {
        table.first[l] = static_cast<std::uint16_t>(code);
        table.offset[l] = static_cast<std::uint16_t>(index);
        place[l] = static_cast<std::uint16_t>(index);
        code = (code + table.count[l]) << 1;
        index += table.count[l];
    }
    const unsigned used = lengths.used;
    for (unsigned k = 0; k < used; ++k) table.sorted[place[lengths.length[k]]++] = lengths.symbol[k];

    // An entry repeated over eight bytes is the entry times this.
    constexpr std::uint64_t kRepeat = ~std::uint64_t{0} / ((std::uint64_t{1} << (4 * sizeof(Entry)) << (4 * sizeof(Entry))) - 1);
    constexpr unsigned kPerWord = 8 / sizeof(Entry);
    Entry* at = lookup;
    for (unsigned l = 1; l <= lookup_bits; ++l) {
        const unsigned n = table.count[l];
        const unsigned spread = 1u << (lookup_bits - l);
        const std::uint16_t* const symbols = table.sorted.data() + table.offset[l];
        const unsigned first = table.first[l];
        // Each code's run of `spread` entries, written in pieces of up to sixteen bytes.
        const auto runs = [&](auto bytes) {
            constexpr std::size_t kBytes = decltype(bytes)::value;
            for (unsigned k = 0; k < n; ++k) {
                const Entry entry = make_entry(symbols[k], l, first + k);
                std::uint64_t word = 0;
                std::memcpy(&word, &entry, sizeof(Entry));
                word *= kRepeat;
                if constexpr (kBytes <= 8) {
                    std::memcpy(at, &word, kBytes);
                } else {
                    for (unsigned j = 0; j < spread; j += 2 * kPerWord) {
                        std::memcpy(at + j, &word, 8);
                        std::memcpy(at + j + kPerWord, &word, 8);
                    }
                }
                at += spread;
            }
        };
        switch (spread * sizeof(Entry)) {
            case 2: runs(std::integral_constant<std::size_t, 2>{}); break;
            case 4: runs(std::integral_constant<std::size_t, 4>{}); break;
            case 8: runs(std::integral_constant<std::size_t, 8>{}); break;
            default: runs(std::integral_constant<std::size_t, 16>{}); break;
        }
    }
    std::fill(at, end, none);
    return true;
}

// The symbol lookup entry of a symbol with a code of `length` bits: symbol << 5 | length. For
// a one-symbol code the length is 0, so that a lookup that does not test `single` first
// consumes nothing and finds the symbol; for symbol 0 the entry is 0, and the long-code search
// returns `single`.
inline std::uint16_t symbol_entry(unsigned symbol, unsigned length, unsigned) {
    return static_cast<std::uint16_t>(symbol << kEntryLengthBits | length);
}

// Builds a code whose symbols are looked up in its own table.
bool build_symbol_table(MemberDecoder& d, DecodeTable& table) {
    return build_table(table, d.lengths_read, table.lookup.data(), std::uint16_t{0},
                       [](unsigned symbol, unsigned length, unsigned code) { return symbol_entry(symbol, length, code); });
}

// The distance entry of position class `position_class` with the code `code` of `length` bits
// (0 bits: the class is the code's only symbol). The class code and the class - 1 bits below
// the top bit of the position code are read as one field of `total` = length + class - 1 bits
// (length alone for classes 0 and 1), and the distance is that field plus an addend:
//   class c >= 2: field = code << low | low bits, distance = (1 << low | low bits) + 1,
//                 so distance = field + ((1 - code) << low) + 1;
//   class 0 or 1: field = code, distance = c + 1 = field + c + 1 - code.
// A total of 0 bits (a class 0 or 1 that costs no bits) gives the empty entry: the decoder
// then finds the class as a symbol, as it does for class codes longer than the lookup.
inline DistanceEntry distance_entry(unsigned position_class, unsigned length, unsigned code) {
    const auto c = static_cast<std::int32_t>(position_class);
    const auto signed_code = static_cast<std::int32_t>(code);
    const unsigned low = position_class >= 2 ? position_class - 1 : 0;
    const unsigned total = length + low;
    if (total == 0) return {};
    const std::int32_t addend = c >= 2 ? (1 - signed_code) * (std::int32_t{1} << low) + 1 : c + 1 - signed_code;
    return {static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(64 - total), addend};
}

// Builds the position-class code, whose matches are looked up in the distance lookup.
bool build_distance_table(MemberDecoder& d, DecodeTable& table) {
    return build_table(table, d.lengths_read, d.distance_lookup.data(), DistanceEntry{},
                       [](unsigned position_class, unsigned length, unsigned code) { return distance_entry(position_class, length, code); });
}

// Decodes a symbol whose code is longer than the lookup width: the first `l` bits are a code
// of length l when they lie within the codes of that length. -1 for a pattern that is no code.
template <typename Bits>
inline int decode_long_symbol(Bits& in, const DecodeTable& table) {
    if (table.single >= 0) return table.single;
    const unsigned bits16 = peek(in, kMaxCodeLength);
    for (unsigned l = table.lookup_bits + 1; l <= kMaxCodeLength; ++l) {
        const unsigned index = (bits16 >> (kMaxCodeLength - l)) - table.first[l];
        if (index < table.count[l]) {
            consume(in, l);
            return table.sorted[table.offset[l] + index];
        }
    }
    return -1;
}

// Decodes one symbol of a table built `lookup_bits` wide; -1 for a bit pattern that is no code.
// At least 16 bits must be loaded.
template <typename Bits>
inline int decode_symbol(Bits& in, const DecodeTable& table, unsigned lookup_bits) {
    const std::uint16_t entry = table.lookup[peek(in, lookup_bits)];
    if (entry == 0) return decode_long_symbol(in, table);
    consume(in, entry & kEntryLengthMask);
    return entry >> kEntryLengthBits;
}

inline int decode_symbol(BitInput& in, const DecodeTable& table) { return decode_symbol(in, table, table.lookup_bits); }

// The position code after a match's class: the class itself for 0 and 1, else the top bit
// the class implies and the class - 1 bits that follow.
template <typename Bits>
inline unsigned read_position_code(Bits& in, unsigned position_class) {
    if (position_class <= 1) return position_class;
    const unsigned low_bits = position_class - 1;
    const unsigned code = (1u << low_bits) | peek(in, low_bits);
    consume(in, low_bits);
    return code;
}

// Decodes the distance of a match (its position code + 1) into `distance` when its class
// code is within the distance lookup, which gives the class code and the position bits as one
// field; false, with nothing consumed, for the others. At least kSmallLookupBits + 12 bits
// must be loaded.
template <typename Bits>
inline bool distance_from_lookup(Bits& in, const MemberDecoder& d, unsigned& distance) {
    const DistanceEntry& entry = d.distance_lookup[peek(in, kSmallLookupBits)];
    if (entry.bits == 0) return false;
    distance = static_cast<unsigned>(in.bits >> entry.shift) + static_cast<unsigned>(entry.addend);
    consume(in, entry.bits);
    return true;
}

// Decodes the distance of a match whose class code is longer than the distance lookup, or
// costs no bits, by its class symbol; false for a class pattern that is no code. At least 28
// bits must be loaded.
template <typename Bits>
inline bool distance_from_class(Bits& in, const MemberDecoder& d, unsigned& distance) {
    const int position_class = decode_long_symbol(in, d.position);
    if (position_class < 0) return false;
    distance = read_position_code(in, static_cast<unsigned>(position_class)) + 1;
    return true;
}

// Decodes the distance of a match; false for a class pattern that is no code. At least 28 bits
// must be loaded.
template <typename Bits>
inline bool decode_distance(Bits& in, const MemberDecoder& d, unsigned& distance) {
    return distance_from_lookup(in, d, distance) || distance_from_class(in, d, distance);
}

// ---------------------------------------------------------------------------------------------
// Output: the window of recent data and the hand-over to the CRC and the receiver.
// ---------------------------------------------------------------------------------------------

struct Output {
    std::uint8_t* window = nullptr;   // kDecodeHistory + kDecodeChunk + kDecodeSlack bytes
    std::uint8_t* out = nullptr;      // where the next byte goes
    std::uint8_t* handed = nullptr;   // the first byte not yet handed over
    std::uint8_t* limit = nullptr;    // a hand-over is due before an item may begin at or past it
    std::uint64_t remaining = 0;      // bytes still to come, by the original size
    std::uint64_t produced = 0;       // bytes handed over so far
    std::uint16_t crc = 0;            // CRC of the bytes handed over
    const DecodeSink* sink = nullptr;
    bool stopped = false;             // the receiver stopped the decoding
};

// Hands the bytes not yet handed over to the CRC and the receiver.
void hand_over(Output& o) {
    const std::size_t n = static_cast<std::size_t>(o.out - o.handed);
    if (n == 0 || o.stopped) return;
    o.crc = crc16_update(o.crc, o.handed, n);
    if (*o.sink && !(*o.sink)(o.handed, n)) o.stopped = true;
    o.produced += n;
    o.handed = o.out;
}

// Hands over what is new and keeps the last kDecodeHistory bytes at the front of the window.
void slide(Output& o) {
    hand_over(o);
    std::memmove(o.window, o.out - kDecodeHistory, kDecodeHistory);
    o.out = o.window + kDecodeHistory;
    o.handed = o.out;
}

// Bytes decoded so far.
std::uint64_t decoded(const Output& o) { return o.produced + static_cast<std::uint64_t>(o.out - o.handed); }

// ---------------------------------------------------------------------------------------------
// Blocks.
// ---------------------------------------------------------------------------------------------

MemberCheck fault_at(MemberFault kind, std::uint64_t expected, std::uint64_t found, const Output& o) {
    return {kind, expected, found, decoded(o)};
}

// Reads a table's entry count in `count_bits` bits. A count of 0 is followed by the code's only
// symbol, which `table` then takes, and `n` stays 0 (also on a fault). Otherwise `n` is the
// count, within the alphabet's `size`, and the decoder's lengths are cleared for reading.
MemberCheck read_table_count(BitInput& in, MemberDecoder& d, DecodeTable& table, unsigned size, unsigned count_bits,
                             unsigned lookup_bits, const Output& o, unsigned& n) {
    n = 0;
    const unsigned count = get_bits(in, count_bits);
    if (count == 0) {
        const unsigned symbol = get_bits(in, count_bits);
        if (symbol >= size) return fault_at(MemberFault::TableCount, size, symbol, o);
        single_symbol_table(table, symbol, lookup_bits);
        return {};
    }
    if (count > size) return fault_at(MemberFault::TableCount, size, count, o);
    table.single = -1;
    table.lookup_bits = lookup_bits;
    clear_lengths(d.lengths_read);
    n = count;
    return {};
}

// Reads lengths in the short form (3 bits; 7 and more as a run of ones ended by a zero) for an
// alphabet of `size` symbols, with the count in `count_bits` bits; with `skip_after` (else 0),
// the length at index skip_after - 1 is followed by a 2-bit count of zero lengths left out.
// Builds `table` and its lookup from them with `build`.
MemberCheck read_short_code(BitInput& in, MemberDecoder& d, DecodeTable& table, unsigned size, unsigned count_bits,
                            unsigned skip_after, bool (*build)(MemberDecoder&, DecodeTable&), const Output& o) {
    unsigned n = 0;
    if (MemberCheck check = read_table_count(in, d, table, size, count_bits, kSmallLookupBits, o, n); n == 0) {
        if (check.fault == MemberFault::None) build(d, table);
        return check;
    }
    unsigned i = 0;
    while (i < n) {
        if (in.count < 32) refill(in);
        unsigned k = peek(in, kShortLengthBits);
        consume(in, kShortLengthBits);
        if (k == kShortLengthEscape) {
            while (get_bits(in, 1) == 1) {
                if (++k > kMaxCodeLength) return fault_at(MemberFault::CodeLengths, kMaxCodeLength, k, o);
            }
        }
        if (k != 0) add_length(d.lengths_read, i, k);
        ++i;
        if (i == skip_after) {
            i += get_bits(in, kSkipCountBits);
            if (i > n) return fault_at(MemberFault::ZeroRun, n, i, o);
        }
    }
    if (!build(d, table)) return fault_at(MemberFault::CodeLengths, 0, 0, o);
    return {};
}

// The bytes an item of literal/length symbol `symbol` writes.
unsigned item_bytes(unsigned symbol) { return symbol < kLiteralSymbols ? 1 : symbol - kMatchSymbolBase; }

// Reads the literal/length lengths, coded with the code-length code, builds their table and
// notes the most bytes an item of the block can write.
MemberCheck read_literal_code(BitInput& in, MemberDecoder& d, const Output& o) {
    unsigned n = 0;
    if (MemberCheck check = read_table_count(in, d, d.literal, kLiteralLengthSymbols, kLiteralCountBits, kLiteralLookupBits, o, n); n == 0) {
        if (check.fault == MemberFault::None) {
            build_symbol_table(d, d.literal);
            d.longest_item = item_bytes(static_cast<unsigned>(d.literal.single));
        }
        return check;
    }
    unsigned i = 0;
    while (i < n) {
        if (in.count < 32) refill(in);
        const int c = decode_symbol(in, d.lengths, kSmallLookupBits);
        if (c < 0) return fault_at(MemberFault::NoCode, 0, 0, o);
        if (c > static_cast<int>(kLongZeroRunSymbol)) {
            add_length(d.lengths_read, i++, static_cast<unsigned>(c) - kLengthSymbolBase);
            continue;
        }
        const unsigned zeros = c == kZeroLengthSymbol     ? 1
                               : c == kShortZeroRunSymbol ? get_bits(in, kShortZeroRunBits) + kShortZeroRunMin
                                                          : get_bits(in, kLongZeroRunBits) + kLongZeroRunMin;
        if (i + zeros > n) return fault_at(MemberFault::ZeroRun, n, i + zeros, o);
        i += zeros;  // symbols without a code
    }
    if (!build_symbol_table(d, d.literal)) return fault_at(MemberFault::CodeLengths, 0, 0, o);
    // The symbols with a code were noted in order: the last is the highest.
    const CodeLengths& lengths = d.lengths_read;
    d.longest_item = lengths.used > 0 ? item_bytes(lengths.symbol[lengths.used - 1]) : 1;
    return {};
}

// Copies bytes 16 to `length` of a match from `distance` >= 16 back, sixteen at a time.
KELPIX_NOINLINE void copy_match_rest(std::uint8_t* out, const std::uint8_t* from, std::size_t length) {
    for (std::size_t i = 16; i < length; i += 16) std::memcpy(out + i, from + i, 16);
}

// Copies a match of `length` bytes from `distance` < 16 back, where the bytes it copies
// overlap those it writes.
KELPIX_NOINLINE void copy_near_match(std::uint8_t* out, unsigned distance, unsigned length) {
    const std::uint8_t* from = out - distance;
    if (distance >= 8) {
        std::memcpy(out, from, 8);
        for (unsigned i = 8; i < length; i += 8) std::memcpy(out + i, from + i, 8);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else {
        for (unsigned i = 0; i < length; ++i) out[i] = from[i];
    }
}

// Copies a match of `length` bytes from `distance` back. The window's slack takes the up to
// fifteen bytes a sixteen-byte copy writes beyond the match. The first sixteen bytes from 16
// or more back are copied here: most matches need no more. The rest is out of line, so that
// its loops take no registers from the item loop.
inline void copy_match(std::uint8_t* out, unsigned distance, std::size_t length) {
    if (distance >= 16) {
        const std::uint8_t* from = out - distance;
        std::memcpy(out, from, 16);
        if (length > 16) copy_match_rest(out, from, length);
    } else {
        copy_near_match(out, distance, length);
    }
}

// Decodes one item with every check: for the items near the end of the window's room or of
// the original size, and for blocks whose literal/length code has a single symbol.
MemberCheck decode_item_checked(BitInput& in, const MemberDecoder& d, Output& o) {
    if (o.remaining == 0) return fault_at(MemberFault::OutputOverrun, decoded(o), decoded(o) + 1, o);
    if (in.count < kItemBits) {
        refill(in);
        if (in.exhausted) return {};
    }
    const int symbol = decode_symbol(in, d.literal);
    if (symbol < 0) return fault_at(MemberFault::NoCode, 0, 0, o);
    if (symbol < static_cast<int>(kLiteralSymbols)) {
        *o.out++ = static_cast<std::uint8_t>(symbol);
        --o.remaining;
        return {};
    }
    const unsigned length = static_cast<unsigned>(symbol) - kMatchSymbolBase;
    unsigned distance = 0;
    if (!decode_distance(in, d, distance)) return fault_at(MemberFault::NoCode, 0, 0, o);
    if (distance > decoded(o)) return fault_at(MemberFault::PositionBeforeStart, decoded(o), distance, o);
    if (length > o.remaining) {
        return fault_at(MemberFault::OutputOverrun, decoded(o) + o.remaining, decoded(o) + length, o);
    }
    copy_match(o.out, distance, length);
    o.out += length;
    o.remaining -= length;
    return {};
}

// Items a batch may decode from `available` input bytes with no test of the input's end. An
// item takes at most kItemBits (5.5 bytes); a refill comes with fewer than kItemBits bits
// loaded, at most 16 bits into its item, and reads eight bytes from where the loaded bits end:
// for the last of n items at most 5.5 (n - 1) + (16 + 43) / 8 + 8 < 6 n + 10 bytes from the
// start.
inline std::uint64_t items_within_input(std::ptrdiff_t available) {
    return available >= 10 + 6 ? static_cast<std::uint64_t>(available - 10) / 6 : 0;
}

// Decodes up to `items` items, for as long as none of them can reach the end of the window's
// room, the original size or the end of the input piece, so that only the codes and a match's
// reach need checking; `done` tells how many. It stops early where an item might reach a bound:
// that one is for decode_item_checked. The bit state and the output position live in locals
// here: stores of output bytes could otherwise alias them and force the compiler to reload them
// after every byte.
MemberCheck decode_batch(BitInput& in, const MemberDecoder& d, Output& o, std::uint64_t items, std::uint64_t& done) {
    BatchBits b{in.next, in.bits, in.count};
    std::uint8_t* out = o.out;
    std::uint8_t* const start = out;
    // The end of the window's room or of the original size, whichever comes first: an item of
    // d.longest_item bytes at the most may begin that many bytes before it.
    std::uint8_t* const bound = out + std::min<std::uint64_t>(static_cast<std::uint64_t>(o.limit - out), o.remaining);
    std::uint8_t* const window = o.window;
    // How far back a match may reach from `out` is the bytes decoded before window[0] plus
    // out - window: `reach_base` + the address of `out`, in wrapping unsigned arithmetic.
    const std::uint64_t before_window = o.produced - static_cast<std::uint64_t>(o.handed - window);
    const std::uint64_t reach_base = before_window - reinterpret_cast<std::uintptr_t>(window);
    const std::uint16_t* const lookup = d.literal.lookup.data();
    MemberFault fault = MemberFault::None;
    unsigned distance = 0;
    // Decodes `left` items; with `reach_checked`, a match's reach is tested. A match reaches
    // back kDecodeHistory bytes at the most, so once that many are decoded none can reach
    // before the first byte.
    static_assert(kDecodeHistory == std::size_t{1} << (kPositionClasses - 1), "the farthest distance");
    const auto run = [&](std::uint64_t& left, auto reach_checked) {
        for (; left != 0; --left) {
            // Enough bits for an item whose codes are within the lookups; the longer codes
            // fill up for themselves.
            if (b.count < kShortItemBits) refill_fast(b);
            int symbol;
            if (const unsigned entry = lookup[peek(b, kLiteralLookupBits)]; entry != 0) {
                consume(b, entry & kEntryLengthMask);
                symbol = static_cast<int>(entry >> kEntryLengthBits);
            } else {
                if (b.count < kItemBits) refill_fast(b);
                if ((symbol = decode_long_symbol(b, d.literal)) < 0) {
                    fault = MemberFault::NoCode;
                    return;
                }
            }
            if (symbol < static_cast<int>(kLiteralSymbols)) {
                *out++ = static_cast<std::uint8_t>(symbol);
                continue;
            }
            const std::size_t length = static_cast<std::size_t>(symbol) - kMatchSymbolBase;
            if (!distance_from_lookup(b, d, distance)) {
                if (b.count < kItemBits) refill_fast(b);
                if (!distance_from_class(b, d, distance)) {
                    fault = MemberFault::NoCode;
                    return;
                }
            }
            if constexpr (decltype(reach_checked)::value) {
                if (distance > reach_base + reinterpret_cast<std::uintptr_t>(out)) {
                    fault = MemberFault::PositionBeforeStart;
                    return;
                }
            }
            copy_match(out, distance, length);
            out += length;
        }
    };
    std::uint64_t k = 0;
    while (fault == MemberFault::None) {
        // The items that fit every bound from here; counted again when they are done, since
        // most items write far fewer than d.longest_item bytes and take far fewer bits.
        std::uint64_t fit = std::min({items - k, static_cast<std::uint64_t>(bound - out) / d.longest_item,
                                      items_within_input(in.end - b.next)});
        if (fit == 0) break;
        const std::uint64_t decoded_here = reach_base + reinterpret_cast<std::uintptr_t>(out);
        std::uint64_t left;
        if (decoded_here < kDecodeHistory) {
            // Each item adds a byte at least: the run ends by the time kDecodeHistory bytes are
            // decoded, and the runs after it need not test the reach.
            fit = std::min(fit, kDecodeHistory - decoded_here);
            left = fit;
            run(left, std::true_type{});
        } else {
            left = fit;
            run(left, std::false_type{});
        }
        k += fit - left;
    }
    in.next = b.next;
    in.bits = b.bits;
    in.count = b.count;
    o.remaining -= static_cast<std::uint64_t>(out - start);
    o.out = out;
    done = k;
    if (fault == MemberFault::PositionBeforeStart) return fault_at(fault, decoded(o), distance, o);
    if (fault != MemberFault::None) return fault_at(fault, 0, 0, o);
    return {};
}

// Decodes the items of one block, in batches where no item can reach a bound and one at a
// time with every check where one might.
MemberCheck decode_items(BitInput& in, MemberDecoder& d, Output& o, unsigned items) {
    std::uint64_t k = 0;
    while (k < items) {
        if (o.out >= o.limit) {
            slide(o);
            if (o.stopped) return {};
        }
        if (d.literal.single < 0) {
            std::uint64_t done = 0;
            const MemberCheck check = decode_batch(in, d, o, items - k, done);
            k += done;
            if (check.fault != MemberFault::None || k == items) return check;
            if (o.out >= o.limit) continue;
        }
        const MemberCheck check = decode_item_checked(in, d, o);
        ++k;
        if (check.fault != MemberFault::None || in.exhausted) return check;
    }
    return {};
}

// Decodes blocks until the original size is reached. A stream that ran past its end is
// reported as cut short, whatever else its padding bits then seemed to say.
MemberCheck decode_lh5(BitInput& in, MemberDecoder& d, Output& o, std::uint64_t compressed_size) {
    const std::uint64_t original = o.remaining;
    MemberCheck check;
    while (o.remaining > 0 && !o.stopped && !in.exhausted && check.fault == MemberFault::None) {
        const unsigned items = get_bits(in, kItemCountBits);
        if (items == 0) {
            check = fault_at(MemberFault::EmptyBlock, 0, 0, o);
            break;
        }
        check = read_short_code(in, d, d.lengths, kCodeLengthSymbols, kCodeLengthCountBits, kSkipAfter, build_symbol_table, o);
        if (check.fault == MemberFault::None) check = read_literal_code(in, d, o);
        if (check.fault == MemberFault::None) check = read_short_code(in, d, d.position, kPositionClasses, kPositionCountBits, 0, build_distance_table, o);
        if (check.fault == MemberFault::None) check = decode_items(in, d, o, items);
    }
    if (in.short_file) return fault_at(MemberFault::DataTruncated, compressed_size, in.file_bytes, o);
    if (in.exhausted || bits_consumed(in) > compressed_size * 8) {
        return fault_at(MemberFault::InputExhausted, original, decoded(o), o);
    }
    return check;
}

// Hands over stored data, from memory or a piece at a time from the file.
MemberCheck copy_stored(BitInput& in, Output& o, std::uint64_t size) {
    const std::uint64_t whole = size;
    while (size > 0 && !o.stopped) {
        if (in.next == in.end && !read_piece(in)) return fault_at(MemberFault::DataTruncated, whole, o.produced, o);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, in.end - in.next));
        o.crc = crc16_update(o.crc, in.next, n);
        if (*o.sink && !(*o.sink)(in.next, n)) o.stopped = true;
        in.next += n;
        o.produced += n;
        size -= n;
    }
    return {};
}

// Decodes the data of a member whose header has been read and whose input is set up.
MemberCheck decode_data(MemberDecoder& d, const MemberHeader& header, BitInput& in, const DecodeSink& sink) {
    if (header.method == MemberMethod::Other) {
        std::uint64_t packed = 0;
        for (std::size_t i = 0; i < kMethodLength; ++i) packed |= std::uint64_t{header.method_bytes[i]} << (8 * i);
        return {MemberFault::MethodUnsupported, 0, packed, 0};
    }
    Output o;
    o.window = d.window.get();
    o.out = o.window;
    o.handed = o.window;
    o.limit = o.window + kDecodeHistory + kDecodeChunk;
    o.remaining = header.original_size;
    o.sink = &sink;

    MemberCheck check;
    if (header.method == MemberMethod::Lh0) {
        if (header.compressed_size != header.original_size) {
            return {MemberFault::StoredSizes, header.original_size, header.compressed_size, 0};
        }
        check = copy_stored(in, o, header.compressed_size);
    } else {
        check = decode_lh5(in, d, o, header.compressed_size);
        hand_over(o);
    }
    if (check.fault != MemberFault::None) return check;
    if (o.stopped) return {MemberFault::Differs, 0, 0, o.produced};
    if (o.crc != header.data_crc) return {MemberFault::Crc, header.data_crc, o.crc, o.produced};
    return {MemberFault::None, 0, 0, o.produced};
}

}  // namespace

MemberCheck decode_member(MemberDecoder& decoder, const std::uint8_t* member, std::size_t available,
                          const DecodeSink& sink, MemberHeader& header) {
    MemberCheck check = parse_member_header(member, available, header);
    if (check.fault != MemberFault::None) return check;
    const std::size_t start = member_data_offset(header);
    const std::size_t present = available - start;
    if (header.method != MemberMethod::Other && present < header.compressed_size) {
        return {MemberFault::DataTruncated, header.compressed_size, present, 0};
    }
    BitInput in;
    in.next = member + start;
    in.piece_start = in.next;
    in.end = in.next + std::min<std::size_t>(present, header.compressed_size);
    return decode_data(decoder, header, in, sink);
}

MemberCheck decode_member_file(MemberDecoder& decoder, File& file, const DecodeSink& sink, MemberHeader& header) {
    std::uint8_t head[kMemberLeadBytes + kLargestHeaderSize];
    std::size_t got = std::fread(head, 1, kMemberLeadBytes, file.get());
    if (got == kMemberLeadBytes) got += std::fread(head + kMemberLeadBytes, 1, header_size_of(head), file.get());
    MemberCheck check = parse_member_header(head, got, header);
    if (check.fault != MemberFault::None) return check;
    if (header.method != MemberMethod::Other) {
        const std::optional<std::uint64_t> size = file_size(file.get());
        const long at = std::ftell(file.get());
        if (size && at >= 0 && *size - static_cast<std::uint64_t>(at) < header.compressed_size) {
            return {MemberFault::DataTruncated, header.compressed_size, *size - static_cast<std::uint64_t>(at), 0};
        }
    }
    BitInput in;
    in.file = &file;
    in.piece = decoder.input.get();
    in.unread = header.compressed_size;
    return decode_data(decoder, header, in, sink);
}
