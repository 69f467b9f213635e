// Editing safely through the kelpix binary: what a run leaves in the image and beside it when
// things go wrong. Each test makes its fault as a user's shell, another run or a crash would:
// closed descriptors, a file-size limit, signals, SIGKILL, a second run at the same time.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "tests/support/programs.h"
#include "tests/support/sample_sources.h"
#include "edit_bench.h"
#include "lh5_support.h"
#include "lzh/lh5_decoder.h"
#include "lzh/member_header.h"
#include "platform/file_identity.h"
#include "platform/image_lock.h"
#include "platform/little_endian.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The files a run makes for itself in a folder: working copies and temporary member files, each
// named ".IMAGE.kelpix-" and six characters.
std::vector<std::string> run_files_in(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : folder_entries(folder)) {
        if (name.front() == '.' && name.find(".kelpix-") != std::string::npos) found.push_back(name);
    }
    return found;
}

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

#ifndef _WIN32
struct stat status_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}
#endif

// Waits up to ten seconds for `ready`, checking every millisecond.
bool wait_until(const std::function<bool()>& ready) {
    for (int i = 0; i < 10000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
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

    // Empties the folder and writes the image of the present layout again, for the next case.
    void start_afresh() {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path)) fs::remove(entry.path());
        write_image(layout);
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

    // Two inputs for two runs at once, each compressing for a while.
    void write_two_inputs() {
        ASSERT_TRUE(write_file(dir.file("A.ROM"), sample_data(20000, 21)));
        ASSERT_TRUE(write_file(dir.file("B.ROM"), sample_data(20000, 22)));
    }

    std::vector<std::string> leftovers() const { return run_files_in(dir.path); }

    // Waits until a started run says something on standard error: that it waits for the lock.
    static bool says_it_waits(const Child& child) {
        const std::string err_path = child.capture->file("err");
        return wait_until([&] { return fs::exists(err_path) && fs::file_size(err_path) > 0; });
    }

    // A 256 KB image LARGE.BIN whose first 64 KB is full, and the ready members VGA2.LZH and
    // LOGO.LZH: the steps `/vga VGA2.LZH /logo LOGO.LZH` (kMoveSteps) change its VGA module and
    // move on to the second 64 KB, which makes the working copy before any later step. Returns
    // the image as written.
    Bytes write_large_image_to_move_in() {
        SampleImage large;
        large.size = 0x40000;
        large.modules = {member_of_span("VGA.BIN", 0x7000, 0x8000, 4), member_of_span("NCR.BIN", 0x0800, 0x7000, 5)};
        const Bytes bytes = build_sample_image(large);
        EXPECT_TRUE(write_file(dir.file("LARGE.BIN"), bytes));
        EXPECT_TRUE(write_file(dir.file("VGA2.LZH"), module_bytes(member_of_span("VGA2.BIN", 0x7000, 0x8000, 6))));
        EXPECT_TRUE(write_file(dir.file("LOGO.LZH"), module_bytes(member_of_span("LOGO.BIN", 0x4000, 0x1000, 7))));
        return bytes;
    }

    // Plays another run's commit: IMAGE.BIN is replaced by the image with a VGA module added.
    void commit_image_with_vga(const std::string& image = "IMAGE.BIN") {
        SampleImage committed = layout;
        committed.modules.push_back(member_of_span("VGA.BIN", 0x7000, 0x800, 7));
        ASSERT_TRUE(write_file(dir.file("NEW.BIN"), build_sample_image(committed)));
        fs::rename(dir.file("NEW.BIN"), dir.file(image));
    }

#ifndef _WIN32
    // Runs `arguments` in a current directory that takes no new file, ro/, with rw/IMAGE.BIN, a
    // copy of the image, beside it: the folder belongs to root and the run to nobody, or, run by
    // an ordinary user, the folder is made read-only. Exit status 127 when the run cannot be made
    // as another user.
    ChildEnd run_where_no_file_can_be_made(const std::vector<std::string>& arguments) {
        const bool root = ::geteuid() == 0;
        EXPECT_EQ(::chmod(dir.path.c_str(), 0755), 0);
        fs::create_directory(dir.file("ro"));
        fs::create_directory(dir.file("rw"));
        fs::copy_file(dir.file("IMAGE.BIN"), dir.file("rw/IMAGE.BIN"), fs::copy_options::overwrite_existing);
        ChildSetup setup;
        setup.cwd = dir.file("ro");
        if (root) {
            EXPECT_EQ(::chown(dir.file("rw").c_str(), 65534, 65534), 0);
            EXPECT_EQ(::chown(dir.file("rw/IMAGE.BIN").c_str(), 65534, 65534), 0);
            EXPECT_EQ(::chmod(dir.file("VGA.BIN").c_str(), 0644), 0);
            setup.user = 65534;
        } else {
            EXPECT_EQ(::chmod(dir.file("ro").c_str(), 0555), 0);
        }
        const ChildEnd end = kelpix(arguments, setup);
        if (!root) ::chmod(dir.file("ro").c_str(), 0755);
        return end;
    }
#endif

    // The decoded data of the first chain's module of `segment` in IMAGE.BIN; empty when there
    // is none or it does not decode.
    Bytes module_data(std::uint16_t segment) const {
        const Bytes bytes = image();
        std::size_t at = sample_area_origin(layout);
        while (at + 32 <= bytes.size() && !(bytes[at + 7] == 0xFF && bytes[at + 8] == 0xFF)) {
            if (read_le16(bytes.data() + at + 17) == segment) {
                auto decoder = std::make_unique<MemberDecoder>();
                Bytes data;
                MemberHeader header;
                const DecodeSink sink = [&data](const std::uint8_t* piece, std::size_t count) {
                    data.insert(data.end(), piece, piece + count);
                    return true;
                };
                const MemberCheck check = decode_member(*decoder, bytes.data() + at, bytes.size() - at, sink, header);
                return check.fault == MemberFault::None ? data : Bytes{};
            }
            at += bytes[at] + 3u + read_le16(bytes.data() + at + 7);
        }
        return {};
    }

    // The modules of the first chain of the image file, by load segment.
    std::map<std::uint16_t, std::string> modules(const std::string& name = "IMAGE.BIN") const {
        return modules_at(file(name), sample_area_origin(layout));
    }
};

}  // namespace

