// Wrong files and damaged images through the kelpix binary: each is refused with a message and
// exit status 1, and the image is left as it was; the listing still shows what it finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sample_sources.h"
#include "edit_bench.h"
#include "end_to_end.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One run: the image and files before it, the arguments after the image name, and what the
// run must print, return and leave in the image.
// The warnings for data that is no option ROM given to a keyword that takes one (/vga, /ncr,
// /aha, /blg): a file to compress, and a ready member.
std::string no_rom(const std::string& name) { return name + " does not begin with 55h AAh: it is not an option ROM\n"; }
std::string member_no_rom(const std::string& name) {
    return name + ": its data does not begin with 55h AAh: it is not an option ROM\n";
}

struct Case {
    const char* what;
    Bytes image;                             // IMAGE.BIN before the run
    std::vector<std::string> arguments;      // after "IMAGE.BIN"
    int status;
    std::string out;                         // standard output after the banner
    std::string err;                         // standard error
    std::optional<Bytes> after = {};         // IMAGE.BIN after the run; nothing: as before
    std::map<std::string, Bytes> files = {}; // further files in the current directory
    std::map<std::string, Bytes> kept = {};  // files that must hold these bytes after the run
};

class WrongInputs : public ImageEndToEnd {
protected:
    void run_cases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), c.image));
            for (const auto& [name, bytes] : c.files) ASSERT_TRUE(write_file(dir.file(name), bytes));
            std::vector<std::string> arguments = {"IMAGE.BIN"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            ProgramRun run = kelpix(arguments);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(after_banner(run.out), c.out);
            EXPECT_EQ(run.err, c.err);
            EXPECT_TRUE(read_file(dir.file("IMAGE.BIN")) == c.after.value_or(c.image)) << "the image file changed";
            for (const auto& [name, bytes] : c.kept) EXPECT_TRUE(read_file(dir.file(name)) == bytes) << name << " changed";
        }
    }
};

// A 128 KB image with the marker whose chain holds `modules` from file offset 10000h.
Bytes small_image(std::vector<SampleMember> modules) {
    SampleImage layout;
    layout.modules = std::move(modules);
    return build_sample_image(layout);
}

// The listing of the 128 KB sample images: heading, system BIOS row (an empty SYS.BIN).
std::string heading() {
    return "\n              ********    IMAGE.BIN BIOS component ********\n\n"
           " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n" +
           std::string(80, '=') + "\n  0. System BIOS       00000h(0.00K)   00023h(0.03K)   SYS.BIN\n";
}

std::string totals(const std::string& used, const std::string& remain) {
    return "\n  Total compress code space  = 1B000h(108.00K)\n  Total compressed code size = " + used +
           "\n  Remain compress code space = " + remain + "\n";
}

}  // namespace

