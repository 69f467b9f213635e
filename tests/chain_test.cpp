// The module chain: the header tests, the span, the shared walk with its ends (end of chain,
// method test, walk limit, damaged chain) and the move to the second 64 KB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "image/chain.h"
#include "tests/support/sample_image.h"
#include "platform/console.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

// A window held in memory only, erased, with a module area from `start` to `end`.
ImageState memory_window(std::uint32_t start = 0, std::uint32_t end = 0xB000) {
    ImageState image;
    image.window.assign(kWindowSize, 0xFF);
    image.area_start = start;
    image.area_end = end;
    image.window_bank = 1;
    return image;
}

// Writes a member and its trailing 00h byte at `at`; returns the position after it.
std::uint32_t put_module(ImageState& image, std::uint32_t at, const SampleMember& member) {
    std::vector<std::uint8_t> bytes = build_member(member);
    bytes.push_back(0x00);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), kWindowSize - at), image.window.begin() + at);
    return at + member_span(member);
}

SampleMember module(std::uint16_t segment, std::size_t size, const std::string& name = "M.ROM") {
    SampleMember m;
    m.name = name;
    m.segment = segment;
    m.data = sample_data(size, segment);
    return m;
}

struct Visit {
    std::vector<std::uint32_t> modules;  // cursors the owner was shown
    WalkResult result;
};

Visit walk_all(ImageState& image, ChainWalk walk = {}) {
    Visit v;
    walk.at_module = [&v](std::uint32_t cursor) {
        v.modules.push_back(cursor);
        return false;
    };
    v.result = walk_chain(image, walk);
    return v;
}

}  // namespace

TEST(Chain, HeaderAtTheFirstPositionDecidesHowTheWalkEnds) {
    struct Case {
        const char* method;
        std::optional<std::uint32_t> compressed;  // FFFFh in bytes 7 and 8 makes an end of chain
        WalkStop stop;
        std::size_t modules;
    };
    const Case cases[] = {
        {"-lh5-", std::nullopt, WalkStop::ChainEnd, 1},      // one module, then erased space
        {"-lh0-", std::nullopt, WalkStop::ChainEnd, 1},
        {"-lh1-", std::nullopt, WalkStop::NotAModule, 0},
        {"-LH5-", std::nullopt, WalkStop::NotAModule, 0},
        {"-lz5-", std::nullopt, WalkStop::NotAModule, 0},
        {"-lh5-", 0xFFFF, WalkStop::ChainEnd, 0},           // end-of-chain test comes first
        {"-lh5-", 0x3FFFF, WalkStop::ChainEnd, 0},          // only the low half counts
        {"xxxxx", 0x1FFFF, WalkStop::ChainEnd, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.compressed.value_or(0)));
        ImageState image = memory_window(0x100);
        SampleMember m = module(0x7000, 0x200);
        m.method = c.method;
        m.compressed_size = c.compressed;
        if (c.compressed) m.data.clear();
        put_module(image, 0x100, m);
        if (c.compressed) std::fill(image.window.begin() + 0x100 + 0x20, image.window.end(), 0xFF);
        Visit v = walk_all(image);
        EXPECT_EQ(v.result.stop, c.stop);
        EXPECT_EQ(v.modules.size(), c.modules);
        EXPECT_EQ(v.result.cursor, c.modules == 0 ? 0x100u : 0x100 + member_span(m));
    }
}

TEST(Chain, SpanCountsOnlyTheLowHalfOfTheCompressedSize) {
    for (std::uint32_t compressed : {0x100u, 0x10100u}) {
        ImageState image = memory_window();
        image.window[0] = 0x20;
        std::memcpy(&image.window[2], "-lh5-", 5);
        image.window[7] = static_cast<std::uint8_t>(compressed);
        image.window[8] = static_cast<std::uint8_t>(compressed >> 8);
        image.window[9] = static_cast<std::uint8_t>(compressed >> 16);
        image.window[10] = 0;
        image.window[17] = 0x00;
        image.window[18] = 0x70;
        EXPECT_EQ(module_span(image, 0), 0x123);
        EXPECT_EQ(load_segment_at(image, 0), 0x7000);
        Visit v = walk_all(image);
        EXPECT_EQ(v.modules, std::vector<std::uint32_t>{0});
        EXPECT_EQ(v.result.cursor, 0x123u);  // the next header is expected there
    }
}

