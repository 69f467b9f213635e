// What kelpix prints and keeps, checked byte for byte through the binary: members shorter than
// a header's 32 fixed bytes, a listing that begins on a line already holding messages, and the
// space report of an image whose system BIOS header is damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_bench.h"
#include "end_to_end.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class FaithfulOutput : public ImageEndToEnd {};

}  // namespace

// Empty inputs and inputs of 1 to 3 bytes, under names of 1 to 3 characters: members of 28 to
// 34 bytes. Each is inserted and decodes back to its input.
TEST_F(FaithfulOutput, TinyInputsAreInsertedWhole) {
    for (const std::string name : {"A", "AB", "ABC"}) {
        for (std::size_t size = 0; size <= 3; ++size) {
            SCOPED_TRACE(name + " " + std::to_string(size));
            SampleImage layout;
            layout.modules = {member_of_span("NCR.BIN", 0x0800, 0x1000, 2)};
            ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), build_sample_image(layout)));
            const Bytes xyz = bytes_of("xyz");
            const Bytes input(xyz.begin(), xyz.begin() + static_cast<long>(size));
            ASSERT_TRUE(write_file(dir.file(name), input));
            ProgramRun run = kelpix({"IMAGE.BIN", "/vga", name});
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_EQ(after_banner(run.out), "Adding " + name + (size == 0 ? "  0.0%\n" : "  100.0%\n"));
            const Bytes member = member_in_image(0x7000);
            EXPECT_EQ(member.size(), name.size() + size + 27);
            expect_module_decodes_to(0x7000, input);
        }
    }
}