TEST_F(SafeEditing, FilesTheRunWritesAreNeverItsInputs) {
#ifdef _WIN32
    GTEST_SKIP() << "makes symbolic links, which wine cannot make";
#else
    const Bytes payload = sample_data(3000, 5);
    const Bytes dsdt = sample_data(700, 6);
    const Bytes after_release = reference({"IMAGE.BIN", "/ncr", "release"});
    struct Case {
        const char* what;
        std::function<void()> prepare;     // makes the files; IMAGE.BIN is there already
        std::vector<std::string> arguments;
        std::string image_name;            // the image as it is called afterwards
        std::string message;               // the refusal
        std::string kept;                  // an input that must keep its bytes
        bool released;                     // the NCR release after the refused step was saved
    };
    const std::string exe = "CPUCODE.EXE";
    const Case cases[] = {
        {"image named bios.rom", [&] { fs::rename(dir.file("IMAGE.BIN"), dir.file("bios.rom")); },
         {"bios.rom", "/vga", "VGA.BIN", "/ncr", "release"}, "bios.rom",
         "Can't write bios.rom file: it is the same file as bios.rom.\n", "", true},
        {"image named CPUCODE.BIN",
         [&] {
             fs::rename(dir.file("IMAGE.BIN"), dir.file("CPUCODE.BIN"));
             ASSERT_TRUE(write_file(dir.file(exe), build_sample_executable(2, payload)));
         },
         {"CPUCODE.BIN", "/cpucode"}, "CPUCODE.BIN", "Can't write CPUCODE.BIN file: it is the same file as CPUCODE.BIN.\n",
         exe, false},
        {"component named bios.rom", [&] { ASSERT_TRUE(write_file(dir.file("bios.rom"), vga)); },
         {"IMAGE.BIN", "/vga", "bios.rom"}, "IMAGE.BIN", "Can't write bios.rom file: it is the same file as bios.rom.\n",
         "bios.rom", false},
        {"payload file linked to the image",
         [&] {
             fs::create_symlink("IMAGE.BIN", dir.file("CPUCODE.BIN"));
             ASSERT_TRUE(write_file(dir.file(exe), build_sample_executable(2, payload)));
         },
         {"IMAGE.BIN", "/cpucode", "/ncr", "release"}, "IMAGE.BIN",
         "Can't write CPUCODE.BIN file: it is the same file as IMAGE.BIN.\n", exe, true},
        {"table file linked to the DSDT",
         [&] {
             ASSERT_TRUE(write_file(dir.file("ACPITBL.EXE"), build_sample_executable(2, payload)));
             ASSERT_TRUE(write_file(dir.file("DSDT.AML"), dsdt));
             fs::create_hard_link(dir.file("DSDT.AML"), dir.file("ACPITBL.BIN"));
         },
         {"IMAGE.BIN", "/acpitbl"}, "IMAGE.BIN", "Can't write ACPITBL.BIN file: it is the same file as DSDT.AML.\n",
         "DSDT.AML", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_afresh();
        ASSERT_TRUE(write_file(dir.file("VGA.BIN"), vga));
        c.prepare();
        const Bytes kept = c.kept.empty() ? Bytes{} : file(c.kept);

        ChildEnd run = kelpix(c.arguments);
        EXPECT_EQ(run.exit_status(), 1) << run.out << run.err;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(file(c.image_name), c.released ? after_release : original);
        if (!c.kept.empty()) {
            EXPECT_EQ(file(c.kept), kept) << c.kept;
        }
        EXPECT_TRUE(leftovers().empty());
    }
#endif
}

// `/logo` converts its bitmap into a temporary file of the run's own: a "VermoBmp.bmp" of the
// user's (an ordinary file, a link to the image, the bitmap itself under that name) is neither
// written nor deleted, and the logo module is added as ever.
TEST_F(SafeEditing, TheLogoNeverWritesOrDeletesAFileOfTheUsers) {
    const Bytes bitmap = build_sample_bitmap(sample_banded_bitmap(64, 16));
    const Bytes notes = bytes_of("the user's own notes");
    struct Case {
        const char* what;
        std::function<void()> prepare;  // makes VermoBmp.bmp (and the bitmap); IMAGE.BIN is there
        const char* bitmap;             // the file named after /logo
    };
    const Case cases[] = {
        {"a file of the user's", [&] { ASSERT_TRUE(write_file(dir.file("VermoBmp.bmp"), notes)); }, "LOGO.BMP"},
#ifndef _WIN32
        {"a link to the image", [&] { fs::create_symlink("IMAGE.BIN", dir.file("VermoBmp.bmp")); }, "LOGO.BMP"},
#endif
        {"the bitmap itself", [&] { ASSERT_TRUE(write_file(dir.file("VermoBmp.bmp"), bitmap)); }, "VermoBmp.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_afresh();
        ASSERT_TRUE(write_file(dir.file("LOGO.BMP"), bitmap));
        c.prepare();
        const bool link = fs::is_symlink(dir.file("VermoBmp.bmp"));
        const Bytes users = link ? Bytes{} : file("VermoBmp.bmp");

        const ChildEnd run = kelpix({"IMAGE.BIN", "/logo", c.bitmap});
        EXPECT_EQ(run.exit_status(), 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(modules()[0x4000], c.bitmap);
        EXPECT_EQ(fs::is_symlink(dir.file("VermoBmp.bmp")), link);
        if (!link) {
            EXPECT_EQ(file("VermoBmp.bmp"), users);
        }
        EXPECT_TRUE(leftovers().empty());
    }
}

#ifndef _WIN32
namespace {

// A pipe whose read end a started program inherits, as /dev/fd/N, and whose write end stays
// here: fed with `bytes` then closed, or with zeros without end while the program reads.
struct FeedingPipe {
    int read_end = -1;
    int write_end = -1;
    std::thread writer;
    std::atomic<bool> stop{false};

    FeedingPipe() {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        read_end = ends[0];
        write_end = ends[1];
        ::fcntl(write_end, F_SETFD, FD_CLOEXEC);  // the program never holds the write end
    }
    ~FeedingPipe() { finish(); }
    std::string name() const { return "/dev/fd/" + std::to_string(read_end); }

    // Once the program is started: closes the read end here and writes, in the background.
    void feed(const Bytes& bytes, bool endless) {
        ::close(read_end);
        writer = std::thread([this, bytes, endless] {
            std::signal(SIGPIPE, SIG_IGN);
            const Bytes zeros(65536, 0);
            do {
                const Bytes& piece = endless ? zeros : bytes;
                for (std::size_t done = 0; done < piece.size() && !stop;) {
                    const ssize_t n = ::write(write_end, piece.data() + done, piece.size() - done);
                    if (n <= 0) return;  // the reader has gone
                    done += static_cast<std::size_t>(n);
                }
            } while (endless && !stop);
            ::close(write_end);
            write_end = -1;
        });
    }
    void finish() {
        stop = true;
        if (writer.joinable()) writer.join();
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
};

}  // namespace
#endif

// An input that is no ordinary file is read once into a temporary file of the run's, and only
// up to the most a module can unpack to (the bytes real-mode addresses reach, 10FFF0h): a
// device or a pipe without end is refused there, within moments, and a FIFO that nobody writes
// at once; the temporary file never grows past the bound (the run's file-size limit is the
// bound itself, so a write beyond it would fail the run with another message). A pipe that ends
// is an input like a file of its bytes. A regular file of 4 GiB or more is refused before it is
// read: a member's sizes hold 32 bits.
TEST_F(SafeEditing, InputsWithoutEndAreCutAtTheBound) {
#ifdef _WIN32
    GTEST_SKIP() << "devices, FIFOs, inherited pipes and sparse files of 4 GiB are the POSIX system's";
#else
    constexpr unsigned long kBound = 0x10FFF0;
    const Bytes rom = sample_data(20000, 9);
    ASSERT_EQ(::mkfifo(dir.file("FIFO").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  // "PIPE" stands for the fed pipe
        enum { None, Bytes, Endless } feed;
        int status;
        std::string message;
    };
    const std::string over = " that gives more than 1114096 bytes, more than any module unpacks to; nothing was added.\n";
    const Case cases[] = {
        {"/dev/zero", {"/other", "9000:0", "/dev/zero"}, Case::None, 1, "/dev/zero is a character device" + over},
        {"/dev/urandom", {"/vga", "/dev/urandom"}, Case::None, 1, "/dev/urandom is a character device" + over},
        {"a pipe without end", {"/other", "9000:0", "PIPE"}, Case::Endless, 1, "PIPE is a FIFO" + over},
        {"a FIFO nobody writes", {"/other", "9000:0", "FIFO"}, Case::None, 1,
         "FIFO is a FIFO that gave no bytes; nothing was added.\n"},
        {"/dev/null", {"/other", "9000:0", "/dev/null"}, Case::None, 1,
         "/dev/null is a character device that gave no bytes; nothing was added.\n"},
        {"the table file a FIFO", {"/acpi"}, Case::None, 1, "ACPITBL.BIN is a FIFO that gave no bytes; nothing was added.\n"},
        {"a pipe that ends", {"/other", "9000:0", "PIPE"}, Case::Bytes, 0, ".."},  // the progress dots
        {"4 GiB", {"/other", "9000:0", "HUGE.BIN"}, Case::None, 1,
         "HUGE.BIN is 4294967296 bytes long, more than a module's size fields hold (4294967295); nothing was added.\n"},
    };
    ASSERT_EQ(::mkfifo(dir.file("ACPITBL.BIN").c_str(), 0600), 0);
    ASSERT_TRUE(write_file(dir.file("HUGE.BIN"), Bytes{}));
    fs::resize_file(dir.file("HUGE.BIN"), std::uintmax_t{1} << 32);  // sparse: no disk taken
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_image(layout);
        FeedingPipe pipe;
        std::vector<std::string> arguments = {"IMAGE.BIN"};
        for (const std::string& a : c.arguments) arguments.push_back(a == "PIPE" ? pipe.name() : a);
        ChildSetup setup = here();
        setup.file_size_limit = kBound;
        Child child = start_child(KELPIX_BINARY, arguments, setup);
        if (c.feed != Case::None) pipe.feed(rom, c.feed == Case::Endless);
        // Watched every millisecond for up to 20 seconds: the largest file of its own it makes.
        std::uintmax_t largest = 0;
        bool ended = false;
        for (int i = 0; i < 20000 && !ended; ++i) {
            for (const std::string& name : run_files_in(dir.path)) {
                std::error_code error;
                const std::uintmax_t size = fs::file_size(dir.file(name), error);
                if (!error) largest = std::max(largest, size);
            }
            siginfo_t info{};
            ended = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == child.pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!ended) kill_child(child);
        const ChildEnd end = wait_child(child);
        pipe.finish();
        ASSERT_TRUE(ended) << "still running after 20 seconds";
        EXPECT_EQ(end.exit_status(), c.status) << end.out << end.err;
        std::string message = c.message;
        if (message.rfind("PIPE", 0) == 0) message.replace(0, 4, pipe.name());
        EXPECT_EQ(end.err, message);
        EXPECT_LE(largest, kBound);
        EXPECT_TRUE(leftovers().empty());
        if (c.status == 0) {
            // The module added holds the bytes the pipe gave, under the name typed.
            EXPECT_EQ(modules()[0x9000], pipe.name());
            EXPECT_EQ(module_data(0x9000), rom);
        } else {
            EXPECT_EQ(image(), original);
        }
        std::printf("%s: the largest file of the run's own held %ju bytes\n", c.what, largest);
    }
    fs::remove(dir.file("HUGE.BIN"));
#endif
}

// The copy of a stream is a temporary file like the member: where none can be made, the run
// ends as the compressor's fatal error ends it, naming the input, the folder and the reason.
TEST_F(SafeEditing, AStreamWithoutRoomForItsCopyEndsTheRunSayingWhere) {
#ifdef _WIN32
    GTEST_SKIP() << "a folder read-only for another user and /dev/zero are the POSIX system's";
#else
    const ChildEnd end = run_where_no_file_can_be_made({"../rw/IMAGE.BIN", "/other", "9000:0", "/dev/zero"});
    if (end.exit_status() == 127) GTEST_SKIP() << "the binary cannot be run as another user here";
    EXPECT_EQ(end.exit_status(), 1) << end.out << end.err;
    EXPECT_TRUE(end.out.ends_with("Can't open temporary file\n")) << end.out;
    EXPECT_EQ(end.err, "No temporary copy of /dev/zero could be made in " + dir.file("ro") + ": Permission denied\n");
    EXPECT_EQ(file("rw/IMAGE.BIN"), original);
#endif
}

TEST_F(SafeEditing, TwoRunsOnOneImageBothLand) {
    write_image(SampleImage{});  // an empty chain: room for both modules
    write_two_inputs();
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
        Child first = start_child(KELPIX_BINARY, {"IMAGE.BIN", "/vga", "A.ROM"}, here());
        Child second = start_child(KELPIX_BINARY, {"IMAGE.BIN", "/other", "9000:0", "B.ROM"}, here());
        const ChildEnd first_end = wait_child(first);
        const ChildEnd second_end = wait_child(second);
        EXPECT_EQ(first_end.exit_status(), 0) << first_end.out << first_end.err;
        EXPECT_EQ(second_end.exit_status(), 0) << second_end.out << second_end.err;
        // Standard error holds the progress dots and, for the run that came second, one notice;
        // the /vga run's says that A.ROM is no option ROM.
        for (const ChildEnd* end : {&first_end, &second_end}) {
            std::string err = end->err;
            const std::string notice = "Waiting for another run on IMAGE.BIN to finish...\n";
            if (err.rfind(notice, 0) == 0) err.erase(0, notice.size());
            const std::string warning = "A.ROM does not begin with 55h AAh: it is not an option ROM\n";
            if (end == &first_end) {
                EXPECT_EQ(err.rfind(warning, 0), 0u) << end->err;
                err.erase(0, warning.size());
            }
            EXPECT_EQ(err.find_first_not_of('.'), std::string::npos) << end->err;
        }
        const std::map<std::uint16_t, std::string> expected = {{0x7000, "A.ROM"}, {0x9000, "B.ROM"}};
        EXPECT_EQ(modules(), expected);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(SafeEditing, AnImageWhoseNameIsFreeForAMomentIsStillOpened) {
    // Plays the moment of another run's commit on Windows where the image is aside and the
    // working copy not yet in its place: the name comes back 50 ms later.
    fs::rename(dir.file("IMAGE.BIN"), dir.file("ASIDE.BIN"));
    std::thread commit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fs::rename(dir.file("ASIDE.BIN"), dir.file("IMAGE.BIN"));
    });
    LockedImage image = open_locked_image(dir.file("IMAGE.BIN"), [] {});
    [[maybe_unused]] const int error = errno;
    commit.join();
#ifdef _WIN32
    ASSERT_NE(image.file, nullptr);
    EXPECT_TRUE(same_file(image.file.get(), dir.file("IMAGE.BIN")));
#else
    // A POSIX commit renames in one step, so a missing name is missing: it is reported at once.
    EXPECT_EQ(image.file, nullptr);
    EXPECT_EQ(error, ENOENT);
#endif
}

TEST_F(SafeEditing, TwoRunsInOneFolderEachInsertTheirOwnMember) {
    write_image(SampleImage{}, "ONE.BIN");
    ASSERT_TRUE(write_file(dir.file("TWO.BIN"), original));
    write_two_inputs();
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        Child first = start_child(KELPIX_BINARY, {"ONE.BIN", "/vga", "A.ROM"}, here());
        Child second = start_child(KELPIX_BINARY, {"TWO.BIN", "/vga", "B.ROM"}, here());
        EXPECT_EQ(wait_child(first).exit_status(), 0);
        EXPECT_EQ(wait_child(second).exit_status(), 0);
        EXPECT_EQ(modules("ONE.BIN"), (std::map<std::uint16_t, std::string>{{0x7000, "A.ROM"}}));
        EXPECT_EQ(modules("TWO.BIN"), (std::map<std::uint16_t, std::string>{{0x7000, "B.ROM"}}));
    }
}

TEST_F(SafeEditing, AWaitingRunWorksOnTheImageTheOtherCommitted) {
#ifdef _WIN32
    GTEST_SKIP() << "renames a file over the image while this process holds it open and locked, which wine refuses; two real runs on one image are checked by TwoRunsOnOneImageBothLand";
#else
    // This process plays the other run: it holds the lock, then commits a new image.
    LockedImage held = open_locked_image(dir.file("IMAGE.BIN"), [] {});
    ASSERT_NE(held.file, nullptr);
    Child waiting = start_child(KELPIX_BINARY, {"IMAGE.BIN", "/ncr", "release"}, here());
    EXPECT_TRUE(says_it_waits(waiting));

    commit_image_with_vga();
    held.file.reset();  // the commit ends the other run, and its lock goes

    const ChildEnd end = wait_child(waiting);
    EXPECT_EQ(end.exit_status(), 0) << end.out;
    EXPECT_EQ(end.err, "Waiting for another run on IMAGE.BIN to finish...\n");
    EXPECT_EQ(modules(), (std::map<std::uint16_t, std::string>{{0x4000, "LOGO.BIN"}, {0x7000, "VGA.BIN"}}));
#endif
}

// An editing run on the file that an --output run writes holds it to its commit: the output run
// waits for it and puts its result there after it, never under it, whose commit would put the
// file it edited back over the result.
TEST_F(SafeEditing, AnOutputRunWaitsForAnEditOfItsOutput) {
#ifdef _WIN32
    GTEST_SKIP() << "renames a file over the output while this process holds it open and locked, which wine refuses";
#else
    ASSERT_TRUE(write_file(dir.file("OUT.BIN"), original));
    // This process plays an editing run on OUT.BIN: it holds the lock, then commits a new image.
    LockedImage held = open_locked_image(dir.file("OUT.BIN"), [] {});
    ASSERT_NE(held.file, nullptr);
    Child output_run = start_child(KELPIX_BINARY, {"-o", "OUT.BIN", "IMAGE.BIN", "/ncr", "release"}, here());
    EXPECT_TRUE(says_it_waits(output_run));

    commit_image_with_vga("OUT.BIN");
    held.file.reset();

    const ChildEnd end = wait_child(output_run);
    EXPECT_EQ(end.exit_status(), 0) << end.out << end.err;
    EXPECT_EQ(end.err, "Waiting for another run on OUT.BIN to finish...\nWrote OUT.BIN\n");
    EXPECT_EQ(modules("OUT.BIN"), (std::map<std::uint16_t, std::string>{{0x4000, "LOGO.BIN"}}));
    EXPECT_EQ(image(), original);
#endif
}

// Two --output runs, each writing the other's image, both end, each having written its result.
TEST_F(SafeEditing, TwoOutputRunsEachWritingTheOthersImageBothEnd) {
    ASSERT_TRUE(write_file(dir.file("OTHER.BIN"), original));
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        Child first = start_child(KELPIX_BINARY, {"-o", "OTHER.BIN", "IMAGE.BIN", "/ncr", "release"}, here());
        Child second = start_child(KELPIX_BINARY, {"-o", "IMAGE.BIN", "OTHER.BIN", "/logo", "release"}, here());
        const auto wrote = [](const Child& child) {
            const Bytes err = read_file(child.capture->file("err")).value_or(Bytes{});
            return std::string(err.begin(), err.end()).find("Wrote ") != std::string::npos;
        };
        const bool ended = wait_until([&] { return wrote(first) && wrote(second); });
        if (!ended) {
            kill_child(first);
            kill_child(second);
        }
        const ChildEnd first_end = wait_child(first);
        const ChildEnd second_end = wait_child(second);
        ASSERT_TRUE(ended) << "the runs waited for each other";
        EXPECT_EQ(first_end.exit_status(), 0) << first_end.err;
        EXPECT_EQ(second_end.exit_status(), 0) << second_end.err;
        EXPECT_TRUE(first_end.err.ends_with("Wrote OTHER.BIN\n")) << first_end.err;
        EXPECT_TRUE(second_end.err.ends_with("Wrote IMAGE.BIN\n")) << second_end.err;
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
        ASSERT_TRUE(write_file(dir.file("OTHER.BIN"), original));
    }
}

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
    EXPECT_EQ(end.exit_status(), 1) << "signal " << end.signal_number();
    const std::string message = "Can't write standard output: Broken pipe. What the run printed there is lost, but "
                                "IMAGE.BIN is saved with this run's changes.\n";
    EXPECT_TRUE(end.err.ends_with(message)) << end.err;
    EXPECT_EQ(image(), expected);
}

