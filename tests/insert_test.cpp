// Module insertion: appending, replacing with its shifts, the space check and its Over value,
// the move to the second 64 KB of a 256 KB image, and the module file taken by its span.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "components/catalogue.h"
#include "edit_bench.h"
#include "image/chain.h"
#include "image/insert.h"
#include "image/release.h"

namespace {

constexpr std::uint32_t kEnd = 0xB000;  // module-area end of the 128 KB samples (window offsets)

// A 128 KB image with the marker whose chain holds `modules` from window offset 0.
SampleImage small_image(std::vector<SampleMember> modules) {
    SampleImage layout;
    layout.modules = std::move(modules);
    return layout;
}

// A 256 KB image with the given chains in its two 64 KB banks.
SampleImage large_image(std::vector<SampleMember> first, std::vector<SampleMember> second) {
    return two_half_layout(std::move(first), std::move(second));
}

std::string refusal(unsigned over) {
    char text[96];
    std::snprintf(text, sizeof text, "IMAGE.BIN have not enough space for adding ROM. (Over %04Xh bytes)\n", over);
    return text;
}

bool all_ff(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace

TEST(Insert, SpaceCheckAtTheEndOfA128KChain) {
    struct Case {
        std::uint32_t chain_span;  // the chain ends here
        std::uint32_t new_span;
        bool placed;
        unsigned over;
    };
    const Case cases[] = {
        {0x8000, 0x2FFF, true, 0},        // ends at AFFFh, one byte before the area end
        {0x8000, 0x3000, false, 0x0000},  // would end exactly at the area end
        {0x8000, 0x3010, false, 0x0010},
        {kEnd - 0x40, 0x30, false, 0xFFF0},  // ends before the end, but its header reaches the limit
    };
    for (const Case& c : cases) {
        EditBench bench(small_image({member_of_span("CHAIN.BIN", 0x0800, c.chain_span)}));
        const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
        SampleMember added = member_of_span("NEW.ROM", 0x7000, c.new_span, 9);
        InsertResult result = bench.insert(added, 0x7000);
        if (c.placed) {
            EXPECT_EQ(result, InsertResult::Placed);
            EXPECT_EQ(bench.printed(), "");
            EXPECT_EQ(bench.window(c.chain_span, c.new_span), module_bytes(added));
            EXPECT_TRUE(bench.image.window_dirty);
        } else {
            EXPECT_EQ(result, InsertResult::NoSpace) << std::hex << c.new_span;
            EXPECT_EQ(bench.printed(), refusal(c.over));
            EXPECT_EQ(bench.window(0, kWindowSize), before);  // the end-of-chain bytes were FFh already
            EXPECT_FALSE(bench.image.window_dirty);
        }
    }
}

TEST(Insert, OverValueOfAModuleLargerThanTheBankIsItsWholeExcess) {
    struct Case {
        std::uint32_t new_span;
        unsigned over;  // the chain ends at 8000h, the area at B000h
    };
    for (const Case& c : {Case{0xFFFF, 0xCFFF}, Case{0x13000, 0x10000}, Case{0x500000, 0x4FD000}}) {
        EditBench bench(small_image({member_of_span("CHAIN.BIN", 0x0800, 0x8000)}));
        const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
        EXPECT_EQ(bench.insert_bytes(module_bytes_of_span("BIG.ROM", 0x7000, c.new_span), 0x7000), InsertResult::NoSpace);
        EXPECT_EQ(bench.printed(), refusal(c.over)) << std::hex << c.new_span;
        EXPECT_EQ(bench.window(0, kWindowSize), before);
    }
}

TEST(Insert, RefusedAtTheWalkLimitWithTheLastSpanInItsOverValue) {
    // The chain reaches the walk limit: Over = limit cursor + last span - 20h - area end.
    EditBench bench(small_image({member_of_span("A.BIN", 0x0800, 0x6000), member_of_span("B.BIN", 0x1000, 0x4FF0)}));
    EXPECT_EQ(bench.insert(member_of_span("NEW.ROM", 0x7000, 0x100), 0x7000), InsertResult::NoSpace);
    EXPECT_EQ(bench.printed(), refusal((0xAFF0 + 0x4FF0 - 0x20 - kEnd) & 0xFFFF));
}

TEST(Insert, ReplacementShiftsTheModulesBehindIt) {
    const std::uint32_t old_span = 0x1000;
    for (std::uint32_t new_span : {0x1400u, 0xC00u, 0x1000u}) {
        SampleImage layout = small_image({member_of_span("VGA.BIN", 0x7000, old_span), member_of_span("NCR.BIN", 0x0800, 0x2000, 2),
                                        member_of_span("AHA.BIN", 0x1000, 0x800, 3)});
        std::vector<std::uint8_t> bytes = build_sample_image(layout);
        // Bytes that are no module at the very end of the area, to show the erasure.
        std::fill(bytes.begin() + 0x10000 + kEnd - 0x400, bytes.begin() + 0x10000 + kEnd, 0x5A);
        EditBench bench(bytes);
        const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
        SampleMember added = member_of_span("NEWVGA.BIN", 0x7000, new_span, 9);
        ASSERT_EQ(bench.insert(added, 0x7000), InsertResult::Placed);
        EXPECT_EQ(bench.window(0, new_span), module_bytes(added));
        const std::uint32_t kept = kEnd - old_span - (new_span > old_span ? new_span - old_span : 0);
        EXPECT_TRUE(std::equal(before.begin() + old_span, before.begin() + old_span + kept, bench.image.window.begin() + new_span))
            << std::hex << new_span;
        if (new_span < old_span) {
            EXPECT_TRUE(all_ff(bench.window(kEnd - (old_span - new_span), old_span - new_span)));
        }
        EXPECT_EQ(chain_positions(bench.image), (std::vector<std::uint32_t>{0, new_span, new_span + 0x2000}));
        EXPECT_TRUE(std::equal(before.begin() + kEnd, before.end(), bench.image.window.begin() + kEnd));
    }
}

TEST(Insert, OnlyTheFirstModuleOfTheSegmentIsReplaced) {
    SampleMember second = member_of_span("VGA2.BIN", 0x7000, 0x600, 3);
    EditBench bench(small_image({member_of_span("VGA1.BIN", 0x7000, 0x800), member_of_span("NCR.BIN", 0x0800, 0x700, 2), second}));
    SampleMember added = member_of_span("NEW.ROM", 0x7000, 0x800, 9);
    ASSERT_EQ(bench.insert(added, 0x7000), InsertResult::Placed);
    EXPECT_EQ(bench.window(0, 0x800), module_bytes(added));
    EXPECT_EQ(bench.window(0xF00, 0x600), module_bytes(second));
}

TEST(Insert, TheLoadAddressInTheFileDoesNotChooseTheModule) {
    // A ready module file carrying 4000:0 replaces the module of the option's segment 0800h.
    EditBench bench(small_image({member_of_span("VGA.BIN", 0x7000, 0x800), member_of_span("NCR.BIN", 0x0800, 0x900, 2)}));
    SampleMember added = member_of_span("LOGO.ROM", 0x4000, 0x900, 9);
    ASSERT_EQ(bench.insert(added, 0x0800), InsertResult::Placed);
    EXPECT_EQ(bench.window(0x800, 0x900), module_bytes(added));
    EXPECT_EQ(load_segment_of(bench.image.window.data() + 0x800), 0x4000);
}

// A header that fails the method test ends the chain: with data behind it, it is a damaged
// chain, which takes no module, in front of it or behind it; a stray header before erased space
// is free space, and the module goes there, with a word about the bytes it writes over.
TEST(Insert, AHeaderThatFailsTheMethodTestIsDamageUnlessOnlyErasedBytesFollow) {
    struct Case {
        const char* method;
        std::uint32_t span;  // of the header that fails the test; 28: a header alone
        bool behind;         // an intact module behind it
        InsertResult result;
    };
    const Case cases[] = {
        {"-lh1-", 0x400, true, InsertResult::DamagedChain},
        {"-lh6-", 0x400, true, InsertResult::DamagedChain},
        {"-lh6-", 0x400, false, InsertResult::DamagedChain},  // its own data is data behind it
        {"-lh6-", 28, false, InsertResult::Placed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.span) + (c.behind ? " behind" : ""));
        SampleMember odd = member_of_span(c.span == 28 ? "" : "ODD.BIN", 0x4000, c.span, 2);
        odd.method = c.method;
        SampleMember behind = member_of_span("NCR.BIN", 0x0800, 0x400, 3);
        std::vector<SampleMember> chain = {member_of_span("VGA.BIN", 0x7000, 0x1000), odd};
        if (c.behind) chain.push_back(behind);
        EditBench bench(small_image(chain));
        const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
        for (std::uint16_t segment : {0x0800, 0x7000}) {
            if (c.result == InsertResult::Placed && segment == 0x7000) continue;
            SampleMember added = member_of_span("NEW.ROM", segment, 0x300, 9);
            bench.err.clear();
            ASSERT_EQ(bench.insert(added, segment), c.result);
            if (c.result == InsertResult::DamagedChain) {
                EXPECT_EQ(bench.window(0, kWindowSize), before);
                EXPECT_FALSE(bench.image.window_dirty);
                EXPECT_EQ(bench.err, "IMAGE.BIN: damaged module chain at file offset 11000h: its method is neither "
                                     "-lh5- nor -lh0-; nothing was added.\n");  // named as the step names it
                continue;
            }
            EXPECT_EQ(bench.window(0x1000, 0x300), module_bytes(added));
            const std::vector<std::uint8_t> stray(before.begin() + 0x1000, before.begin() + 0x1000 + 28);
            const auto unerased = std::count_if(stray.begin(), stray.end(), [](std::uint8_t b) { return b != 0xFF; });
            EXPECT_EQ(bench.err, "IMAGE.BIN: the new module at file offset 11000h writes over " +
                                     std::to_string(unerased) + " bytes that are not erased.\n");
        }
    }
}

TEST(Insert, ZeroFilledFreeSpaceTakesTheModuleWhereItBegins) {
    SampleImage layout = small_image({member_of_span("VGA.BIN", 0x7000, 0x1000)});
    std::vector<std::uint8_t> bytes = build_sample_image(layout);
    std::fill(bytes.begin() + 0x11000, bytes.begin() + 0x10000 + kEnd, 0x00);
    EditBench bench(bytes);
    SampleMember added = member_of_span("NEW.ROM", 0x0800, 0x300, 9);
    ASSERT_EQ(bench.insert(added, 0x0800), InsertResult::Placed);
    EXPECT_EQ(bench.window(0x1000, 0x300), module_bytes(added));
}

// A replacement that grows its module may only push free space past the area end.
TEST(Insert, GrowingReplacementNeverPushesAModuleOut) {
    struct Case {
        std::uint32_t growth;
        bool placed;
    };
    // The chain ends at AF00h: 100h bytes of free space are left.
    for (Case c : {Case{0x100, true}, Case{0x200, false}}) {
        SampleMember last = member_of_span("NCR.BIN", 0x0800, 0x9F00, 2);
        EditBench bench(small_image({member_of_span("VGA.BIN", 0x7000, 0x1000), last}));
        const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
        SampleMember added = member_of_span("NEW.ROM", 0x7000, 0x1000 + c.growth, 9);
        InsertResult result = bench.insert(added, 0x7000);
        if (c.placed) {
            EXPECT_EQ(result, InsertResult::Placed);
            EXPECT_EQ(bench.window(0x1100, 0x9F00), module_bytes(last));
        } else {
            EXPECT_EQ(result, InsertResult::NoSpace);
            EXPECT_EQ(bench.printed(), refusal(0x100));  // the module bytes that would be lost
            EXPECT_EQ(bench.window(0, kWindowSize), before);
            EXPECT_FALSE(bench.image.window_dirty);
        }
    }
}

TEST(Insert, GrowingReplacementInTheFirstBankOfA256KImageIsRefusedToo) {
    EditBench bench(large_image({member_of_span("VGA.BIN", 0x7000, 0x1000), member_of_span("NCR.BIN", 0x0800, 0xEF00, 2)},
                                {member_of_span("AHA.BIN", 0x1000, 0x800, 3)}));
    const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
    EXPECT_EQ(bench.insert(member_of_span("NEW.ROM", 0x7000, 0x1200, 9), 0x7000), InsertResult::NoSpace);
    EXPECT_EQ(bench.printed(), refusal(0x100));
    EXPECT_EQ(bench.window(0, kWindowSize), before);
    EXPECT_EQ(bench.image.window_origin, 0u);
    EXPECT_EQ(bench.file_bytes(), bench.original);
}

TEST(Insert, ExactlyTheSpanIsTakenFromTheModuleFile) {
    SampleMember behind = member_of_span("NCR.BIN", 0x0800, 0x800, 2);
    SampleMember added = member_of_span("NEW.ROM", 0x7000, 0x400, 9);
    {
        // A longer file: its surplus never lands on the module behind the new one.
        EditBench bench(small_image({member_of_span("VGA.BIN", 0x7000, 0x400), behind}));
        std::vector<std::uint8_t> bytes = module_bytes(added);
        bytes.insert(bytes.end(), 0x300, 0x77);
        ASSERT_EQ(bench.insert_bytes(bytes, 0x7000), InsertResult::Placed);
        EXPECT_EQ(bench.window(0, 0x400), module_bytes(added));
        EXPECT_EQ(bench.window(0x400, 0x800), module_bytes(behind));
        EXPECT_TRUE(all_ff(bench.window(0xC00, 0x400)));
    }
    {
        // The member without its trailing byte: that byte of the span becomes 00h.
        EditBench bench(small_image({member_of_span("VGA.BIN", 0x7000, 0x400)}));
        ASSERT_EQ(bench.insert_bytes(build_member(added), 0x0800), InsertResult::Placed);
        EXPECT_EQ(bench.window(0x400, 0x400), module_bytes(added));
    }
}

TEST(Insert, ModuleFileShorterThanItsMemberIsRefused) {
    SampleMember added = member_of_span("NEW.ROM", 0x7000, 0x400, 9);
    const std::vector<std::uint8_t> whole = module_bytes(added);
    for (std::size_t length : {whole.size() - 2, std::size_t{31}, std::size_t{10}, std::size_t{0}}) {
        EditBench bench(small_image({member_of_span("VGA.BIN", 0x7000, 0x400)}));
        const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(length));
        EXPECT_EQ(bench.insert_bytes(bytes, 0x7000, "SHORT.ROM"), InsertResult::ShortFile) << length;
        EXPECT_EQ(bench.printed(), "");
        EXPECT_EQ(bench.err, "SHORT.ROM is shorter than the module its header describes; nothing was added.\n");
        bench.err.clear();
        EXPECT_EQ(bench.window(0, kWindowSize), before);
    }
}