// A header whose span runs past the module-area end, one whose span is zero in 16 bits (and
// runs past the end in full), and a module area that begins too close to its end: the listing stops there and says so; release and
// insertion refuse, leaving the image as it was.
TEST_F(WrongInputs, DamagedChainIsReported) {
    SampleMember vga = member_of_span("VGA.BIN", 0x7000, 0x1000);
    SampleMember past_end = member_of_span("NCR.BIN", 0x0800, 0x400, 2);
    past_end.compressed_size = 0xA000;  // at 1000h its span of A023h runs 23h bytes past B000h
    const SampleMember behind = member_of_span("AHA.BIN", 0x1000, 0x400, 3);
    const Bytes spans_past = small_image({vga, past_end, behind});
    Bytes zero_span = small_image({vga, member_of_span("NCR.BIN", 0x0800, 0x400, 2)});
    zero_span[0x11007] = 0xDD;  // H 20h + FFDDh + 3 = 10000h: a span of 0 in 16 bits
    zero_span[0x11008] = 0xFF;
    // A system BIOS span of 1B000h puts the module-area start at B001h, past the end B000h.
    SampleImage late_start;
    late_start.bios.header_size = 0x20;
    late_start.bios.compressed_size = 0x1B000 - 0x23;
    const Bytes no_room = build_sample_image(late_start);

    const std::string rows = heading() + "  1. VGA ROM           00FDDh(3.97K)   01000h(4.00K)   VGA.BIN\n";
    const std::string span_message = "IMAGE.BIN: damaged module chain at file offset 11000h: its span runs past the "
                                     "module-area end; ";
    const std::string& zero_message = span_message;  // the length counts in full: 10000h
    const std::string room_message = "IMAGE.BIN: damaged module chain at file offset 1B001h: no room for a module "
                                     "header before the module-area end; ";
    const Bytes rom = sample_data(0x800, 4);
    run_cases({
        {"listing, span past the end", spans_past, {"/D"}, 1,
         rows + "  2. NCR ROM           003DDh(0.97K)   0A023h(40.03K)  NCR.BIN\n" +
             totals("0B046h(44.07K)", "0FFBAh(63.93K)"),
         span_message + "the listing ends there.\n"},
        {"release behind the damage", spans_past, {"/aha", "release"}, 1, "", span_message + "nothing was released.\n"},
        {"release of the damaged module", spans_past, {"/ncr", "release"}, 1, "", span_message + "nothing was released.\n"},
        {"insertion", spans_past, {"/ncr", "X.ROM"}, 1, "Combine X.ROM file to IMAGE.BIN...\n",
         member_no_rom("X.ROM") + span_message + "nothing was added.\n", {}, {{"X.ROM", module_bytes(member_of_span("X.ROM", 0x0800, 0x400, 5))}}},
        {"listing, zero span", zero_span, {"/D"}, 1,
         rows + "  2. NCR ROM           003DDh(0.97K)   10000h(64.00K)  NCR.BIN\n" +
             totals("11023h(68.03K)", "09FDDh(39.97K)"),
         zero_message + "the listing ends there.\n"},
        {"release, zero span", zero_span, {"/aha", "release"}, 1, "", zero_message + "nothing was released.\n"},
        {"listing, no room at the start", no_room, {"/D"}, 1,
         heading().replace(heading().find("00023h(0.03K)   "), 16, "1B001h(108.00K) ") +
             totals("1B001h(108.00K)", "-00001h(-0.00K)"),
         room_message + "the listing ends there.\n"},
        {"insertion, no room at the start", no_room, {"/vga", "VGA.ROM"}, 1, "Adding VGA.ROM  60.2%\n",
         no_rom("VGA.ROM") + room_message + "nothing was added.\n", {}, {{"VGA.ROM", rom}}},
    });
}

// A file of another kind: no decompression-block marker and neither a module nor free space at
// the start of the module area. It is listed as it stands, as a damaged chain; every edit is
// refused.
TEST_F(WrongInputs, FileWithoutAModuleChainIsNotEdited) {
    const Bytes data = sample_data(0x20000, 31);
    const std::string refusal = "IMAGE.BIN holds no module chain at its start: it is not an image this tool can edit.\n";
    // What the listing finds there: data that is no module, a damaged chain.
    const std::string no_chain = "IMAGE.BIN: damaged module chain at file offset 00000h: its method is neither -lh5- "
                                 "nor -lh0-; the listing ends there.\n";
    // Images without the marker that do start with a chain (or with free space) are edited.
    SampleImage erased;
    erased.marker = false;
    erased.system_bios = false;
    const SampleMember x = member_of_span("X.LZH", 0x7000, 0x400, 5);
    SampleImage with_x = erased;
    with_x.modules = {x};
    const Bytes lzh = module_bytes(x);
    run_cases({
        {"listing", data, {"/D"}, 1,
         "\n  Total compress code space  = 18000h(96.00K)\n  Total compressed code size = 00000h(0.00K)\n"
         "  Remain compress code space = 18000h(96.00K)\n",
         no_chain},
        {"insertion", data, {"/vga", "X.LZH"}, 1, "", refusal, {}, {{"X.LZH", lzh}}},
        {"release", data, {"/ncr", "release"}, 1, "", refusal},
        {"/other", data, {"/other", "C800:0", "X.LZH"}, 1, "", refusal},
        {"an insertion, then a listing", data, {"/vga", "X.LZH", "/D"}, 1,
         "\n  Total compress code space  = 18000h(96.00K)\n  Total compressed code size = 00000h(0.00K)\n"
         "  Remain compress code space = 18000h(96.00K)\n",
         refusal + no_chain, {}, {{"X.LZH", lzh}}},
        {"erased space is edited", build_sample_image(erased), {"/vga", "X.LZH"}, 0,
         "Combine X.LZH file to IMAGE.BIN...\n", member_no_rom("X.LZH"), build_sample_image(with_x)},
        {"a chain is edited", build_sample_image(with_x), {"/vga", "release"}, 0, "[VGA] ROM is released", "",
         build_sample_image(erased)},
    });
}