TEST(Chain, SecondModuleIsFoundOneSpanOnAndTheOwnerCanChooseIt) {
    ImageState image = memory_window(0x25C);
    std::uint32_t second = put_module(image, 0x25C, module(0x0800, 0x1234));
    put_module(image, second, module(0x7000, 0x300));
    ChainWalk walk;
    walk.at_module = [&image](std::uint32_t cursor) { return load_segment_at(image, cursor) == 0x7000; };
    WalkResult r = walk_chain(image, walk);
    EXPECT_EQ(r.stop, WalkStop::Chosen);
    EXPECT_EQ(r.cursor, second);
}

TEST(Chain, WalkLimitEndsTheWalkWhateverFollows) {
    // A module ending 20h bytes or less before the module-area end reaches the limit, and the
    // header behind it is never read; one ending 21h bytes before lets the walk take the next.
    const SampleMember last = module(0x0800, 1);
    for (std::uint32_t gap : {0x20u, 0x10u, 0x21u}) {
        SCOPED_TRACE(gap);
        ImageState image = memory_window(0, 0x8000);
        SampleMember m = module(0x7000, 0);
        m.compressed_size = 0x8000 - gap - (m.name.size() + 25) - 3;
        const std::uint32_t after = put_module(image, 0, m);
        ASSERT_EQ(after, 0x8000 - gap);
        put_module(image, after, last);
        Visit v = walk_all(image);
        EXPECT_EQ(v.result.stop, WalkStop::Limit);
        if (gap <= 0x20) {
            EXPECT_EQ(v.modules, std::vector<std::uint32_t>{0});
            EXPECT_EQ(v.result.cursor, after);
            EXPECT_EQ(v.result.last_span, member_span(m));
        } else {
            EXPECT_EQ(v.modules, (std::vector<std::uint32_t>{0, after}));
            EXPECT_EQ(v.result.cursor, after + member_span(last));
            EXPECT_EQ(v.result.last_span, member_span(last));
        }
    }
}

TEST(Chain, DamagedStartsAndNamesPastTheWindowEndTheWalkUnread) {
    // A module-area start within 32 bytes of its end, or past it: no header is read.
    for (std::uint32_t start : {0xAFE1u, 0xB000u, 0xC000u}) {
        ImageState image = memory_window(start);
        Visit v = walk_all(image);
        EXPECT_EQ(v.result.stop, WalkStop::Damaged);
        EXPECT_TRUE(v.modules.empty());
    }
    ImageState image = memory_window(0xAFE0);
    EXPECT_EQ(walk_all(image).result.stop, WalkStop::ChainEnd);

    // A header at FFD0h of a 64 KB area whose name length says 255: its name would run past
    // the window, so a walk that reads names stops there; the others take it.
    ImageState bank = memory_window(0xFFD0, 0x10000);
    bank.window[0xFFD0] = 0x20;
    std::memcpy(&bank.window[0xFFD2], "-lh5-", 5);
    bank.window[0xFFD7] = 0x10;
    bank.window[0xFFD8] = 0x00;
    ChainWalk names;
    names.names_inside_window = true;
    for (std::uint8_t length : {0xFF, 0x1B}) {
        bank.window[0xFFD0 + kFieldNameLength] = length;
        Visit v = walk_all(bank, names);
        EXPECT_EQ(v.result.stop, WalkStop::Damaged);
        EXPECT_TRUE(v.modules.empty());
        EXPECT_EQ(walk_all(bank).modules.size(), 1u);
    }
    bank.window[0xFFD0 + kFieldNameLength] = 0x1A;  // 22 + 1Ah bytes end exactly at the window's end
    Visit v = walk_all(bank, names);
    EXPECT_EQ(v.modules.size(), 1u);
    EXPECT_EQ(v.result.stop, WalkStop::Limit);

    // A module reaching past the area end, for the walks that move module bytes.
    ImageState area = memory_window(0, 0x1000);
    SampleMember big = module(0x7000, 0);
    big.compressed_size = 0x2000;
    put_module(area, 0, big);
    ChainWalk spans;
    spans.spans = SpanCheck::BeforeOwner;
    EXPECT_EQ(walk_all(area, spans).result.stop, WalkStop::Damaged);
    EXPECT_EQ(walk_all(area).result.stop, WalkStop::Limit);
}

