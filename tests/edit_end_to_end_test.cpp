// Adding and releasing through the kelpix binary: what lands in the image file, as the listing
// shows it and as an independent LZH decoder reads the inserted module back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_bench.h"
#include "end_to_end.h"

namespace {

// Everything runs in a folder of its own with an image of NCR and logo modules.
class EditEndToEnd : public ImageEndToEnd {
protected:
    std::vector<std::uint8_t> vga = sample_data(24000, 11);

    void SetUp() override {
        SampleImage layout;
        layout.modules = {member_of_span("NCR.BIN", 0x0800, 0x3000, 2), member_of_span("LOGO.BIN", 0x4000, 0x1000, 3)};
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), build_sample_image(layout)));
        ASSERT_TRUE(write_file(dir.file("VGA.BIN"), vga));
        ASSERT_TRUE(write_file(dir.file("X.ROM"), vga));
    }
};

}  // namespace

TEST_F(EditEndToEnd, AddsOneComponentAndReleasesAnother) {
    ProgramRun run = kelpix({"IMAGE.BIN", "/vga", "VGA.BIN", "/ncr", "release"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Adding VGA.BIN "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("%\n[NCR] ROM is released"), std::string::npos) << run.out;

    ProgramRun listing = kelpix({"IMAGE.BIN", "/D"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_NE(listing.out.find("  1. LOGO BitMap"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("  2. VGA ROM"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("NCR ROM"), std::string::npos) << listing.out;
    expect_module_decodes_to(0x7000, vga);
}

TEST_F(EditEndToEnd, AnInsertionBeforeAListingIsSaved) {
    ProgramRun run = kelpix({"IMAGE.BIN", "/ncr", "X.ROM", "/D"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("  1. NCR ROM"), std::string::npos) << run.out;

    ProgramRun listing = kelpix({"IMAGE.BIN", "/D"});
    EXPECT_NE(listing.out.find("  1. NCR ROM"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("X.ROM"), std::string::npos) << listing.out;
    expect_module_decodes_to(0x0800, vga);
}

TEST_F(EditEndToEnd, ExitStatusReportsFailedSteps) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool ncr_left;  // the NCR module is still in the image afterwards
    };
    const Case cases[] = {
        {{"IMAGE.BIN", "/vga", "release"}, 0, true},                   // nothing to release is no failure
        {{"IMAGE.BIN", "/ncr", "release", "/vga", "NONE.ROM"}, 1, false},  // the release is still saved
        {{"IMAGE.BIN", "/aha"}, 1, true},                                // default input not found
    };
    for (const Case& c : cases) {
        SetUp();
        ProgramRun run = kelpix(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[1] << ": " << run.out;
        EXPECT_EQ(member_in_image(0x0800).empty(), !c.ncr_left) << c.arguments[1];
    }
}

// The word after a keyword is a release request in any letter case; a file so named is added
// with its folder in front, under that name.
TEST_F(EditEndToEnd, AFileCalledReleaseIsAddedUnderItsPath) {
    ASSERT_TRUE(write_file(dir.file("release"), vga));
    ProgramRun added = kelpix({"IMAGE.BIN", "/ncr", "./release"});
    EXPECT_EQ(added.status, 0) << added.out << added.err;
    EXPECT_NE(added.out.find("Adding ./release "), std::string::npos) << added.out;
    expect_module_decodes_to(0x0800, vga);
    EXPECT_NE(kelpix({"IMAGE.BIN", "/D"}).out.find("./release"), std::string::npos);
    ProgramRun released = kelpix({"IMAGE.BIN", "/ncr", "Release"});
    EXPECT_EQ(released.status, 0) << released.out << released.err;
    EXPECT_TRUE(member_in_image(0x0800).empty());
}

TEST(EditEndToEnd256K, AnEditOfTheFirstBankSurvivesAReleaseInTheSecond) {
    // The VGA module goes into the first 64 KB; the release then walks on into the second.
    TempDir dir;
    SampleImage layout;
    layout.size = 0x40000;
    layout.modules = {member_of_span("LOGO.BIN", 0x4000, 0x1000, 3)};
    layout.second_bank = {member_of_span("NCR.BIN", 0x0800, 0x2000, 2)};
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), build_sample_image(layout)));
    const SampleMember vga = member_of_span("VGA.BIN", 0x7000, 0x800, 9);
    ASSERT_TRUE(write_file(dir.file("VGA.LZH"), module_bytes(vga)));

    ProgramRun run = run_program(KELPIX_BINARY, {"IMAGE.BIN", "/vga", "VGA.LZH", "/ncr", "release"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Combine VGA.LZH file to IMAGE.BIN...\n[NCR] ROM is released"), std::string::npos) << run.out;
    const std::vector<std::uint8_t> image = read_file(dir.file("IMAGE.BIN")).value_or(std::vector<std::uint8_t>{});
    ASSERT_EQ(image.size(), 0x40000u);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 0x1000, image.begin() + 0x1800), module_bytes(vga));
    EXPECT_EQ(image[0x10007], 0xFF);  // the second 64 KB's chain is empty now
    EXPECT_EQ(image[0x10008], 0xFF);
}