// Every command's output is checked at its end: a report lost to a full disk, a file-size limit
// or a closed pipe ends the run with status 1 and says so, and an edit is saved all the same.
// --diff, whose status 1 says that the images differ, ends with 2, trouble, as cmp and diff do.
TEST_F(SafeEditing, AReportThatCouldNotBeWrittenIsAFailure) {
#ifdef _WIN32
    GTEST_SKIP() << "writes standard output to /dev/full and under a file-size limit (RLIMIT_FSIZE), which Windows does not have";
#else
    const Bytes edited = reference({"IMAGE.BIN", "/vga", "VGA.BIN"});
    const std::string lost = ". What the run printed there is lost.\n";
    const std::string saved = ". What the run printed there is lost, but IMAGE.BIN is saved with this run's changes.\n";
    struct Case {
        std::vector<std::string> arguments;
        bool size_limit;      // standard output is a file under a file-size limit, else /dev/full
        std::string ending;   // of standard error
        bool edits;           // the image takes the run's change
        int status = 1;       // the exit status
    };
    const Case cases[] = {
        {{"--check", "IMAGE.BIN", "--json"}, false, "No space left on device" + lost, false},
        {{"--check", "IMAGE.BIN", "--json"}, true, "File too large" + lost, false},
        {{"--check", "IMAGE.BIN"}, false, "No space left on device" + lost, false},
        {{"--extract", "IMAGE.BIN", "OUT"}, false, "No space left on device" + lost, false},
        {{"--diff", "IMAGE.BIN", "IMAGE.BIN"}, false, "No space left on device" + lost, false, 2},
        {{"--diff", "IMAGE.BIN", "IMAGE.BIN", "--json"}, true, "File too large" + lost, false, 2},
        {{"IMAGE.BIN", "/D"}, false, "No space left on device" + lost, false},
        {{"--version"}, false, "No space left on device" + lost, false},
        {{"IMAGE.BIN", "/vga", "VGA.BIN"}, false, "No space left on device" + saved, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : "") + (c.size_limit ? " limit" : ""));
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
        fs::remove_all(dir.file("OUT"));
        ChildSetup setup;
        if (c.size_limit) {
            setup.stdout_file = dir.file("report.json");
            setup.file_size_limit = 100;
        } else {
            setup.stdout_file = "/dev/full";
        }
        const ChildEnd end = kelpix(c.arguments, setup);
        EXPECT_EQ(end.exit_status(), c.status) << "signal " << end.signal_number();
        EXPECT_TRUE(end.err.ends_with("Can't write standard output: " + c.ending)) << end.err;
        EXPECT_EQ(image(), c.edits ? edited : original);
        EXPECT_TRUE(leftovers().empty());
    }
