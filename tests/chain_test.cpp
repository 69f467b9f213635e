// The chain judgement, on bytes in memory and no file: how a chain ends (end of chain, free
// space, walk limit, damage and its reasons), lengths in full width, and what lies behind the
// end of a chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "image/chain.h"
#include "tests/support/sample_image.h"

namespace {

// A bank of erased bytes with a module area from `start` to `end`.
struct Bank {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x10000, 0xFF);
    std::uint32_t start = 0;
    std::uint32_t end = 0xB000;
    std::uint32_t origin = 0x10000;  // file offset of bytes[0]

    ChainBank bank() const { return {bytes, start, end, origin}; }
    ChainJudgement judge() const { return judge_chain(bank()); }

    // Writes a member and its trailing 00h byte at `at` (as much as fits); returns the
    // position after it, one module length on.
    std::uint32_t put(std::uint32_t at, const SampleMember& member) {
        std::vector<std::uint8_t> module = build_member(member);
        module.push_back(0x00);
        std::copy_n(module.begin(), std::min<std::size_t>(module.size(), bytes.size() - at), bytes.begin() + at);
        return at + member_span(member);
    }
};

SampleMember module(std::uint16_t segment, std::size_t size, const std::string& name = "M.ROM") {
    SampleMember m;
    m.name = name;
    m.segment = segment;
    m.data = sample_data(size, segment);
    return m;
}

std::vector<std::uint32_t> offsets(const ChainJudgement& chain) {
    std::vector<std::uint32_t> found;
    for (const ChainModule& m : chain.modules) found.push_back(m.offset);
    return found;
}

}  // namespace

// A header that is no sound module ends the chain: as free space when nothing but erased bytes
// follows it (or it is blank), as damage when data follows; the end test comes first.
TEST(Chain, WhatStandsAtTheSecondPositionDecidesHowTheChainEnds) {
    struct Case {
        const char* what;
        std::function<void(Bank&, std::uint32_t at)> second;  // what stands behind the first module
        ChainStop stop;
        ChainDamage damage;
    };
    const SampleMember behind = module(0x0800, 0x300, "NCR.ROM");
    const auto with_method = [&](const char* method) {
        return [&behind, method](Bank& b, std::uint32_t at) {
            SampleMember m = behind;
            m.method = method;
            b.put(at, m);
        };
    };
    const Case cases[] = {
        {"erased space", [](Bank&, std::uint32_t) {}, ChainStop::EndOfChain, ChainDamage::None},
        {"a module, then erased space", with_method("-lh5-"), ChainStop::EndOfChain, ChainDamage::None},
        {"-lh1- with its data", with_method("-lh1-"), ChainStop::Damaged, ChainDamage::Method},
        {"-LH5- with its data", with_method("-LH5-"), ChainStop::Damaged, ChainDamage::Method},
        {"-lh6- with its data", with_method("-lh6-"), ChainStop::Damaged, ChainDamage::Method},
        {"a module header with FFh FFh in bytes 7 and 8",
         [&](Bank& b, std::uint32_t at) {
             b.put(at, behind);
             b.bytes[at + 7] = b.bytes[at + 8] = 0xFF;
         },
         ChainStop::EndOfChain, ChainDamage::None},
        {"00h to the area end", [](Bank& b, std::uint32_t at) { std::fill(b.bytes.begin() + at, b.bytes.begin() + b.end, 0); },
         ChainStop::FreeSpace, ChainDamage::None},
        {"a stray header before erased space",
         [](Bank& b, std::uint32_t at) { std::memcpy(&b.bytes[at], "stray bytes, then erased", 24); },
         ChainStop::FreeSpace, ChainDamage::None},
        {"a stray byte behind a blank header",
         [](Bank& b, std::uint32_t at) { b.bytes[at + 0x40] = 0x12; b.bytes[at + 7] = 0; },
         ChainStop::Damaged, ChainDamage::Method},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bank b;
        b.start = 0x100;
        const std::uint32_t second = b.put(0x100, module(0x7000, 0x200));
        c.second(b, second);
        const ChainJudgement chain = b.judge();
        EXPECT_EQ(chain.stop, c.stop);
        EXPECT_EQ(chain.damage, c.damage);
        const bool second_module = std::string(c.what) == "a module, then erased space";
        EXPECT_EQ(chain.modules.size(), second_module ? 2u : 1u);
        EXPECT_EQ(chain.end, second_module ? second + member_span(behind) : second);
        EXPECT_EQ(chain_end_file_offset(chain), 0x10000 + chain.end);
    }
}

