// Every file call of a whole edit made to fail, one at a time, through the fault seam of the
// platform layer (platform/fault_seam.h, the `kelpix-faults` program): a release, an insertion
// that moves on to the second 64 KB, a logo made from a bitmap, and an extraction. After each
// failure the image must be the old one or the whole new one, no file of the run's own may be
// left, and the run must end with status 1 and a message, or with status 0 and the whole new
// result where the call was not needed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/sample_image.h"
#include "tests/support/sample_sources.h"
#include "edit_bench.h"

#ifdef KELPIX_FAULTS_BINARY

namespace {

namespace fs = std::filesystem;

// An edit and the files it reads and writes.
struct Edit {
    const char* what;
    std::vector<std::string> arguments;  // in the edit's folder
    std::string image;                   // the image it edits (or reads)
};

// The files of a folder, by name, with their bytes: the ones a run writes under their own names.
std::map<std::string, Bytes> files_in(const std::string& folder) {
    std::map<std::string, Bytes> files;
    if (!fs::exists(folder)) return files;
    for (const std::string& name : folder_entries(folder)) files[name] = read_file(folder + "/" + name).value_or(Bytes{});
    return files;
}

// The files a run makes for itself and must never leave: working copies, temporary members,
// the logo's temporary file, extraction outputs not yet whole, all named ".NAME.kelpix-XXXXXX".
std::vector<std::string> run_files(const std::string& folder) {
    std::vector<std::string> found;
    if (!fs::exists(folder)) return found;
    for (const std::string& name : folder_entries(folder)) {
        if (name.front() == '.' && name.find(".kelpix-") != std::string::npos) found.push_back(name);
    }
    return found;
}

// What the seam's log says: the kind of every call made, in order, and which one failed.
struct CallLog {
    std::vector<std::string> kinds;
    std::string failed;  // the kind of the call made to fail, empty when none was
};

CallLog read_log(const std::string& path) {
    CallLog log;
    const Bytes bytes = read_file(path).value_or(Bytes{});
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, kind, failed;
        words >> number >> kind >> failed;
        log.kinds.push_back(kind);
        if (failed == "failed") log.failed = kind;
    }
    return log;
}

class FaultWalk : public ::testing::Test {
protected:
    TempDir dir;          // the runs' folder
    TempDir logs;         // the seam's logs, outside the runs' folder
    Bytes image_bytes;    // IMAGE.BIN, 128 KB
    Bytes large_bytes;    // LARGE.BIN, 256 KB, its first 64 KB full

    void SetUp() override {
        SampleImage image;
        image.modules = {member_of_span("NCR.BIN", 0x0800, 0x3000, 2), member_of_span("LOGO.BIN", 0x4000, 0x1000, 3)};
        image_bytes = build_sample_image(image);
        SampleImage large;
        large.size = 0x40000;
        large.modules = {member_of_span("VGA.BIN", 0x7000, 0x8000, 4), member_of_span("NCR.BIN", 0x0800, 0x7000, 5)};
        large.second_bank = {member_of_span("AHA.BIN", 0x1000, 0x900, 6)};
        large_bytes = build_sample_image(large);
        ASSERT_TRUE(write_file(dir.file("VGA2.LZH"), module_bytes(member_of_span("VGA2.BIN", 0x7000, 0x8000, 7))));
        ASSERT_TRUE(write_file(dir.file("ONE.BIN"), sample_data(6000, 8)));
        ASSERT_TRUE(write_file(dir.file("BANDS.BMP"), build_sample_bitmap(sample_banded_bitmap(64, 24))));
        reset();
    }

    // The folder as before a run: the images as built, no staging file, no extraction.
    void reset() {
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image_bytes));
        ASSERT_TRUE(write_file(dir.file("LARGE.BIN"), large_bytes));
        fs::remove(dir.file("bios.rom"));
        fs::remove_all(dir.file("OUT"));
    }

    // Runs kelpix-faults with the Nth file call failing (0: none); its log in `log`.
    ChildEnd run(const Edit& edit, unsigned long n, CallLog& log) {
        const std::string log_path = logs.file("calls");
        fs::remove(log_path);
        ChildSetup setup;
        setup.cwd = dir.path;
        setup.environment = {"KELPIX_FAULT_AT=" + std::to_string(n), "KELPIX_FAULT_LOG=" + log_path};
        ChildEnd end = run_child(KELPIX_FAULTS_BINARY, edit.arguments, setup);
        log = read_log(log_path);
        return end;
    }

    Bytes bytes_of_image(const Edit& edit) const { return read_file(dir.file(edit.image)).value_or(Bytes{}); }
};

}  // namespace