// An empty input with a one-character name makes a member of 28 bytes: a module file shorter
// than 32 bytes is placed like any other, span for span, with the chain going on behind it.
TEST(Insert, ModulesShorterThanThirtyTwoBytesArePlaced) {
    for (const char* name : {"A", "AB", "ABC"}) {
        for (std::size_t size = 0; size <= 3; ++size) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
            SampleMember tiny;
            tiny.name = name;
            tiny.segment = 0x4000;
            tiny.data = sample_data(size, 3);
            const std::vector<std::uint8_t> bytes = module_bytes(tiny);
            ASSERT_EQ(bytes.size(), std::strlen(name) + size + 28);
            EditBench bench(small_image({member_of_span("VGA.BIN", 0x7000, 0x400)}));
            ASSERT_EQ(bench.insert_bytes(bytes, 0x4000), InsertResult::Placed);
            EXPECT_EQ(bench.window(0x400, static_cast<std::uint32_t>(bytes.size())), bytes);
            EXPECT_TRUE(all_ff(bench.window(0x400 + static_cast<std::uint32_t>(bytes.size()), 0x40)));
            // A module behind it is found one span on, and a replacement takes exactly its span.
            SampleMember behind = member_of_span("NCR.BIN", 0x0800, 0x300, 2);
            ASSERT_EQ(bench.insert(behind, 0x0800), InsertResult::Placed);
            EXPECT_EQ(chain_positions(bench.image),
                      (std::vector<std::uint32_t>{0, 0x400, 0x400 + static_cast<std::uint32_t>(bytes.size())}));
            SampleMember bigger = member_of_span("LOGO.BIN", 0x4000, 0x100, 4);
            ASSERT_EQ(bench.insert(bigger, 0x4000), InsertResult::Placed);
            EXPECT_EQ(bench.window(0x500, 0x300), module_bytes(behind));
        }
    }
    // The 28-byte member of an empty input named A: without its 00h byte it is still whole;
    // one byte less is not.
    SampleMember empty;
    empty.name = "A";
    const std::vector<std::uint8_t> member = build_member(empty);
    ASSERT_EQ(member.size(), 28u);
    EditBench whole(small_image({}));
    EXPECT_EQ(whole.insert_bytes(member, 0x7000), InsertResult::Placed);
    EXPECT_EQ(whole.window(0, 29), module_bytes(empty));
    EditBench cut(small_image({}));
    EXPECT_EQ(cut.insert_bytes({member.begin(), member.end() - 1}, 0x7000), InsertResult::ShortFile);
}

