// The judgement of a bank's module chain, and the texts of its findings.
#include "image/chain.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/console.h"

namespace {

// Room for a header's fixed bytes at the cursor, inside the module area and the bank.
bool header_fits(const ChainBank& bank, std::uint64_t cursor) {
    return cursor + kHeaderBytes <= bank.area_end && cursor + kHeaderBytes <= bank.bytes.size();
}

bool is_blank(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0x00; }) ||
           std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0xFF; });
}

// What keeps the header at the cursor (whose fixed bytes lie in the bank, and which is no end
// of chain) from being a sound module's, the first reason in the order the walk needs them.
ChainDamage header_damage(const ChainBank& bank, std::uint32_t cursor) {
    const std::uint8_t* header = bank.bytes.data() + cursor;
    if (!has_module_method(header)) return ChainDamage::Method;
    const std::uint64_t name_end = std::uint64_t{cursor} + kFieldName + name_length_of(header);
    if (name_end > bank.bytes.size()) return ChainDamage::NamePastBank;
    if (header_size_of(header) != name_length_of(header) + kHeaderFixedSize) return ChainDamage::HeaderSize;
    if (cursor + module_length(header) > bank.area_end) return ChainDamage::SpanPastAreaEnd;
    return ChainDamage::None;
}

// What lies behind the end of a sound chain.
void look_behind_the_end(const ChainBank& bank, ChainJudgement& chain) {
    const std::uint32_t to = std::min<std::uint32_t>(bank.area_end, static_cast<std::uint32_t>(bank.bytes.size()));
    chain.unerased = count_unerased(bank.bytes, chain.end, to);
    chain.header_after_end = chain.unerased == 0 ? std::nullopt : find_module_header(bank.bytes, chain.end, to);
}

}  // namespace

ChainJudgement judge_chain(const ChainBank& bank) {
    ChainJudgement chain;
    chain.file_origin = bank.file_origin;
    std::uint32_t cursor = bank.area_start;
    for (;;) {
        chain.end = cursor;
        if (!header_fits(bank, cursor)) {
            chain.stop = ChainStop::Damaged;
            chain.damage = ChainDamage::NoRoomForHeader;
            return chain;
        }
        const std::uint8_t* header = bank.bytes.data() + cursor;
        if (is_chain_end(header)) {
            chain.stop = ChainStop::EndOfChain;
            look_behind_the_end(bank, chain);
            return chain;
        }
        const ChainDamage damage = header_damage(bank, cursor);
        if (damage != ChainDamage::None) {
            const std::uint32_t behind = cursor + kHeaderBytes;
            if (is_blank(header, kHeaderBytes) || count_unerased(bank.bytes, behind, bank.area_end) == 0) {
                chain.stop = ChainStop::FreeSpace;
                look_behind_the_end(bank, chain);
            } else {
                chain.stop = ChainStop::Damaged;
                chain.damage = damage;
            }
            return chain;
        }
        // A sound module ends inside the area, so its length fits 32 bits and the cursor too.
        const std::uint32_t span = static_cast<std::uint32_t>(module_length(header));
        chain.modules.push_back({cursor, span});
        cursor += span;
        if (static_cast<std::int64_t>(cursor) >= static_cast<std::int64_t>(bank.area_end) - kHeaderBytes) {
            chain.stop = ChainStop::AreaFull;
            chain.end = cursor;
            chain.last_span = span;
            look_behind_the_end(bank, chain);
            return chain;
        }
    }
}

const ChainModule* find_module(const ChainJudgement& chain, std::span<const std::uint8_t> bytes, std::uint16_t segment) {
    for (const ChainModule& module : chain.modules) {
        if (load_segment_of(bytes.data() + module.offset) == segment) return &module;
    }
    return nullptr;
}

bool shows_damaged_module(const ChainJudgement& chain) {
    return chain.stop == ChainStop::Damaged &&
           (chain.damage == ChainDamage::HeaderSize || chain.damage == ChainDamage::SpanPastAreaEnd);
}

