// Component sources through the kelpix binary: a bitmap named on the command line becomes the
// logo module, executables found without regard to case give the CPU microcode and the ACPI
// tables, and an input that cannot be used fails its step while the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "components/logo_bitmap.h"
#include "tests/support/sample_sources.h"
#include "edit_bench.h"
#include "end_to_end.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kImageMagick = "/usr/bin/convert";

// An image holding an NCR module and a logo module (4000h), with CPU microcode in
// "cpucode.exe" and ACPI tables in "AcpiTbl.Exe" and "Dsdt.Aml": differently cased names
// for the catalogue's "CPUCODE.EXE", "ACPITBL.EXE" and "DSDT.AML".
class ComponentsEndToEnd : public ImageEndToEnd {
protected:
    const SampleMember logo = member_of_span("LOGO.BIN", 0x4000, 0x1000, 3);
    const std::vector<std::uint8_t> microcode = sample_data(3000, 21);
    const std::vector<std::uint8_t> tables = sample_data(1200, 22);
    const std::vector<std::uint8_t> dsdt = sample_data(2000, 23);

    void SetUp() override {
        SampleImage layout;
        layout.modules = {member_of_span("NCR.BIN", 0x0800, 0x3000, 2), logo};
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), build_sample_image(layout)));
        ASSERT_TRUE(write_file(dir.file("cpucode.exe"), build_sample_executable(32, microcode)));
        ASSERT_TRUE(write_file(dir.file("AcpiTbl.Exe"), build_sample_executable(2, tables)));
        ASSERT_TRUE(write_file(dir.file("Dsdt.Aml"), dsdt));
    }

    // The name in a module's header (byte 21 gives its length).
    std::string module_name(std::uint16_t segment) {
        const std::vector<std::uint8_t> member = member_in_image(segment);
        if (member.size() < 22u || member.size() < 22u + member[21]) return {};
        return std::string(member.begin() + 22, member.begin() + 22 + member[21]);
    }
};

}  // namespace

