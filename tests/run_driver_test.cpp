// The run driver: how the option loop cuts the arguments into steps, the `/other` address,
// the stop rules and exit statuses, and the write-back at the end of the run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/run_driver.h"
#include "tests/support/sample_image.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

// What a step looked like when the loop handed it on.
struct SeenStep {
    ComponentCode code;
    std::uint16_t load_segment;
    bool file_name_follows;
    std::string argument;
    std::string load_address_text;
    bool listing;

    bool operator==(const SeenStep&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SeenStep& s) {
    return os << "{code " << int(s.code) << ", segment " << std::hex << s.load_segment << std::dec << ", follows "
              << s.file_name_follows << ", '" << s.argument << "', '" << s.load_address_text << "', listing "
              << s.listing << "}";
}

struct Loop {
    std::vector<SeenStep> steps;
    std::string out;
    std::string err;
    bool failed = false;
};

// Runs the option loop over the arguments after "kelpix IMAGE", recording each step. The step
// whose keyword is at `stop_at` sets its stop flag, as a component step may.
Loop run_loop(std::vector<std::string> words, std::size_t stop_at = 0) {
    words.insert(words.begin(), {"kelpix", "IMAGE"});
    Loop loop;
    Console console = capturing_console(&loop.out, &loop.err);
    RunState run;
    run.console = &console;
    std::size_t step_number = 0;
    run_option_loop(run, words, 2, [&](RunState& r, StepState& step) {
        loop.steps.push_back({step.code, step.load_segment, step.file_name_follows, step.argument,
                              r.load_address_text, is_listing_step(step)});
        if (++step_number == stop_at) step.stop = true;
    });
    console_flush(console);
    loop.failed = run.failed;
    return loop;
}

}  // namespace

TEST(RunDriver, StepsOfTheOptionLoop) {
    Loop l = run_loop({"/vga", "VGA.BIN", "/ncr", "RELEASE"});
    EXPECT_EQ(l.steps, (std::vector<SeenStep>{{kCodeVga, 0x7000, true, "VGA.BIN", "7000:0", false},
                                              {kCodeNcr, 0x0800, true, "RELEASE", "0800:0", false}}));
    EXPECT_FALSE(l.failed);

    l = run_loop({"/ncr", "/AHA"});
    EXPECT_EQ(l.steps, (std::vector<SeenStep>{{kCodeNcr, 0x0800, false, "", "0800:0", false},
                                              {kCodeAha, 0x1000, false, "", "1000:0", false}}));

    // "/D" leaves the load-address text as the step before left it. Followed by an argument
    // that is no keyword, it is no listing step.
    l = run_loop({"/logo", "/D", "/d", "X.ROM", "/D"});
    EXPECT_EQ(l.steps, (std::vector<SeenStep>{{kCodeLogo, 0x4000, false, "", "4000:0", false},
                                              {kCodeList, 0xFFFF, false, "", "4000:0", true},
                                              {kCodeList, 0xFFFF, true, "X.ROM", "4000:0", false},
                                              {kCodeList, 0xFFFF, false, "", "4000:0", true}}));
    EXPECT_FALSE(l.failed);
    EXPECT_EQ(l.out, "");
}

TEST(RunDriver, NonKeywordInKeywordPositionEndsTheLoopAsAFailureNamingIt) {
    Loop l = run_loop({"/ncr", "X.ROM", "Y.ROM", "/aha"});
    EXPECT_EQ(l.steps, (std::vector<SeenStep>{{kCodeNcr, 0x0800, true, "X.ROM", "0800:0", false}}));
    EXPECT_TRUE(l.failed);
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(l.err, "Y.ROM is not a keyword, so the run stops there. The keywords are /vga, /ncr, /aha, /other, /logo, "
                     "/blg, /d, /cpucode, /epa, /acpi, /acpitbl, /vsa.\n");
}

TEST(RunDriver, StopFlagOfAStepEndsTheLoop) {
    Loop l = run_loop({"/ncr", "X.ROM", "/aha", "/blg"}, 1);
    EXPECT_EQ(l.steps.size(), 1u);
    EXPECT_FALSE(l.failed);  // the step that stops decides whether the run failed
}