// SeaBIOS's own image is a BIOS of another kind.
TEST_F(WrongInputs, SeaBiosImageIsNotEdited) {
    const std::optional<Bytes> seabios = read_file("/usr/share/seabios/bios.bin");
    if (!seabios) GTEST_SKIP() << "/usr/share/seabios/bios.bin is missing (Debian package seabios)";
    run_cases({{"insertion", *seabios, {"/vga", "VGA.ROM"}, 1, "",
                "IMAGE.BIN holds no module chain at its start: it is not an image this tool can edit.\n", {},
                {{"VGA.ROM", sample_data(0x4000, 6)}}}});
}

// A boot-block record whose module-area end lies past the decompression block (bytes 12-13),
// or whose decompression block lies before the module-area end (bytes 8-9), or "*BBSS*" in the
// last six bytes of the scan range, whose missing bytes read as FFh: the listing shows what it
// finds; every edit is refused, naming the record's values.
TEST_F(WrongInputs, RecordPuttingTheAreaPastTheDecompressionBlockIsNotFollowed) {
    SampleImage layout;
    layout.modules = {member_of_span("NCR.BIN", 0x0800, 0x1000, 2)};
    auto with_record = [&](std::uint16_t decompression, std::uint16_t end) {
        SampleImage l = layout;
        l.decompression_offset = decompression;
        l.area_end = end;
        return build_sample_image(l);
    };
    SampleImage no_record = layout;
    no_record.record = false;
    Bytes at_scan_end = build_sample_image(no_record);
    std::copy_n("*BBSS*", 6, at_scan_end.begin() + 0x14000 + 0xC000 - 6);
    const std::string x_rom = "Combine X.LZH file to IMAGE.BIN...\n";
    const std::map<std::string, Bytes> files = {{"X.LZH", module_bytes(member_of_span("X.LZH", 0x7000, 0x400, 5))}};
    auto refusal = [](const char* end, const char* block) {
        return std::string("IMAGE.BIN: its boot-block record puts the module-area end at ") + end +
               "h, past the decompression block at " + block + "h: it is not an image this tool can edit.\n";
    };
    const std::string rows = heading() + "  1. NCR ROM           00FDDh(3.97K)   01000h(4.00K)   NCR.BIN\n";
    run_cases({
        {"area end D000h: listing", with_record(0xFFFF, 0xD000), {"/D"}, 0,
         rows + "\n  Total compress code space  = 1D000h(116.00K)\n  Total compressed code size = 01023h(4.03K)\n"
                "  Remain compress code space = 1BFDDh(111.97K)\n",
         ""},
        {"area end D000h: release", with_record(0xFFFF, 0xD000), {"/ncr", "release"}, 1, "", refusal("D000", "C000")},
        {"decompression block at 9000h", with_record(0x9000, 0xB000), {"/vga", "X.LZH"}, 1, "", refusal("B000", "9000"),
         {}, files},
        {"record at the scan range's end: listing", at_scan_end, {"/D"}, 0,
         rows + "\n  Total compress code space  = 1FFFFh(128.00K)\n  Total compressed code size = 01023h(4.03K)\n"
                "  Remain compress code space = 1EFDCh(123.96K)\n",
         ""},
        {"record at the scan range's end: insertion", at_scan_end, {"/vga", "X.LZH", "/ncr", "release"}, 1, "",
         refusal("FFFF", "C000") + refusal("FFFF", "C000"), {}, files},
    });
}