#endif
}

TEST_F(SafeEditing, AWriteCutShortLeavesTheImageAsItWas) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (RLIMIT_FSIZE) to make a write fail part-way";
#else
    ChildSetup setup;
    setup.file_size_limit = 0x19000;  // 100 KB: no copy of the 128 KB image fits
    const ChildEnd end = kelpix({"IMAGE.BIN", "/ncr", "release"}, setup);
    EXPECT_EQ(end.exit_status(), 1) << "signal " << end.signal_number();
    EXPECT_NE(end.out.find("[NCR] ROM is released\n"), std::string::npos) << end.out;
    EXPECT_EQ(end.err, "Can't write IMAGE.BIN file: it is left as it was, without this run's changes.\n");
    EXPECT_EQ(image(), original);
    EXPECT_TRUE(leftovers().empty());
#endif
}

TEST_F(SafeEditing, AFatalErrorOfTheCompressorKeepsWhatWasDoneBefore) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (RLIMIT_FSIZE) to make a write fail part-way";
#else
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
#endif
}

TEST_F(SafeEditing, AWriteFailureAtTheMoveIsReportedAsOne) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (RLIMIT_FSIZE) to make a write fail part-way";
#else
    SampleImage large;
    large.size = 0x40000;
    large.modules = {member_of_span("VGA.BIN", 0x7000, 0x1000, 4), member_of_span("LOGO.BIN", 0x4000, 0x800, 5)};
    large.second_bank = {member_of_span("NCR.BIN", 0x0800, 0x900, 6)};
    write_image(large);
    ASSERT_TRUE(write_file(dir.file("ONE.BIN"), sample_data(1000, 9)));
    // The step that moves, a release or a listing, stops the run there: the later step never runs
    // (a compression would show in the output and leave bios.rom).
    const std::vector<std::string> runs[] = {
        {"IMAGE.BIN", "/logo", "release", "/ncr", "release", "/other", "9000:0", "ONE.BIN"},
        {"IMAGE.BIN", "/logo", "release", "/D", "/other", "9000:0", "ONE.BIN"},
    };
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments[3]);
        ChildSetup setup;
        setup.file_size_limit = 0x8000;  // the first 32 KB of a write go through
        const ChildEnd end = kelpix(arguments, setup);
        EXPECT_EQ(end.exit_status(), 1) << "signal " << end.signal_number();
        EXPECT_NE(end.out.find("[Logo] ROM is released"), std::string::npos) << end.out;
        EXPECT_EQ(end.out.find("Adding"), std::string::npos) << end.out;
        EXPECT_FALSE(fs::exists(dir.file("bios.rom")));
        EXPECT_EQ(end.err, "Can't write IMAGE.BIN file: it is left as it was, without this run's changes.\n");
        EXPECT_EQ(image(), original);
        EXPECT_TRUE(leftovers().empty());
    }
#endif
}

// Release and replacement look for a module in the second 64 KB when the first holds none of
// its segment; moving there writes the first 64 KB back first. When that write fails the step
// ends at once: nothing is released, placed or appended in the first 64 KB instead, and no
// later step runs.
TEST_F(SafeEditing, AWriteFailureAtTheMoveToTheModuleInTheSecondHalfEndsTheStep) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (RLIMIT_FSIZE) to make a write fail part-way";
#else
    const SampleMember vga = member_of_span("VGA.BIN", 0x7000, 0x1000, 4);
    const SampleMember logo = member_of_span("LOGO.BIN", 0x4000, 0x800, 5);
    const SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x900, 6);
    const SampleMember aha = member_of_span("AHA.BIN", 0x1000, 0x700, 7);
    ASSERT_TRUE(write_file(dir.file("X.LZH"), module_bytes(member_of_span("X.LZH", 0x0800, 0xA00, 8))));
    struct Case {
        const char* what;
        std::vector<SampleMember> first, second;  // the chains of the two halves
        std::vector<std::string> arguments;
        std::string ending;  // of standard output: the step that moves prints nothing of its own
        std::string warnings = {};  // on standard error before the failure: X.LZH holds no option ROM
    };
    const Case cases[] = {
        {"release, the first half's chain emptied before", {logo}, {ncr, aha},
         {"IMAGE.BIN", "/logo", "release", "/ncr", "release", "/aha", "release"}, "[Logo] ROM is released\n"},
        {"replacement, room in the first half", {vga, logo}, {ncr},
         {"IMAGE.BIN", "/logo", "release", "/ncr", "X.LZH", "/vga", "release"},
         "[Logo] ROM is releasedCombine X.LZH file to IMAGE.BIN...\n",
         "X.LZH: its data does not begin with 55h AAh: it is not an option ROM\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleImage large;
        large.size = 0x40000;
        large.modules = c.first;
        large.second_bank = c.second;
        write_image(large);
        ChildSetup setup;
        setup.file_size_limit = 0x8000;  // no working copy of the 256 KB image fits
        const ChildEnd end = kelpix(c.arguments, setup);
        EXPECT_EQ(end.exit_status(), 1) << "signal " << end.signal_number();
        ASSERT_GE(end.out.size(), c.ending.size()) << end.out;
        EXPECT_EQ(end.out.substr(end.out.size() - c.ending.size()), c.ending);
        EXPECT_EQ(end.err, c.warnings + "Can't write IMAGE.BIN file: it is left as it was, without this run's changes.\n");
        EXPECT_EQ(image(), original);
        EXPECT_TRUE(leftovers().empty());
    }
#endif
}