TEST(RunDriver, OtherAddresses) {
    struct Case {
        std::vector<std::string> words;
        std::vector<SeenStep> steps;
        std::string out;
        bool failed;
    };
    const Case cases[] = {
        {{"/other", "8000:0", "YYY.ROM"}, {{kCodeOther, 0x8000, true, "YYY.ROM", "8000:0", false}}, "", false},
        // Only the last four digits count; the whole text is kept for the header.
        {{"/other", "12345:0", "Y.ROM"}, {{kCodeOther, 0x2345, true, "Y.ROM", "12345:0", false}}, "", false},
        // Without a colon the compressor would write segment 0 into the header.
        {{"/other", "c800"}, {}, "Input parameter c800 error.", true},
        {{"/other", "0800", "X.ROM"}, {}, "Input parameter 0800 error.", true},
        {{"/other", "c800:"}, {{kCodeOther, 0xC800, false, "", "c800:", false}}, "", false},
        {{"/other", ":0", "/ncr"},
         {{kCodeOther, 0x0000, false, "", ":0", false}, {kCodeNcr, 0x0800, false, "", "0800:0", false}}, "", false},
        {{"/other", "8000:zz-long-offset-text", "/d"},
         {{kCodeOther, 0x8000, false, "", "8000:zz-long-offset-text", false},
          {kCodeList, 0xFFFF, false, "", "8000:zz-long-offset-text", true}}, "", false},
        {{"/other", "80G0:0", "Y.ROM"}, {}, "Input parameter 80G0:0 error.", true},
        {{"/other", "/vga", "Y.ROM"}, {}, "Input parameter /vga error.", true},
        {{"/ncr", "/other"}, {{kCodeNcr, 0x0800, false, "", "0800:0", false}}, "Input parameter  error.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[1]);
        Loop l = run_loop(c.words);
        EXPECT_EQ(l.steps, c.steps);
        EXPECT_EQ(l.out, c.out);
        EXPECT_EQ(l.failed, c.failed);
    }
}

TEST(RunDriver, ExitStatusesThroughTheBinary) {
    TempDir dir;
    SampleImage layout;
    layout.modules = {SampleMember{"VGA.BIN", 0x7000, 0, sample_data(0x100, 3), "-lh0-", {}, {}, {}}};
    const std::vector<std::uint8_t> bytes = build_sample_image(layout);
    const std::string path = dir.file("IMAGE.BIN");
    ASSERT_TRUE(write_file(path, bytes));
#ifndef _WIN32  // the nanosecond modification time is POSIX's; Windows compares the bytes only
    struct ::stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
#endif

    ProgramRun run = run_program(KELPIX_BINARY, {"IMAGE.BIN", "/other", "80G0:0"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with("\n\nInput parameter 80G0:0 error.")) << run.out;

    run = run_program(KELPIX_BINARY, {"IMAGE.BIN", "/D"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  1. VGA ROM "), std::string::npos) << run.out;

    // Neither run changed the window, so neither wrote the file.
#ifndef _WIN32
    struct ::stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
#endif
    EXPECT_EQ(read_file(path), bytes);
}

// An `/other` address with more than one colon: the step and the module's header take the
// segment before the first colon, so the module added is the one a second run replaces and a
// release removes, never a second module of another segment.
TEST(RunDriver, OtherAddressGivesTheStepAndTheHeaderOneSegment) {
    struct Case {
        const char* address;
        const char* label;  // how the listing shows the module: its segment and offset
    };
    const Case cases[] = {
        {"1200:34:0", "Other(1200:3400)"},
        {"1:2:3", "Other(0001:0203)"},
        {"9000::1", "Other(9000:0001)"},
        {"12345:6:7", "Other(2345:0607)"},
        {"9000:0", "Other(9000:0000)"},
    };
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("Y.ROM"), sample_data(0x300, 5)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), build_sample_image(SampleImage{})));
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(run_program(KELPIX_BINARY, {"IMAGE.BIN", "/other", c.address, "Y.ROM"}, dir.path).status, 0);
        }
        const ProgramRun listed = run_program(KELPIX_BINARY, {"IMAGE.BIN", "/D"}, dir.path);
        const std::size_t first = listed.out.find(c.label);
        EXPECT_NE(first, std::string::npos) << listed.out;
        EXPECT_EQ(listed.out.find("Other(", first + 1), std::string::npos) << "a second module: " << listed.out;
        const ProgramRun released = run_program(KELPIX_BINARY, {"IMAGE.BIN", "/other", c.address, "release"}, dir.path);
        EXPECT_EQ(released.status, 0);
        EXPECT_NE(released.out.find("[Other] ROM is released"), std::string::npos) << released.out;
        EXPECT_EQ(run_program(KELPIX_BINARY, {"IMAGE.BIN", "/D"}, dir.path).out.find("Other("), std::string::npos);
    }
}