// An `/other` address without a colon: its segment and the load address the compressor would
// write into the header (0000:address) would disagree, so it is an input-parameter error.
TEST_F(WrongInputs, OtherAddressWithoutAColonIsAnError) {
    const Bytes image = small_image({member_of_span("NCR.BIN", 0x0800, 0x1000, 2)});
    const std::map<std::string, Bytes> files = {{"X.ROM", sample_data(0x800, 6)}};
    run_cases({
        {"0800", image, {"/other", "0800", "X.ROM"}, 1, "Input parameter 0800 error.", "", {}, files},
        {"C800", image, {"/other", "C800", "X.ROM"}, 1, "Input parameter C800 error.", "", {}, files},
        {"after a step", image, {"/ncr", "release", "/other", "0800", "X.ROM"}, 1,
         "[NCR] ROM is releasedInput parameter 0800 error.", "", small_image({}), files},
    });
}

// Executables that give no payload: not "MZ", empty, a header reaching past the end, nothing
// after the header. The step fails with a message, inserts nothing and leaves the payload and
// table files as they were; an ACPI table file never receives the DSDT again.
TEST_F(WrongInputs, ExecutableWithoutAPayloadInsertsNothing) {
    const Bytes image = small_image({member_of_span("NCR.BIN", 0x0800, 0x1000, 2)});
    Bytes past_end = build_sample_executable(2, sample_data(100, 2));
    past_end[9] = 0x10;  // 16 x 1002h paragraphs: the header would end at 10020h
    const Bytes old_payload = sample_data(300, 7);
    const Bytes table = sample_data(9585, 8);
    const Bytes dsdt = sample_data(4585, 9);
    auto files = [&](const char* executable, const Bytes& bytes) {
        return std::map<std::string, Bytes>{{executable, bytes}, {"CPUCODE.BIN", old_payload}, {"VERMOEPA.BIN", old_payload},
                                            {"ACPITBL.BIN", table}, {"DSDT.AML", dsdt}};
    };
    const std::map<std::string, Bytes> kept = {{"CPUCODE.BIN", old_payload}, {"VERMOEPA.BIN", old_payload}, {"ACPITBL.BIN", table}};
    const std::string not_mz = " is not a DOS executable (it does not begin with \"MZ\"); nothing was added.\n";
    run_cases({
        {"/cpucode, not MZ", image, {"/cpucode"}, 1, "", "CPUCODE.EXE" + not_mz, {}, files("CPUCODE.EXE", sample_data(4000, 3)), kept},
        {"/cpucode, empty", image, {"/cpucode"}, 1, "", "CPUCODE.EXE is empty; nothing was added.\n", {},
         files("CPUCODE.EXE", {}), kept},
        {"/epa, header past the end", image, {"/epa"}, 1, "",
         "VERMOEPA.EXE ends inside its own header (a header of 65568 bytes, a file of 132); nothing was added.\n", {},
         files("VERMOEPA.EXE", past_end), kept},
        {"/epa, nothing after the header", image, {"/epa"}, 1, "",
         "VERMOEPA.EXE holds nothing after its header; nothing was added.\n", {},
         files("VERMOEPA.EXE", build_sample_executable(2, {})), kept},
        {"/acpitbl twice, not MZ", image, {"/acpitbl", "/acpitbl"}, 1, "", "ACPITBL.EXE" + not_mz + "ACPITBL.EXE" + not_mz,
         {}, files("ACPITBL.EXE", sample_data(4000, 3)), kept},
    });
}

namespace {

// A 256 KB image with the marker and the given chains in its two 64 KB halves.
Bytes large_image(std::vector<SampleMember> first, std::vector<SampleMember> second) {
    return build_sample_image(two_half_layout(std::move(first), std::move(second)));
}

}  // namespace

