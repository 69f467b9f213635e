// The listing: heading, rows, totals and number forms, on images built by the sample maker.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "components/catalogue.h"
#include "image/listing.h"
#include "image/release.h"
#include "tests/support/sample_image.h"
#include "platform/console.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

const std::string kRule(80, '=');
const std::string kColumns = " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n";

std::string heading(const std::string& title) {
    return "\n              ******** " + title + " BIOS component ********\n\n" + kColumns + kRule + "\n";
}

std::string totals(const std::string& total, const std::string& used, const std::string& remain) {
    return "\n  Total compress code space  = " + total + "\n  Total compressed code size = " + used +
           "\n  Remain compress code space = " + remain + "\n";
}

SampleMember member(const std::string& name, std::uint16_t segment, std::uint32_t compressed, std::uint32_t original) {
    SampleMember m;
    m.name = name;
    m.segment = segment;
    m.compressed_size = compressed;
    m.original_size = original;
    return m;
}

// A 128 KB image named 7k2mq000.bin with the marker and
// module-area end B000h, a system BIOS of span 1025Bh and one VGA module of share 4A40h.
SampleImage vga_module_image() {
    SampleImage layout;
    layout.bios = member("SYS.BIN", 0xF000, 0x10234, 0x20000);
    layout.bios.header_size = 0x24;
    layout.modules = {member("VGA.BIN", 0x7000, 0x4A1D, 0x8000)};
    return layout;
}

// Opens an image written from `bytes` and lists it `times` times into one output.
struct Listed {
    std::string out;
    std::string err;    // standard error: empty unless the chain is damaged
    bool whole = true;  // every listing found its chain undamaged
    EditSession image;
};

// An image whose chain is damaged may print on standard error; any other must not.
Listed list_bytes(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes, int times = 1,
                  bool damaged = false) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(write_file(path, bytes));
    ScopedCwd cwd(dir.path);
    Listed l;
    Console console = capturing_console(&l.out, &l.err);
    EXPECT_EQ(open_edit_session(console, name, l.image), SetupResult::Ready);
    for (int i = 0; i < times; ++i) l.whole = list_modules(console, l.image, label_for_segment) && l.whole;
    console_flush(console);
    if (!damaged) {
        EXPECT_EQ(l.err, "");
        EXPECT_TRUE(l.whole);
    }
    commit_edit_session(l.image);
    return l;
}

}  // namespace

TEST(Listing, ImageWithMarkerShowsHeadingSystemBiosModuleAndSpace) {
    TempDir dir;
    Listed l = list_bytes(dir, "7k2mq000.bin", build_sample_image(vga_module_image()));
    EXPECT_EQ(l.out,
              "\n"
              "              ******** 7k2mq000.bin BIOS component ********\n"
              "\n"
              " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n"
              "================================================================================\n"
              "  0. System BIOS       20000h(128.00K) 1025Ch(64.59K)  SYS.BIN\n"
              "  1. VGA ROM           08000h(32.00K)  04A40h(18.56K)  VGA.BIN\n"
              "\n"
              "  Total compress code space  = 1B000h(108.00K)\n"
              "  Total compressed code size = 14C9Ch(83.15K)\n"
              "  Remain compress code space = 06364h(24.85K)\n");
    EXPECT_EQ(l.image.window_bank, 1);
}

TEST(Listing, ShortTitleIsRightAlignedAndLongColumnsAreOverwritten) {
    TempDir dir;
    SampleImage layout = vga_module_image();
    layout.bios.name = "A-SYSTEM-BIOS-NAME-OF-30-CHARS";  // the row shows 25 characters, to column 80
    layout.bios.header_size.reset();                      // H = 37h: S' = 1026Fh
    // An original size of FFFFFFFFh runs past column 40 and is overwritten there; a label of
    // another segment shows its load address.
    layout.modules = {member("X.ROM", 0xC800, 0x100, 0xFFFFFFFF), member("E.BIN", 0x4002, 0x10, 1)};
    layout.modules[0].offset = 0x12;
    Listed l = list_bytes(dir, "A.BIN", build_sample_image(layout));
    EXPECT_EQ(l.out, heading("       A.BIN") +
                         "  0. System BIOS       20000h(128.00K) 1026Fh(64.61K)  A-SYSTEM-BIOS-NAME-OF-30-\n\n"
                         "  1. Other(C800:0012)  FFFFFFFFh(41943000121h(0.28K)   X.ROM\n"
                         "  2. EPA pattern       00001h(0.00K)   00031h(0.05K)   E.BIN\n" +
                         totals("1B000h(108.00K)", "103C1h(64.94K)", "0AC3Fh(43.06K)"));
}