TEST_F(ComponentsEndToEnd, NamedBitmapBecomesTheLogoModule) {
#ifdef _WIN32
    GTEST_SKIP() << "runs a Linux program of the host (ImageMagick) as an oracle, which a Windows process cannot start";
#else
    if (!fs::exists(kImageMagick)) GTEST_SKIP() << kImageMagick << " is missing (Debian package imagemagick)";
    // rose: is ImageMagick's built-in 70 x 46 photograph; 70 is no multiple of 8.
    ProgramRun made = run_program(kImageMagick, {"rose:", "-colors", "16", "-type", "Palette", "BMP3:PICTURE.BMP"},
                                  dir.path);
    ASSERT_EQ(made.status, 0) << made.err;

    ProgramRun run = kelpix({"IMAGE.BIN", "/logo", "PICTURE.BMP"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(after_banner(run.out).rfind("Adding PICTURE.BMP ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("Combine"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(dir.file("VermoBmp.bmp")));
    EXPECT_EQ(module_name(0x4000), "PICTURE.BMP");

    // The module holds the logo file the converter makes of the same bitmap: a 70 x 46 picture
    // of 36-byte rows (four planes of 9 bytes) behind "VRBM" and the size.
    TempDir elsewhere;
    ScopedCwd cwd(elsewhere.path);
    std::string out, err;
    Console console = capturing_console(&out, &err);
    const std::vector<std::uint8_t> expected = logo_of(console, dir.file("PICTURE.BMP")).value_or(std::vector<std::uint8_t>{});
    ASSERT_EQ(expected.size(), 8u + 46 * 36);
    EXPECT_EQ(std::vector<std::uint8_t>(expected.begin(), expected.begin() + 8),
              std::vector<std::uint8_t>({'V', 'R', 'B', 'M', 70, 0, 46, 0}));
    expect_module_decodes_to(0x4000, expected);
#endif
}

TEST_F(ComponentsEndToEnd, ExecutablesGiveMicrocodeAndAcpiTables) {
    ProgramRun run = kelpix({"IMAGE.BIN", "/cpucode", "/acpitbl"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Extraction is silent; each compressor line is followed by the "Combine" message.
    const std::regex steps(
        "Adding CPUCODE\\.BIN +[0-9]+\\.[0-9]%\nCombine CPUCODE\\.BIN file to IMAGE\\.BIN\\.\\.\\.\n"
        "Adding ACPITBL\\.BIN +[0-9]+\\.[0-9]%\nCombine ACPITBL\\.BIN file to IMAGE\\.BIN\\.\\.\\.\n");
    EXPECT_TRUE(std::regex_match(after_banner(run.out), steps)) << run.out;

    // The payload files stay on disk: everything behind the 512-byte header; the tables with
    // the DSDT directly behind them.
    std::vector<std::uint8_t> assembled = tables;
    assembled.insert(assembled.end(), dsdt.begin(), dsdt.end());
    EXPECT_EQ(read_file(dir.file("CPUCODE.BIN")), microcode);
    EXPECT_EQ(read_file(dir.file("ACPITBL.BIN")), assembled);
    EXPECT_EQ(module_name(0x4001), "CPUCODE.BIN");
    EXPECT_EQ(module_name(0x4003), "ACPITBL.BIN");
    expect_module_decodes_to(0x4001, microcode);
    expect_module_decodes_to(0x4003, assembled);
}

TEST_F(ComponentsEndToEnd, UnusableInputFailsItsStepAndTheRunGoesOn) {
    SampleBitmap good;
    good.width = 16;
    good.height = 3;
    good.rows = {{1, 2}, {3, 4}, {5, 6}};
    auto bitmap_with = [&](auto change) {
        SampleBitmap bitmap = good;
        change(bitmap);
        return build_sample_bitmap(bitmap);
    };
    struct Case {
        const char* what;
        std::vector<std::string> step;      // the arguments of the failing step
        std::vector<std::uint8_t> bitmap;   // written as "LOGO.BMP" when not empty
        bool empty_epa;                     // write an empty "VERMOEPA.EXE"
        std::string message;                // all the failing step prints on standard output
        std::string error;                  // all it prints on standard error
    };
    const Case cases[] = {
        {"1 bit per pixel", {"/logo", "LOGO.BMP"}, bitmap_with([](SampleBitmap& b) { b.bits = 1; }), false, "",
         "Can't convert LOGO.BMP: 1 bits per pixel, not 4\n"},
        {"RLE", {"/logo", "LOGO.BMP"}, bitmap_with([](SampleBitmap& b) { b.compression = 2; }), false, "",
         "Can't convert LOGO.BMP: compressed pixel data (method 2)\n"},
        {"top down", {"/logo", "LOGO.BMP"}, bitmap_with([](SampleBitmap& b) { b.height = -3; }), false, "",
         "Can't convert LOGO.BMP: rows stored top down (negative height)\n"},
        // A bitmap is no option ROM, which /vga is told first.
        {"too wide", {"/vga", "LOGO.BMP"}, bitmap_with([](SampleBitmap& b) { b.width = 5153; }), false, "",
         "LOGO.BMP does not begin with 55h AAh: it is not an option ROM\nCan't convert LOGO.BMP: 5153 pixels wide, over 5152\n"},
        {"rows missing", {"/logo", "LOGO.BMP"}, bitmap_with([](SampleBitmap& b) { b.rows.pop_back(); }), false, "",
         "Can't convert LOGO.BMP: pixel data shorter than its 3 rows\n"},
        {"no executable", {"/epa"}, {}, false, "VERMOEPA.EXE file open error !!!\n", ""},
        {"empty executable", {"/epa"}, {}, true, "", "VERMOEPA.EXE is empty; nothing was added.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fs::remove(dir.file("VERMOEPA.EXE"));
        if (!c.bitmap.empty()) {
            ASSERT_TRUE(write_file(dir.file("LOGO.BMP"), c.bitmap));
        }
        if (c.empty_epa) {
            ASSERT_TRUE(write_file(dir.file("VERMOEPA.EXE"), Bytes{}));
        }

        std::vector<std::string> arguments = {"IMAGE.BIN"};
        arguments.insert(arguments.end(), c.step.begin(), c.step.end());
        arguments.push_back("/cpucode");
        ProgramRun run = kelpix(arguments);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(after_banner(run.out).rfind(c.message + "Adding CPUCODE.BIN ", 0), 0u) << run.out;
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_NE(run.out.find("Combine CPUCODE.BIN file to IMAGE.BIN...\n"), std::string::npos) << run.out;
        EXPECT_EQ(module_name(0x4001), "CPUCODE.BIN");
        EXPECT_EQ(member_in_image(0x4000), build_member(logo));
        EXPECT_TRUE(member_in_image(0x7000).empty());
        EXPECT_FALSE(fs::exists(dir.file("VermoBmp.bmp")));
    }
}

TEST_F(ComponentsEndToEnd, LogoFileIsGoneAfterTheCompressorEndsTheRun) {
#ifdef _WIN32
    GTEST_SKIP() << "runs /bin/sh with ulimit -f, which Windows has neither of";
#else
    // A logo file of 4088 bytes fits a file-size limit of 4096 bytes; its member, stored
    // because random colours do not compress, does not, so the compressor's write fails and
    // ends the program. The limit is the shell's `ulimit -f` (512-byte blocks); SIGXFSZ is
    // ignored so that the failed write is reported instead of killing the program.
    SampleBitmap noise;
    noise.width = 8;
    noise.height = 1020;
    std::uint32_t state = 12345;
    for (std::int32_t y = 0; y < noise.height; ++y) {
        std::vector<unsigned>& row = noise.rows.emplace_back();
        for (int x = 0; x < 8; ++x) {
            state = state * 1664525u + 1013904223u;
            row.push_back(state >> 28);
        }
    }
    ASSERT_TRUE(write_file(dir.file("NOISE.BMP"), build_sample_bitmap(noise)));
    const std::vector<std::uint8_t> image = read_file(dir.file("IMAGE.BIN")).value_or(std::vector<std::uint8_t>{});

    ProgramRun run = run_program("/bin/sh",
                                 {"-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" IMAGE.BIN /logo NOISE.BMP /cpucode",
                                  KELPIX_BINARY},
                                 dir.path);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Adding NOISE.BMP "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("CPUCODE"), std::string::npos) << run.out;  // no later step runs
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), image);                // nor is the window written back
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    // Neither the logo file nor the compressor's temporary file is left.
    EXPECT_EQ(left, (std::vector<std::string>{"AcpiTbl.Exe", "Dsdt.Aml", "IMAGE.BIN", "NOISE.BMP", "cpucode.exe"}));
#endif
}
