// Damaged chains through the kelpix binary: the editing steps and --check judge an image alike,
// and a refused step leaves every byte as it was.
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
        EXPECT_EQ(run.err, damage + "; nothing was added.\n");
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
