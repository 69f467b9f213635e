// Module members and the compression driver: exact member bytes, console lines, the staging
// file's fate on failures, fatal exits, and real LZH decoders reading what we write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <vector>

#include "lzh/compress_driver.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/support/files.h"
#include "tests/support/random.h"

namespace {

namespace fs = std::filesystem;

// A short stored member: input "abc", name A.ROM, load address 4000:0, stored as -lh0- (inputs
// this short never compress). Header checksum 16h and CRC-16/ARC("abc") = 9738h were
// worked out by hand from the member layout.
const Bytes kAbcMember = {0x1E, 0x16, 0x2D, 0x6C, 0x68, 0x30, 0x2D, 0x03, 0x00, 0x00, 0x00, 0x03,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x20, 0x01, 0x05, 0x41, 0x2E,
                          0x52, 0x4F, 0x4D, 0x38, 0x97, 0x20, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00};

// An empty input named E.ROM at 7000:0: sizes 0, CRC 0, checksum 75h (sum of the 30 body
// bytes), then the end byte.
const Bytes kEmptyMember = {0x1E, 0x75, 0x2D, 0x6C, 0x68, 0x30, 0x2D, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x20, 0x01, 0x05, 0x45, 0x2E,
                            0x52, 0x4F, 0x4D, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00};

Bytes file_bytes(const fs::path& path) { return read_file(path.string()).value_or(Bytes{}); }

std::set<std::string> directory_entries(const fs::path& dir) { return folder_entries(dir.string()); }

// Each test compresses inside a fresh directory of its own, since the compressor writes
// "bios.rom" and its temporary files into the current directory.
class MemberTest : public ::testing::Test {
protected:
    // Compresses `input_name` with progress shown.
    CompressOutcome compress(const std::string& input_name, const std::string* display_name = nullptr,
                             std::string_view load_address = "7000:0") {
        out_.clear();
        err_.clear();
        Console console = capturing_console(&out_, &err_);
        Compressor compressor;
        return compress_to_staging_file(compressor, console, cleanup_,
                                        {.input_path = input_name,
                                         .stored_name = display_name != nullptr ? *display_name : std::string(),
                                         .load_address_text = std::string(load_address),
                                         .show_progress = true})
            .outcome;
    }