namespace {

// A run state on an image written from `bytes`, set up as the driver does it.
struct OpenRun {
    std::string out, err;
    Console console = capturing_console(&out, &err);
    RunState run;

    explicit OpenRun(const std::string& path) {
        run.console = &console;
        run.image_name = path;
        EXPECT_EQ(open_edit_session(console, path, run.image), SetupResult::Ready);
    }
};

}  // namespace

TEST(RunDriver, EndOfRunWritesTheWindowOnlyWhenItHoldsChanges) {
    TempDir dir;
    const std::string path = dir.file("IMAGE.BIN");
    const std::vector<std::uint8_t> bytes = build_sample_image(SampleImage{});

    // Changes reach the file, at the window origin.
    ASSERT_TRUE(write_file(path, bytes));
    {
        OpenRun r(path);
        r.run.image.window[0x100] = 0x5A;
        r.run.image.window_dirty = true;
        EXPECT_EQ(finish_run(r.run), 0);
        EXPECT_EQ(r.out, "");
    }
    std::vector<std::uint8_t> expected = bytes;
    expected[0x10000 + 0x100] = 0x5A;  // the window of a 128 KB image with the marker holds 10000h on
    EXPECT_EQ(read_file(path), expected);

    // A window without changes is not written, even where it differs from the file.
    ASSERT_TRUE(write_file(path, bytes));
    {
        OpenRun r(path);
        r.run.image.window[0x100] = 0x5A;
        EXPECT_EQ(finish_run(r.run), 0);
    }
    EXPECT_EQ(read_file(path), bytes);

    // A step's failure gives exit status 1; the changes are saved all the same.
    {
        OpenRun r(path);
        r.run.image.window[0x100] = 0x5A;
        r.run.image.window_dirty = true;
        r.run.failed = true;
        EXPECT_EQ(finish_run(r.run), 1);
    }
    EXPECT_EQ(read_file(path), expected);
}

TEST(RunDriver, FailedWriteBackIsReportedWithStatusOne) {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    const std::string path = "IMAGE.BIN";
    const std::vector<std::uint8_t> bytes = build_sample_image(SampleImage{});
    ASSERT_TRUE(write_file(path, bytes));
    {
        OpenRun r(path);
        r.run.image.read_only = true;  // as when only reading was allowed
        r.run.image.window_dirty = true;
        console_write(r.console, "[VGA] ROM is released");  // a message without a line feed
        EXPECT_EQ(finish_run(r.run), 1);
        EXPECT_EQ(r.out, "[VGA] ROM is released\n");
        EXPECT_EQ(r.err, "Can't write IMAGE.BIN file (read-only): the changes of this run are lost.\n");
    }
    {
        OpenRun r(path);
        r.run.image.file = open_file(path, "rb");  // the system refuses every write
        ASSERT_NE(r.run.image.file, nullptr);
        r.run.image.in_place = true;  // as when the folder takes no working copy
        r.run.image.window[0x100] = 0x5A;
        r.run.image.window_dirty = true;
        EXPECT_EQ(finish_run(r.run), 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Can't write IMAGE.BIN file: it may hold part of this run's changes.\n");
    }
    EXPECT_EQ(read_file(path), bytes);
}
