// Damaged and hidden chains through the kelpix binary: the editing steps and --check judge an
// image alike, a refused step leaves every byte as it was, what the end of a chain hides is
// said, and so is a damaged module that a step replaces or releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edit_bench.h"
#include "end_to_end.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class OneJudgement : public ImageEndToEnd {
protected:
    Bytes image() { return read_file(dir.file("IMAGE.BIN")).value_or(Bytes{}); }
    void put_image(const Bytes& bytes) { ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), bytes)); }
    // A ready member named `name` for `segment`, of span `span`, in the current directory.
    void put_member(const std::string& name, std::uint16_t segment, std::uint32_t span) {
        ASSERT_TRUE(write_file(dir.file(name), module_bytes(member_of_span(name, segment, span, 7))));
    }
};

const SampleMember kNcr = member_of_span("NCR.ROM", 0x0800, 0x400, 2);
const SampleMember kAha = member_of_span("AHA.ROM", 0x1000, 0x400, 3);

// A 128 KB image whose chain, from file offset 10000h, holds `modules`.
Bytes small_image(std::vector<SampleMember> modules) {
    SampleImage layout;
    layout.modules = std::move(modules);
    return build_sample_image(layout);
}

// A 256 KB image with a chain in each half.
Bytes large_image(std::vector<SampleMember> first, std::vector<SampleMember> second) {
    return build_sample_image(two_half_layout(std::move(first), std::move(second)));
}

std::size_t unerased(const Bytes& bytes, std::size_t from, std::size_t count) {
    return static_cast<std::size_t>(
        std::count_if(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count),
                      [](std::uint8_t b) { return b != 0xFF; }));
}

}  // namespace