    ScratchDir scratch_;
    fs::path dir_{scratch_.dir.path};
    ExitCleanup cleanup_;
    std::string out_;
    std::string err_;
};

TEST_F(MemberTest, ShortInputIsStoredAsTheExactStagingFile) {
    write_file("A.ROM", bytes_of("abc"));
    compress("A.ROM", nullptr, "4000:0");
    EXPECT_EQ(file_bytes(kStagingFileName), kAbcMember);
    EXPECT_EQ(out_, "Adding A.ROM  100.0%\n");
    EXPECT_EQ(err_, "");
    EXPECT_EQ(directory_entries(dir_), (std::set<std::string>{"A.ROM", "bios.rom"}));
    EXPECT_TRUE(cleanup_.entries.empty()) << "a renamed temporary file must leave the cleanup list";
}

TEST_F(MemberTest, EmptyInputIsAStoredMemberWithZeroSizesAndCrc) {
    write_file("E.ROM", Bytes{});
    compress("E.ROM");
    EXPECT_EQ(file_bytes(kStagingFileName), kEmptyMember);
    EXPECT_EQ(out_, "Adding E.ROM  0.0%\n");
}

TEST_F(MemberTest, NoProgressMeansNoOutput) {
    write_file("A.ROM", bytes_of("abc"));
    Console console = capturing_console(&out_, &err_);
    Compressor compressor;
    compress_to_staging_file(compressor, console, cleanup_, {.input_path = "A.ROM", .load_address_text = "4000:0"});
    EXPECT_EQ(file_bytes(kStagingFileName), kAbcMember);
    EXPECT_EQ(out_ + err_, "");
}

TEST_F(MemberTest, SecondCompressionReplacesTheFirstMemberCompletely) {
    write_file("FIRST-LONGER-NAME.BIN", random_bytes(30000, 1));
    write_file("A.ROM", bytes_of("abc"));
    compress("FIRST-LONGER-NAME.BIN");
    ASSERT_EQ(file_bytes(kStagingFileName).size(), 27u + 21u + 30000u + 1u);
    compress("A.ROM", nullptr, "4000:0");
    EXPECT_EQ(file_bytes(kStagingFileName), kAbcMember);
    EXPECT_EQ(directory_entries(dir_), (std::set<std::string>{"A.ROM", "FIRST-LONGER-NAME.BIN", "bios.rom"}));
}

// A converted logo: the input is the logo file, the header and the progress line carry the
// user's name, here with a drive and a path, stored whole.
TEST_F(MemberTest, DisplayNameFillsTheHeaderAndTheProgressLine) {
    write_file("VermoBmp.bmp", bytes_of("logo"));
    const std::string display = "C:\\PICS\\LOGO.BMP";
    compress("VermoBmp.bmp", &display, "4000:0");
    Bytes member = file_bytes(kStagingFileName);
    ASSERT_EQ(member.size(), 27u + display.size() + 4u + 1u);
    EXPECT_EQ(member[0], display.size() + 25);
    EXPECT_EQ(member[21], display.size());
    EXPECT_EQ(std::string(member.begin() + 22, member.begin() + 22 + static_cast<long>(display.size())), display);
    unsigned sum = 0;
    for (std::size_t i = 2; i < member[0] + 2u; ++i) sum += member[i];
    EXPECT_EQ(member[1], sum % 256);
    EXPECT_EQ(out_, "Adding C:\\PICS\\LOGO.BMP  100.0%\n");
}

TEST_F(MemberTest, LoadAddressTextLandsAtOffsets15To18) {
    struct Case {
        const char* text;
        Bytes bytes;  // offset low, high, segment low, high
    };
    const Case cases[] = {
        {"4004:0", {0x00, 0x00, 0x04, 0x40}},
        {"C000", {0x00, 0xC0, 0x00, 0x00}},
        {"0000000000C800:001A", {0x1A, 0x00, 0x00, 0xC8}},  // a long text is held whole
    };
    write_file("A.ROM", bytes_of("abc"));
    for (const Case& c : cases) {
        compress("A.ROM", nullptr, c.text);
        Bytes member = file_bytes(kStagingFileName);
        ASSERT_GE(member.size(), 19u);
        EXPECT_EQ(Bytes(member.begin() + 15, member.begin() + 19), c.bytes) << c.text;
    }
}

TEST(LoadAddress, ParsesSegmentAndOffset) {
    struct Case {
        const char* text;
        std::uint16_t segment;
        std::uint16_t offset;
    };
    const Case cases[] = {
        {"4004:0", 0x4004, 0},     {"C000", 0, 0xC000},       {"12345:0", 0x2345, 0},
        {"8000:G", 0x8000, 0},     {"1:2:3", 1, 0x203},       {"e000:0", 0xE000, 0},
        {"7000:0", 0x7000, 0},     {"", 0, 0},                {"fFfF:12345", 0xFFFF, 0x2345},
        // The first colon ends the segment; a later one counts 0 in the offset.
        {"1200:34:0", 0x1200, 0x3400}, {"9000::1", 0x9000, 1}, {":1:2", 0, 0x102},
    };
    for (const Case& c : cases) {
        LoadAddress address = parse_load_address(c.text);
        EXPECT_EQ(address.segment, c.segment) << c.text;
        EXPECT_EQ(address.offset, c.offset) << c.text;
    }
    // The text ends at a terminating zero even when the view runs on.
    EXPECT_EQ(parse_load_address(std::string_view("C800:0\0" "9", 8)).offset, 0);
}

TEST(CompressionRatio, TenthsOfAPercentRoundedHalfUp) {
    struct Case {
        std::uint32_t compressed;
        std::uint32_t original;
        std::uint16_t ratio;
    };
    const Case cases[] = {
        {3, 8, 375},
        {1, 3, 333},                  // 333.3 rounds down
        {2, 3, 667},                  // 666.7 rounds up
        {1, 16, 63},                  // 62.5 rounds half up
        {5, 5, 1000},                 // stored: 100.0
        {0, 0, 0},                    // empty input: 0.0
        {7, 0, 0},                    // no original size: 0
        {0, 100, 0},
        // a above 19999999h: b is divided by ten instead, 1000 * a / b kept to three digits.
        {0x20000000u, 0x40000000u, 500},   // b becomes 1073741; (536870912 + 536870) / 1073741
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1000},  // a + b / 2 overflows: both are halved
        {0x19999999u, 0xFFFFFFFFu, 100},   // one scaling fits, then b / 100
        // a quotient beyond 16 bits keeps its low 16 bits: 1000000 mod 65536
        {1000, 1, 16960},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compression_ratio(c.compressed, c.original), c.ratio) << c.compressed << " of " << c.original;
    }
}

