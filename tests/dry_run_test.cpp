// kelpix --dry-run through the binary, against the same runs made for real: a table of runs (each
// keyword, releases, refusals, moves to the second 64 KB, /logo from a bitmap, /acpitbl, --best,
// --repack). Standard output, standard error up to the summary and the exit status are the real
// run's; the folder (the drive I: under it too) and the system's temporary folder are as they
// were, entry for entry with sizes and time stamps; the summary names what the real run changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <string>
#include <vector>

#include "edit_bench.h"
#include "end_to_end.h"
#include "folder_listing.h"
#include "tests/support/random.h"
#include "tests/support/sample_sources.h"

namespace {

namespace fs = std::filesystem;

// A folder as every run starts from it: images, inputs, executables, a drive I: with the fixed
// default files, and an old bios.rom. Every time stamp is set back a day, so that a write shows.
void fill(const std::string& folder) {
    SampleImage image;
    image.modules = {member_of_span("NCR.BIN", 0x0800, 0x3000, 2), member_of_span("LOGO.BIN", 0x4000, 0x1000, 3)};
    ASSERT_TRUE(write_file(folder + "/IMAGE.BIN", build_sample_image(image)));
    // The first 64 KB full, so that an insertion moves on to the second.
    ASSERT_TRUE(write_file(folder + "/LARGE.BIN",
                           build_sample_image(two_half_layout(
                               {member_of_span("VGA.BIN", 0x7000, 0x8000, 4), member_of_span("NCR.BIN", 0x0800, 0x7000, 5)},
                               {member_of_span("AHA.BIN", 0x1000, 0x900, 6)}))));
    Bytes damaged = build_sample_image(image);
    damaged[0x10000 + 0x3000 + 2] = 'X';  // LOGO.BIN's method, with data behind it
    ASSERT_TRUE(write_file(folder + "/DAMAGED.BIN", damaged));
    ASSERT_TRUE(write_file(folder + "/VGA.BIN", sample_data(24000, 11)));
    ASSERT_TRUE(write_file(folder + "/BIG.BIN", random_bytes(70000, 12)));
    ASSERT_TRUE(write_file(folder + "/BANDS.BMP", build_sample_bitmap(sample_banded_bitmap(64, 24))));
    ASSERT_TRUE(write_file(folder + "/cpucode.exe", build_sample_executable(32, sample_data(3000, 21))));
    ASSERT_TRUE(write_file(folder + "/VERMOEPA.EXE", build_sample_executable(4, sample_data(900, 24))));
    ASSERT_TRUE(write_file(folder + "/AcpiTbl.Exe", build_sample_executable(2, sample_data(1200, 22))));
    ASSERT_TRUE(write_file(folder + "/Dsdt.Aml", sample_data(2000, 23)));
    ASSERT_TRUE(write_file(folder + "/ACPITBL.BIN", sample_data(700, 25)));
    ASSERT_TRUE(write_file(folder + "/bios.rom", bytes_of("an old staging file")));
    fs::create_directories(folder + "/drive-i/EPROM");
    ASSERT_TRUE(write_file(folder + "/drive-i/EPROM/NCR307.ROM", module_bytes(member_of_span("NCR307.ROM", 0x0800, 0x1800, 7))));
    ASSERT_TRUE(write_file(folder + "/drive-i/EPROM/AHA7850.ROM", module_bytes(member_of_span("AHA7850.ROM", 0x1000, 0x900, 8))));
    ASSERT_TRUE(write_file(folder + "/drive-i/EPROM/BA81C15.ROM", module_bytes(member_of_span("BA81C15.ROM", 0x1000, 0x700, 9))));
    ASSERT_TRUE(write_file(folder + "/drive-i/EPROM/D4LOGO.BMP", module_bytes(member_of_span("D4LOGO.BMP", 0x4000, 0x800, 10))));
    ASSERT_TRUE(write_file(folder + "/drive-i/EPROM/VSA66.BIN", module_bytes(member_of_span("VSA66.BIN", 0x4004, 0x600, 13))));
    const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Times a day old, so that a write in the same second still shows.  Wine refuses to set a
    // folder's time; a folder keeps its own then, which a write into it changes all the same.
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_directory()) fs::last_write_time(entry.path(), past, ignored);
        else fs::last_write_time(entry.path(), past);
    }
    fs::last_write_time(folder, past, ignored);
}

// The lines of the summary that tell of modules, by kind.
int summary_lines(const std::string& summary, const std::string& kind) {
    int count = 0;
    for (std::size_t at = summary.find("\n  " + kind + " "); at != std::string::npos;
         at = summary.find("\n  " + kind + " ", at + 1)) {
        ++count;
    }
    return count;
}

