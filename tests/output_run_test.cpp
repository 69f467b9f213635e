// kelpix --output NEW through the binary: a table of runs, each held against the same run made
// in place on a copy of the folder; the image read and never written.
#include <gtest/gtest.h>

#include <chrono>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "edit_bench.h"
#include "end_to_end.h"
#include "folder_listing.h"
#include "tests/support/sample_sources.h"

namespace {

namespace fs = std::filesystem;

// The folder every run starts from: the image (its time stamp set back a day, so that any
// write would show), a VGA BIOS, an option ROM and the files named below.
void fill(const std::string& folder) {
    SampleImage layout;
    layout.modules = {member_of_span("NCR.BIN", 0x0800, 0x3000, 2), member_of_span("LOGO.BIN", 0x4000, 0x1000, 3)};
    ASSERT_TRUE(write_file(folder + "/IMAGE.BIN", build_sample_image(layout)));
    ASSERT_TRUE(write_file(folder + "/VGA.BIN", sample_data(24000, 11)));
    ASSERT_TRUE(write_file(folder + "/OLD.BIN", bytes_of("an old NEW")));
    fs::permissions(folder + "/IMAGE.BIN", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::file_time_type past = fs::last_write_time(folder + "/IMAGE.BIN") - std::chrono::hours(24);
    fs::last_write_time(folder + "/IMAGE.BIN", past);
#ifndef _WIN32
    fs::create_symlink("IMAGE.BIN", folder + "/LINK.BIN");
    fs::create_hard_link(folder + "/VGA.BIN", folder + "/VGA2.BIN");
#endif
}

}  // namespace

// Each row: the run with --output NEW and the same run without it, in place, each in a fresh
// folder. The image never changes (bytes and time stamp) unless NEW is the image; NEW is what
// the run in place makes of the image; standard output is the same, and standard error the
// same up to the last line about NEW.
TEST(OutputRun, NewTakesTheResultAndTheImageIsNeverWritten) {
    struct Case {
        std::string output;              // NEW
        std::vector<std::string> steps;  // after the image
        int status;
        std::string last;                // the last line on standard error ("" for none of ours)
        bool written;                    // NEW holds the result of the run in place
    };
    const Case cases[] = {
        {"NEW.BIN", {"/vga", "VGA.BIN", "/ncr", "release"}, 0, "Wrote NEW.BIN\n", true},
        {"OLD.BIN", {"/vga", "VGA.BIN"}, 0, "Wrote OLD.BIN\n", true},         // an old NEW replaced
        {"NEW.BIN", {"/D"}, 0, "Wrote NEW.BIN\n", true},                      // nothing changes: a copy
        {"NEW.BIN", {"/ncr", "release", "/vga", "NONE.ROM"}, 1,
         "NEW.BIN is not written, for the run failed; IMAGE.BIN is as it was.\n", false},
        {"OLD.BIN", {"/aha"}, 1, "OLD.BIN is not written, for the run failed; IMAGE.BIN is as it was.\n", false},
        {"NEW.BIN", {"/ncr", "release", "junk"}, 1, "NEW.BIN is not written, for the run failed; IMAGE.BIN is as it was.\n", false},
        // NEW that is the image is the image: the run in place.
        {"./IMAGE.BIN", {"/vga", "VGA.BIN"}, 0, "", true},
#ifndef _WIN32
        {"LINK.BIN", {"/vga", "VGA.BIN"}, 0, "", true},
#endif
    };
    for (const Case& c : cases) {
        std::string text = c.output + ":";
        for (const std::string& w : c.steps) text += " " + w;
        SCOPED_TRACE(text);
        TempDir with, without;
        fill(with.path);
        fill(without.path);
        const Bytes image = read_file(with.file("IMAGE.BIN")).value();
        const FolderListing before = listing_of(with.path);
        std::vector<std::string> plain = {"IMAGE.BIN"};
        plain.insert(plain.end(), c.steps.begin(), c.steps.end());
        std::vector<std::string> optioned = {"--output", c.output};
        optioned.insert(optioned.end(), plain.begin(), plain.end());
        const ProgramRun in_place = run_program(KELPIX_BINARY, plain, without.path);
        const ProgramRun run = run_program(KELPIX_BINARY, optioned, with.path);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(in_place.status, c.status);
        EXPECT_EQ(run.out, in_place.out);
        EXPECT_EQ(run.err, in_place.err + c.last);
        const bool new_is_image = c.output == "./IMAGE.BIN" || c.output == "LINK.BIN";
        const Bytes result = read_file(without.file("IMAGE.BIN")).value();
        const FolderListing after = listing_of(with.path);
        if (new_is_image) {
            EXPECT_TRUE(read_file(with.file("IMAGE.BIN")) == result);
            continue;
        }
        EXPECT_TRUE(read_file(with.file("IMAGE.BIN")) == image);
        ASSERT_EQ(after.count("IMAGE.BIN"), 1u);
        EXPECT_TRUE(after.at("IMAGE.BIN") == before.at("IMAGE.BIN")) << "the image's time stamp or mode changed";
        if (c.written) {
            EXPECT_TRUE(read_file(with.file(c.output)) == result);
            EXPECT_EQ(after.at(c.output).perms, before.at("IMAGE.BIN").perms);
        } else if (before.count(c.output)) {
            EXPECT_TRUE(after.at(c.output) == before.at(c.output));
        } else {
            EXPECT_EQ(after.count(c.output), 0u);
        }
        // Nothing else is made or changed in the folder, but the bios.rom the run in place leaves too.
        FolderListing others = after;
        others.erase(c.output);
        FolderListing expected = before;
        expected.erase(c.output);
        if (fs::exists(without.file("bios.rom"))) {
            EXPECT_EQ(others.count("bios.rom"), 1u);
            others.erase("bios.rom");
        }
        EXPECT_TRUE(others == expected) << names_of(others) << "/ " << names_of(expected);
    }
}

// NEW that the run reads or writes, or that can take no file, is refused before anything is
// done: the folder is as it was, and the image too.
TEST(OutputRun, NewThatTheRunNeedsIsRefusedBeforeAnythingIsDone) {
    struct Case {
        std::string output;
        std::vector<std::string> steps;
        std::string err;  // after the banner's lines
    };
    const std::string refused = ", which this run reads or writes: the run's result cannot go there; nothing was done.\n";
    const Case cases[] = {
        {"VGA.BIN", {"/vga", "VGA.BIN"}, "VGA.BIN is a file this run reads or writes: the run's result cannot go there; nothing was done.\n"},
        {"bios.rom", {"/D"}, "bios.rom is a file this run reads or writes: the run's result cannot go there; nothing was done.\n"},
        {"./bios.rom", {"/vga", "VGA.BIN"}, "./bios.rom is bios.rom" + refused},
        {"ACPITBL.BIN", {"/ncr", "release", "/acpi"}, "ACPITBL.BIN is a file this run reads or writes: the run's result cannot go there; nothing was done.\n"},
        {"cpucode.bin", {"/cpucode"}, "cpucode.bin is CPUCODE.BIN" + refused},
#ifndef _WIN32
        {"VGA2.BIN", {"/ncr", "VGA.BIN"}, "VGA2.BIN is VGA.BIN" + refused},  // another name of an input
#endif
        {"ROMS", {"/D"}, "ROMS is a folder, not a file: the run's result cannot go there; nothing was done.\n"},
        {"NOWHERE/NEW.BIN", {"/D"}, "NOWHERE/NEW.BIN cannot be written: its folder is not there; nothing was done.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        TempDir dir;
        fill(dir.path);
        ASSERT_TRUE(write_file(dir.file("cpucode.bin"), bytes_of("a payload")));
        fs::create_directory(dir.file("ROMS"));
        const FolderListing before = listing_of(dir.path);
        std::vector<std::string> arguments = {"-o", c.output, "IMAGE.BIN"};
        arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
        const ProgramRun run = run_program(KELPIX_BINARY, arguments, dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(after_banner(run.out), "");
        EXPECT_TRUE(listing_of(dir.path) == before) << names_of(listing_of(dir.path));
    }
    // A NEW without its value is no command.
    TempDir dir;
    fill(dir.path);
    const ProgramRun run = run_program(KELPIX_BINARY, {"--output=", "IMAGE.BIN", "/D"}, dir.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Option --output needs a value (NEW), the file the result goes to.\n");
}

// An image the user may not write can still be the source of a NEW: it is only read.
TEST(OutputRun, AReadOnlyImageGivesItsResultToNew) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits are POSIX";
#else
    TempDir dir;
    fill(dir.path);
    fs::permissions(dir.file("IMAGE.BIN"), fs::perms::owner_read);
    const Bytes image = read_file(dir.file("IMAGE.BIN")).value();
    if (::geteuid() != 0) {  // root may write a read-only file
        EXPECT_EQ(run_program(KELPIX_BINARY, {"IMAGE.BIN", "/vga", "VGA.BIN"}, dir.path).status, 1);
    }
    const ProgramRun run = run_program(KELPIX_BINARY, {"-o", "NEW.BIN", "IMAGE.BIN", "/vga", "VGA.BIN"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(dir.file("IMAGE.BIN")) == image);
    EXPECT_NE(read_file(dir.file("NEW.BIN")), image);
    EXPECT_EQ(fs::status(dir.file("NEW.BIN")).permissions(), fs::perms::owner_read);
#endif
}