// An input that cannot be opened: the complaint on standard error, no member,
// the staging file as it was (absent or holding the previous member), and no temporary file.
TEST_F(MemberTest, UnopenableInputLeavesTheStagingFileAlone) {
    for (bool previous : {false, true}) {
        SCOPED_TRACE(previous ? "previous member" : "no staging file");
        if (previous) {
            write_file("A.ROM", bytes_of("abc"));
            compress("A.ROM", nullptr, "4000:0");
            ASSERT_EQ(file_bytes(kStagingFileName), kAbcMember);
        }
        EXPECT_EQ(compress("MISSING.BIN", nullptr, "7000:0"), CompressOutcome::NoMember);
        EXPECT_EQ(err_, "Can't open MISSING.BIN\n");
        EXPECT_EQ(out_, "");
        EXPECT_TRUE(cleanup_.entries.empty());
        if (previous) {
            EXPECT_EQ(file_bytes(kStagingFileName), kAbcMember);
            EXPECT_EQ(directory_entries(dir_), (std::set<std::string>{"A.ROM", "bios.rom"}));
        } else {
            EXPECT_TRUE(directory_entries(dir_).empty());
        }
    }
}

// A folder given as the input is no file to compress: it would read as empty and give an
// empty member.
TEST_F(MemberTest, FolderAsInputIsAnInputThatCannotBeOpened) {
    ASSERT_TRUE(fs::create_directory("ROMS"));
    EXPECT_EQ(compress("ROMS", nullptr, "7000:0"), CompressOutcome::NoMember);
    EXPECT_EQ(err_, "Can't open ROMS\n");
    EXPECT_EQ(directory_entries(dir_), (std::set<std::string>{"ROMS"}));
}

// When the finished member cannot take the staging file's name, the caller must not go on to
// open whatever "bios.rom" is: the failure is reported as for an input that does not open.
TEST_F(MemberTest, StagingFileThatCannotBeReplacedIsAFailure) {
    ASSERT_TRUE(fs::create_directory(kStagingFileName));
    write_file(std::string(kStagingFileName) + "/KEEP", bytes_of("x"));
    write_file("A.ROM", bytes_of("abc"));
    EXPECT_EQ(compress("A.ROM", nullptr, "4000:0"), CompressOutcome::NoMember);
    EXPECT_EQ(err_, "Can't write bios.rom\n");
    EXPECT_TRUE(cleanup_.entries.empty());
    EXPECT_EQ(directory_entries(dir_), (std::set<std::string>{"A.ROM", "bios.rom"}));
}