std::optional<std::uint32_t> find_module_header(std::span<const std::uint8_t> bytes, std::uint32_t from, std::uint32_t to) {
    // Positions below `limit` have their 32 fixed bytes in `bytes`.
    const std::size_t limit = std::min<std::size_t>(to, bytes.size() < kHeaderBytes ? 0 : bytes.size() - kHeaderBytes + 1);
    for (std::size_t at = from; at < limit; ++at) {
        // Only the places holding a method's first character are compared in full; the search
        // covers the method bytes of the positions up to `limit`, all inside `bytes`.
        const void* dash = std::memchr(bytes.data() + at + kFieldMethod, '-', limit - at);
        if (dash == nullptr) return std::nullopt;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(dash) - bytes.data()) - kFieldMethod;
        const std::uint8_t* header = bytes.data() + at;
        if (has_module_method(header) && at + kFieldName + name_length_of(header) <= bytes.size()) {
            return static_cast<std::uint32_t>(at);
        }
    }
    return std::nullopt;
}

std::uint32_t room_for_module(std::uint32_t position, std::uint32_t area_end) {
    if (static_cast<std::int64_t>(position) + kHeaderBytes >= static_cast<std::int64_t>(area_end) - kHeaderBytes) return 0;
    return area_end - position - 1;
}

std::uint32_t count_unerased(std::span<const std::uint8_t> bytes, std::uint32_t from, std::uint32_t to) {
    const std::size_t last = std::min<std::size_t>(to, bytes.size());
    std::size_t at = from;
    std::uint32_t count = 0;
    // Eight bytes at a time: in a word whose bytes are inverted, every byte that was not FFh has
    // a bit set, which the shifts gather into its lowest bit.
    const auto unerased_in = [](std::uint64_t word) {
        std::uint64_t set = ~word;
        set |= set >> 4;
        set |= set >> 2;
        set |= set >> 1;
        return static_cast<std::uint32_t>(std::popcount(set & 0x0101010101010101ull));
    };
    // Most of what lies behind a chain is erased: 32 bytes at a time are passed over when they
    // are all FFh, which every edit's judgements of a bank do for most of its 64 KB.
    for (; at + 32 <= last; at += 32) {
        std::uint64_t words[4];
        std::memcpy(words, bytes.data() + at, sizeof words);
        if ((words[0] & words[1] & words[2] & words[3]) == ~std::uint64_t{0}) continue;
        for (const std::uint64_t word : words) count += unerased_in(word);
    }
    for (; at + 8 <= last; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        count += unerased_in(word);
    }
    for (; at < last; ++at) count += bytes[at] != 0xFF ? 1 : 0;
    return count;
}

std::string_view chain_damage_text(ChainDamage damage) {
    switch (damage) {
        case ChainDamage::NoRoomForHeader:
            return "no room for a module header before the module-area end";
        case ChainDamage::Method:
            return "its method is neither -lh5- nor -lh0-";
        case ChainDamage::NamePastBank:
            return "its name runs past the end of its 64 KB";
        case ChainDamage::HeaderSize:
            return "its header size does not fit its name length";
        case ChainDamage::SpanPastAreaEnd:
            return "its span runs past the module-area end";
        case ChainDamage::None:
            break;
    }
    return "no damage";
}

const char* chain_stop_text(ChainStop stop) {
    switch (stop) {
        case ChainStop::EndOfChain: return "end of chain";
        case ChainStop::FreeSpace: return "free space";
        case ChainStop::AreaFull: return "area full";
        case ChainStop::Damaged: return "damaged header";
    }
    return "";
}

void report_chain_damage(Console& console, const std::string& image_name, const ChainJudgement& chain,
                         std::string_view outcome) {
    const std::string_view reason = chain_damage_text(chain.damage);
    console_error_printf(console, "%s: damaged module chain at file offset %05Xh: %.*s; %.*s.\n", image_name.c_str(),
                         static_cast<unsigned>(chain_end_file_offset(chain)), static_cast<int>(reason.size()),
                         reason.data(), static_cast<int>(outcome.size()), outcome.data());
}

std::string module_header_label(std::span<const std::uint8_t> bytes, std::uint32_t at) {
    const std::uint8_t* header = bytes.data() + at;
    return printable_name(header + kFieldMethod, kMethodLength) + " " +
           printable_name(header + kFieldName, name_length_of(header));
}

std::string printable_name(const std::uint8_t* bytes, std::size_t length) {
    std::string name(reinterpret_cast<const char*>(bytes), length);
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return name;
}