// A header whose compressed size is near 4 GB (its 16-bit span wraps to 13h), one whose header
// size is smaller than its name needs, and one whose method is -lh6-, each in front of an
// intact module: --check calls the chain damaged there, and so does every editing step, which
// then changes nothing.
TEST_F(OneJudgement, EditsRefuseTheChainsThatCheckCallsDamaged) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;  // to the NCR header at 10000h
        const char* reason;
    };
    const Case cases[] = {
        {"compressed size near 4 GB",
         [](Bytes& b) {
             const std::uint8_t size[] = {0xF0, 0xFF, 0xFF, 0xFF};  // 20h + FFF0h + 3: a span of 13h in 16 bits
             std::copy(std::begin(size), std::end(size), b.begin() + 0x10007);
         },
         "its span runs past the module-area end"},
        {"header smaller than its name", [](Bytes& b) { b[0x10000] = 0x10; },
         "its header size does not fit its name length"},
        {"method -lh6-", [](Bytes& b) { b[0x10005] = '6'; }, "its method is neither -lh5- nor -lh0-"},
    };
    put_member("X.ROM", 0x7000, 0x300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = small_image({kNcr, kAha});
        c.damage(bytes);
        put_image(bytes);
        const std::string damage = std::string("IMAGE.BIN: damaged module chain at file offset 10000h: ") + c.reason;

        ProgramRun run = kelpix({"IMAGE.BIN", "/vga", "X.ROM"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(after_banner(run.out), "Combine X.ROM file to IMAGE.BIN...\n");
        // X.ROM's made-up data is no option ROM, which /vga is told first.
        EXPECT_EQ(run.err, "X.ROM: its data does not begin with 55h AAh: it is not an option ROM\n" + damage +
                               "; nothing was added.\n");
        EXPECT_TRUE(image() == bytes) << "the image changed";

        run = kelpix({"IMAGE.BIN", "/aha", "release"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, damage + "; nothing was released.\n");
        EXPECT_TRUE(image() == bytes) << "the image changed";

        run = kelpix({"--check", "IMAGE.BIN"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(std::string("the chain ends at 10000h (damaged header: ") + c.reason + ")"),
                  std::string::npos)
            << run.out;
    }
}

// A 256 KB image whose second half holds a damaged chain takes no step, not even one that
// would act in the first half alone: --check calls the image damaged, and a run that exits 0
// never leaves such an image. So does one whose first half is damaged, whatever the step looks
// for in the second.
TEST_F(OneJudgement, ADamagedHalfRefusesEveryStepInEitherHalf) {
    SampleMember odd = member_of_span("ODD.ROM", 0x5000, 0x400, 5);
    odd.method = "-lh6-";
    const SampleMember vga = member_of_span("VGA.ROM", 0x7000, 0x400, 4);
    put_member("X.ROM", 0x7000, 0x300);
    struct Case {
        const char* what;
        Bytes image;
        const char* offset;  // of the damaged header
    };
    const Case cases[] = {
        {"second half damaged", large_image({vga, kNcr}, {kAha, odd, kAha}), "10400h"},
        {"first half damaged", large_image({vga, odd, kNcr}, {kAha}), "00400h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_image(c.image);
        const std::string damage = std::string("IMAGE.BIN: damaged module chain at file offset ") + c.offset +
                                   ": its method is neither -lh5- nor -lh0-; ";
        for (const std::vector<std::string>& step : {std::vector<std::string>{"/vga", "X.ROM"}, {"/vga", "release"},
                                                     {"/ncr", "release"}, {"/aha", "release"}}) {
            SCOPED_TRACE(step[0] + " " + step[1]);
            const ProgramRun run = kelpix({"IMAGE.BIN", step[0], step[1]});
            EXPECT_EQ(run.status, 1);
            // X.ROM's made-up data is no option ROM, which /vga is told first.
            const std::string no_rom =
                step[1] == "release" ? "" : "X.ROM: its data does not begin with 55h AAh: it is not an option ROM\n";
            EXPECT_EQ(run.err, no_rom + damage + (step[1] == "release" ? "nothing was released.\n" : "nothing was added.\n"));
            EXPECT_TRUE(image() == c.image) << "the image changed";
        }
        EXPECT_EQ(kelpix({"--check", "IMAGE.BIN"}).status, 1);
    }
}

// A refused insertion changes nothing: not the header at the end of the chain whose bytes 7
// and 8 read FFh FFh but whose other bytes do not, in either half, and not the first half when
// the module goes into the second.
TEST_F(OneJudgement, ARefusedInsertionAndAMoveOnLeaveTheEndHeaderAsItWas) {
    // The end header: "-lh0-" and a name, bytes 7 and 8 FFh FFh.
    const auto junk_end = [](Bytes& b, std::size_t at) {
        std::fill_n(b.begin() + static_cast<long>(at), 32, 0x5A);
        b[at + 7] = b[at + 8] = 0xFF;
    };
    struct Case {
        const char* what;
        Bytes image;
        std::size_t end_header;  // file offset of the junk end header
        std::uint32_t span;      // of the module inserted
        int status;
    };
    const SampleMember big_first = member_of_span("BIG.ROM", 0x5000, 0xF000, 4);   // the first half's end at F000h
    const SampleMember full_second = member_of_span("FULL.ROM", 0x5001, 0xFFE8, 5);  // the second half full
    const Case cases[] = {
        {"128 KB, too large for the room left", small_image({kNcr}), 0x10400, 0xB000, 1},
        {"256 KB, moved on to the second half", large_image({big_first}, {}), 0xF000, 0x2000, 0},
        {"256 KB, refused in the second half too", large_image({big_first}, {full_second}), 0xF000, 0x2000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.image;
        junk_end(bytes, c.end_header);
        put_image(bytes);
        put_member("NEW.ROM", 0x9000, c.span);
        const ProgramRun run = kelpix({"IMAGE.BIN", "/other", "9000:0", "NEW.ROM"});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const Bytes after = image();
        if (c.status != 0) {
            EXPECT_TRUE(after == bytes) << "a refused insertion changed the image";
        } else {
            ASSERT_EQ(after.size(), bytes.size());
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 0x10000, after.begin())) << "the first half changed";
            EXPECT_TRUE(read_file(dir.file("NEW.ROM")) ==
                        Bytes(after.begin() + 0x10000, after.begin() + 0x10000 + c.span));
        }
    }
}

// The end test stands on a module header with an intact module behind it: --check says what
// lies behind the end, and an insertion that writes over it says so.
TEST_F(OneJudgement, WhatTheEndOfAChainHidesIsSaid) {
    Bytes bytes = small_image({kNcr, kAha, member_of_span("VGA.ROM", 0x7000, 0x400, 4)});
    bytes[0x10407] = bytes[0x10408] = 0xFF;  // AHA.ROM's bytes 7 and 8: the chain ends there
    put_image(bytes);
    const std::size_t hidden = unerased(bytes, 0x10400, 0xB000 - 0x400);

    ProgramRun run = kelpix({"--check", "IMAGE.BIN"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("the chain ends at 10400h (end of chain)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Module area: " + std::to_string(hidden) +
                           " bytes behind the chain end are not erased, among them a module header at 10400h "
                           "(-lh0- AHA.ROM) that the chain does not reach\n"),
              std::string::npos)
        << run.out;

    // A module that would end inside the hidden one would leave the chain running into its
    // bytes: refused. One that covers it exactly leaves the chain going on to the module behind.
    put_member("X.ROM", 0x9000, 0x300);
    run = kelpix({"IMAGE.BIN", "/other", "9000:0", "X.ROM"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "IMAGE.BIN: the step would leave a damaged chain at file offset 10700h (its method is neither "
                       "-lh5- nor -lh0-), for the bytes behind the chain's end are not erased; nothing was added.\n");
    EXPECT_TRUE(image() == bytes) << "the image changed";
    put_member("X.ROM", 0x9000, 0x400);
    run = kelpix({"IMAGE.BIN", "/other", "9000:0", "X.ROM"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "IMAGE.BIN: the new module at file offset 10400h writes over " +
                           std::to_string(unerased(bytes, 0x10400, 0x400)) +
                           " bytes that are not erased, among them a module header at file offset 10400h "
                           "(-lh0- AHA.ROM).\n");
    EXPECT_EQ(kelpix({"--check", "IMAGE.BIN"}).status, 0);

    // A sound image says nothing of the kind.
    put_member("X.ROM", 0x9000, 0x300);
    put_image(small_image({kNcr}));
    run = kelpix({"--check", "IMAGE.BIN"});
    EXPECT_EQ(run.out.find("not erased"), std::string::npos) << run.out;
    run = kelpix({"IMAGE.BIN", "/other", "9000:0", "X.ROM"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// After the run has moved on to the second 64 KB (here by the release of the module there), a
// step that finds no module of its segment there says that the first half's module is out of
// this run's reach.
TEST_F(OneJudgement, AStepThatCannotReachTheFirstHalfSaysSo) {
    put_member("X.ROM", 0x0800, 0x300);
    const std::string note = "IMAGE.BIN: the first 64 KB holds a module of 0800h at file offset 00000h, but this run "
                             "has moved on to the second 64 KB, and its later steps see only that half; a run of its "
                             "own reaches the first.\n";
    struct Case {
        std::vector<std::string> steps;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"/aha", "release", "/ncr", "release"}, "[AHA] ROM is releasedCan't found [NCR] ROM...", note},
        {{"/aha", "release", "/ncr", "X.ROM"}, "[AHA] ROM is releasedCombine X.ROM file to IMAGE.BIN...\n",
         "X.ROM: its data does not begin with 55h AAh: it is not an option ROM\n" + note},
        {{"/aha", "release", "/vga", "release"}, "[AHA] ROM is releasedCan't found [VGA] ROM...", ""},  // none anywhere
        {{"/ncr", "release", "/aha", "release"}, "[NCR] ROM is released[AHA] ROM is released", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps[0] + " " + c.steps[2] + " " + c.steps[3]);
        put_image(large_image({kNcr}, {kAha}));
        std::vector<std::string> arguments = {"IMAGE.BIN"};
        arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
        const ProgramRun run = kelpix(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(after_banner(run.out), c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// A module whose data is damaged, in a sound chain, is how a user mends it: it can be replaced
// or released, with a word about it.
TEST_F(OneJudgement, ADamagedModuleIsReplacedOrReleasedWithAWarning) {
    Bytes bytes = small_image({kNcr, kAha});
    bytes[0x10000 + 0x40] ^= 0x10;  // a data byte of NCR.ROM: its CRC no longer agrees
    put_member("X.ROM", 0x0800, 0x300);
    const std::string warning = "IMAGE.BIN: the module NCR.ROM at file offset 10000h is damaged (data CRC ";
    // X.ROM's made-up data is no option ROM, which /ncr is told before anything else.
    const std::string no_rom = "X.ROM: its data does not begin with 55h AAh: it is not an option ROM\n";
    for (const std::string& argument : {std::string("release"), std::string("X.ROM")}) {
        SCOPED_TRACE(argument);
        put_image(bytes);
        EXPECT_EQ(kelpix({"--check", "IMAGE.BIN"}).status, 1);
        const ProgramRun run = kelpix({"IMAGE.BIN", "/ncr", argument});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err.rfind((argument == "release" ? "" : no_rom) + warning, 0), 0u) << run.err;
        const std::string outcome = argument == "release" ? "released" : "replaced";
        EXPECT_NE(run.err.find("); it is " + outcome + " all the same.\n"), std::string::npos) << run.err;
        EXPECT_EQ(kelpix({"--check", "IMAGE.BIN"}).status, 0);  // mended
    }
    // A sound module is replaced without a word about it.
    put_image(small_image({kNcr, kAha}));
    const ProgramRun run = kelpix({"IMAGE.BIN", "/ncr", "X.ROM"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, no_rom);
}