// A component's module in the second 64 KB of a 256 KB image is found by release and
// replaced by insertion there, also when the first 64 KB holds no module or has room for the
// new one: never "Can't found", never a second module of the segment.
TEST_F(WrongInputs, ModuleInTheSecondHalfIsReleasedAndReplacedThere) {
    const SampleMember vga = member_of_span("VGA.BIN", 0x7000, 0x1000, 1);
    const SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x2000, 2);
    const SampleMember aha = member_of_span("AHA.BIN", 0x1000, 0x800, 3);
    const SampleMember x = member_of_span("X.LZH", 0x0800, 0x1800, 5);
    const std::map<std::string, Bytes> files = {{"X.LZH", module_bytes(x)}};
    const std::string combine = "Combine X.LZH file to IMAGE.BIN...\n";
    run_cases({
        {"release, first half empty", large_image({}, {ncr, aha}), {"/ncr", "release"}, 0, "[NCR] ROM is released", "",
         large_image({}, {aha})},
        {"replacement, first half empty", large_image({}, {ncr, aha}), {"/ncr", "X.LZH"}, 0, combine, member_no_rom("X.LZH"),
         large_image({}, {x, aha}), files},
        {"replacement, room in the first half", large_image({vga}, {aha, ncr}), {"/ncr", "X.LZH"}, 0, combine,
         member_no_rom("X.LZH"),
         large_image({vga}, {aha, x}), files},
        {"release of both, one after the other", large_image({vga}, {ncr, aha}), {"/aha", "release", "/ncr", "release"}, 0,
         "[AHA] ROM is released[NCR] ROM is released", "", large_image({vga}, {})},
        {"no module of the segment: appended in the first half", large_image({vga}, {aha}), {"/ncr", "X.LZH"}, 0, combine,
         member_no_rom("X.LZH"), large_image({vga, x}, {aha}), files},
    });
}

// Release every module of the first 64 KB, then release and add again a component of the
// second: one module of its segment afterwards, in the second 64 KB, and a listing to match.
TEST_F(WrongInputs, ReleasingTheFirstHalfThenReplacingInTheSecond) {
    const SampleMember vga = member_of_span("VGA.BIN", 0x7000, 0x1000, 1);
    const SampleMember logo = member_of_span("LOGO.BIN", 0x4000, 0x800, 4);
    const SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x2000, 2);
    const SampleMember aha = member_of_span("AHA.BIN", 0x1000, 0x800, 3);
    const SampleMember x = member_of_span("X.LZH", 0x0800, 0x1800, 5);
    const SampleMember y = member_of_span("Y.LZH", 0x0800, 0x1200, 6);
    const std::map<std::string, Bytes> files = {{"X.LZH", module_bytes(x)}, {"Y.LZH", module_bytes(y)}};
    const std::string heading256 = "\n              ********    IMAGE.BIN BIOS component ********\n\n"
                                   " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n" +
                                   std::string(80, '=') + "\n  0. System BIOS       00000h(0.00K)   00023h(0.03K)   SYS.BIN\n";
    run_cases({
        {"release all of the first half, then the NCR module, then add it again", large_image({vga, logo}, {ncr, aha}),
         {"/vga", "release", "/logo", "release", "/ncr", "release", "/ncr", "X.LZH"}, 0,
         "[VGA] ROM is released[Logo] ROM is released[NCR] ROM is releasedCombine X.LZH file to IMAGE.BIN...\n",
         member_no_rom("X.LZH"),
         large_image({}, {aha, x}), files},
        {"the listing of the result", large_image({}, {aha, x}), {"/D"}, 0,
         heading256 + "  1. AHA/BusLogic ROM  007DDh(1.97K)   00800h(2.00K)   AHA.BIN\n"
                      "  2. NCR ROM           017DFh(5.97K)   01800h(6.00K)   X.LZH\n"
                      "\n  Total compress code space  = 20023h(128.03K)\n  Total compressed code size = 02023h(8.03K)\n"
                      "  Remain compress code space = 1E000h(120.00K)\n",
         ""},
        {"a later run replaces it there again", large_image({}, {aha, x}), {"/ncr", "Y.LZH"}, 0,
         "Combine Y.LZH file to IMAGE.BIN...\n", member_no_rom("Y.LZH"), large_image({}, {aha, y}), files},
    });
}