TEST(Chain, MoveToTheSecondBankOfA256KImage) {
    TempDir dir;
    SampleImage layout;
    layout.size = 0x40000;
    layout.bios.data = sample_data(0x100, 1);
    layout.modules = {module(0x0800, 0x4000, "A.ROM")};
    layout.second_bank = {module(0x7000, 0x2000, "B.ROM"), module(0x4000, 0x100, "C.BMP")};
    const std::string path = dir.file("BIG.BIN");
    const std::vector<std::uint8_t> bytes = build_sample_image(layout);
    ASSERT_TRUE(write_file(path, bytes));
    std::string out, err;
    Console console = capturing_console(&out, &err);
    ImageState image;
    ASSERT_EQ(setup_image(console, path, image), SetupResult::Ready);
    ASSERT_EQ(image.window_bank, 1);

    // The walk moves on at the end of the first bank's chain and goes on at offset 0.
    std::vector<std::uint16_t> segments;
    ChainWalk walk;
    walk.at_chain_end = [&image](std::uint32_t) {
        if (image.window_bank >= 2) return ChainEndStep::Finish;
        EXPECT_TRUE(move_to_second_bank(image, false));
        return ChainEndStep::WalkOn;
    };
    walk.at_module = [&](std::uint32_t cursor) {
        segments.push_back(load_segment_at(image, cursor));
        return false;
    };
    WalkResult r = walk_chain(image, walk);
    EXPECT_EQ(r.stop, WalkStop::ChainEnd);
    EXPECT_EQ(segments, (std::vector<std::uint16_t>{0x0800, 0x7000, 0x4000}));
    EXPECT_EQ(image.window_origin, 0x10000u);
    EXPECT_EQ(image.window_bank, 2);
    EXPECT_EQ(0, std::memcmp(image.window.data(), bytes.data() + 0x10000, kWindowSize));
    close_image(image);
    EXPECT_EQ(read_file(path), bytes);  // a clean window is not written before the move

    // A window with changes the file lacks is written back before the move, with or without
    // being asked to; so is a clean one when asked.
    for (bool write_first : {false, true}) {
        for (bool dirty : {false, true}) {
            SCOPED_TRACE(std::to_string(write_first) + std::to_string(dirty));
            ASSERT_TRUE(write_file(path, bytes));
            ASSERT_EQ(setup_image(console, path, image), SetupResult::Ready);
            if (dirty) {
                image.window[0x9000] = 0x5A;
                image.window_dirty = true;
            }
            ASSERT_TRUE(move_to_second_bank(image, write_first));
            EXPECT_FALSE(image.window_dirty);
            close_image(image);
            std::vector<std::uint8_t> expected = bytes;
            if (dirty) expected[0x9000] = 0x5A;
            EXPECT_EQ(read_file(path), expected);
        }
    }
}

TEST(Chain, TakeFirstHeaderExaminesOffsetZeroWithoutTheEndOfChainTest) {
    TempDir dir;
    SampleImage layout;
    layout.size = 0x40000;
    std::vector<std::uint8_t> bytes = build_sample_image(layout);
    // The second bank begins with a header whose bytes 7 and 8 read FFh FFh but 0 and 1 do not.
    bytes[0x10000] = 0x20;
    bytes[0x10001] = 0x00;
    const std::string path = dir.file("BIG.BIN");
    ASSERT_TRUE(write_file(path, bytes));
    std::string out, err;
    Console console = capturing_console(&out, &err);
    ImageState image;
    ASSERT_EQ(setup_image(console, path, image), SetupResult::Ready);
    std::vector<std::uint32_t> seen;
    ChainWalk walk;
    walk.method_test = false;
    walk.at_chain_end = [&image](std::uint32_t) {
        if (image.window_bank >= 2) return ChainEndStep::Finish;
        move_to_second_bank(image, false);
        return ChainEndStep::TakeFirstHeader;
    };
    walk.at_module = [&seen](std::uint32_t cursor) {
        seen.push_back(cursor);
        return true;
    };
    WalkResult r = walk_chain(image, walk);
    EXPECT_EQ(r.stop, WalkStop::Chosen);
    EXPECT_EQ(seen, std::vector<std::uint32_t>{0});
    EXPECT_EQ(image.window_bank, 2);
    close_image(image);
}