TEST(Insert, DamagedChainTakesNoModuleAndTouchesNothingOutsideTheArea) {
    SampleMember damaged = member_of_span("NCR.BIN", 0x0800, 0x400, 2);
    damaged.compressed_size = 0xA000;  // at 1000h its span of A023h runs 23h bytes past the area end
    // The damaged module's segment, another one, and a replacement in front of it that grows
    // and would push the damaged module's bytes past the area end.
    for (std::uint16_t segment : {std::uint16_t{0x0800}, std::uint16_t{0x4000}, std::uint16_t{0x7000}}) {
        EditBench bench(small_image({member_of_span("VGA.BIN", 0x7000, 0x1000), damaged}));
        const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
        EXPECT_EQ(bench.insert(member_of_span("NEW.ROM", 0x7000, 0x1400, 9), segment), InsertResult::DamagedChain);
        EXPECT_EQ(bench.printed(), "");
        EXPECT_EQ(bench.err, "IMAGE.BIN: damaged module chain at file offset 11000h: its span runs past the module-area "
                             "end; nothing was added.\n");
        EXPECT_EQ(bench.window(0, kWindowSize), before);
        EXPECT_FALSE(bench.image.window_dirty);
    }
}

TEST(Insert, MovesToTheEmptySecondBankAfterWritingTheFirst) {
    SampleMember vga = member_of_span("VGA.BIN", 0x7000, 0x8000);
    EditBench bench(large_image({vga, member_of_span("NCR.BIN", 0x0800, 0x7000, 2)}, {}));
    // An edit of the first 64 KB that the file does not have yet.
    SampleMember new_vga = member_of_span("VGA2.BIN", 0x7000, 0x8000, 5);
    ASSERT_EQ(bench.insert(new_vga, 0x7000), InsertResult::Placed);
    const std::vector<std::uint8_t> first_bank = bench.window(0, kWindowSize);

    SampleMember logo = member_of_span("LOGO.ROM", 0x4000, 0x1000, 9);  // F000h + 1000h reaches 10000h
    ASSERT_EQ(bench.insert(logo, 0x4000), InsertResult::Placed);
    std::vector<std::uint8_t> file = bench.file_bytes();
    EXPECT_TRUE(std::equal(first_bank.begin(), first_bank.end(), file.begin()));
    EXPECT_EQ(bench.image.window_origin, 0x10000u);
    EXPECT_EQ(bench.image.window_bank, 2);
    EXPECT_EQ(bench.window(0, 0x1000), module_bytes(logo));
    EXPECT_TRUE(all_ff(std::vector<std::uint8_t>(file.begin() + 0x10000, file.begin() + 0x20000)));  // not written yet

    // A later insertion walks the second 64 KB only: the VGA module of the first is out of reach.
    SampleMember vga3 = member_of_span("VGA3.BIN", 0x7000, 0x500, 6);
    ASSERT_EQ(bench.insert(vga3, 0x7000), InsertResult::Placed);
    EXPECT_EQ(chain_positions(bench.image), (std::vector<std::uint32_t>{0, 0x1000}));
    EXPECT_EQ(bench.window(0x1000, 0x500), module_bytes(vga3));
}