// A module's length counts all 32 bits of its compressed size: a high half that is not zero
// takes the module past the area end, where a 16-bit span would wrap to a small step. A header
// size that does not fit the name is damage too; the listing and --check still show such a
// header's fields.
TEST(Chain, LengthsInFullWidthAndHeaderSizesThatDoNotFitTheName) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> compressed;
        std::optional<std::uint8_t> header_size;
        ChainDamage damage;
    };
    const Case cases[] = {
        {"compressed size 10100h", 0x10100, std::nullopt, ChainDamage::SpanPastAreaEnd},
        {"compressed size near 4 GB", 0xFFFF0100, std::nullopt, ChainDamage::SpanPastAreaEnd},
        {"compressed size whose span wraps to zero", 0xFFDD, std::nullopt, ChainDamage::SpanPastAreaEnd},
        {"header smaller than its name needs", std::nullopt, 0x10, ChainDamage::HeaderSize},
        {"header larger than its name needs", std::nullopt, 0x30, ChainDamage::HeaderSize},
        {"sound", std::nullopt, std::nullopt, ChainDamage::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bank b;
        SampleMember first = module(0x7000, 0x100, "VGA.ROM");
        first.compressed_size = c.compressed;
        first.header_size = c.header_size;
        b.put(0, first);
        b.put(0x123 + 0x400, module(0x0800, 0x200));  // data that is not erased behind it
        if (c.compressed) std::fill_n(b.bytes.begin() + 0x20, 0x100, 0x5A);
        const ChainJudgement chain = b.judge();
        if (c.damage == ChainDamage::None) {
            EXPECT_EQ(offsets(chain), std::vector<std::uint32_t>{0});
            EXPECT_FALSE(shows_damaged_module(chain));
            continue;
        }
        EXPECT_EQ(chain.stop, ChainStop::Damaged);
        EXPECT_EQ(chain.damage, c.damage);
        EXPECT_TRUE(chain.modules.empty());
        EXPECT_EQ(chain.end, 0u);
        EXPECT_TRUE(shows_damaged_module(chain));
    }
}

TEST(Chain, WalkLimitEndsTheChainWhateverFollows) {
    // A module ending 20h bytes or less before the module-area end reaches the limit, and the
    // header behind it is never read; one ending 21h bytes before lets the walk take the next,
    // the shortest module there is (no name, no data: 28 bytes).
    SampleMember last = module(0x0800, 0, "");
    for (std::uint32_t gap : {0x20u, 0x10u, 0x21u}) {
        SCOPED_TRACE(gap);
        Bank b;
        b.end = 0x8000;
        SampleMember m = module(0x7000, 0);
        m.compressed_size = 0x8000 - gap - (m.name.size() + 25) - 3;
        const std::uint32_t after = b.put(0, m);
        ASSERT_EQ(after, 0x8000 - gap);
        b.put(after, last);
        const ChainJudgement chain = b.judge();
        EXPECT_EQ(chain.stop, ChainStop::AreaFull);
        if (gap <= 0x20) {
            EXPECT_EQ(offsets(chain), std::vector<std::uint32_t>{0});
            EXPECT_EQ(chain.end, after);
            EXPECT_EQ(chain.last_span, member_span(m));
        } else {
            EXPECT_EQ(offsets(chain), (std::vector<std::uint32_t>{0, after}));
            EXPECT_EQ(chain.end, after + member_span(last));
            EXPECT_EQ(chain.last_span, member_span(last));
        }
    }
}

TEST(Chain, DamagedStartsAndNamesPastTheBankAreReadNoFurther) {
    // A module-area start within 32 bytes of its end, or past it: no header is read.
    for (std::uint32_t start : {0xAFE1u, 0xB000u, 0xC000u, 0xFFFFFFF0u}) {
        Bank b;
        b.start = start;
        const ChainJudgement chain = b.judge();
        EXPECT_EQ(chain.stop, ChainStop::Damaged);
        EXPECT_EQ(chain.damage, ChainDamage::NoRoomForHeader);
    }
    Bank fits;
    fits.start = 0xAFE0;
    EXPECT_EQ(fits.judge().stop, ChainStop::EndOfChain);

    // A header at FFD0h of a 64 KB area whose name length says 255 or 1Bh: its name would run
    // past the bank, which is damage (data stands behind the header).
    Bank b;
    b.start = 0xFFD0;
    b.end = 0x10000;
    std::memcpy(&b.bytes[0xFFD2], "-lh5-", 5);
    std::fill_n(b.bytes.begin() + 0xFFD7, 4, 0x00);  // compressed size 0
    b.bytes[0xFFF8] = 0x00;
    for (std::uint8_t length : {0xFF, 0x1B}) {
        b.bytes[0xFFD0] = static_cast<std::uint8_t>(length + 25);
        b.bytes[0xFFD0 + kFieldNameLength] = length;
        const ChainJudgement chain = b.judge();
        EXPECT_EQ(chain.stop, ChainStop::Damaged);
        EXPECT_EQ(chain.damage, ChainDamage::NamePastBank);
        EXPECT_FALSE(shows_damaged_module(chain));
    }
    // A name of 14h bytes: the module is 2Dh + 0 + 3 = 30h bytes long and ends exactly at the
    // area end, which is the walk limit.
    b.bytes[0xFFD0] = 0x2D;
    b.bytes[0xFFD0 + kFieldNameLength] = 0x14;
    const ChainJudgement chain = b.judge();
    EXPECT_EQ(offsets(chain), std::vector<std::uint32_t>{0xFFD0});
    EXPECT_EQ(chain.stop, ChainStop::AreaFull);
    EXPECT_EQ(chain.end, 0x10000u);
}

