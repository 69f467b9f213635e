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

// Release messages without line feeds fill 79 to 96 columns before a listing that prints no
// heading (the releases have moved the window on to the second 64 KB). The console has wrapped
// them at column 80; the row goes on from there, and its moves to columns 40 and 56 are moves
// on that screen line. The pipe receives what the console shows.
TEST_F(FaithfulOutput, ListingAfterMessagesThatFillALine) {
    const std::string label = "Other(C800:0000)";  // the second 64 KB holds a module at C800:0
    const std::string totals = "\n  Total compress code space  = 20000h(128.00K)\n  Total compressed code size = 00800h(2.00K)\n"
                               "  Remain compress code space = 1F800h(126.00K)\n";
    const std::string ncr = "Can't found [NCR] ROM...";          // 24 columns
    const std::string cpucode = "Can't found [CPUCODE] ROM...";  // 28
    const std::string logo = "Can't found [Logo] ROM...";        // 25
    const std::string other = "Can't found [Other] ROM...";      // 26
    struct Case {
        std::vector<std::string> releases;  // keywords, each followed by "release"
        std::string out;                    // everything after the banner
    };
    const std::string m96 = ncr + "Can't found [AHA] ROM...Can't found [VSA] ROM...Can't found [EPA] ROM...";
    const Case cases[] = {
        // 96 columns: the row starts at column 17 of the second screen line, and its share, at
        // column 40, overwrites the original size that began there.
        {{"/ncr", "/aha", "/vsa", "/epa"},
         m96.substr(0, 80) + "\n" + m96.substr(80) + "  1. " + label + "  00800h(2.00K)   LOGO.BIN\n" + totals},
        // 79 columns: the row's first blank takes column 80, and the row goes on at the start of
        // the next line, four columns short of its usual place.
        {{"/cpucode", "/logo", "/other"},
         cpucode + logo + other + " \n 1. " + label + "  007DCh(1.96K)    00800h(2.00K)   LOGO.BIN\n" + totals},
        // 80 columns: the listing begins at the start of the next line, as usual.
        {{"/cpucode", "/cpucode", "/ncr"},
         cpucode + cpucode + ncr + "\n  1. " + label + "  007DCh(1.96K)   00800h(2.00K)   LOGO.BIN\n" + totals},
        // 81 columns: the row begins at column 2 of the next line.
        {{"/cpucode", "/cpucode", "/logo"},
         cpucode + cpucode + logo.substr(0, 24) + "\n.  1. " + label + "  007DCh(1.96K)  00800h(2.00K)   LOGO.BIN\n" + totals},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.releases.front() + " " + std::to_string(c.releases.size()));
        SampleImage layout;
        layout.size = 0x40000;
        layout.modules = {member_of_span("VGA.BIN", 0x7000, 0x1000, 1)};
        layout.second_bank = {member_of_span("LOGO.BIN", 0xC800, 0x800, 4)};
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), build_sample_image(layout)));
        std::vector<std::string> arguments = {"IMAGE.BIN"};
        for (const std::string& keyword : c.releases) {
            arguments.push_back(keyword);
            if (keyword == "/other") arguments.push_back("D000:0");
            arguments.push_back("release");
        }
        arguments.push_back("/D");
        ProgramRun run = kelpix(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(after_banner(run.out), c.out);
    }
}

// A 256 KB image whose system BIOS header is damaged (a compressed size near 4 GB): the space
// used wraps in 32 bits, and the space left is worked out in the same arithmetic, so that the
// three totals agree: 1FF24h - 24h = 1FF00h.
TEST_F(FaithfulOutput, TotalsOfADamagedSystemBiosHeaderAgree) {
    SampleImage layout;
    layout.size = 0x40000;
    layout.modules = {member_of_span("VGA.BIN", 0x7000, 0x100, 1)};
    Bytes image = build_sample_image(layout);
    const std::uint32_t compressed = 0xFFFFFF00;  // S' = 20h + 3 + FFFFFF00h + 1 = FFFFFF24h
    for (int i = 0; i < 4; ++i) image[0x20000 + 7 + i] = static_cast<std::uint8_t>(compressed >> (8 * i));
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
    ProgramRun run = kelpix({"IMAGE.BIN", "/D"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(after_banner(run.out),
              "\n              ********    IMAGE.BIN BIOS component ********\n\n"
              " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n" +
                  std::string(80, '=') +
                  "\n  0. System BIOS       00000h(0.00K)   FFFFFF24h(419430SYS.BIN\n"  // the name overwrites the long share
                  "  1. VGA ROM           000DDh(0.22K)   00100h(0.25K)   VGA.BIN\n"
                  "\n  Total compress code space  = 1FF24h(127.79K)\n"
                  "  Total compressed code size = 00024h(0.04K)\n"
                  "  Remain compress code space = 1FF00h(127.75K)\n");
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), image);
}