// A count from the last line of --diff ("1 module changed, 2 only in A, ..."), the number before `words`.
int diff_count(const std::string& report, const std::string& words) {
    const std::string last = report.substr(report.rfind('\n', report.size() - 2) + 1);
    const std::size_t at = last.find(words);
    if (at == std::string::npos || at == 0) return -1;
    const std::size_t start = last.rfind(' ', at - 1);
    return std::stoi(last.substr(start + 1, at - start - 1));
}

}  // namespace

TEST(DryRun, PrintsWhatTheRunPrintsAndWritesNothing) {
    using Words = std::vector<std::string>;
    const std::vector<Words> runs = {
        {"IMAGE.BIN", "/vga", "VGA.BIN"},
        {"IMAGE.BIN", "/ncr"},
        {"IMAGE.BIN", "/aha", "/blg"},
        {"IMAGE.BIN", "/logo", "BANDS.BMP"},
        {"IMAGE.BIN", "/logo"},
        {"IMAGE.BIN", "/other", "9000:0", "VGA.BIN"},
        {"IMAGE.BIN", "/cpucode", "/epa"},
        {"IMAGE.BIN", "/acpitbl", "/acpi"},  // /acpi reads the ACPITBL.BIN that /acpitbl wrote
        // A file a step wrote, named by a later step: the one written, not the folder's old one.
        {"IMAGE.BIN", "/acpitbl", "/acpi", "ACPITBL.BIN"},
        {"IMAGE.BIN", "/cpucode", "/other", "9000:0", "CPUCODE.BIN"},
        {"IMAGE.BIN", "/acpi"},
        {"IMAGE.BIN", "/vsa", "/D"},
        {"IMAGE.BIN", "/D"},
        {"IMAGE.BIN", "/ncr", "release", "/logo", "release", "/aha", "release"},
        {"LARGE.BIN", "/other", "9000:0", "VGA.BIN"},  // moves on to the second 64 KB
        {"LARGE.BIN", "/aha", "release", "/D"},        // releases in the second 64 KB
        // Refusals and failures.
        {"IMAGE.BIN", "/other", "9000:0", "BIG.BIN"},  // no room: what would help
        {"DAMAGED.BIN", "/vga", "VGA.BIN"},
        {"IMAGE.BIN", "/vga", "VGA.BIN", "/ncr", "NONE.ROM"},
        {"IMAGE.BIN", "/vga", "IMAGE.BIN"},
        {"IMAGE.BIN", "/ncr", "release", "bogus"},
        {"IMAGE.BIN", "/other", "12G4:0", "VGA.BIN"},
        {"IMAGE.BIN", "release"},
        {"NONE.BIN", "/D"},
        // The options that make room.
        {"--best", "IMAGE.BIN", "/vga", "VGA.BIN"},
        {"--repack", "LARGE.BIN"},
        {"--best", "--repack", "IMAGE.BIN", "/vga", "VGA.BIN"},
    };
    TempDir temporary;  // the system's temporary folder of the runs: the dry run's own folder goes there
    for (const Words& run : runs) {
        std::string text;
        for (const std::string& w : run) text += w + " ";
        SCOPED_TRACE(text);
        TempDir real, dry;
        fill(real.path);
        fill(dry.path);
        const FolderListing before = listing_of(dry.path, true);
        const FolderListing real_before = listing_of(real.path);
        auto environment = [&](const TempDir& dir) {
            // The system's temporary folder as every host names it (TMP and TEMP on Windows).
            return std::vector<std::string>{"KELPIX_DRIVE_I=" + dir.file("drive-i"), "TMPDIR=" + temporary.path,
                                            "TMP=" + temporary.path, "TEMP=" + temporary.path, "_last=IMAGE",
                                            "PATH=/usr/bin:/bin"};
        };
        Words dry_words = run;
        dry_words.insert(dry_words.begin(), "--dry-run");
        const ProgramRun done = run_program(KELPIX_BINARY, run, real.path, environment(real));
        const ProgramRun shown = run_program(KELPIX_BINARY, dry_words, dry.path, environment(dry));
        EXPECT_EQ(shown.status, done.status);
        EXPECT_EQ(shown.out, done.out);
        ASSERT_EQ(shown.err.substr(0, done.err.size()), done.err);
        const std::string summary = shown.err.substr(done.err.size());
        EXPECT_TRUE(listing_of(dry.path, true) == before) << names_of(listing_of(dry.path, true));
        EXPECT_TRUE(fs::is_empty(temporary.path));

        // A run that edits gives its summary; one that ends before (a usage, no image) gives none.
        const bool edited = done.out.find("Syntax:") == std::string::npos && done.out.find("file not found") == std::string::npos;
        if (!edited) {
            EXPECT_EQ(summary, "");
            continue;
        }
        EXPECT_EQ(summary.rfind("Dry run: nothing was written", 0), 0u) << summary;
        // The files it would write are those the real run made or changed, but the image.
        const std::string image = run[0] == "--best" || run[0] == "--repack" ? run[run[1] == "--repack" ? 2 : 1] : run[0];
        const FolderListing real_after = listing_of(real.path);
        std::string changed;
        for (const auto& [name, entry] : real_after) {
            if (name == image || name.find('/') != std::string::npos) continue;
            if (!real_before.count(name) || !(real_before.at(name) == entry)) changed += (changed.empty() ? "" : ", ") + name;
        }
        if (changed.empty()) {
            EXPECT_EQ(summary.find("files it would write"), std::string::npos) << summary;
        } else {
            EXPECT_NE(summary.find("  files it would write: " + changed + "\n"), std::string::npos) << summary;
        }
        // Its module lines are what --diff finds between the image before and after the real run.
        if (read_file(real.file(image)) == read_file(dry.file(image))) {
            EXPECT_NE(summary.find("the run would change nothing in " + image + ".\n"), std::string::npos) << summary;
            continue;
        }
        ASSERT_TRUE(write_file(real.file("BEFORE.BIN"), read_file(dry.file(image)).value()));
        const ProgramRun diff = run_program(KELPIX_BINARY, {"--diff", "BEFORE.BIN", image}, real.path);
        EXPECT_EQ(diff.status, 1) << diff.out;
        EXPECT_EQ(summary_lines(summary, "added"), diff_count(diff.out, " only in " + image)) << summary << diff.out;
        EXPECT_EQ(summary_lines(summary, "released"), diff_count(diff.out, " only in BEFORE.BIN")) << summary << diff.out;
        const int changed_modules = std::max(diff_count(diff.out, " module changed"), diff_count(diff.out, " modules changed"));
        EXPECT_EQ(summary_lines(summary, "replaced"), changed_modules) << summary << diff.out;
        EXPECT_NE(summary.find("\n  room left: "), std::string::npos) << summary;
    }
}