// What the end test hides is counted: the bytes behind the chain end that are not FFh, and the
// first module header among them.
TEST(Chain, BytesBehindTheChainEndAreCountedAndAHiddenHeaderFound) {
    struct Case {
        const char* what;
        std::function<std::optional<std::uint32_t>(Bank&, std::uint32_t end)> behind;  // returns where a header hides
        std::uint32_t unerased;  // bytes behind the end that are not FFh
    };
    const SampleMember hidden = module(0x0800, 0x300, "NCR.ROM");
    const std::vector<std::uint8_t> hidden_bytes = build_member(hidden);
    const std::uint32_t hidden_unerased = static_cast<std::uint32_t>(
        std::count_if(hidden_bytes.begin(), hidden_bytes.end(), [](std::uint8_t v) { return v != 0xFF; }));
    const Case cases[] = {
        {"nothing", [](Bank&, std::uint32_t) { return std::nullopt; }, 0},
        {"a module whose bytes 7 and 8 read FFh FFh",
         [&](Bank& b, std::uint32_t end) -> std::optional<std::uint32_t> {
             b.put(end, hidden);
             b.bytes[end + member_span(hidden) - 1] = 0xFF;  // its end byte, erased
             b.bytes[end + 7] = b.bytes[end + 8] = 0xFF;     // were 00h 03h
             return end;
         },
         hidden_unerased - 2},
        {"a module 100h bytes behind",
         [&](Bank& b, std::uint32_t end) -> std::optional<std::uint32_t> {
             b.put(end + 0x100, hidden);
             b.bytes[end + 0x100 + member_span(hidden) - 1] = 0xFF;
             return end + 0x100;
         },
         hidden_unerased},
        {"three stray bytes",
         [](Bank& b, std::uint32_t end) -> std::optional<std::uint32_t> {
             b.bytes[end + 0x40] = b.bytes[end + 0x41] = b.bytes[b.end - 1] = 0x00;
             return std::nullopt;
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bank b;
        const std::uint32_t end = b.put(0, module(0x7000, 0x200));
        const std::optional<std::uint32_t> header = c.behind(b, end);
        const ChainJudgement chain = b.judge();
        EXPECT_EQ(chain.stop, ChainStop::EndOfChain);
        EXPECT_EQ(offsets(chain), std::vector<std::uint32_t>{0});
        EXPECT_EQ(chain.end, end);
        EXPECT_EQ(chain.unerased, c.unerased);
        EXPECT_EQ(chain.header_after_end, header);
        if (header) {
            EXPECT_EQ(module_header_label(b.bytes, *header), "-lh0- NCR.ROM");
        }
    }
}

TEST(Chain, TheFirstModuleOfASegmentIsFoundAndTextsNameEachStopAndDamage) {
    Bank b;
    b.start = 0x25C;
    const std::uint32_t second = b.put(0x25C, module(0x0800, 0x1234));
    const std::uint32_t third = b.put(second, module(0x7000, 0x300));
    b.put(third, module(0x7000, 0x100));
    const ChainJudgement chain = b.judge();
    ASSERT_EQ(offsets(chain), (std::vector<std::uint32_t>{0x25C, second, third}));
    ASSERT_NE(find_module(chain, b.bytes, 0x7000), nullptr);
    EXPECT_EQ(find_module(chain, b.bytes, 0x7000)->offset, second);
    EXPECT_EQ(find_module(chain, b.bytes, 0x7000)->span, third - second);
    EXPECT_EQ(find_module(chain, b.bytes, 0x4000), nullptr);

    EXPECT_STREQ(chain_stop_text(ChainStop::FreeSpace), "free space");
    EXPECT_STREQ(chain_stop_text(ChainStop::Damaged), "damaged header");
    EXPECT_EQ(chain_damage_text(ChainDamage::SpanPastAreaEnd), "its span runs past the module-area end");
    EXPECT_EQ(chain_damage_text(ChainDamage::HeaderSize), "its header size does not fit its name length");
    EXPECT_EQ(chain_damage_text(ChainDamage::Method), "its method is neither -lh5- nor -lh0-");
}