TEST_F(SafeEditing, SignalsLeaveNoFileBehindAndTheImageAsItWas) {
#ifdef _WIN32
    GTEST_SKIP() << "sends POSIX signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT), which Windows does not have";
#else
    ASSERT_TRUE(write_file(dir.file("BIG.BIN"), sample_data(4000000, 8)));
    ASSERT_TRUE(write_file(dir.file("BIG.BMP"), build_sample_bitmap(sample_banded_bitmap(5152, 1600))));
    // The working copy exists before the long compression, after a move.
    write_large_image_to_move_in();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::size_t files;  // temporary files that stand while the long compression runs
    };
    const Case cases[] = {
        {"compression", {"IMAGE.BIN", "/ncr", "release", "/other", "9000:0", "BIG.BIN"}, 1},
        {"after a move", {"LARGE.BIN", "/vga", "VGA2.LZH", "/logo", "LOGO.LZH", "/other", "9000:0", "BIG.BIN"}, 2},
        {"bitmap", {"IMAGE.BIN", "/logo", "BIG.BMP"}, 2},  // the logo converted, and the member
    };
    const Bytes large_original = file("LARGE.BIN");
    for (const Case& c : cases) {
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(signal_number));
            Child child = start_child(KELPIX_BINARY, c.arguments, here());
            EXPECT_TRUE(wait_until([&] { return leftovers().size() == c.files; }));
            ::kill(child.pid, signal_number);
            const ChildEnd end = wait_child(child);
            EXPECT_EQ(end.signal_number(), signal_number) << end.out << end.err;  // the shell shows 128 + it
            EXPECT_TRUE(leftovers().empty());
            EXPECT_FALSE(fs::exists(dir.file("VermoBmp.bmp")));
            EXPECT_FALSE(fs::exists(dir.file("bios.rom")));
            EXPECT_EQ(image(), original);
            EXPECT_EQ(file("LARGE.BIN"), large_original);
        }
    }
#endif
}

TEST_F(SafeEditing, KilledAtAnyMomentTheImageIsOldOrNew) {
    // A 256 KB image: the first step changes the first 64 KB, the second compresses and moves
    // on to the second 64 KB, the third compresses again. Written in place, a kill during the
    // third step would leave a new first 64 KB beside an old second one.
    SampleImage large;
    large.size = 0x40000;
    large.modules = {member_of_span("VGA.BIN", 0x7000, 0x8000, 4), member_of_span("NCR.BIN", 0x0800, 0x7000, 5)};
    write_image(large);
    ASSERT_TRUE(write_file(dir.file("VGA2.LZH"), module_bytes(member_of_span("VGA2.BIN", 0x7000, 0x8000, 6))));
    ASSERT_TRUE(write_file(dir.file("ONE.BIN"), sample_data(10000, 9)));
    ASSERT_TRUE(write_file(dir.file("TWO.BIN"), sample_data(90000, 10)));  // most of the run
    const std::vector<std::string> arguments = {"IMAGE.BIN", "/vga", "VGA2.LZH", "/other", "9000:0", "ONE.BIN",
                                                "/other", "A000:0", "TWO.BIN"};
    const Bytes completed = reference(arguments);
    ASSERT_NE(completed, original);

    // How long a whole run takes here: the kills are spread over it.
    const ChildSetup setup = here();
    std::vector<double> seconds;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run_child(KELPIX_BINARY, arguments, setup).exit_status(), 0);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double length = seconds[1];

    constexpr int kKills = 60;
    int old_images = 0;
    int new_images = 0;
    int between = 0;  // images found only under the working copy's name (Windows)
    for (int k = 0; k < kKills; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
        for (const std::string& name : leftovers()) fs::remove(dir.file(name));
        Child child = start_child(KELPIX_BINARY, arguments, setup);
        std::this_thread::sleep_for(std::chrono::duration<double>(length * 1.1 * k / (kKills - 1)));
        kill_child(child);
        wait_child(child);
        const Bytes after = image();
#ifdef _WIN32
        // ReplaceFileW may put the working copy in place of the open image in two renames (wine
        // does): a kill between them leaves the name free, with the whole new image under the
        // working copy's name; a run started then looks for the image again for a moment
        // (AnImageWhoseNameIsFreeForAMomentIsStillOpened). Never a torn image.
        if (!fs::exists(dir.file("IMAGE.BIN"))) {
            const std::vector<std::string> left = leftovers();
            EXPECT_TRUE(left.size() == 1 && file(left[0]) == completed) << "a kill after " << length * 1.1 * k / (kKills - 1) << " s";
            ++between;
            continue;
        }
#endif
        EXPECT_TRUE(after == original || after == completed) << "a kill after " << length * 1.1 * k / (kKills - 1) << " s";
        old_images += after == original;
        new_images += after == completed;
    }
    std::printf("%d kills over a run of %.1f ms: %d old images, %d new ones, %d between the replace's renames\n", kKills,
                length * 1000, old_images, new_images, between);
}

TEST_F(SafeEditing, NewFilesGetTheUsualMode) {
#ifdef _WIN32
    GTEST_SKIP() << "checks POSIX permission bits, owners and the umask, which Windows files do not have";
#else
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
#endif
}

TEST_F(SafeEditing, TheImageKeepsItsModeOwnerAndLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "checks POSIX permission bits, owners and the umask, which Windows files do not have";
#else
    // The image lies in a folder of its own and is named through a symbolic link.
    fs::create_directory(dir.file("img"));
    fs::rename(dir.file("IMAGE.BIN"), dir.file("img/IMAGE.BIN"));
    fs::create_symlink("img/IMAGE.BIN", dir.file("LINK.BIN"));
    ASSERT_EQ(::chmod(dir.file("img/IMAGE.BIN").c_str(), 0604), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(dir.file("img/IMAGE.BIN").c_str(), 65534, 65534), 0);
    }
    const struct stat before = status_of(dir.file("img/IMAGE.BIN"));
    const std::vector<std::string> arguments = {"LINK.BIN", "/vga", "VGA.BIN"};
    fs::copy_file(dir.file("img/IMAGE.BIN"), dir.file("IMAGE.BIN"));
    const Bytes expected = reference({"IMAGE.BIN", "/vga", "VGA.BIN"});
    fs::remove(dir.file("IMAGE.BIN"));

    EXPECT_EQ(kelpix(arguments).exit_status(), 0);
    EXPECT_TRUE(fs::is_symlink(dir.file("LINK.BIN")));
    EXPECT_EQ(file("img/IMAGE.BIN"), expected);
    const struct stat after = status_of(dir.file("img/IMAGE.BIN"));
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced in one step, not rewritten
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_TRUE(run_files_in(dir.file("img")).empty());
    EXPECT_TRUE(leftovers().empty());

    // A run that changes nothing leaves the file as it is, time stamp and all.
    const struct stat unchanged = status_of(dir.file("img/IMAGE.BIN"));
    EXPECT_EQ(kelpix({"LINK.BIN", "/ncr", "/D"}).exit_status(), 1);  // no default NCR ROM here
    const struct stat later = status_of(dir.file("img/IMAGE.BIN"));
    EXPECT_EQ(later.st_ino, unchanged.st_ino);
    EXPECT_EQ(later.st_mtim.tv_sec, unchanged.st_mtim.tv_sec);
    EXPECT_EQ(later.st_mtim.tv_nsec, unchanged.st_mtim.tv_nsec);
    EXPECT_TRUE(run_files_in(dir.file("img")).empty());
#endif
}