// --dry-run and --output exclude each other; the summary of an edit gives the figures the run's
// image has.
TEST(DryRun, SaysWhatWouldChangeInFigures) {
    TempDir dir;
    fill(dir.path);
    const ProgramRun both = run_program(KELPIX_BINARY, {"-n", "-o", "NEW.BIN", "IMAGE.BIN", "/D"}, dir.path);
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "Options --dry-run and --output go one without the other: a dry run writes nothing.\n");
    const ProgramRun run = run_program(KELPIX_BINARY, {"-n", "IMAGE.BIN", "/ncr", "release", "/vsa"}, dir.path,
                                       {"KELPIX_DRIVE_I=" + dir.file("drive-i")});
    EXPECT_EQ(run.status, 0) << run.err;
    // NCR.BIN takes 3000h bytes, VSA66.BIN 600h; the area runs from 10000h to 1B000h.
    const std::string summary = run.err.substr(run.err.find("Dry run:"));
    EXPECT_EQ(summary,
              "Dry run: nothing was written. The run would leave IMAGE.BIN so:\n"
              "  released 0800:0000 NCR.BIN (" + std::to_string(0x3000 - 7 - 28) + " bytes), freeing 12288 bytes of the module area\n"
              "  added    4004:0000 VSA66.BIN (" + std::to_string(0x600 - 9 - 28) + " bytes), taking 1536 bytes of the module area\n"
              "  room left: " + std::to_string(0xB000 - 0x1000 - 0x600 - 1) + " bytes in the module area (" +
                  std::to_string(0xB000 - 0x4000 - 1) + " before)\n");
}