// A second 64 KB whose first module begins with FFh in its byte 0 (a header of 255 bytes), in
// its byte 1 (a checksum of FFh) or in both holds a chain all the same: an insertion that moves
// on to it appends behind that module, never over it, and a release finds it.
TEST(Insert, ASecondHalfWhoseFirstHeaderBeginsWithFFhIsWalkedNotTakenAsEmpty) {
    // A name that gives the header a checksum of FFh: its last character makes up the sum.
    const auto with_checksum_ff = [](SampleMember m) {
        const std::uint8_t sum = build_member(m)[kFieldChecksum];
        m.name.back() = static_cast<char>(static_cast<std::uint8_t>(m.name.back()) + (0xFF - sum));
        return m;
    };
    struct Case {
        const char* what;
        SampleMember first;  // the first module of the second 64 KB
    };
    const std::string long_name(230, 'L');  // H = 230 + 25 = FFh
    const Case cases[] = {
        {"header size FFh", member_of_span(long_name, 0x1000, 0x800, 3)},
        {"checksum FFh", with_checksum_ff(member_of_span("AHA.BIN", 0x1000, 0x800, 3))},
        {"both", with_checksum_ff(member_of_span(long_name, 0x1000, 0x800, 3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> head = build_member(c.first);
        ASSERT_EQ(c.first.name.size() == 230, head[0] == 0xFF);
        ASSERT_EQ(std::string(c.what) != "header size FFh", head[1] == 0xFF);
        const SampleImage layout = large_image({member_of_span("VGA.BIN", 0x7000, 0xF800)}, {c.first});

        EditBench insertion(layout);
        SampleMember added = member_of_span("NEW.ROM", 0x4000, 0x900, 9);
        ASSERT_EQ(insertion.insert(added, 0x4000), InsertResult::Placed);
        EXPECT_EQ(insertion.image.window_origin, 0x10000u);
        EXPECT_EQ(insertion.window(0, 0x800), module_bytes(c.first));
        EXPECT_EQ(insertion.window(0x800, 0x900), module_bytes(added));

        EditBench release(layout);
        EXPECT_EQ(release_module(release.console, release.image, 0x1000, "AHA"), ReleaseResult::Released);
        EXPECT_EQ(release.printed(), "[AHA] ROM is released");
        EXPECT_TRUE(all_ff(release.window(0, kWindowSize)));
    }
}

// A damaged chain in the first 64 KB stops an insertion before it looks at the second: the
// module of its segment there is not replaced, nothing moves and nothing is written.
TEST(Insert, ADamagedFirstHalfKeepsTheModuleOfTheSecondHalfAsItIs) {
    SampleMember odd = member_of_span("ODD.BIN", 0x5000, 0x400, 4);
    odd.method = "-lh6-";
    EditBench bench(large_image({member_of_span("VGA.BIN", 0x7000, 0x1000), odd},
                                {member_of_span("NCR.BIN", 0x0800, 0x900, 2)}));
    const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
    SampleMember added = member_of_span("NEW.ROM", 0x0800, 0x900, 9);
    EXPECT_EQ(bench.insert(added, 0x0800), InsertResult::DamagedChain);
    EXPECT_EQ(bench.err, "IMAGE.BIN: damaged module chain at file offset 01000h: its method is neither -lh5- nor "
                         "-lh0-; nothing was added.\n");
    EXPECT_EQ(bench.printed(), "");
    EXPECT_EQ(bench.image.window_origin, 0u);
    EXPECT_EQ(bench.window(0, kWindowSize), before);
    EXPECT_FALSE(bench.image.window_dirty);
    EXPECT_EQ(bench.file_bytes(), bench.original);
}

TEST(Insert, InTheSecondBankReplacesItsModuleOrAppends) {
    SampleMember aha = member_of_span("AHA.BIN", 0x1000, 0x800, 3);
    for (std::uint16_t segment : {std::uint16_t{0x1000}, std::uint16_t{0x4000}}) {
        EditBench bench(large_image({member_of_span("VGA.BIN", 0x7000, 0xF800)}, {aha}));
        SampleMember added = member_of_span("NEW.ROM", segment, 0x900, 9);
        ASSERT_EQ(bench.insert(added, segment), InsertResult::Placed);
        EXPECT_EQ(bench.image.window_origin, 0x10000u);
        const std::uint32_t at = segment == 0x1000 ? 0 : 0x800;
        EXPECT_EQ(bench.window(at, 0x900), module_bytes(added));
        // The first 64 KB was unchanged, so the move wrote nothing.
        EXPECT_EQ(bench.file_bytes(), bench.original);
    }
}

// One module per load segment: a new module that would fit the first 64 KB replaces the module
// of its segment in the second, there, after the first has been written back when it holds
// changes; with no such module it is appended in the first.
TEST(Insert, ReplacesTheModuleOfItsSegmentInTheSecondBankThoughItFitsTheFirst) {
    const SampleMember aha = member_of_span("AHA.BIN", 0x1000, 0x800, 3);
    const SampleMember behind = member_of_span("LOGO.BIN", 0x4000, 0x600, 4);
    struct Case {
        const char* what;
        std::uint16_t segment;
        bool first_bank_changed;  // an earlier release in the first 64 KB
    };
    for (const Case& c : {Case{"clean first bank", 0x1000, false}, Case{"changed first bank", 0x1000, true},
                          Case{"no module of the segment", 0x0800, false}}) {
        SCOPED_TRACE(c.what);
        EditBench bench(large_image({member_of_span("VGA.BIN", 0x7000, 0x1000), member_of_span("VSA.BIN", 0x4004, 0x400, 5)},
                                    {aha, behind}));
        if (c.first_bank_changed) {
            ASSERT_EQ(release_module(bench.console, bench.image, 0x4004, catalogue_entry(kCodeVsa).name), ReleaseResult::Released);
        }
        const std::vector<std::uint8_t> first_bank = bench.window(0, kWindowSize);
        SampleMember added = member_of_span("NEW.ROM", c.segment, 0x900, 9);
        ASSERT_EQ(bench.insert(added, c.segment), InsertResult::Placed);
        const std::vector<std::uint8_t> file = bench.file_bytes();
        if (c.segment == 0x0800) {
            EXPECT_EQ(bench.image.window_origin, 0u);
            EXPECT_EQ(bench.window(0x1400, 0x900), module_bytes(added));
            EXPECT_EQ(file, bench.original);
            continue;
        }
        EXPECT_EQ(bench.image.window_origin, 0x10000u);
        EXPECT_EQ(bench.image.window_bank, 2);
        EXPECT_EQ(bench.window(0, 0x900), module_bytes(added));
        EXPECT_EQ(bench.window(0x900, 0x600), module_bytes(behind));
        EXPECT_EQ(chain_positions(bench.image), (std::vector<std::uint32_t>{0, 0x900}));
        EXPECT_TRUE(std::equal(first_bank.begin(), first_bank.end(), file.begin()));  // written only when changed
        EXPECT_EQ(file == bench.original, !c.first_bank_changed);
    }
}

// The move to the module of the segment in the second 64 KB writes the changed first 64 KB
// back first. When that write fails (a child limited to files of 32 KB cannot make the working
// copy), the insertion ends there: nothing is appended in the first 64 KB instead, nothing is
// printed, and the run is told by `write_failed`.
TEST(Insert, AFailedWriteAtTheMoveToItsModuleInTheSecondBankPlacesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (RLIMIT_FSIZE) to make a write fail part-way";
#else
    EditBench bench(large_image({member_of_span("VGA.BIN", 0x7000, 0x1000), member_of_span("VSA.BIN", 0x4004, 0x400, 5)},
                                {member_of_span("AHA.BIN", 0x1000, 0x800, 3)}));
    ASSERT_EQ(release_module(bench.console, bench.image, 0x4004, catalogue_entry(kCodeVsa).name), ReleaseResult::Released);
    const std::vector<std::uint8_t> first_bank = bench.window(0, kWindowSize);
    const std::string printed = bench.printed();
    auto insert_on_small_disk = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 0x8000;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        const InsertResult result = bench.insert(member_of_span("NEW.ROM", 0x1000, 0x900, 9), 0x1000);
        const bool as_it_was = bench.window(0, kWindowSize) == first_bank && bench.image.window_origin == 0 && bench.printed() == printed;
        std::_Exit(result == InsertResult::WriteFailed && bench.image.write_failed && as_it_was ? 0 : 1);
    };
    EXPECT_EXIT(insert_on_small_disk(), ::testing::ExitedWithCode(0), "");
#endif
}

// A module file's check runs once, on the module's bytes, only when the module is going into
// the image, and before the window or the file changes for it: a refusal for space costs no
// check, and a check that refuses leaves everything as it was, even where placing the module
// would have moved the window on to the second 64 KB.
TEST(Insert, TheModuleFilesCheckRunsOnlyForAModuleThatGoesIn) {
    const SampleMember vga = member_of_span("VGA.BIN", 0x7000, 0x1000);
    const SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x1000, 2);
    struct Case {
        const char* what;
        SampleImage layout;
        std::vector<std::uint8_t> module;  // the module file
        std::uint16_t segment;
        bool release_vsa;       // release the module of segment 4004h first (the window then holds a change)
        InsertResult approved;  // the result when the check passes
        bool checked;           // whether the check runs
    };
    const Case cases[] = {
        {"appended", small_image({member_of_span("CHAIN.BIN", 0x0800, 0x8000)}),
         module_bytes(member_of_span("NEW.ROM", 0x7000, 0x2FFF, 9)), 0x7000, false, InsertResult::Placed, true},
        {"no room at the chain end", small_image({member_of_span("CHAIN.BIN", 0x0800, 0x8000)}),
         module_bytes(member_of_span("NEW.ROM", 0x7000, 0x3000, 9)), 0x7000, false, InsertResult::NoSpace, false},
        {"at the walk limit", small_image({member_of_span("A.BIN", 0x0800, 0x6000), member_of_span("B.BIN", 0x1000, 0x4FF0)}),
         module_bytes(member_of_span("NEW.ROM", 0x7000, 0x100, 9)), 0x7000, false, InsertResult::NoSpace, false},
        {"growing replacement", small_image({vga, ncr}), module_bytes(member_of_span("NEW.ROM", 0x7000, 0x1400, 9)), 0x7000,
         false, InsertResult::Placed, true},
        {"shrinking replacement", small_image({vga, ncr}), module_bytes(member_of_span("NEW.ROM", 0x7000, 0xC00, 9)), 0x7000,
         false, InsertResult::Placed, true},
        {"replacement pushing a module out", small_image({vga, member_of_span("BIG.BIN", 0x0800, 0x9F00, 2)}),
         module_bytes(member_of_span("NEW.ROM", 0x7000, 0x1200, 9)), 0x7000, false, InsertResult::NoSpace, false},
        {"moved on to the second 64 KB", large_image({member_of_span("VGA.BIN", 0x7000, 0x8000), member_of_span("NCR.BIN", 0x0800, 0x7000, 2)}, {}),
         module_bytes(member_of_span("LOGO.ROM", 0x4000, 0x1000, 9)), 0x4000, false, InsertResult::Placed, true},
        {"replacing in the second 64 KB", large_image({vga, member_of_span("VSA.BIN", 0x4004, 0x400, 5)}, {member_of_span("AHA.BIN", 0x1000, 0x800, 3)}),
         module_bytes(member_of_span("NEW.ROM", 0x1000, 0x900, 9)), 0x1000, true, InsertResult::Placed, true},
        {"larger than a bank", large_image({vga}, {}), module_bytes_of_span("BIG.ROM", 0x4000, 0x13000), 0x4000, false,
         InsertResult::NoSpace, false},
    };
    for (const Case& c : cases) {
        for (const bool approve : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (approve ? ", approved" : ", refused"));
            EditBench bench(c.layout);
            if (c.release_vsa) {
                ASSERT_EQ(release_module(bench.console, bench.image, 0x4004, catalogue_entry(kCodeVsa).name), ReleaseResult::Released);
            }
            const ImageWindow window(bench.image.window.begin(), bench.image.window.end());
            const bool dirty = bench.image.window_dirty;
            const std::uint32_t origin = bench.image.window_origin;
            const std::string printed = bench.printed();
            int runs = 0;
            std::vector<std::uint8_t> seen;
            const InsertResult result = bench.insert_bytes(c.module, c.segment, "NEW.ROM", [&](const std::uint8_t* bytes, std::size_t size) {
                ++runs;
                seen.assign(bytes, bytes + size);
                return approve;
            });
            EXPECT_EQ(runs, c.checked ? 1 : 0);
            if (c.checked) {
                EXPECT_EQ(seen, c.module);
            }
            if (approve || !c.checked) {
                EXPECT_EQ(result, c.approved);
                continue;
            }
            EXPECT_EQ(result, InsertResult::CheckFailed);
            EXPECT_TRUE(std::equal(window.begin(), window.end(), bench.image.window.begin()));
            EXPECT_EQ(bench.image.window_dirty, dirty);
            EXPECT_EQ(bench.image.window_origin, origin);
            EXPECT_EQ(bench.file_bytes(), bench.original);
            EXPECT_EQ(bench.printed(), printed);
        }
    }
}

TEST(Insert, A128KImageNeverMoves) {
    EditBench bench(small_image({member_of_span("VGA.BIN", 0x7000, 0xA000)}));
    EXPECT_EQ(bench.insert(member_of_span("NEW.ROM", 0x4000, 0x1000, 9), 0x4000), InsertResult::NoSpace);
    EXPECT_EQ(bench.printed(), refusal(0xA000 + 0x1000 - kEnd));
    EXPECT_EQ(bench.image.window_origin, 0x10000u);
    EXPECT_EQ(bench.image.window_bank, 1);
}
