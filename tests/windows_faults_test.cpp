// What the Windows build does with names and files that Windows itself makes awkward: a device
// (NUL, CON, COM1, "aux.rom") given as the image or as an input is refused at once with what it
// is, and a file that another program holds open is said to be in use, never missing or
// read-only, whether it is the image, an input, the image at its commit or bios.rom.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <chrono>

#include "platform/windows/host.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

// Holds a file open, as another program would, letting others share only `share`.
struct HeldFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HeldFile(const std::string& path, DWORD share)
        : handle(::CreateFileW(widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
};

class WindowsFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run_program(KELPIX_SAMPLE_BINARY, {"IMAGE.BIN"}, dir.path).status, 0);
        ASSERT_EQ(run_program(KELPIX_SAMPLE_BINARY, {"--rom", "VGA.BIN", "4096"}, dir.path).status, 0);
        original = read_file(dir.file("IMAGE.BIN")).value_or(Bytes{});
        ASSERT_FALSE(original.empty());
    }

    // Runs kelpix.exe to its end, and how long that took.
    ProgramRun kelpix(const std::vector<std::string>& arguments, double* seconds = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        ProgramRun run = run_program(KELPIX_BINARY, arguments, dir.path);
        if (seconds != nullptr) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return run;
    }

    TempDir dir;
    Bytes original;  // the image as the sample maker wrote it
};

// A device is never opened as an image or read as an input: a console or a port would be read
// until a person or a line gave up (the run used to wait for ever). Each run ends at once.
TEST_F(WindowsFaults, ADeviceAsTheImageOrAnInputIsRefusedAtOnceWithWhatItIs) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;  // on standard error
    };
    const char* const image = " not a file: it cannot be an image.\n";
    const char* const input = " not a file: nothing was added.\n";
    const Case cases[] = {
        {{"NUL", "/D"}, "NUL is a character device,"},
        {{"--check", "NUL"}, "NUL is a character device,"},
        {{"--check", "NUL", "--json"}, "NUL is a character device,"},
        {{"--extract", "NUL"}, "NUL is a character device,"},
        {{"nul", "/vga", "VGA.BIN"}, "nul is a character device,"},
        {{"CON", "/D"}, "CON is a "},
        {{"IMAGE.BIN", "/vga", "NUL"}, "NUL is a character device,"},
        {{"IMAGE.BIN", "/vga", "CON"}, "CON is a "},
        {{"IMAGE.BIN", "/other", "9000:0", "COM1"}, "COM1 is a "},
        {{"IMAGE.BIN", "/vga", "aux.rom"}, "aux.rom is a "},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& word : c.arguments) what += (what.empty() ? "" : " ") + word;
        double seconds = 0;
        const ProgramRun run = kelpix(c.arguments, &seconds);
        EXPECT_EQ(run.status, 1) << what;
        const bool as_image = c.arguments[0] != "IMAGE.BIN";
        EXPECT_NE(run.err.find(c.message), std::string::npos) << what << "\n" << run.err;
        EXPECT_NE(run.err.find(as_image ? image : input), std::string::npos) << what << "\n" << run.err;
        EXPECT_EQ(run.out.find("not found"), std::string::npos) << what << "\n" << run.out;
        // A start of wine's process takes part of it; the run itself is over in moments.
        EXPECT_LT(seconds, 3.0) << what;
        std::printf("%-40s %.2f s\n", what.c_str(), seconds);
        EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), original) << what;
    }
}

// Another program holds the image open and lets no one else open it, or only read it: the
// run says that the image is in use by another program, and not that it is missing or
// read-only. A reading command that may read it reads it.
TEST_F(WindowsFaults, AnImageHeldByAnotherProgramIsInUseNeverMissingOrReadOnly) {
    const std::string in_use = "IMAGE.BIN is in use by another program, which keeps others from opening it: ";
    {
        HeldFile held(dir.file("IMAGE.BIN"), 0);
        ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"IMAGE.BIN", "/D"}, {"IMAGE.BIN", "/vga", "VGA.BIN"}, {"--check", "IMAGE.BIN"}, {"--extract", "IMAGE.BIN"}}) {
            const ProgramRun run = kelpix(arguments);
            EXPECT_EQ(run.status, 1) << arguments[1];
            EXPECT_EQ(run.err.rfind(in_use, 0), 0u) << arguments[1] << "\n" << run.err;
            EXPECT_EQ((run.out + run.err).find("not found"), std::string::npos) << run.out;
        }
    }
    {
        HeldFile held(dir.file("IMAGE.BIN"), FILE_SHARE_READ);
        ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
        const ProgramRun edit = kelpix({"IMAGE.BIN", "/vga", "VGA.BIN"});
        EXPECT_EQ(edit.status, 1);
        EXPECT_EQ(edit.err.rfind(in_use, 0), 0u) << edit.err;
        EXPECT_EQ(edit.err.find("read-only"), std::string::npos) << edit.err;
        const ProgramRun check = kelpix({"--check", "IMAGE.BIN"});
        EXPECT_EQ(check.status, 0) << check.err;
    }
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), original);
}

// An input held the same way is in use, and nothing is added.
TEST_F(WindowsFaults, AnInputHeldByAnotherProgramIsInUse) {
    HeldFile held(dir.file("VGA.BIN"), 0);
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    const ProgramRun run = kelpix({"IMAGE.BIN", "/vga", "VGA.BIN"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("VGA.BIN is in use by another program, which keeps others from opening it: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("; nothing was added.\n"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), original);
}

// A program that reads and writes the image but does not let it be deleted (as an editor may)
// keeps the commit from replacing it, and one that holds bios.rom so keeps that from being
// replaced: each is said with the system's reason, and the image stays as it was.
TEST_F(WindowsFaults, ACommitOrABiosRomThatAnotherProgramHoldsSaysSoWithTheReason) {
    {
        HeldFile held(dir.file("IMAGE.BIN"), FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
        const ProgramRun run = kelpix({"IMAGE.BIN", "/vga", "VGA.BIN"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Can't write IMAGE.BIN file: it is in use by another program, which keeps it from being replaced ("),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("); it is left as it was, without this run's changes.\n"), std::string::npos) << run.err;
    }
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), original);

    ASSERT_EQ(kelpix({"IMAGE.BIN", "/vga", "VGA.BIN"}).status, 0);  // leaves a bios.rom
    const Bytes edited = read_file(dir.file("IMAGE.BIN")).value_or(Bytes{});
    HeldFile held(dir.file("bios.rom"), FILE_SHARE_READ);
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    const ProgramRun run = kelpix({"IMAGE.BIN", "/other", "9000:0", "VGA.BIN"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Can't write bios.rom: it is in use by another program, which keeps it from being replaced ("),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), edited);
}

}  // namespace
#else
TEST(WindowsFaults, ADeviceAsTheImageOrAnInputIsRefusedAtOnceWithWhatItIs) {
    GTEST_SKIP() << "Windows's devices and sharing modes; the POSIX system's FIFOs and devices are tested in SafeEditing";
}
#endif