// What a run says because it may not write the image (a file the user may not write, a folder
// that takes no working copy) or a file of its own in the current directory (a temporary member,
// a payload), the dry run says too, from the permissions alone.
TEST(DryRun, SaysWhatTheRunSaysOfAnImageItMayNotWrite) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits and other users are POSIX";
#else
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool file_writable;    // the user may write the image
        bool folder_writable;  // ... and make a file in its folder, the current directory
        std::string says;      // on standard error, by the run and the dry run alike (DIR: the folder)
        std::vector<std::string> words = {"IMAGE.BIN", "/ncr", "release"};
    };
    const Case cases[] = {
        {"a read-only image", false, true, "IMAGE.BIN is read-only: it can be listed, not changed.\n"},
        {"a folder that takes no new file", true, false, "Can't make a working copy of IMAGE.BIN: it is written in place.\n"},
        {"no temporary member", true, false, "No temporary member file could be made in DIR: Permission denied\n",
         {"IMAGE.BIN", "/ncr", "release", "/other", "9000:0", "VGA.BIN"}},
        {"no payload file", true, false, "", {"IMAGE.BIN", "/cpucode"}},
    };
    TempDir temporary;
    ASSERT_EQ(::chmod(temporary.path.c_str(), 0777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir real, dry;
        ChildEnd ends[2];
        FolderListing before;
        for (int side = 0; side < 2; ++side) {
            const TempDir& dir = side == 0 ? real : dry;
            fill(dir.path);
            ChildSetup setup;
            setup.cwd = dir.path;
            setup.environment = {"TMPDIR=" + temporary.path};
            ASSERT_EQ(::chmod(dir.file("IMAGE.BIN").c_str(), c.file_writable ? 0666 : 0444), 0);
            if (root) {
                setup.user = 65534;  // the files and the folder stay root's
                ASSERT_EQ(::chmod(dir.path.c_str(), c.folder_writable ? 0777 : 0755), 0);
            } else {
                ASSERT_EQ(::chmod(dir.path.c_str(), c.folder_writable ? 0755 : 0555), 0);
            }
            if (side == 1) before = listing_of(dir.path, true);
            std::vector<std::string> words = c.words;
            if (side == 1) words.insert(words.begin(), "-n");
            ends[side] = run_child(KELPIX_BINARY, words, setup);
            ASSERT_TRUE(ends[side].exited()) << ends[side].err;
            if (ends[side].exit_status() == 127) GTEST_SKIP() << "the run could not be made as another user";
            for (std::string* text : {&ends[side].out, &ends[side].err}) {
                for (std::size_t at; (at = text->find(dir.path)) != std::string::npos;) text->replace(at, dir.path.size(), "DIR");
            }
            if (side == 1) {
                EXPECT_TRUE(listing_of(dir.path, true) == before) << names_of(listing_of(dir.path, true));
            }
            ::chmod(dir.path.c_str(), 0755);
        }
        EXPECT_EQ(ends[1].exit_status(), ends[0].exit_status());
        EXPECT_EQ(ends[1].out, ends[0].out);
        EXPECT_EQ(ends[0].err.substr(0, c.says.size()), c.says);
        ASSERT_EQ(ends[1].err.substr(0, ends[0].err.size()), ends[0].err);
        EXPECT_EQ(ends[1].err.find("Dry run: nothing was written", ends[0].err.size()), ends[0].err.size()) << ends[1].err;
        EXPECT_TRUE(fs::is_empty(temporary.path));
    }
#endif
}

// A signal that ends a dry run removes its folder and what is in it: the staging file of a step
// before, the temporary member of the compression it was in; the user's folder is as it was.
TEST(DryRun, ASignalLeavesNoFolderOfItsOwn) {
#ifdef _WIN32
    GTEST_SKIP() << "sends POSIX signals";
#else
    TempDir dir, temporary;
    fill(dir.path);
    ASSERT_TRUE(write_file(dir.file("SLOW.BIN"), random_bytes(3u << 20, 31)));
    const FolderListing before = listing_of(dir.path, true);
    ChildSetup setup;
    setup.cwd = dir.path;
    setup.environment = {"TMPDIR=" + temporary.path};
    Child child = start_child(KELPIX_BINARY, {"-n", "--best", "IMAGE.BIN", "/vga", "VGA.BIN", "/other", "9000:0", "SLOW.BIN"}, setup);
    // The dry run's folder, once it holds the first step's staging file and the second one's member.
    auto caught = [&] {
        for (const fs::directory_entry& folder : fs::directory_iterator(temporary.path)) {
            const std::set<std::string> names = folder_entries(folder.path().string());
            const bool member = std::any_of(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
            if (names.count("bios.rom") && member) return true;
        }
        return false;
    };
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        seen = caught();
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_TRUE(seen) << "the run was not caught in its second compression";
    ::kill(child.pid, SIGTERM);
    const ChildEnd end = wait_child(child);
    EXPECT_EQ(end.signal_number(), SIGTERM) << end.err;
    EXPECT_TRUE(fs::is_empty(temporary.path));
    EXPECT_TRUE(listing_of(dir.path, true) == before) << names_of(listing_of(dir.path, true));
#endif
}