TEST_F(SafeEditing, AFolderThatTakesNoWorkingCopyIsWrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "makes a folder read-only with chmod and runs as another user, which Windows cannot do";
#else
    // The image's folder belongs to root and the run to nobody, or, run by an ordinary user, the
    // folder is made read-only. The image itself stays writable.
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const std::vector<std::string> arguments = {"ro/IMAGE.BIN", "/ncr", "release"};
    fs::create_directory(dir.file("ro"));
    fs::copy_file(dir.file("IMAGE.BIN"), dir.file("ro/IMAGE.BIN"));
    const Bytes expected = [&] {
        TempDir copy;
        fs::create_directory(copy.file("ro"));
        fs::copy_file(dir.file("IMAGE.BIN"), copy.file("ro/IMAGE.BIN"));
        ChildSetup plain;
        plain.cwd = copy.path;
        run_child(KELPIX_BINARY, arguments, plain);
        return read_file(copy.file("ro/IMAGE.BIN")).value_or(Bytes{});
    }();
    ASSERT_NE(expected, original);
    ChildSetup setup;
    if (root) {
        ASSERT_EQ(::chown(dir.file("ro/IMAGE.BIN").c_str(), 65534, 65534), 0);
        setup.user = 65534;
    } else {
        ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0555), 0);
    }
    const ino_t inode = status_of(dir.file("ro/IMAGE.BIN")).st_ino;
    const ChildEnd end = kelpix(arguments, setup);
    if (end.exit_status() == 127) GTEST_SKIP() << "the binary cannot be run as another user here";
    EXPECT_EQ(end.exit_status(), 0) << end.out << end.err;
    EXPECT_EQ(end.err, "Can't make a working copy of ro/IMAGE.BIN: it is written in place.\n");
    EXPECT_EQ(file("ro/IMAGE.BIN"), expected);
    EXPECT_EQ(status_of(dir.file("ro/IMAGE.BIN")).st_ino, inode);
    if (!root) ::chmod(dir.file("ro").c_str(), 0755);
#endif
}

// ---------------------------------------------------------------------------------------------
// The reading commands: --check and --extract read under the lock and write no image.
// ---------------------------------------------------------------------------------------------