// A module far larger than the module area: the refusal prints its whole excess, not the
// excess modulo 64 KB.
TEST_F(WrongInputs, OverValueOfALargeModuleDoesNotWrap) {
    // A ready member of 5 MB, and 300 KB of noise that the compressor stores.
    Bytes noise(300 * 1024);
    std::uint32_t state = 99;
    for (std::uint8_t& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    // The module in the image holds noise too, so that the fit plan's --repack frees nothing.
    SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x1000, 2);
    std::copy_n(noise.begin(), ncr.data.size(), ncr.data.begin());
    const Bytes image = small_image({ncr});
    const std::string plan = "--repack would free 0 bytes in IMAGE.BIN.\n";
    // The chain ends at 1000h and the area at B000h: Over = 1000h + span - B000h.
    run_cases({
        {"5 MB ready member", image, {"/vga", "BIG.LZH"}, 1,
         "Combine BIG.LZH file to IMAGE.BIN...\nIMAGE.BIN have not enough space for adding ROM. (Over 4F6000h bytes)\n",
         member_no_rom("BIG.LZH") + plan,
         {}, {{"BIG.LZH", module_bytes_of_span("BIG.LZH", 0x7000, 0x500000)}}},
        {"300 KB stored", image, {"/vga", "NOISE.ROM"}, 1,
         "Adding NOISE.ROM  100.0%\nIMAGE.BIN have not enough space for adding ROM. (Over 41025h bytes)\n",
         no_rom("NOISE.ROM") + std::string(15, '.') + plan, {},
         {{"NOISE.ROM", noise}}},
    });
}

// Every exit status 1 comes with a message saying what failed.
TEST_F(WrongInputs, FailuresAlwaysSayWhatFailed) {
    const Bytes image = small_image({member_of_span("NCR.BIN", 0x0800, 0x1000, 2)});
    const SampleMember vga = member_of_span("VGA.LZH", 0x7000, 0x800, 5);
    const std::string keywords = "The keywords are /vga, /ncr, /aha, /other, /logo, /blg, /d, /cpucode, /epa, /acpi, "
                                 "/acpitbl, /vsa.\n";
    run_cases({
        {"an argument after a step that is no keyword", image, {"/vga", "VGA.LZH", "junk"}, 1,
         "Combine VGA.LZH file to IMAGE.BIN...\n", member_no_rom("VGA.LZH") + "junk is not a keyword, so the run stops there. " + keywords,
         small_image({member_of_span("NCR.BIN", 0x0800, 0x1000, 2), vga}), {{"VGA.LZH", module_bytes(vga)}}},
        {"a file name where a keyword belongs", image, {"/ncr", "release", "NCR.ROM", "/vga", "VGA.LZH"}, 1,
         "[NCR] ROM is released", "NCR.ROM is not a keyword, so the run stops there. " + keywords, small_image({}),
         {{"VGA.LZH", module_bytes(vga)}}},
        {"an empty CPUCODE.EXE", image, {"/cpucode"}, 1, "", "CPUCODE.EXE is empty; nothing was added.\n", {},
         {{"CPUCODE.EXE", {}}}},
    });
}

