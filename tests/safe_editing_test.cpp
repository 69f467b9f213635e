// Editing safely through the kelpix binary: what a run leaves in the image and beside it when
// things go wrong. Each test makes its fault as a user's shell, another run or a crash would:
// closed descriptors, a file-size limit, signals, SIGKILL, a second run at the same time.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "child_process.h"
#include "components/sample_sources.h"
#include "edit_bench.h"
#include "lh5_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kWorkingCopyPrefix = "kelpix";  // temporary member files and working copies

// The modules of the chain that begins at file offset `at`, by load segment: the name in each
// header. Stops at an end of chain or at a header that is no member.
std::map<std::uint16_t, std::string> modules_at(const Bytes& image, std::size_t at) {
    std::map<std::uint16_t, std::string> modules;
    while (at + 32 <= image.size() && !(image[at + 7] == 0xFF && image[at + 8] == 0xFF) &&
           std::equal(image.begin() + static_cast<long>(at) + 2, image.begin() + static_cast<long>(at) + 5,
                      "-lh")) {
        const std::size_t name_length = image[at + 21];
        const std::uint16_t segment = static_cast<std::uint16_t>(image[at + 17] | (image[at + 18] << 8));
        if (at + 22 + name_length > image.size()) break;
        modules[segment] = std::string(image.begin() + static_cast<long>(at) + 22,
                                       image.begin() + static_cast<long>(at + 22 + name_length));
        at += image[at] + 3u + (image[at + 7] | (image[at + 8] << 8));
    }
    return modules;
}

struct stat status_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// A folder with an image IMAGE.BIN and the component files of a test. Runs of kelpix start
// there.
class SafeEditing : public ::testing::Test {
protected:
    TempDir dir;
    SampleImage layout;  // of IMAGE.BIN
    Bytes original;      // IMAGE.BIN as written
    Bytes vga = sample_data(24000, 11);

    void SetUp() override {
        layout.modules = {member_of_span("NCR.BIN", 0x0800, 0x3000, 2), member_of_span("LOGO.BIN", 0x4000, 0x1000, 3)};
        write_image(layout);
        ASSERT_TRUE(write_file(dir.file("VGA.BIN"), vga));
    }

    void write_image(const SampleImage& image_layout, const std::string& name = "IMAGE.BIN") {
        layout = image_layout;
        original = build_sample_image(layout);
        ASSERT_TRUE(write_file(dir.file(name), original));
    }

    ChildEnd kelpix(const std::vector<std::string>& arguments, ChildSetup setup = {}) {
        if (setup.cwd.empty()) setup.cwd = dir.path;
        return run_child(KELPIX_BINARY, arguments, setup);
    }

    Bytes file(const std::string& name) const { return read_file(dir.file(name)).value_or(Bytes{}); }
    Bytes image() const { return file("IMAGE.BIN"); }

    // The image that a plain run of `arguments` makes of the same files, in a folder of its own.
    Bytes reference(const std::vector<std::string>& arguments, const std::string& image_name = "IMAGE.BIN") {
        TempDir copy;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path)) {
            if (entry.is_regular_file()) fs::copy_file(entry.path(), copy.path + "/" + entry.path().filename().string());
        }
        ChildSetup setup;
        setup.cwd = copy.path;
        run_child(KELPIX_BINARY, arguments, setup);
        return read_file(copy.file(image_name)).value_or(Bytes{});
    }

    // A run's set-up in this folder.
    ChildSetup here() const {
        ChildSetup setup;
        setup.cwd = dir.path;
        return setup;
    }

    std::vector<std::string> leftovers() const { return names_beginning(dir.path, kWorkingCopyPrefix); }

    // The modules of the first chain of the image file, by load segment.
    std::map<std::uint16_t, std::string> modules(const std::string& name = "IMAGE.BIN") const {
        return modules_at(file(name), sample_area_origin(layout));
    }
};

}  // namespace

TEST_F(SafeEditing, ClosedStandardDescriptorsTakeNoFile) {
    const std::vector<std::string> arguments = {"IMAGE.BIN", "/vga", "VGA.BIN"};
    const Bytes expected = reference(arguments);
    ASSERT_NE(expected, original);
    struct Case {
        bool close_stdout;
        bool close_stderr;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.close_stdout ? "1" : "") + (c.close_stderr ? "2" : ""));
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
        ChildSetup setup;
        setup.close_stdout = c.close_stdout;
        setup.close_stderr = c.close_stderr;
        EXPECT_EQ(kelpix(arguments, setup).exit_status(), 0);
        EXPECT_EQ(image(), expected);
    }
}

TEST_F(SafeEditing, StandardOutputWithoutReaderStillSavesTheEdit) {
    const std::vector<std::string> arguments = {"IMAGE.BIN", "/vga", "VGA.BIN"};
    const Bytes expected = reference(arguments);
    ChildSetup setup;
    setup.stdout_to_closed_pipe = true;  // as `| head -1` once head has gone
    const ChildEnd end = kelpix(arguments, setup);
    EXPECT_EQ(end.exit_status(), 0) << "signal " << end.signal_number();
    EXPECT_EQ(image(), expected);
}

TEST_F(SafeEditing, AFatalErrorOfTheCompressorKeepsWhatWasDoneBefore) {
    // Too large for the file-size limit even when stored; the image's working copy fits.
    ASSERT_TRUE(write_file(dir.file("BIG.ROM"), random_bytes(300000, 7)));
    const Bytes after_release = reference({"IMAGE.BIN", "/ncr", "release"});
    struct Case {
        std::vector<std::string> arguments;
        bool released;
    };
    const Case cases[] = {
        {{"IMAGE.BIN", "/ncr", "release", "/other", "8000:0", "BIG.ROM", "/logo", "release"}, true},
        {{"IMAGE.BIN", "/other", "8000:0", "BIG.ROM"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
        const ino_t inode = status_of(dir.file("IMAGE.BIN")).st_ino;
        ChildSetup setup;
        setup.file_size_limit = 160 * 1024;
        const ChildEnd end = kelpix(c.arguments, setup);
        EXPECT_EQ(end.exit_status(), 1) << "signal " << end.signal_number();
        const std::string ending = (c.released ? "[NCR] ROM is released" : "") + std::string("Adding BIG.ROM Unable to write\n");
        ASSERT_GE(end.out.size(), ending.size()) << end.out;
        EXPECT_EQ(end.out.substr(end.out.size() - ending.size()), ending);  // the last step is never reached
        EXPECT_EQ(image(), c.released ? after_release : original);
        if (!c.released) {
            EXPECT_EQ(status_of(dir.file("IMAGE.BIN")).st_ino, inode);  // not even replaced
        }
        EXPECT_TRUE(leftovers().empty());
        EXPECT_FALSE(fs::exists(dir.file("bios.rom")));
    }
}

TEST_F(SafeEditing, NewFilesGetTheUsualMode) {
    ASSERT_TRUE(write_file(dir.file("CPUCODE.EXE"), build_sample_executable(2, sample_data(3000, 5))));
    for (mode_t mask : {mode_t{022}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        for (const char* name : {"bios.rom", "CPUCODE.BIN"}) fs::remove(dir.file(name));
        ChildSetup setup;
        setup.umask = mask;
        EXPECT_EQ(kelpix({"IMAGE.BIN", "/vga", "VGA.BIN", "/cpucode"}, setup).exit_status(), 0);
        for (const char* name : {"bios.rom", "CPUCODE.BIN"}) {
            EXPECT_EQ(status_of(dir.file(name)).st_mode & 07777, 0666 & ~mask) << name;
        }
    }
}