TEST_F(SafeEditing, ReadingRunsWaitForAnEditAndReadTheImageItCommitted) {
#ifdef _WIN32
    GTEST_SKIP() << "renames a file over the image while this process holds it open and locked, which wine refuses; two real runs on one image are checked by TwoRunsOnOneImageBothLand";
#else
    struct Case {
        std::vector<std::string> arguments;
        std::function<bool(const ChildEnd&)> saw_the_committed_image;
        std::string err;  // after the notice
    };
    const Case cases[] = {
        {{"--check", "IMAGE.BIN"}, [](const ChildEnd& end) { return end.out.find(" VGA.BIN ") != std::string::npos; }, ""},
        {{"--extract", "IMAGE.BIN", "OUT"}, [&](const ChildEnd&) { return fs::exists(dir.file("OUT/03-VGA.BIN")); },
         "No picture of module 2: no logo file (magic VRBM)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
        // This process plays an editing run: it holds the lock, then commits a new image.
        LockedImage held = open_locked_image(dir.file("IMAGE.BIN"), [] {});
        ASSERT_NE(held.file, nullptr);
        Child reading = start_child(KELPIX_BINARY, c.arguments, here());
        EXPECT_TRUE(says_it_waits(reading));

        commit_image_with_vga();
        held.file.reset();

        const ChildEnd end = wait_child(reading);
        EXPECT_EQ(end.exit_status(), 0) << end.out << end.err;
        EXPECT_EQ(end.err, "Waiting for another run on IMAGE.BIN to finish...\n" + c.err);
        EXPECT_TRUE(c.saw_the_committed_image(end)) << end.out;
    }
#endif
}

TEST_F(SafeEditing, ReadingRunsShareTheLockAndAnEditWaitsForThem) {
    // This process plays a reading run and holds the shared lock.
    LockedImage reader = open_locked_image(dir.file("IMAGE.BIN"), [] {}, ImageAccess::Read);
    ASSERT_NE(reader.file, nullptr);
    EXPECT_TRUE(reader.read_only);
    // A second reader goes ahead (should it wait, it is ended after ten seconds).
    Child second = start_child(KELPIX_BINARY, {"--check", "IMAGE.BIN"}, here());
    const std::string out_path = second.capture->file("out");
    const bool reported = wait_until([&] {
        const Bytes out = read_file(out_path).value_or(Bytes{});
        return std::string(out.begin(), out.end()).find("Sound") != std::string::npos;
    });
    if (!reported) kill_child(second);
    const ChildEnd check = wait_child(second);
    EXPECT_TRUE(reported);
    EXPECT_EQ(check.exit_status(), 0) << check.err;
    EXPECT_EQ(check.err, "");

    Child edit = start_child(KELPIX_BINARY, {"IMAGE.BIN", "/ncr", "release"}, here());
    EXPECT_TRUE(says_it_waits(edit));
    EXPECT_EQ(image(), original);
    reader.file.reset();
    const ChildEnd end = wait_child(edit);
    EXPECT_EQ(end.exit_status(), 0) << end.out << end.err;
    EXPECT_EQ(end.err, "Waiting for another run on IMAGE.BIN to finish...\n");
    EXPECT_EQ(modules(), (std::map<std::uint16_t, std::string>{{0x4000, "LOGO.BIN"}}));
}

TEST_F(SafeEditing, ReadingRunsLeaveTheImageAloneAndExtractedFilesGetTheUsualMode) {
#ifdef _WIN32
    GTEST_SKIP() << "checks POSIX permission bits, owners and the umask, which Windows files do not have, and compares modification times to the nanosecond (st_mtim)";
#else
    ASSERT_EQ(::chmod(dir.file("IMAGE.BIN").c_str(), 0444), 0);
    const struct stat before = status_of(dir.file("IMAGE.BIN"));
    for (mode_t mask : {mode_t{022}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        fs::remove_all(dir.file("IMAGE.BIN.modules"));
        ChildSetup setup = here();
        setup.umask = mask;
        EXPECT_EQ(run_child(KELPIX_BINARY, {"--check", "IMAGE.BIN", "--json"}, setup).exit_status(), 0);
        EXPECT_EQ(run_child(KELPIX_BINARY, {"--extract", "IMAGE.BIN"}, setup).exit_status(), 0);
        EXPECT_EQ(status_of(dir.file("IMAGE.BIN.modules")).st_mode & 07777, 0777 & ~mask);
        for (const char* name : {"00-SYS.BIN", "01-NCR.BIN", "02-LOGO.BIN", "modules.json"}) {
            EXPECT_EQ(status_of(dir.file("IMAGE.BIN.modules/") + name).st_mode & 07777, 0666 & ~mask) << name;
        }
    }
    const struct stat after = status_of(dir.file("IMAGE.BIN"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    EXPECT_EQ(image(), original);
    EXPECT_TRUE(leftovers().empty());
#endif
}

TEST_F(SafeEditing, ExtractNeverWritesTheImageUnderAnotherName) {
#ifdef _WIN32
    GTEST_SKIP() << "makes symbolic links, which wine cannot make";
#else
    fs::create_directory(dir.file("OUT"));
    fs::create_hard_link(dir.file("IMAGE.BIN"), dir.file("OUT/01-NCR.BIN"));
    fs::create_symlink("../IMAGE.BIN", dir.file("OUT/02-LOGO.BIN"));
    const ChildEnd end = kelpix({"--extract", "IMAGE.BIN", "OUT"});
    EXPECT_EQ(end.exit_status(), 1);
    EXPECT_EQ(end.err,
              "Can't write OUT/01-NCR.BIN file: it is the same file as IMAGE.BIN.\n"
              "Can't write OUT/02-LOGO.BIN file: it is the same file as IMAGE.BIN.\n");
    EXPECT_EQ(image(), original);
    EXPECT_TRUE(fs::exists(dir.file("OUT/00-SYS.BIN")));
    EXPECT_TRUE(fs::exists(dir.file("OUT/modules.json")));
#endif
}

#ifndef _WIN32
namespace {

// A module of a few hundred bytes that decodes to 1 + 256 x `copies` zero bytes: a literal, then copies of
// 256 bytes at distance 1, whose codes take no bits once a block holds nothing else.
Bytes zero_module(const std::string& name, std::uint16_t segment, std::uint32_t copies) {
    std::vector<Item> items(copies + 1, Item{509, 0});
    items[0] = Item{0, 0};
    SampleMember member;
    member.name = name;
    member.segment = segment;
    member.method = "-lh5-";
    member.data = run_block_coder(items);
    member.original_size = 1 + 256 * copies;
    Bytes bytes = build_member(member);
    write_le16(bytes.data() + 22 + name.size(), 0);  // the CRC of zero bytes is 0
    bytes[1] = header_checksum(bytes.data() + 2, bytes[0]);
    return bytes;
}

// How much of the file `name` an extraction into `folder` has written so far: the size of the
// one file it writes it under (named after it), 0 while there is none.
std::uintmax_t written_so_far(const std::string& folder, const std::string& name) {
    std::error_code error;
    for (const std::string& entry : run_files_in(folder)) {
        if (entry.rfind("." + name + ".kelpix-", 0) != 0) continue;
        const std::uintmax_t size = fs::file_size(folder + "/" + entry, error);
        return error ? 0 : size;
    }
    return 0;
}

}  // namespace
#endif

TEST_F(SafeEditing, SignalsDuringExtractLeaveNoPartOfAFile) {
#ifdef _WIN32
    GTEST_SKIP() << "sends POSIX signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT), which Windows does not have";
#else
    // 256 MB of output: long enough to be caught while it is written.
    ASSERT_TRUE(write_file(dir.file("ZERO.LZH"), zero_module("ZERO.BIN", 0x9000, 1u << 20)));
    ASSERT_EQ(kelpix({"IMAGE.BIN", "/other", "9000:0", "ZERO.LZH"}).exit_status(), 0);
    const std::string output = dir.file("OUT/03-ZERO.BIN");
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        fs::remove_all(dir.file("OUT"));
        Child child = start_child(KELPIX_BINARY, {"--extract", "IMAGE.BIN", "OUT"}, here());
        EXPECT_TRUE(wait_until([&] { return written_so_far(dir.file("OUT"), "03-ZERO.BIN") > 0; }));
        ::kill(child.pid, signal_number);
        const ChildEnd end = wait_child(child);
        EXPECT_EQ(end.signal_number(), signal_number) << end.out << end.err;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(run_files_in(dir.file("OUT")).empty());
        EXPECT_TRUE(fs::exists(dir.file("OUT/01-NCR.BIN")));  // written whole before: kept
        EXPECT_FALSE(fs::exists(dir.file("OUT/modules.json")));
    }
#endif
}

// ---------------------------------------------------------------------------------------------
// What a run ended by force leaves, and files that are no images.
// ---------------------------------------------------------------------------------------------

TEST_F(SafeEditing, FilesAKilledRunLeavesAreNamedAfterTheImageAndTheNextEditRemovesThem) {
#ifdef _WIN32
    GTEST_SKIP() << "kills with SIGKILL a run caught at a chosen moment, and wine's ending of a process is no such kill";
#else
    // The working copy is made at a move; then the long compression stands in its temporary
    // member.
    ASSERT_TRUE(write_file(dir.file("BIG.BIN"), sample_data(4000000, 8)));
    const Bytes large_original = write_large_image_to_move_in();
    const ChildEnd sound = kelpix({"--check", "LARGE.BIN"});
    ASSERT_EQ(sound.exit_status(), 0) << sound.out << sound.err;
    ASSERT_EQ(sound.err, "");

    Child child = start_child(KELPIX_BINARY, {"LARGE.BIN", "/vga", "VGA2.LZH", "/logo", "LOGO.LZH", "/other", "9000:0", "BIG.BIN"},
                              here());
    ASSERT_TRUE(wait_until([&] { return leftovers().size() == 2; }));
    kill_child(child);
    EXPECT_EQ(wait_child(child).signal_number(), SIGKILL);
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(left.size(), 2u);
    for (const std::string& name : left) {
        EXPECT_EQ(name.size(), std::string(".LARGE.BIN.kelpix-").size() + 6) << name;
        EXPECT_EQ(name.rfind(".LARGE.BIN.kelpix-", 0), 0u) << name;
    }
    EXPECT_EQ(file("LARGE.BIN"), large_original);

    // --check names them and leaves them; runs on another image leave them too.
    const ChildEnd check = kelpix({"--check", "LARGE.BIN"});
    EXPECT_EQ(check.exit_status(), 0);
    EXPECT_EQ(check.out, sound.out);
    EXPECT_EQ(check.err.rfind("LARGE.BIN: 2 files left by runs that were ended before they were done (", 0), 0u) << check.err;
    for (const std::string& name : left) EXPECT_NE(check.err.find(name), std::string::npos) << check.err;
    EXPECT_EQ(kelpix({"IMAGE.BIN", "/ncr", "release"}).exit_status(), 0);
    EXPECT_EQ(leftovers(), left);

    // The next run on the image, a listing too, removes them.
    EXPECT_EQ(kelpix({"LARGE.BIN", "/D"}).exit_status(), 0);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(file("LARGE.BIN"), large_original);
    EXPECT_EQ(kelpix({"--check", "LARGE.BIN"}).err, "");
#endif
}

TEST_F(SafeEditing, ARunOnAnImageOfTheSameNameLeavesALiveRunsFilesAlone) {
    // Two images named X.BIN in two folders, edited from this one: both runs' temporary members
    // are named after X.BIN here.
    fs::create_directory(dir.file("a"));
    fs::create_directory(dir.file("b"));
    ASSERT_TRUE(write_file(dir.file("a/X.BIN"), original));
    ASSERT_TRUE(write_file(dir.file("b/X.BIN"), original));
    ASSERT_TRUE(write_file(dir.file("BIG.BIN"), sample_data(4000000, 8)));
    Child first = start_child(KELPIX_BINARY, {"a/X.BIN", "/other", "9000:0", "BIG.BIN"}, here());
    ASSERT_TRUE(wait_until([&] { return leftovers().size() == 1; }));
    const std::vector<std::string> live = leftovers();
    const ChildEnd second = kelpix({"b/X.BIN", "/D"});
    EXPECT_EQ(second.exit_status(), 0) << second.err;
    EXPECT_EQ(leftovers(), live);  // unless the first run has renamed it meanwhile
    // The first run stages its member (which the image has no room for).
    const ChildEnd end = wait_child(first);
    EXPECT_NE(end.out.find("a/X.BIN have not enough space for adding ROM."), std::string::npos) << end.out << end.err;
    EXPECT_EQ(end.err.find("Can't"), std::string::npos) << end.err;
    EXPECT_TRUE(fs::exists(dir.file("bios.rom")));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeEditing, AFifoOrADeviceAsTheImageIsRefusedAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "makes a FIFO (mkfifo) and names /dev/null, which Windows does not have";
#else
    ASSERT_EQ(::mkfifo(dir.file("fifo.bin").c_str(), 0666), 0);
    struct Image {
        std::string name;
        std::string kind;
    };
    for (const Image& image : {Image{"fifo.bin", "a FIFO"}, Image{"/dev/null", "a character device"}}) {
        const std::vector<std::vector<std::string>> commands = {
            {"--check", image.name}, {"--check", image.name, "--json"}, {"--extract", image.name, "OUT"},
            {image.name, "/D"}, {image.name, "/vga", "VGA.BIN"}};
        for (const std::vector<std::string>& arguments : commands) {
            SCOPED_TRACE(arguments[0] + " " + arguments[1]);
            Child child = start_child(KELPIX_BINARY, arguments, here());
            const std::string out_path = child.capture->file("out");
            // Should it wait on the FIFO, it is ended after ten seconds.
            std::atomic<bool> ended{false};
            std::thread watchdog([&] {
                for (int i = 0; i < 1000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!ended) kill_child(child);
            });
            const ChildEnd end = wait_child(child);
            ended = true;
            watchdog.join();
            EXPECT_EQ(end.exit_status(), 1) << "signal " << end.signal_number();
            EXPECT_EQ(end.err, image.name + " is " + image.kind + ", not a file: it cannot be an image.\n");
            EXPECT_EQ(end.out.find("not found"), std::string::npos) << end.out;
            EXPECT_FALSE(fs::exists(dir.file("OUT")));
            EXPECT_FALSE(fs::exists(dir.file("bios.rom")));
        }
    }
#endif
}

// --extract writes each file under a temporary name beside it and gives it its name once it is
// whole: a run killed at any moment leaves no part of a file under its name (nothing, or with
// --force the old file it replaces), and the next one removes what the killed run was writing.
TEST_F(SafeEditing, AKilledExtractLeavesNoPartOfAFileUnderItsName) {
#ifdef _WIN32
    GTEST_SKIP() << "decodes 256 MB for each of the kills, too slow under wine";
#else
    ASSERT_TRUE(write_file(dir.file("ZERO.LZH"), zero_module("ZERO.BIN", 0x9000, 1u << 20)));
    ASSERT_EQ(kelpix({"IMAGE.BIN", "/other", "9000:0", "ZERO.LZH"}).exit_status(), 0);
    const std::uintmax_t whole = 1 + (std::uintmax_t{256} << 20);
    const std::string folder = dir.file("OUT");
    const std::vector<std::string> before = {"00-SYS.BIN", "01-NCR.BIN", "02-LOGO.BIN"};
    const Bytes old = bytes_of("the old 03-ZERO.BIN");
    ASSERT_EQ(kelpix({"--extract", "IMAGE.BIN", "REF"}).exit_status(), 0);
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "");
        std::vector<std::string> arguments = {"--extract", "IMAGE.BIN", "OUT"};
        if (force) arguments.push_back("--force");
        constexpr int kKills = 8;
        for (int k = 0; k < kKills; ++k) {
            SCOPED_TRACE(k);
            fs::remove_all(folder);
            if (force) {
                ASSERT_TRUE(fs::create_directory(folder));
                ASSERT_TRUE(write_file(folder + "/03-ZERO.BIN", old));
            }
            Child child = start_child(KELPIX_BINARY, arguments, here());
            // Killed once the file has reached k eighths of its length.
            EXPECT_TRUE(wait_until([&] { return written_so_far(folder, "03-ZERO.BIN") > whole * k / kKills; }));
            kill_child(child);
            EXPECT_EQ(wait_child(child).signal_number(), SIGKILL);
            if (force) {
                EXPECT_TRUE(file("OUT/03-ZERO.BIN") == old);
            } else {
                EXPECT_FALSE(fs::exists(folder + "/03-ZERO.BIN"));
            }
            EXPECT_FALSE(fs::exists(folder + "/modules.json"));
            for (const std::string& name : before) EXPECT_EQ(file("OUT/" + name), file("REF/" + name)) << name;
            EXPECT_EQ(run_files_in(folder).size(), 1u);  // the one the kill caught
        }
        // The next run removes the killed one's file and writes the whole; without --force the
        // files there before are kept (nothing is overwritten), with it they are replaced.
        const ChildEnd again = kelpix(arguments);
        EXPECT_EQ(again.exit_status(), force ? 0 : 1) << again.err;
        std::error_code error;
        EXPECT_EQ(fs::file_size(folder + "/03-ZERO.BIN", error), whole);
        EXPECT_TRUE(run_files_in(folder).empty());
    }
#endif
}

// Memory that runs out anywhere in a run (the standard containers' as much as the compressor's
// own blocks) ends it with "Out of memory." and status 1: never a crash, the run's own files
// deleted, the image as it was. Each command runs under address-space limits from the least at
// which the program starts at all up, 32 KB apart, until it does what it does without a limit.
TEST_F(SafeEditing, MemoryThatRunsOutEndsTheRunAsOutOfMemory) {
#if defined(_WIN32) || defined(KELPIX_SANITIZED)
    GTEST_SKIP() << "limits the address space (RLIMIT_AS), which Windows does not have and the sanitizers need whole";
#else
    ASSERT_TRUE(write_file(dir.file("BIG.BIN"), random_bytes(20000, 5)));
    // The working copy is made at a move, before the compression asks for its memory.
    const Bytes large_original = write_large_image_to_move_in();
    auto limited = [&](const std::vector<std::string>& arguments, unsigned long bytes) {
        ChildSetup setup = here();
        setup.memory_limit = bytes;
        return kelpix(arguments, setup);
    };
    unsigned long floor = 512 * 1024;
    while (limited({"--version"}, floor).exit_status() != 0) {
        floor += 16 * 1024;
        ASSERT_LT(floor, 64ul << 20) << "the program never starts";
    }
    struct Command {
        std::vector<std::string> arguments;
        std::string reached;  // what some run that ran out of memory printed first
    };
    const Command commands[] = {
        {{"IMAGE.BIN", "/other", "9000:0", "BIG.BIN"}, "Adding BIG.BIN"},
        {{"IMAGE.BIN", "/ncr", "release", "/vga", "VGA.BIN"}, "[NCR] ROM is released"},
        {{"--check", "IMAGE.BIN"}, ""},
        {{"--extract", "IMAGE.BIN", "OUT"}, ""},
        {{"LARGE.BIN", "/vga", "VGA2.LZH", "/logo", "LOGO.LZH", "/other", "9000:0", "BIG.BIN"}, "Combine LOGO.LZH"},
    };
    for (const Command& command : commands) {
        const std::vector<std::string>& arguments = command.arguments;
        bool reached = command.reached.empty();
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
        ASSERT_TRUE(write_file(dir.file("LARGE.BIN"), large_original));
        fs::remove_all(dir.file("OUT"));
        const ChildEnd unlimited = kelpix(arguments);
        const Bytes result = image();
        const Bytes large_result = file("LARGE.BIN");
        int out_of_memory = 0;
        for (unsigned long bytes = floor;; bytes += 32 * 1024) {
            SCOPED_TRACE(bytes / 1024);
            ASSERT_LT(bytes, floor + (64ul << 20)) << "never does what it does without a limit";
            ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), original));
            ASSERT_TRUE(write_file(dir.file("LARGE.BIN"), large_original));
            fs::remove_all(dir.file("OUT"));
            fs::remove(dir.file("bios.rom"));
            const ChildEnd end = limited(arguments, bytes);
            ASSERT_TRUE(end.exited()) << "signal " << end.signal_number() << "\n" << end.out << end.err;
            if (end.exit_status() == 1 && end.out.ends_with("Out of memory.\n")) {
                ++out_of_memory;
                reached = reached || end.out.find(command.reached) != std::string::npos;
                EXPECT_EQ(image(), original);
                EXPECT_EQ(file("LARGE.BIN"), large_original);
                EXPECT_TRUE(leftovers().empty());
                if (fs::exists(dir.file("OUT"))) {
                    EXPECT_TRUE(run_files_in(dir.file("OUT")).empty());
                }
                continue;
            }
            EXPECT_EQ(end.exit_status(), unlimited.exit_status()) << end.out << end.err;
            EXPECT_EQ(image(), result);
            EXPECT_EQ(file("LARGE.BIN"), large_result);
            std::printf("%s %s: out of memory under %d limits from %lu KB, done under %lu KB\n", arguments[0].c_str(),
                        arguments[1].c_str(), out_of_memory, floor / 1024, bytes / 1024);
            break;
        }
        EXPECT_GT(out_of_memory, 0);
        EXPECT_TRUE(reached) << command.reached;
    }