// A step whose input is the image itself, under its own name, another spelling, a hard or a
// symbolic link, named or as a default (a fixed file on drive I:, the ACPI table file, an
// executable): refused before anything is read or written, naming both; the run goes on and
// ends with status 1. Read as the input, the image would be put into itself: a 256 KB image
// starts with a member, which would be taken for a ready-made module.
TEST_F(WrongInputs, InputThatIsTheImageIsRefused) {
    namespace fs = std::filesystem;
    const SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x800, 2);
    const SampleMember other = member_of_span("OTHER.BIN", 0x9000, 0x800, 3);
    const Bytes large = large_image({ncr, other}, {});
    const Bytes small = small_image({ncr});
    struct Case {
        const char* what;
        const Bytes& image;
        std::vector<std::string> arguments;  // after IMAGE.BIN
        const char* link;                    // made a hard link to the image; a symbolic one when it starts with '@'
        const char* input;                   // the input's name in the message
    };
    const Case cases[] = {
        {"its own name, 256 KB", large, {"/other", "9000:0", "IMAGE.BIN"}, nullptr, "IMAGE.BIN"},
        {"another spelling", large, {"/other", "9000:0", "./IMAGE.BIN"}, nullptr, "./IMAGE.BIN"},
        {"a hard link", large, {"/vga", "LINK.BIN"}, "LINK.BIN", "LINK.BIN"},
#ifndef _WIN32
        {"a symbolic link", large, {"/ncr", "SYM.BIN"}, "@SYM.BIN", "SYM.BIN"},
#endif
        {"compressed, 128 KB", small, {"/vga", "IMAGE.BIN"}, nullptr, "IMAGE.BIN"},
        {"the fixed file on drive I:", small, {"/ncr"}, "EPROM/NCR307.ROM", "i:\\eprom\\ncr307.rom"},
        {"the ACPI table file", small, {"/acpi"}, "ACPITBL.BIN", "ACPITBL.BIN"},
        {"the executable of a payload", small, {"/cpucode"}, "CPUCODE.EXE", "CPUCODE.EXE"},
        {"the appended DSDT", small, {"/acpitbl"}, "DSDT.AML", "DSDT.AML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path);
        fs::create_directories(dir.file("EPROM"));
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), c.image));
        ASSERT_TRUE(write_file(dir.file("ACPITBL.EXE"), build_sample_executable(2, sample_data(300, 4))));
        if (c.link != nullptr && c.link[0] == '@') {
            fs::create_symlink("IMAGE.BIN", dir.file(c.link + 1));
        } else if (c.link != nullptr) {
            fs::create_hard_link(dir.file("IMAGE.BIN"), dir.file(c.link));
        }
        std::vector<std::string> arguments = {"IMAGE.BIN"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = run_program(KELPIX_BINARY, arguments, dir.path, {"KELPIX_DRIVE_I=" + dir.path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(after_banner(run.out), "");
        EXPECT_EQ(run.err, std::string(c.input) + " is the same file as the image IMAGE.BIN; nothing was added.\n");
        EXPECT_TRUE(read_file(dir.file("IMAGE.BIN")) == c.image) << "the image changed";
        for (const char* written : {"bios.rom", "CPUCODE.BIN", "ACPITBL.BIN"}) {
            EXPECT_TRUE(!fs::exists(dir.file(written)) || fs::equivalent(dir.file(written), dir.file("IMAGE.BIN")))
                << written << " was written";
        }
    }
}

// A ready-made member whose header names another load segment than the step's is refused:
// placed, it would replace nothing of the step's and stand as a second module of its own
// segment, as often as the step is run. For its own segment it replaces the module there.
TEST_F(WrongInputs, ReadyMemberForAnotherAddressIsRefused) {
    const SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x800, 2);
    const SampleMember old_9000 = member_of_span("OLD.BIN", 0x9000, 0x600, 3);
    const SampleMember m = member_of_span("m.lzh", 0x9000, 0x400, 4);
    const std::map<std::string, Bytes> files = {{"m.lzh", module_bytes(m)}};
    const Bytes image = small_image({ncr, old_9000});
    run_cases({
        {"/other 9100:0", image, {"/other", "9100:0", "m.lzh"}, 1, "",
         "m.lzh is a module for 9000:0000, not for 9100:0; nothing was added.\n", {}, files},
        {"/vga", image, {"/vga", "m.lzh"}, 1, "", "m.lzh is a module for 9000:0000, not for 7000:0; nothing was added.\n",
         {}, files},
        {"the next step still runs", image, {"/other", "9100:0", "m.lzh", "/ncr", "release"}, 1, "[NCR] ROM is released",
         "m.lzh is a module for 9000:0000, not for 9100:0; nothing was added.\n", small_image({old_9000}), files},
        {"its own segment", image, {"/other", "9000:0", "m.lzh"}, 0, "Combine m.lzh file to IMAGE.BIN...\n", "",
         small_image({ncr, m}), files},
    });
}

// `/other ADDRESS` with nothing after it that names a file adds nothing and says so; the run
// goes on with the next step and ends with status 1.
TEST_F(WrongInputs, OtherWithoutAFileSaysSo) {
    const SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x800, 2);
    const Bytes image = small_image({ncr});
    const std::string message = "/other 8000:0 needs a file (or release) after the address; nothing was added.\n";
    run_cases({
        {"last argument", image, {"/other", "8000:0"}, 1, "", message},
        {"before a keyword", image, {"/other", "8000:0", "/ncr", "release"}, 1, "[NCR] ROM is released", message,
         small_image({})},
    });
}