TEST_F(FaultWalk, EveryFileCallOfAnEditFailsWithoutHarm) {
    const Edit edits[] = {
        {"a release", {"IMAGE.BIN", "/ncr", "release"}, "IMAGE.BIN"},
        {"an insertion that moves on to the second 64 KB", {"LARGE.BIN", "/other", "9000:0", "ONE.BIN"}, "LARGE.BIN"},
        {"a logo from a bitmap", {"IMAGE.BIN", "/logo", "BANDS.BMP"}, "IMAGE.BIN"},
        {"an extraction", {"--extract", "IMAGE.BIN", "OUT"}, "IMAGE.BIN"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        reset();
        const Bytes old_image = bytes_of_image(edit);
        CallLog whole;
        const ChildEnd reference = run(edit, 0, whole);
        ASSERT_EQ(reference.exit_status(), 0) << reference.out << reference.err;
        const Bytes new_image = bytes_of_image(edit);
        const std::map<std::string, Bytes> extracted = files_in(dir.file("OUT"));
        if (edit.arguments[0] != "--extract") {
            ASSERT_NE(new_image, old_image);
        }
        ASSERT_FALSE(whole.kinds.empty());

        std::map<std::string, int> kinds;  // calls of the edit by kind
        int failed_runs = 0;
        int unneeded = 0;
        for (unsigned long n = 1; n <= whole.kinds.size(); ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " (" + whole.kinds[n - 1] + ")");
            ++kinds[whole.kinds[n - 1]];
            reset();
            CallLog log;
            const ChildEnd end = run(edit, n, log);
            ASSERT_TRUE(end.exited()) << "signal " << end.signal_number() << "\n" << end.out << end.err;
            EXPECT_EQ(log.failed, whole.kinds[n - 1]) << "the runs went different ways before the call";
            const Bytes after = bytes_of_image(edit);
            EXPECT_TRUE(after == old_image || after == new_image) << "a torn image\n" << end.out << end.err;
            EXPECT_TRUE(run_files(dir.path).empty()) << run_files(dir.path)[0];
            EXPECT_TRUE(run_files(dir.file("OUT")).empty());
            // What an extraction left under a file's own name is that file whole (the index says
            // what became of each module, and so differs).
            for (const auto& [name, bytes] : files_in(dir.file("OUT"))) {
                if (name.front() != '.' && name != "modules.json") {
                    ASSERT_EQ(extracted.count(name), 1u) << name;
                    EXPECT_TRUE(bytes == extracted.at(name)) << name << " is not the whole file";
                }
            }
            if (end.exit_status() == 0) {
                ++unneeded;
                EXPECT_TRUE(after == new_image) << "status 0, but the edit was not made";
                EXPECT_TRUE(files_in(dir.file("OUT")) == extracted) << "status 0, but not every file was written";
                continue;
            }
            ++failed_runs;
            EXPECT_EQ(end.exit_status(), 1);
            // A message says what failed: on standard error, or one of the steps' own texts on
            // standard output ("Can't open NAME file").
            EXPECT_TRUE(!end.err.empty() || end.out.find("Can't open") != std::string::npos) << "no message:\n" << end.out;
        }
        std::string tally;
        for (const auto& [kind, count] : kinds) tally += " " + kind + " " + std::to_string(count);
        std::printf("%s: %zu file calls (%s), each made to fail: %d ended the run with status 1, %d were not needed\n",
                    edit.what, whole.kinds.size(), tally.c_str() + 1, failed_runs, unneeded);
    }
}

// The same walk over a run whose result goes to another file: whatever call fails, the image
// is as it was, and NEW is the old NEW or the whole new result; a run that ends with status 0 has
// written that result.
TEST_F(FaultWalk, EveryFileCallOfARunWithAnOutputLeavesTheOldOrTheWholeNewOutput) {
    const Edit edit = {"an output", {"-o", "NEW.BIN", "LARGE.BIN", "/other", "9000:0", "ONE.BIN"}, "LARGE.BIN"};
    const Bytes old_output = bytes_of("the NEW of an earlier run");
    reset();
    ASSERT_TRUE(write_file(dir.file("NEW.BIN"), old_output));
    CallLog whole;
    const ChildEnd reference = run(edit, 0, whole);
    ASSERT_EQ(reference.exit_status(), 0) << reference.out << reference.err;
    const Bytes new_output = read_file(dir.file("NEW.BIN")).value_or(Bytes{});
    ASSERT_NE(new_output, large_bytes);
    int failed_runs = 0;
    for (unsigned long n = 1; n <= whole.kinds.size(); ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " (" + whole.kinds[n - 1] + ")");
        reset();
        ASSERT_TRUE(write_file(dir.file("NEW.BIN"), old_output));
        CallLog log;
        const ChildEnd end = run(edit, n, log);
        ASSERT_TRUE(end.exited()) << "signal " << end.signal_number() << "\n" << end.out << end.err;
        EXPECT_TRUE(bytes_of_image(edit) == large_bytes) << "the image was written";
        const Bytes output = read_file(dir.file("NEW.BIN")).value_or(Bytes{});
        EXPECT_TRUE(output == old_output || output == new_output) << "a torn NEW\n" << end.out << end.err;
        EXPECT_TRUE(run_files(dir.path).empty()) << run_files(dir.path)[0];
        if (end.exit_status() == 0) {
            EXPECT_TRUE(output == new_output) << "status 0, but NEW is not the result";
            continue;
        }
        ++failed_runs;
        EXPECT_EQ(end.exit_status(), 1);
        EXPECT_FALSE(end.err.empty()) << "no message:\n" << end.out;
    }
    EXPECT_GT(failed_runs, 0);
    std::printf("%s: %zu file calls, each made to fail: %d ended the run with status 1\n", edit.what, whole.kinds.size(),
                failed_runs);
}

#endif