#endif
}

// The compressor's fatal errors keep their fixed texts on standard output, and a line on
// standard error then names the file or folder and the system's reason.
TEST_F(SafeEditing, TheCompressorsFatalErrorsNameTheFileAndTheReason) {
#ifdef _WIN32
    GTEST_SKIP() << "makes writes fail with a file-size limit (RLIMIT_FSIZE) and a folder read-only for another user, which Windows cannot";
#else
    ASSERT_TRUE(write_file(dir.file("RANDOM.ROM"), random_bytes(300000, 7)));  // stored: a counted write fails
    ASSERT_TRUE(write_file(dir.file("TEXT.ROM"), sample_data(3000000, 7)));     // compressed: the data's writes fail
    const std::string member_reason = "could not be written: File too large\n";
    struct Case {
        std::string input;
        std::string text;  // the fixed text that ends standard output
    };
    for (const Case& c : {Case{"RANDOM.ROM", "Unable to write"}, Case{"TEXT.ROM", "Can't write"}}) {
        SCOPED_TRACE(c.input);
        ChildSetup setup = here();
        setup.file_size_limit = 160 * 1024;
        const ChildEnd end = kelpix({"IMAGE.BIN", "/other", "8000:0", c.input}, setup);
        EXPECT_EQ(end.exit_status(), 1) << "signal " << end.signal_number();
        EXPECT_TRUE(end.out.ends_with(c.text + "\n")) << end.out;
        const std::size_t line = end.err.rfind("The temporary member file .IMAGE.BIN.kelpix-");
        ASSERT_NE(line, std::string::npos) << end.err;
        EXPECT_EQ(end.err.substr(line + std::string("The temporary member file .IMAGE.BIN.kelpix-").size() + 6),
                  " " + member_reason);
        EXPECT_EQ(image(), original);
        EXPECT_TRUE(leftovers().empty());
    }

    // A current directory that takes no new file; the image lies elsewhere.
    const ChildEnd end = run_where_no_file_can_be_made({"../rw/IMAGE.BIN", "/vga", "../VGA.BIN"});
    if (end.exit_status() == 127) GTEST_SKIP() << "the binary cannot be run as another user here";
    EXPECT_EQ(end.exit_status(), 1) << end.out << end.err;
    EXPECT_TRUE(end.out.ends_with("Can't open temporary file\n")) << end.out;
    EXPECT_TRUE(end.err.ends_with("\nNo temporary member file could be made in " + dir.file("ro") + ": Permission denied\n") ||
                end.err == "No temporary member file could be made in " + dir.file("ro") + ": Permission denied\n")
        << end.err;
    EXPECT_EQ(file("rw/IMAGE.BIN"), original);
#endif
}
