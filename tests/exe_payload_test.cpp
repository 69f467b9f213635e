// Payloads of DOS executables and the ACPI table assembly, in a fresh current directory each.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <vector>

#include "components/exe_payload.h"
#include "tests/support/sample_sources.h"
#include "platform/console.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The bytes come from a linear congruential generator whose 32-bit state wraps on overflow, which
// unsigned arithmetic defines. Equal arguments give equal bytes on every run, so a test can call
// it again for its expected value instead of keeping a copy, and a shorter pattern is the
// beginning of a longer one of the same seed.
Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (unsigned char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top eight bits are taken because the low bits of such a generator repeat after short
        // periods; the lowest one merely alternates.
        b = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

// The first argument is taken by value, so the append changes a copy and the caller's payload can
// still be compared afterwards.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test gets its own current directory and a console capturing what is printed.
class ExePayload : public ::testing::Test {
protected:
    ScratchDir scratch;
    Environment environment;
    // Declared before the console, which is given their addresses: members are destroyed in
    // reverse order, so both strings outlive it. Text accumulates over calls, so a test that
    // compares a later message exactly must clear the string first.
    std::string out, err;
    Console console = capturing_console(&out, &err);

    // Yields the name the payload was written under, which can differ in case from the one asked
    // for, or nullopt on failure. The names are relative and so lie in the scratch directory.
    std::optional<std::string> extract() {
        return extract_exe_payload(console, environment, "CPUCODE.EXE", "CPUCODE.BIN");
    }
    std::optional<std::string> assemble() {
        return assemble_acpi_table(console, environment, "ACPITBL.EXE", "ACPITBL.BIN", "DSDT.AML");
    }
};

// The payload starts at the header size in paragraphs times 16: 32 paragraphs put it at byte 512,
// 1 paragraph at byte 16. Each round begins with an older CPUCODE.BIN, so success also means that
// the file was replaced, with nothing of the old text left behind the single-byte payload.
TEST_F(ExePayload, CopiesTheLoadImageFromTheEndOfTheHeader) {
    const Bytes load_image = pattern(3000, 1);
    struct Case {
        const char* what;
        Bytes executable;
        Bytes payload;
    };
    const Case cases[] = {
        {"header of 20h paragraphs", build_sample_executable(32, load_image), load_image},
        {"header of 1 paragraph", build_sample_executable(1, load_image), load_image},
        {"70000 bytes, more than one buffer", build_sample_executable(2, pattern(70000, 3)), pattern(70000, 3)},
        {"a single byte of payload", build_sample_executable(2, {0x5A}), {0x5A}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(write_file("CPUCODE.EXE", c.executable));
        EXPECT_TRUE(write_file("CPUCODE.BIN", "an older payload"));
        EXPECT_EQ(extract(), "CPUCODE.BIN") << c.what;
        EXPECT_EQ(read_file("CPUCODE.BIN"), c.payload) << c.what;
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

// An executable that gives no payload fails with a message naming it and why, and neither the
// payload file nor the ACPI table file changes.
TEST_F(ExePayload, ExecutableWithoutAPayloadIsRefusedAndTheFilesKept) {
    // Five bytes carry the signature but stop short of the header-size field at offsets 8 and 9,
    // so this case gets past the signature check and fails at the next one.
    Bytes short_mz = {'M', 'Z', 0x90, 0x00, 0x03};
    Bytes past_end = build_sample_executable(2, pattern(100, 2));
    past_end[8] = 0xFF;  // 16 x FFh = 4080, far behind the 132-byte file
    // Only the two signature letters are swapped in an otherwise usable executable, so the
    // signature alone can be the cause of the refusal.
    Bytes bad_order = build_sample_executable(2, pattern(3000, 1));
    bad_order[0] = 'Z';
    bad_order[1] = 'M';
    struct Case {
        const char* what;
        Bytes executable;
        std::string message;  // after the executable's name
    };
    // The rows follow a file through successive checks: some content, the signature, the size
    // field, then the payload start against the file size. In the last row a header of 32
    // paragraphs is the whole 512-byte file, so the start equals the size and is reported as an
    // empty payload, not as a header cut short.
    const Case cases[] = {
        {"empty", {}, " is empty; nothing was added.\n"},
        {"not MZ", bad_order, " is not a DOS executable (it does not begin with \"MZ\"); nothing was added.\n"},
        {"a single byte", {'M'}, " is not a DOS executable (it does not begin with \"MZ\"); nothing was added.\n"},
        {"MZ without a header-size field", short_mz, " ends before its header-size field (5 bytes); nothing was added.\n"},
        {"payload start past the end", past_end,
         " ends inside its own header (a header of 4080 bytes, a file of 132); nothing was added.\n"},
        {"payload start at the end", build_sample_executable(32, {}), " holds nothing after its header; nothing was added.\n"},
    };
    const Bytes old_payload = {'k', 'e', 'p', 't'};
    const Bytes old_table = pattern(600, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(write_file("CPUCODE.EXE", c.executable));
        EXPECT_TRUE(write_file("ACPITBL.EXE", c.executable));
        EXPECT_TRUE(write_file("CPUCODE.BIN", old_payload));
        EXPECT_TRUE(write_file("ACPITBL.BIN", old_table));
        // A DSDT is present in every round, so a refusal that still went on to the append step
        // would show up as a longer ACPITBL.BIN.
        EXPECT_TRUE(write_file("DSDT.AML", pattern(20, 10)));
        err.clear();
        EXPECT_EQ(extract(), std::nullopt);
        EXPECT_EQ(err, "CPUCODE.EXE" + c.message);
        EXPECT_EQ(read_file("CPUCODE.BIN"), old_payload);
        err.clear();
        EXPECT_EQ(assemble(), std::nullopt);
        EXPECT_EQ(err, "ACPITBL.EXE" + c.message);
        EXPECT_EQ(read_file("ACPITBL.BIN"), old_table);  // no DSDT appended again
    }
    EXPECT_EQ(out, "");
}

// The two failures report on different streams: a file that cannot be opened goes to standard
// output, a file with unusable content to standard error. The payload file survives both.
TEST_F(ExePayload, MissingOrEmptyExecutableFails) {
    EXPECT_TRUE(write_file("CPUCODE.BIN", "kept"));
    EXPECT_EQ(extract(), std::nullopt);
    EXPECT_EQ(out, "CPUCODE.EXE file open error !!!\n");
    out.clear();

    EXPECT_TRUE(write_file("CPUCODE.EXE", ""));
    EXPECT_EQ(extract(), std::nullopt);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "CPUCODE.EXE is empty; nothing was added.\n");
    EXPECT_EQ(read_file("CPUCODE.BIN"), Bytes({'k', 'e', 'p', 't'}));
}

TEST_F(ExePayload, NamesAreFoundWithoutCaseAndAnExistingPayloadNameIsKept) {
#ifdef _WIN32
    GTEST_SKIP() << "needs file names that differ only in case, which a Windows folder cannot hold";
#else
    const Bytes load_image = pattern(500, 4);
    EXPECT_TRUE(write_file("cpucode.exe", build_sample_executable(2, load_image)));
    EXPECT_TRUE(write_file("CpuCode.Bin", "older"));
    // The existing spelling is returned, not the requested one, so a caller has to open the
    // payload by the returned name.
    EXPECT_EQ(extract(), "CpuCode.Bin");
    EXPECT_EQ(read_file("CpuCode.Bin"), load_image);
    EXPECT_FALSE(fs::exists("CPUCODE.BIN"));
    EXPECT_EQ(out, "");
#endif
}

TEST_F(ExePayload, PayloadFileThatCannotBeCreatedFails) {
    EXPECT_TRUE(write_file("CPUCODE.EXE", build_sample_executable(2, pattern(10, 5))));
    // A directory holding the payload's name makes opening it for writing fail even where
    // permissions would not stop it, as when running as root.
    fs::create_directory("CPUCODE.BIN");
    EXPECT_EQ(extract(), std::nullopt);
    EXPECT_EQ(out, "CPUCODE.BIN file open error !!!\n");
}

TEST_F(ExePayload, PayloadFileThatCannotBeWrittenWhollyFails) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (RLIMIT_FSIZE) to make a write fail part-way";
#else
    // Written before the limit is set, since the executable itself is far larger than 1000 bytes.
    EXPECT_TRUE(write_file("CPUCODE.EXE", build_sample_executable(2, pattern(70000, 15))));
    // A child limited to files of 1000 bytes fills the disk, as it were, in the middle.
    auto extract_into_small_disk = [this] {
        // Without this the signal sent on passing the limit would kill the child; ignored, the
        // write returns an error that the code under test can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        bool failed = !extract();
        // The child can only hand back its exit status, so the checks are folded into it.
        // std::exit does not destroy the fixture, which leaves the scratch directory to the
        // parent.
        std::exit(failed && out.empty() && err == "CPUCODE.BIN file write error !!!\n" ? 0 : 1);
    };
    // The statement runs in a child process, so neither the file-size limit nor the ignored signal
    // reaches the other tests.
    EXPECT_EXIT(extract_into_small_disk(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(ExePayload, RealDosExecutableGivesEverythingAfterItsHeader) {
#ifdef _WIN32
    GTEST_SKIP() << "runs a Linux program of the host (gzip, to unpack loadlin) as an oracle, which a Windows process cannot start";
#else
    const char* packed = "/usr/lib/loadlin/loadlin.exe.gz";
    if (!fs::exists(packed)) GTEST_SKIP() << packed << " is missing (Debian package loadlin)";
    std::string command = std::string("gzip -dc ") + packed + " > LOADLIN.EXE";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::optional<Bytes> executable = read_file("LOADLIN.EXE");
    // The size check guards the header reads below and the iterator 512 bytes into the file.
    ASSERT_TRUE(executable && executable->size() > 512);
    // Its header is 32 paragraphs, and data follows the load image that the page counts
    // at bytes 2 to 5 describe: the payload holds it too.
    const Bytes& exe = *executable;
    ASSERT_EQ(exe[8] | exe[9] << 8, 32);
    const std::size_t pages = exe[4] | exe[5] << 8;
    const std::size_t bytes_in_last_page = exe[2] | exe[3] << 8;
    // The page count includes a partly filled last page, and 0 bytes in the last page means that
    // it is full. With 3 pages, 100 bytes in the last give 2 x 512 + 100 = 1124, and 0 gives 1536.
    const std::size_t load_image_end = bytes_in_last_page == 0 ? pages * 512 : (pages - 1) * 512 + bytes_in_last_page;
    // Proves that this executable has data behind its load image; without any, the comparison
    // below could not tell copying to the end of the file from stopping at the load image.
    EXPECT_LT(load_image_end, exe.size());

    EXPECT_EQ(extract_exe_payload(console, environment, "loadlin.exe", "LOADLIN.BIN"), "LOADLIN.BIN");
    EXPECT_EQ(read_file("LOADLIN.BIN"), Bytes(exe.begin() + 512, exe.end()));
    EXPECT_EQ(out, "");
#endif
}

TEST_F(ExePayload, AcpiTableIsThePayloadFollowedByTheWholeDsdt) {
    struct Case {
        const char* what;
        std::size_t payload_size;
        std::size_t dsdt_size;
    };
    // The sizes put the 32768-byte mark in different places: 30000 + 5000 crosses it inside the
    // DSDT, 40000 inside the payload, and 70000 passes it more than once within the DSDT.
    const Case cases[] = {
        {"2000-byte DSDT", 700, 2000},
        {"together past 32768 bytes", 30000, 5000},
        {"payload alone past 32768 bytes", 40000, 100},
        {"DSDT alone past 32768 bytes", 10, 70000},
    };
    for (const Case& c : cases) {
        const Bytes payload = pattern(c.payload_size, 6);
        const Bytes dsdt = pattern(c.dsdt_size, 7);
        EXPECT_TRUE(write_file("ACPITBL.EXE", build_sample_executable(32, payload)));
        EXPECT_TRUE(write_file("DSDT.AML", dsdt));
        // Longer than the first three results (2700, 35000 and 40100 bytes), so a table file that
        // was overwritten without being cut would keep a tail and fail the comparison.
        EXPECT_TRUE(write_file("ACPITBL.BIN", pattern(50000, 8)));  // whatever an earlier run left
        EXPECT_EQ(assemble(), "ACPITBL.BIN") << c.what;
        EXPECT_EQ(read_file("ACPITBL.BIN"), concat(payload, dsdt)) << c.what;
        EXPECT_EQ(read_file("DSDT.AML"), dsdt) << c.what;
    }
    EXPECT_EQ(out, "");
}

// A missing DSDT is no failure: the table is then the payload alone, and nothing is printed on
// standard output.
TEST_F(ExePayload, AcpiTableWithoutDsdt) {
    const Bytes payload = pattern(1234, 9);
    EXPECT_TRUE(write_file("ACPITBL.EXE", build_sample_executable(2, payload)));
    EXPECT_EQ(assemble(), "ACPITBL.BIN");
    EXPECT_EQ(read_file("ACPITBL.BIN"), payload);
    EXPECT_EQ(out, "");
}

TEST_F(ExePayload, NonMzAcpiExecutableLeavesTheTableFile) {
    const Bytes payload = pattern(300, 11);
    const Bytes dsdt = pattern(2000, 12);
    EXPECT_TRUE(write_file("ACPITBL.EXE", build_sample_executable(2, payload)));
    EXPECT_TRUE(write_file("DSDT.AML", dsdt));
    ASSERT_EQ(assemble(), "ACPITBL.BIN");

    // A table file assembled before never receives the DSDT a second time.
    EXPECT_TRUE(write_file("ACPITBL.EXE", "not an executable"));
    EXPECT_EQ(assemble(), std::nullopt);
    EXPECT_EQ(read_file("ACPITBL.BIN"), concat(payload, dsdt));
    // The refusal is repeated to show that failed runs do not add up: the table still holds the
    // DSDT exactly once.
    EXPECT_EQ(assemble(), std::nullopt);
    EXPECT_EQ(read_file("ACPITBL.BIN"), concat(payload, dsdt));

    // Nor is a table file made where there was none.
    fs::remove("ACPITBL.BIN");
    EXPECT_EQ(assemble(), std::nullopt);
    EXPECT_FALSE(fs::exists("ACPITBL.BIN"));
    EXPECT_EQ(out, "");
}

TEST_F(ExePayload, AcpiFailuresAndCase) {
#ifdef _WIN32
    GTEST_SKIP() << "needs file names that differ only in case, which a Windows folder cannot hold";
#else
    EXPECT_TRUE(write_file("ACPITBL.BIN", "kept"));
    EXPECT_EQ(assemble(), std::nullopt);
    EXPECT_EQ(out, "ACPITBL.EXE file open error !!!\n");
    out.clear();

    EXPECT_TRUE(write_file("acpitbl.exe", ""));
    EXPECT_EQ(assemble(), std::nullopt);
    EXPECT_EQ(out, "");
    // The message gives the name as requested, although the file on disk is spelt in lower case.
    EXPECT_EQ(err, "ACPITBL.EXE is empty; nothing was added.\n");
    EXPECT_EQ(read_file("ACPITBL.BIN"), Bytes({'k', 'e', 'p', 't'}));

    // Removed so that AcpiTbl.Bin, written below, is the only file matching the requested name
    // without regard to case.
    fs::remove("ACPITBL.BIN");
    const Bytes payload = pattern(64, 13);
    const Bytes dsdt = pattern(64, 14);
    EXPECT_TRUE(write_file("acpitbl.exe", build_sample_executable(4, payload)));
    EXPECT_TRUE(write_file("Dsdt.Aml", dsdt));
    EXPECT_TRUE(write_file("AcpiTbl.Bin", "older"));
    EXPECT_EQ(assemble(), "AcpiTbl.Bin");
    EXPECT_EQ(read_file("AcpiTbl.Bin"), concat(payload, dsdt));
    EXPECT_FALSE(fs::exists("ACPITBL.BIN"));
    EXPECT_EQ(out, "");
#endif
}

}  // namespace