TEST_F(MemberTest, DisplayNameBeyondTheHeaderIsRefused) {
    write_file("A.ROM", bytes_of("abc"));
    compress("A.ROM", nullptr, "4000:0");
    const std::string longest(kMaxDisplayName, 'N');
    compress("A.ROM", &longest);
    Bytes member = file_bytes(kStagingFileName);
    ASSERT_EQ(member.size(), 2u + 255u + 3u + 1u);
    EXPECT_EQ(member[0], 255);
    EXPECT_EQ(member[21], 230);

    compress("A.ROM", nullptr, "4000:0");
    const std::string too_long(kMaxDisplayName + 1, 'N');
    EXPECT_EQ(compress("A.ROM", &too_long, "7000:0"), CompressOutcome::NoMember);
    EXPECT_EQ(err_, "Name too long " + too_long + ": a module's name holds at most 230 bytes, this one has " +
                   std::to_string(too_long.size()) + "; give the file a shorter name (a link or a copy); nothing was added.\n");
    EXPECT_EQ(out_, "");
    EXPECT_EQ(file_bytes(kStagingFileName), kAbcMember);
    EXPECT_EQ(directory_entries(dir_), (std::set<std::string>{"A.ROM", "bios.rom"}));
    EXPECT_TRUE(cleanup_.entries.empty());
}

// Fatal errors are returned to the caller, which here ends a child process as the run does:
// with the message and exit status 1. The failures are made in
// ways that hold for root too (directory permissions do not stop root): a current directory
// that has been removed refuses every new file, and a file-size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored so the write fails with EFBIG instead of killing the process) makes writes
// fail at a chosen size. The message goes to standard error here so the death test sees it.
class MemberFatalTest : public MemberTest {
protected:
#ifndef _WIN32
    // Compresses under a file-size limit in the child process.
    static void compress_with_size_limit(const char* input, rlim_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) std::_Exit(3);
        compress_in_child(input);
    }
#endif

    static void compress_in_child(const char* input) {
        Console console;
        console.out_fd = 2;
        ExitCleanup cleanup;
        Compressor compressor;
        const Compression compression = compress_to_staging_file(
            compressor, console, cleanup, {.input_path = input, .load_address_text = "7000:0", .show_progress = true});
        if (compression.outcome != CompressOutcome::Fatal) std::_Exit(0);
        console_write(console, compression.fatal);
        console_write(console, "\n");
        console_flush(console);
        std::_Exit(cleanup.entries.empty() ? 1 : 4);
    }
};

// A write beyond the size limit fails. A 30000-byte input is stored in pieces larger than the
// stream's buffer, so a counted write comes up short. A 1000-byte input's member stays in the
// buffer until the close, which then fails. (The limit also binds the file in which the death
// test collects standard error, so it leaves room for the messages.) Either way the previous
// staging file stays and the cleanup has deleted the temporary file.
TEST_F(MemberFatalTest, WriteFailuresEndTheRunAndKeepTheStagingFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (RLIMIT_FSIZE) to make a write fail part-way";
#else
    struct Case {
        std::size_t input_size;
        rlim_t limit;
        const char* message;
    };
    const Case cases[] = {
        {30000, 4096, "Unable to write\n"},
        {1000, 512, "Can't write\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write_file("R.BIN", random_bytes(c.input_size, 2));
        write_file(kStagingFileName, bytes_of("OLD"));
        EXPECT_EXIT(compress_with_size_limit("R.BIN", c.limit), ::testing::ExitedWithCode(1), c.message);
        EXPECT_EQ(directory_entries(dir_), (std::set<std::string>{"R.BIN", "bios.rom"}));
        EXPECT_EQ(file_bytes(kStagingFileName), bytes_of("OLD"));
    }
#endif
}

TEST_F(MemberFatalTest, NoTemporaryFileIsCantOpenTemporaryFile) {
#ifdef _WIN32
    GTEST_SKIP() << "removes the current directory, which Windows does not allow";
#else
    write_file("A.ROM", bytes_of("abc"));
    fs::create_directory("gone");
    const std::string input = (dir_ / "A.ROM").string();
    auto in_removed_directory = [&] {
        fs::current_path("gone");
        fs::remove(dir_ / "gone");
        compress_in_child(input.c_str());
    };
    EXPECT_EXIT(in_removed_directory(), ::testing::ExitedWithCode(1), "Can't open temporary file\n");
    EXPECT_EQ(directory_entries(dir_), (std::set<std::string>{"A.ROM"}));
#endif
}

}  // namespace