TEST(Listing, NumberFormsOfTheSystemBiosShare) {
    // A span above FFFFh takes one byte more: 10000h is listed as 10001h, FFFFh as 0FFFFh.
    struct Case {
        std::uint32_t compressed;
        const char* share;
        const char* remain;
    };
    const Case cases[] = {
        {0xFFFF - 0x24 - 3, "0FFFFh(64.00K)", "0B001h(44.00K)"},
        {0x10000 - 0x24 - 3, "10001h(64.00K)", "0AFFFh(44.00K)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        TempDir dir;
        SampleImage layout;
        layout.bios = member("S", 0xF000, c.compressed, 0x10000);
        layout.bios.header_size = 0x24;
        Listed l = list_bytes(dir, "7k2mq000.bin", build_sample_image(layout));
        EXPECT_EQ(l.out, heading("7k2mq000.bin") + "  0. System BIOS       10000h(64.00K)  " + c.share + "  S\n" +
                             totals("1B000h(108.00K)", c.share, c.remain));
    }
}

TEST(Listing, ImageWithoutTheMarkerHasNoHeadingAndRowsFromOne) {
    TempDir dir;
    SampleImage layout;
    layout.marker = false;
    // 20000h original bytes; the module-area end without the marker is 8000h, so T = 18000h.
    layout.modules = {member("BIG.ROM", 0x0800, 0x3000, 0x20000), member("ONE", 0x1000, 1, 1)};
    Listed l = list_bytes(dir, "NOMARK.BIN", build_sample_image(layout));
    EXPECT_EQ(l.out,
              "  1. NCR ROM           20000h(128.00K) 03023h(12.03K)  BIG.ROM\n"
              "  2. AHA/BusLogic ROM  00001h(0.00K)   00020h(0.03K)   ONE\n" +
                  totals("18000h(96.00K)", "03043h(12.07K)", "14FBDh(83.93K)"));
}

TEST(Listing, RemainingSpaceOfTenThousandHexOrMoreAndBelowZero) {
    TempDir dir;
    SampleImage layout;  // S' = 1Ah + 3 + 100h = 11Dh
    layout.bios = member("S", 0xF000, 0x100, 0x100);
    layout.modules = {member("V", 0x7000, 0x7FC8, 0x8000)};  // share 7FE5h
    // T = 1B000h, U = 11Dh + 7FE5h = 8102h: R = 12EFEh.
    Listed l = list_bytes(dir, "R.BIN", build_sample_image(layout));
    EXPECT_NE(l.out.find(totals("1B000h(108.00K)", "08102h(32.25K)", "12EFEh(75.75K)")), std::string::npos) << l.out;

    // A crafted high half of the compressed size (20100h): the module takes more than the
    // module area, and the remaining space is printed with a minus sign.
    layout.modules = {member("V", 0x7000, 0x100, 0x8000)};
    std::vector<std::uint8_t> bytes = build_sample_image(layout);
    bytes[sample_area_origin(layout) + 9] = 0x02;
    l = list_bytes(dir, "N.BIN", bytes, 1, true);
    EXPECT_EQ(l.err, "N.BIN: damaged module chain at file offset 10000h: its span runs past the module-area end; the "
                     "listing ends there.\n");
    EXPECT_EQ(l.out, heading("       N.BIN") + "  0. System BIOS       00100h(0.25K)   0011Dh(0.28K)   S\n" +
                         "  1. VGA ROM           08000h(32.00K)  2011Dh(128.28K) V\n" +
                         totals("1B000h(108.00K)", "2023Ah(128.56K)", "-0523Ah(-20.56K)"));
}

TEST(Listing, BothBanksOfA256KImageNumberedOn) {
    TempDir dir;
    SampleImage layout;
    layout.size = 0x40000;
    layout.bios = member("SYS.BIN", 0xF000, 0x8000, 0x10000);  // S' = 8000h + 20h + 3 = 8023h
    layout.modules = {member("A.ROM", 0x0800, 0x2000, 0x4000), member("B.BMP", 0x4000, 0x1000, 0x1000)};
    layout.second_bank = {member("C.ROM", 0x7000, 0x3000, 0x8000)};
    // U = 8023h + 2021h + 1021h + 3021h = E086h; T = 28023h; R = 20000h - 6063h = 19F9Dh.
    Listed l = list_bytes(dir, "BIG.BIN", build_sample_image(layout), 2);
    EXPECT_EQ(l.out, heading("     BIG.BIN") +
                         "  0. System BIOS       10000h(64.00K)  08023h(32.03K)  SYS.BIN\n"
                         "  1. NCR ROM           04000h(16.00K)  02021h(8.03K)   A.ROM\n"
                         "  2. LOGO BitMap       01000h(4.00K)   01021h(4.03K)   B.BMP\n"
                         "  3. VGA ROM           08000h(32.00K)  03021h(12.03K)  C.ROM\n" +  // second bank
                         totals("28023h(160.03K)", "0E086h(56.13K)", "19F9Dh(103.90K)") +
                         // A later listing of the same run: the window holds the second bank now.
                         "  1. VGA ROM           08000h(32.00K)  03021h(12.03K)  C.ROM\n" +
                         totals("20000h(128.00K)", "03021h(12.03K)", "1CFDFh(115.97K)"));
    EXPECT_EQ(l.image.window_bank, 2);

    // An empty first bank: the listing moves on and lists the second bank's modules.
    layout.modules.clear();
    l = list_bytes(dir, "EMPTY1.BIN", build_sample_image(layout));
    EXPECT_EQ(l.out, heading("  EMPTY1.BIN") + "  0. System BIOS       10000h(64.00K)  08023h(32.03K)  SYS.BIN\n" +
                         "  1. VGA ROM           08000h(32.00K)  03021h(12.03K)  C.ROM\n" +
                         totals("28023h(160.03K)", "0B044h(44.07K)", "1CFDFh(115.97K)"));
}

TEST(Listing, RowsEndAtAFailingHeaderAtFFFFAndAtTheWalkLimit) {
    const std::string system_row = "  0. System BIOS       20000h(128.00K) 1025Ch(64.59K)  SYS.BIN\n";
    const std::string first = "  1. NCR ROM           00100h(0.25K)   00121h(0.28K)   A.ROM\n";
    // The second header, at window offset 25Ch + 121h, fails the method test or reads FFh FFh
    // at bytes 7 and 8: no row for it. U = 1025Ch + 121h. A failing method with data behind it
    // is a damaged chain, which is said on standard error.
    const std::uint32_t second = 0x1025C + 0x121;
    struct Case {
        const char* method;
        bool erased;  // bytes 7 and 8 set to FFh FFh
    };
    for (const Case& c : {Case{"-lh1-", false}, Case{"-LH5-", false}, Case{"-lz5-", false}, Case{"-lh5-", true}}) {
        SCOPED_TRACE(c.method);
        TempDir dir;
        SampleImage layout = vga_module_image();
        layout.modules = {member("A.ROM", 0x0800, 0x100, 0x100), member("B.ROM", 0x7000, 0x100, 0x100)};
        layout.modules[1].method = c.method;
        std::vector<std::uint8_t> bytes = build_sample_image(layout);
        ASSERT_EQ(sample_area_origin(layout) + member_span(layout.modules[0]), second);
        if (c.erased) bytes[second + 7] = bytes[second + 8] = 0xFF;
        Listed l = list_bytes(dir, "7k2mq000.bin", bytes, 1, true);
        EXPECT_EQ(l.out, heading("7k2mq000.bin") + system_row + first +
                             totals("1B000h(108.00K)", "1037Dh(64.87K)", "0AC83h(43.13K)"));
        EXPECT_EQ(l.whole, c.erased);
        EXPECT_EQ(l.err, c.erased ? "" : "7k2mq000.bin: damaged module chain at file offset 1037Dh: its method is "
                                         "neither -lh5- nor -lh0-; the listing ends there.\n");
    }

    // A module ending 20h bytes before the module-area end B000h: the one behind it is not
    // listed, and the shares fill the area up to those 20h bytes.
    TempDir dir;
    SampleImage layout = vga_module_image();
    SampleMember filler = member("F.ROM", 0x0800, 0xAFE0 - 0x37D - 0x21, 0x100);
    layout.modules = {member("A.ROM", 0x0800, 0x100, 0x100), filler, member("HIDDEN", 0x7000, 1, 1)};
    Listed l = list_bytes(dir, "7k2mq000.bin", build_sample_image(layout));
    EXPECT_EQ(l.out, heading("7k2mq000.bin") + system_row + first +
                         "  2. NCR ROM           00100h(0.25K)   0AC63h(43.10K)  F.ROM\n" +
                         totals("1B000h(108.00K)", "1AFE0h(107.97K)", "00020h(0.03K)"));
}

TEST(Listing, CraftedHeadersNeitherReadOutsideTheWindowNorSendControlBytes) {
    TempDir dir;
    SampleImage layout;
    layout.size = 0x40000;
    layout.bios = member("SYS\x1B[2J\x07\x7F.BIN", 0xF000, 0x100, 0x100);
    SampleMember escape = member("\x1B]0;owned\x07X\x01", 0x7000, 0x10, 0x10);
    // The second module's span leads to FFD0h, where a header whose name length is FFh stands.
    SampleMember to_edge = member("E", 0x0800, 0xFFD0 - 0x38 - 0x1A - 3, 0x10);
    layout.modules = {escape, to_edge};
    std::vector<std::uint8_t> bytes = build_sample_image(layout);
    const std::uint32_t edge = 0xFFD0;
    bytes[edge] = 0x20;
    std::copy_n("-lh5-", 5, bytes.begin() + edge + 2);
    bytes[edge + 7] = 0x00;
    bytes[edge + 8] = 0x01;
    bytes[edge + 21] = 0xFF;
    bytes[edge + 0x20] = 0x00;  // what follows is not erased
    Listed l = list_bytes(dir, "EVIL.BIN", bytes, 1, true);
    for (char c : l.out) {
        const unsigned char u = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (u >= 0x20 && u != 0x7F)) << "control byte " << int(u);
    }
    EXPECT_NE(l.out.find("SYS?[2J??.BIN\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("  1. VGA ROM           00010h(0.02K)   00038h(0.05K)   ?]0;owned?X?\n"), std::string::npos)
        << l.out;
    EXPECT_NE(l.out.find("  2. NCR ROM "), std::string::npos) << l.out;
    EXPECT_EQ(l.out.find("  3."), std::string::npos) << l.out;  // the damaged header ends the rows
    EXPECT_NE(l.out.find("Total compressed code size"), std::string::npos);
    // The listing did not move on to the second bank past a damaged chain, and said so.
    EXPECT_EQ(l.image.window_bank, 1);
    EXPECT_FALSE(l.whole);
    EXPECT_EQ(l.err, "EVIL.BIN: damaged module chain at file offset 0FFD0h: its name runs past the end of its 64 KB; "
                     "the listing ends there.\n");
}

TEST(Listing, ThroughTheBinaryTheImageIsNeitherChangedNorTouched) {
#ifdef _WIN32
    GTEST_SKIP() << "compares modification times to the nanosecond (st_mtim), which Windows does not keep that way, and it makes the image read-only with chmod";
#else
    TempDir dir;
    const std::string path = dir.file("7k2mq000.bin");
    const std::vector<std::uint8_t> bytes = build_sample_image(vga_module_image());
    ASSERT_TRUE(write_file(path, bytes));
    struct ::timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    struct ::stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ProgramRun run = run_program(KELPIX_BINARY, {"7k2mq000.bin", "/d"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  1. VGA ROM           08000h(32.00K)  04A40h(18.56K)  VGA.BIN\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
    struct ::stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(read_file(path), bytes);

    // A read-only image can be listed all the same.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ProgramRun read_only = run_program(KELPIX_BINARY, {"7k2mq000.bin", "/D"}, dir.path);
    if (::geteuid() != 0) {
        EXPECT_EQ(read_only.status, 0);
        EXPECT_EQ(read_only.out, run.out);
    }
    EXPECT_EQ(read_file(path), bytes);
#endif
}

// A share near 4 GB from a damaged header wraps the 32-bit total U; T, U and R are worked out
// in the same 32-bit arithmetic, so that R = T - U (modulo 2^32) as printed.
TEST(Listing, TotalsOfAWrappingShareAgreeIn32Bits) {
    struct Case {
        const char* what;
        bool large;
        std::size_t patch_at;      // file offset of a compressed-size field to damage
        std::uint32_t compressed;  // the damaged value
        std::string totals;
        std::string err;           // the system BIOS is no part of the chain; a module is
    };
    const Case cases[] = {
        // S' = 20h + 3 + FFFFFF00h + 1 = FFFFFF24h; U = S' + 100h = 24h; R = 20000h - 100h.
        {"system BIOS of a 256 KB image", true, 0x20000 + 7, 0xFFFFFF00,
         totals("1FF24h(127.79K)", "00024h(0.04K)", "1FF00h(127.75K)"), ""},
        // The module's share is 1Eh + 3 + FFFF0100h; U = 23h + FFFF0121h; R = 1B000h - U.
        {"module of a 128 KB image", false, 0x10000 + 7, 0xFFFF0100,
         totals("1B000h(108.00K)", "FFFF0144h(4194240.32K)", "2AEBCh(171.68K)"),
         "W.BIN: damaged module chain at file offset 10000h: its span runs past the module-area end; the listing "
         "ends there.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SampleImage layout;
        if (c.large) layout.size = 0x40000;
        layout.modules = {member("V.ROM", 0x7000, 0x100 - 0x1E - 3, 0x100)};  // share 100h
        std::vector<std::uint8_t> bytes = build_sample_image(layout);
        for (int i = 0; i < 4; ++i) bytes[c.patch_at + i] = static_cast<std::uint8_t>(c.compressed >> (8 * i));
        Listed l = list_bytes(dir, "W.BIN", bytes, 1, true);
        const std::size_t at = l.out.find("\n  Total");
        ASSERT_NE(at, std::string::npos) << l.out;
        EXPECT_EQ(l.out.substr(at), c.totals);
        EXPECT_EQ(l.err, c.err);
    }
}

// A 256 KB image without the marker: its window starts at bank 0 and moves once, to bank 1,
// holding the second 64 KB. It never moves a second time, and a listing then prints no heading
// and no system BIOS row, which belong to the first 64 KB of an image with the marker.
TEST(Listing, NoHeadingOnceTheWindowOfAnImageWithoutTheMarkerHasMoved) {
    TempDir dir;
    SampleImage layout;
    layout.size = 0x40000;
    layout.marker = false;
    layout.system_bios = false;
    layout.modules = {member("A.ROM", 0x0800, 0x2000, 0x4000)};
    layout.second_bank = {member("C.ROM", 0x7000, 0x3000, 0x8000)};
    const std::string path = dir.file("NOMARK.BIN");
    ASSERT_TRUE(write_file(path, build_sample_image(layout)));
    std::string out, err;
    Console console = capturing_console(&out, &err);
    EditSession image;
    ASSERT_EQ(open_edit_session(console, path, image), SetupResult::Ready);
    ASSERT_EQ(image.window_bank, 0);

    // A release that finds nothing in the first 64 KB moves on; a second one does not move again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(release_module(console, image, 0x1000, catalogue_entry(kCodeAha).name), ReleaseResult::NotFound);
        EXPECT_EQ(image.window_origin, 0x10000u);
        EXPECT_EQ(image.window_bank, 1);
    }
    console_write(console, "\n");
    EXPECT_TRUE(list_modules(console, image, label_for_segment));
    console_flush(console);
    // S' is 0 without a system BIOS row: T = 20000h, R = 20000h - U.
    EXPECT_EQ(out, "Can't found [AHA] ROM...Can't found [AHA] ROM...\n"
                   "  1. VGA ROM           08000h(32.00K)  03021h(12.03K)  C.ROM\n" +
                       totals("20000h(128.00K)", "03021h(12.03K)", "1CFDFh(115.97K)"));
    EXPECT_EQ(err, "");
    commit_edit_session(image);
}
