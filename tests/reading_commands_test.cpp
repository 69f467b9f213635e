// kelpix --check and --extract, run as the program: the report's lines, room figures that an
// insertion really can use, damaged modules and chains, valid JSON, extracted names that stay
// inside their folder, a logo picture ImageMagick reads back, and modules that go back into an
// image as the same member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "components/logo_bitmap.h"
#include "lzh/module_format.h"
#include "tests/support/sample_sources.h"
#include "edit_bench.h"
#include "end_to_end.h"
#include "components/extract.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// What the messages put between a folder and a name.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Drives the program against an IMAGE.BIN in the test's own folder. A test describes a layout, has
// it built and written, runs --check, --extract or an insertion, and then judges exit status,
// output and the files left behind. The image on disk is the only state shared between runs, so a
// test that tries several insertions writes it afresh before each one.
class ReadingCommands : public ImageEndToEnd {
protected:
    // ASSERT_TRUE needs a function that returns nothing. If the write fails, it records the
    // failure and leaves this helper only, and the calling test runs on.
    void write_image(const SampleImage& layout) { ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), build_sample_image(layout))); }

    // A file that can't be read counts as empty instead of stopping the test, so comparing it with
    // the bytes of a real image fails.
    Bytes image_bytes() { return read_file(dir.file("IMAGE.BIN")).value_or(Bytes{}); }

    // Returns a set because directory iteration has no fixed order. It doesn't descend, so a
    // subfolder appears as one name. A folder that doesn't exist makes the iterator throw, which
    // fails the test.
    std::set<std::string> folder(const std::string& name) {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.file(name))) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

// The default sample image: 128 KB with the marker, an empty system BIOS (span 35, so the
// module area starts at file offset 10000h) and the module-area end B000h.
SampleImage small_image() {
    SampleImage layout;
    layout.modules = {stored_member("VGA.BIN", 0x7000, 3000), stored_member("NCR.ROM", 0x0800, 900, 2)};
    return layout;
}

// Compares the whole report, so column widths and wording are fixed too. The system BIOS is row 0
// and counts as one of the 3 modules in the last line, although the layout names only two.
TEST_F(ReadingCommands, CheckListsEveryModuleWhereTheChainEndsAndTheRoomLeft) {
    write_image(small_image());
    const Bytes before = image_bytes();
    const ProgramRun run = kelpix({"--check", "IMAGE.BIN"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Spans: VGA.BIN 7 + 25 + 3000 + 3 = BDBh, NCR.ROM 7 + 25 + 900 + 3 = 3A7h; the chain ends
    // at 10000h + F82h, and the room is B000h - F82h - 1 = 41085.
    EXPECT_EQ(run.out,
              "IMAGE.BIN: 128 KB image, decompression block found\n"
              " No.  Offset  Load       Method  Original  Compressed  Name          Status\n"
              "   0  00000h  F000:0000  -lh0-          0           0  SYS.BIN       ok\n"
              "   1  10000h  7000:0000  -lh0-       3000        3000  VGA.BIN       ok\n"
              "   2  10BDBh  0800:0000  -lh0-        900         900  NCR.ROM       ok\n"
              "Module area 10000h up to 1B000h: the chain ends at 10F82h (end of chain); room for a module of up to "
              "41085 bytes\n"
              "Sound: 3 modules decode and no chain is damaged.\n");
    EXPECT_TRUE(image_bytes() == before);
}

// The room --check reports for the chain of a half, read from its line.
std::uint32_t room_in(const std::string& report, const std::string& half_title) {
    // The figure must stand on the same line as the title. With a line feed between them it
    // belongs to a later chain, and the result is 0, as it is when the title or the figure is
    // absent. The searched phrase is 27 characters long, and stoul stops at the blank before
    // "bytes".
    const std::size_t line = report.find(half_title);
    const std::size_t at = report.find("room for a module of up to ", line);
    if (line == std::string::npos || at == std::string::npos || report.find('\n', line) < at) return 0;
    return static_cast<std::uint32_t>(std::stoul(report.substr(at + 27)));
}

TEST_F(ReadingCommands, RoomOfAHalfIsTheLargestModuleAnInsertionPlacesThere) {
    SampleImage layout;
    layout.size = 0x40000;
    layout.modules = {stored_member("A.ROM", 0x1000, 4000)};
    layout.second_bank = {stored_member("B.ROM", 0x4000, 700, 2)};
    write_image(layout);
    const ProgramRun check = kelpix({"--check", "IMAGE.BIN"});
    EXPECT_EQ(check.status, 0);
    // A.ROM spans 5 + 25 + 4000 + 3 = FC1h; B.ROM 5 + 25 + 700 + 3 = 2DDh.
    EXPECT_NE(check.out.find("   1  00000h  1000:0000  -lh0-       4000        4000  A.ROM         ok\n"
                             "   2  10000h  4000:0000  -lh0-        700         700  B.ROM         ok\n"
                             "First 64 KB, module area 00000h up to 10000h: the chain ends at 00FC1h (end of chain); "
                             "room for a module of up to 61502 bytes\n"
                             "Second 64 KB, module area 10000h up to 20000h: the chain ends at 102DDh (end of chain); "
                             "room for a module of up to 64802 bytes\n"),
              std::string::npos)
        << check.out;
    const std::uint32_t room = room_in(check.out, "First 64 KB");
    ASSERT_EQ(room, 61502u);

    struct Case {
        std::uint32_t span;
        const char* half_line;  // where the new module must show
    };
    for (const Case& c : {Case{room, "   2  00FC1h  6000:0000"}, Case{room + 1, "   3  102DDh  6000:0000"}}) {
        SCOPED_TRACE(c.span);
        write_image(layout);
        ASSERT_TRUE(write_file(dir.file("NEW.LZH"), module_bytes(member_of_span("NEW.ROM", 0x6000, c.span))));
        const ProgramRun add = kelpix({"IMAGE.BIN", "/other", "6000:0", "NEW.LZH"});
        EXPECT_EQ(add.status, 0) << add.out << add.err;
        const ProgramRun after = kelpix({"--check", "IMAGE.BIN"});
        EXPECT_EQ(after.status, 0);
        EXPECT_NE(after.out.find(c.half_line), std::string::npos) << after.out;
    }

    // In the one bank of a 128 KB image a module of the room fits and one byte more does not.
    write_image(small_image());
    const std::uint32_t small_room = room_in(kelpix({"--check", "IMAGE.BIN"}).out, "Module area");
    ASSERT_EQ(small_room, 41085u);
    for (std::uint32_t span : {small_room, small_room + 1}) {
        write_image(small_image());
        ASSERT_TRUE(write_file(dir.file("NEW.LZH"), module_bytes(member_of_span("NEW.ROM", 0x6000, span))));
        const ProgramRun add = kelpix({"IMAGE.BIN", "/other", "6000:0", "NEW.LZH"});
        EXPECT_EQ(add.status, span == small_room ? 0 : 1) << span;
        const ProgramRun after = kelpix({"--check", "IMAGE.BIN"});
        EXPECT_EQ(after.out.find("6000:0000") != std::string::npos, span == small_room) << after.out;
    }
}

// One way to damage an image and what --check must say about it. Either function may be left
// empty, and the loop tests for that because calling an empty std::function throws.
struct DamageCase {
    const char* what;
    std::function<void(SampleImage&)> layout;  // a change to the layout, or none
    std::function<void(Bytes&)> bytes;         // a change to the image's bytes, or none
    // Searched for within the output, so a text may stop before details such as the CRC values
    // that follow it.
    const char* expected;                      // a part of the report
    // Also decides how the last line must begin: "Sound" for 0, "Not s" for 1. Free space or a
    // full area behind the last module is no damage and keeps status 0.
    int status;
};

TEST_F(ReadingCommands, CheckReportsDamagedModulesAndChains) {
    const std::size_t area = 0x10000;  // file offset of the module area in the sample image
    const std::size_t vga_span = 7 + 25 + 3000 + 3;
    const std::size_t chain_end = area + vga_span + (7 + 25 + 900 + 3);  // 10F82h
    const auto fill_behind_chain = [chain_end](std::uint8_t value) {
        return [chain_end, value](Bytes& b) { std::fill(b.begin() + chain_end, b.begin() + chain_end + 32, value); };
    };
    const DamageCase cases[] = {
        {"a flipped data byte", {}, [&](Bytes& b) { b[area + 34 + 100] ^= 0x04; },
         "   1  10000h  7000:0000  -lh0-       3000        3000  VGA.BIN       damaged: data CRC ", 1},
        {"a wrong header checksum", {}, [&](Bytes& b) { b[area + vga_span + 1] ^= 0x01; },
         "   2  10BDBh  0800:0000  -lh0-        900         900  NCR.ROM       damaged: header checksum ", 1},
        {"bytes behind the chain that are no module, before erased space", {}, fill_behind_chain(0x5A),
         "the chain ends at 10F82h (free space); room for a module of up to 41085 bytes\n"
         "Module area: 32 bytes behind the chain end are not erased\n",
         0},
        {"a header that is no module, with data behind it", {},
         [&](Bytes& b) {
             fill_behind_chain(0x5A)(b);
             b[chain_end + 0x100] = 0x00;
         },
         "the chain ends at 10F82h (damaged header: its method is neither -lh5- nor -lh0-); no room for a new module", 1},
        {"zeros behind the chain", {}, fill_behind_chain(0x00),
         "the chain ends at 10F82h (free space); room for a module of up to 41085 bytes", 0},
        {"a module running past the area end",
         [](SampleImage& layout) {
             SampleMember big = stored_member("BIG.ROM", 0x5000, 100);
             big.compressed_size = 0xB000;  // its data is filled up with FFh
             layout.modules.push_back(big);
         },
         {},
         "the chain ends at 10F82h (damaged header: its span runs past the module-area end); no room for a new "
         "module",
         1},
        {"a span of 0 in 16 bits",
         {},
         [chain_end](Bytes& b) {
             // H = 30 and a compressed size of FFDFh: 30 + FFDFh + 3 = 10000h, 0 in 16 bits; a
             // name of 5 bytes, and data behind the header.
             const std::uint8_t header[] = {30, 0, '-', 'l', 'h', '0', '-', 0xDF, 0xFF, 0, 0};
             std::copy(std::begin(header), std::end(header), b.begin() + chain_end);
             b[chain_end + kFieldNameLength] = 5;
             b[chain_end + 0x40] = 0x00;
         },
         "the chain ends at 10F82h (damaged header: its span runs past the module-area end); no room for a new module",
         1},
        {"a chain that fills the area",
         [](SampleImage& layout) {
             // FILL.ROM spans 33 + 41034 + 3 = A06Eh and ends 10h before the area end.
             layout.modules.push_back(stored_member("FILL.ROM", 0x5000, 41034));
         },
         {}, "the chain ends at 1AFF0h (area full); no room for a new module", 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        SampleImage layout = small_image();
        if (c.layout) c.layout(layout);
        Bytes bytes = build_sample_image(layout);
        if (c.bytes) c.bytes(bytes);
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), bytes));
        const ProgramRun run = kelpix({"--check", "IMAGE.BIN"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
        const std::size_t last_line = run.out.rfind('\n', run.out.size() - 2) + 1;
        EXPECT_EQ(run.out.compare(last_line, 5, c.status == 0 ? "Sound" : "Not s"), 0) << run.out;
    }
}

// An image can be readable enough for a report and still be unfit for editing. The report goes to
// standard output with its verdict, the refusal to standard error, and the JSON form has to carry
// the same verdict in "editable" and "sound".
TEST_F(ReadingCommands, AnImageTheEditingStepsRefuseIsNotSound) {
    // No marker, and the module area at file offset 0 begins with bytes that are no module.
    SampleImage layout;
    layout.marker = false;
    Bytes bytes = build_sample_image(layout);
    std::fill(bytes.begin(), bytes.begin() + 32, 0x11);
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), bytes));
    const ProgramRun run = kelpix({"--check", "IMAGE.BIN"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "IMAGE.BIN holds no module chain at its start: it is not an image this tool can edit.\n");
    EXPECT_NE(run.out.find("Not sound: the chain is damaged; its geometry cannot be trusted for editing.\n"),
              std::string::npos)
        << run.out;
    const ProgramRun json = kelpix({"--check", "IMAGE.BIN", "--json"});
    EXPECT_NE(json.out.find("\"editable\": false, \"sound\": false}"), std::string::npos) << json.out;
}

TEST_F(ReadingCommands, CheckAsJsonIsValidAndCarriesTheFigures) {
    SampleImage layout = small_image();
    layout.modules[1].name = "N\"\\\x01\xE9.ROM";  // quote, backslash, a control byte, a Latin-1 byte
    write_image(layout);
    const ProgramRun run = kelpix({"--check", "IMAGE.BIN", "--json"});
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(write_file(dir.file("check.json"), bytes_of(run.out)));
    const std::optional<std::string> python = find_on_path("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(run_program(*python, {"-m", "json.tool", "check.json"}, dir.path).status, 0) << run.out;
    const ProgramRun fields = run_program(
        *python,
        {"-c",
         "import json; d = json.load(open('check.json')); m = d['modules']; "
         "print(d['sound'], len(m), m[1]['load_address'], m[2]['name'] == 'N\"\\\\\\x01\\xe9.ROM', "
         "d['halves'][0]['room'], d['halves'][0]['stop'], m[0]['half'], m[1]['half'], m[2]['half'], "
         "d['halves'][0]['unerased_after_end'], d['halves'][0]['header_after_end'])"},
        dir.path);
    // The longer name (9 bytes for 7) moves the chain's end 2 bytes on. The system BIOS belongs
    // to no half; the chain's modules to the first, 0.
    EXPECT_EQ(fields.out, "True 3 7000:0000 True 41083 end of chain None 0 0 0 None\n") << fields.err;
}

TEST_F(ReadingCommands, AMissingImageIsNamedAsNotFound) {
    for (const char* command : {"--check", "--extract"}) {
        SCOPED_TRACE(command);
        const ProgramRun run = kelpix({command, "MISSING.BIN"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "MISSING.BIN file not found\n");
        EXPECT_FALSE(fs::exists(dir.file("MISSING.BIN.modules")));
    }
}

// A folder named as the image is not found as one, and the system's reason says why, whichever
// way the run opens it: for reading only (the reading commands, --output, --dry-run) or to edit.
TEST_F(ReadingCommands, AFolderNamedAsTheImageIsSaidToBeOne) {
    write_image(small_image());
    fs::create_directory(dir.file("ROMS"));
    const std::vector<std::vector<std::string>> commands = {
        {"--check", "ROMS"},  {"--extract", "ROMS", "OUT"}, {"--diff", "IMAGE.BIN", "ROMS"},
        {"-o", "NEW.BIN", "ROMS", "/D"}, {"-n", "ROMS", "/D"},        {"ROMS", "/D"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const ProgramRun run = kelpix(command);
        EXPECT_NE(run.status, 0);
        EXPECT_NE((run.out + run.err).find("ROMS file not found"), std::string::npos) << run.out << run.err;
#ifdef _WIN32
        // A folder does not open as a file there at all: the system's reason, never no reason.
        EXPECT_NE(run.err.find("Can't open ROMS: "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(std::strerror(0)), std::string::npos) << run.err;
#else
        EXPECT_TRUE(run.err.ends_with("Can't open ROMS: " + std::string(std::strerror(EISDIR)) + "\n")) << run.err;
#endif
        EXPECT_FALSE(fs::exists(dir.file("OUT")));
        EXPECT_FALSE(fs::exists(dir.file("NEW.BIN")));
    }
}

// An image and a module named in UTF-8 come out of both JSON reports as those very names, read
// back by Python as strict UTF-8 and JSON.
TEST_F(ReadingCommands, JsonReportsGiveUtf8NamesAsTheyAre) {
    SampleImage layout = small_image();
    layout.modules[1].name = "\xD0\x9E\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB7.ROM";  // Образ.ROM
    const std::string image = "\xC3\xA9.bin";                                 // é.bin
    ASSERT_TRUE(write_file(dir.file(image), build_sample_image(layout)));
    const ProgramRun check = kelpix({"--check", image, "--json"});
    EXPECT_EQ(check.status, 0) << check.err;
    ASSERT_TRUE(write_file(dir.file("check.json"), bytes_of(check.out)));
    const ProgramRun extract = kelpix({"--extract", image, "OUT"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    const std::optional<std::string> python = find_on_path("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed";
    const ProgramRun names = run_program(
        *python,
        {"-c",
         "import json\n"
         "c = json.load(open('check.json', encoding='utf-8'))\n"
         "x = json.load(open('OUT/modules.json', encoding='utf-8'))\n"
         "print(c['image'] == x['image'] == '\\xe9.bin',\n"
         "      c['modules'][2]['name'] == x['modules'][2]['stored_name'] == '\\u041e\\u0431\\u0440\\u0430\\u0437.ROM')"},
        dir.path);
    EXPECT_EQ(names.out, "True True\n") << names.err << check.out;
}

TEST_F(ReadingCommands, ExtractedNamesStayInsideTheFolderAndNothingIsOverwritten) {
    SampleImage layout;
    layout.modules = {stored_member("../../x", 0x5000, 100),        stored_member("/etc/passwd", 0x5001, 100, 2),
                      stored_member("C:\\A\\B.ROM", 0x5002, 100, 3), stored_member("A\x01\x1b[2J.ROM", 0x5003, 100, 4),
                      stored_member("SAME.ROM", 0x5004, 100, 5),     stored_member("SAME.ROM", 0x5005, 100, 6)};
    write_image(layout);
    fs::create_directories(dir.file("a/b"));
    const ProgramRun run = run_program(KELPIX_BINARY, {"--extract", "../../IMAGE.BIN", "OUT"}, dir.file("a/b"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::set<std::string> expected = {"00-SYS.BIN", "01-x",       "02-passwd",   "03-B.ROM",
                                            "04-A___2J.ROM", "05-SAME.ROM", "06-SAME.ROM", "modules.json"};
    EXPECT_EQ(folder("a/b/OUT"), expected);
    EXPECT_EQ(folder("a/b"), std::set<std::string>{"OUT"});
    EXPECT_EQ(folder("a"), std::set<std::string>{"b"});
    EXPECT_FALSE(fs::exists(dir.file("x")));
    EXPECT_TRUE(read_file(dir.file("a/b/OUT/05-SAME.ROM")) == layout.modules[4].data);
    EXPECT_TRUE(read_file(dir.file("a/b/OUT/06-SAME.ROM")) == layout.modules[5].data);
    if (std::optional<std::string> python = find_on_path("python3")) {
        EXPECT_EQ(run_program(*python, {"-m", "json.tool", "OUT/modules.json"}, dir.file("a/b")).status, 0);
    }

    // A second run finds every file there: it overwrites none of them and fails.
    ASSERT_TRUE(write_file(dir.file("a/b/OUT/03-B.ROM"), bytes_of("keep me")));
    const ProgramRun again = run_program(KELPIX_BINARY, {"--extract", "../../IMAGE.BIN", "OUT"}, dir.file("a/b"));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(std::string("Can't create OUT") + kSeparator + "03-B.ROM: it exists, and nothing is overwritten without --force\n"),
              std::string::npos)
        << again.err;
    EXPECT_TRUE(read_file(dir.file("a/b/OUT/03-B.ROM")) == bytes_of("keep me"));
    EXPECT_EQ(folder("a/b/OUT"), expected);
}

// --only takes out the modules named by number, keyword or load address (given more than once,
// each module once), and no index; --force replaces the files there, each in one step, but
// never the image; the folders on the way to DIR are made.
TEST_F(ReadingCommands, ExtractOnlyTakesTheModulesNamedAndForceReplacesFiles) {
    SampleImage layout;
    layout.size = 0x40000;
    layout.modules = {stored_member("VGA.BIN", 0x7000, 3000), stored_member("NCR.ROM", 0x0800, 900, 2)};
    SampleMember other = stored_member("OTHER.ROM", 0x9000, 500, 3);
    other.offset = 0x10;
    layout.second_bank = {stored_member("CPU.BIN", 0x4001, 700, 4), other};
    write_image(layout);
    struct Case {
        std::vector<std::string> only;       // the values of --only
        std::set<std::string> files;         // the files written
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"2"}, {"02-NCR.ROM"}, 0, ""},
        {{"0"}, {"00-SYS.BIN"}, 0, ""},
        {{"/VGA"}, {"01-VGA.BIN"}, 0, ""},
        {{"/ncr", "2", "0800:0"}, {"02-NCR.ROM"}, 0, ""},  // one module, named three times, written once
        {{"9000:10", "3"}, {"03-CPU.BIN", "04-OTHER.ROM"}, 0, ""},
        {{"9000:0", "1"}, {"01-VGA.BIN"}, 1, "--only 9000:0 names no module of IMAGE.BIN.\n"},
        {{"/aha"}, {}, 1, "--only /aha names no module of IMAGE.BIN.\n"},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& w : c.only) text += w + " ";
        SCOPED_TRACE(text);
        fs::remove_all(dir.file("a"));
        std::vector<std::string> arguments = {"--extract", "IMAGE.BIN", "a/b/OUT"};
        for (const std::string& what : c.only) arguments.insert(arguments.end(), {"--only", what});
        const ProgramRun run = kelpix(arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(folder("a/b/OUT"), c.files);
    }

    // Wrong values end the run before anything is made.
    for (const char* what : {"x", "/D", "/other", "12345:0", "7000:", ":0", "7000:0:0", "-1", ""}) {
        SCOPED_TRACE(what);
        fs::remove_all(dir.file("a"));
        const ProgramRun run = kelpix({"--extract", "IMAGE.BIN", "a", "--only", what});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("--only ") + what +
                               ": give a module number (as --check shows it), a keyword such as /vga, or a load address SSSS:O.\n");
        EXPECT_FALSE(fs::exists(dir.file("a")));
    }

    // --force over files that exist: each replaced by the module's data, a file of another name
    // left alone; without it they stay.
    fs::remove_all(dir.file("a"));
    fs::create_directories(dir.file("OUT"));
    for (const char* name : {"01-VGA.BIN", "02-NCR.ROM", "modules.json", "mine.txt"}) {
        ASSERT_TRUE(write_file(dir.file(std::string("OUT/") + name), bytes_of("old")));
    }
    const ProgramRun kept = kelpix({"--extract", "IMAGE.BIN", "OUT", "--only", "/ncr"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_TRUE(read_file(dir.file("OUT/02-NCR.ROM")) == bytes_of("old"));
    const ProgramRun forced = kelpix({"--extract", "--force", "IMAGE.BIN", "OUT"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_TRUE(read_file(dir.file("OUT/01-VGA.BIN")) == layout.modules[0].data);
    EXPECT_TRUE(read_file(dir.file("OUT/02-NCR.ROM")) == layout.modules[1].data);
    EXPECT_TRUE(read_file(dir.file("OUT/mine.txt")) == bytes_of("old"));
    EXPECT_NE(read_file(dir.file("OUT/modules.json")), bytes_of("old"));
    EXPECT_EQ(folder("OUT"), (std::set<std::string>{"00-SYS.BIN", "01-VGA.BIN", "02-NCR.ROM", "03-CPU.BIN",
                                                    "04-OTHER.ROM", "modules.json", "mine.txt"}));

#ifndef _WIN32
    // A name there that is the image, as a link or another name of its file, is still refused,
    // and the image is as it was; a link to another file is replaced as a link, its file kept.
    const Bytes image = image_bytes();
    fs::remove(dir.file("OUT/01-VGA.BIN"));
    fs::remove(dir.file("OUT/02-NCR.ROM"));
    fs::create_symlink("../IMAGE.BIN", dir.file("OUT/01-VGA.BIN"));
    fs::create_hard_link(dir.file("IMAGE.BIN"), dir.file("OUT/02-NCR.ROM"));
    fs::remove(dir.file("OUT/03-CPU.BIN"));
    fs::create_symlink("mine.txt", dir.file("OUT/03-CPU.BIN"));
    const ProgramRun refused = kelpix({"--extract", "IMAGE.BIN", "OUT", "--force"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Can't write OUT/01-VGA.BIN file: it is the same file as IMAGE.BIN.\n"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Can't write OUT/02-NCR.ROM file: it is the same file as IMAGE.BIN.\n"), std::string::npos) << refused.err;
    EXPECT_TRUE(image_bytes() == image);
    EXPECT_TRUE(fs::is_symlink(dir.file("OUT/01-VGA.BIN")));
    EXPECT_FALSE(fs::is_symlink(dir.file("OUT/03-CPU.BIN")));
    EXPECT_TRUE(read_file(dir.file("OUT/03-CPU.BIN")) == layout.second_bank[0].data);
    EXPECT_TRUE(read_file(dir.file("OUT/mine.txt")) == bytes_of("old"));
#endif
}

TEST_F(ReadingCommands, ExtractTakesTheModulesOfBothHalves) {
    SampleImage layout;
    layout.size = 0x40000;
    layout.modules = {stored_member("A.ROM", 0x1000, 4000)};
    layout.second_bank = {stored_member("B.ROM", 0x4001, 700, 2), stored_member("C.ROM", 0x4002, 300, 3)};
    write_image(layout);
    const ProgramRun run = kelpix({"--extract", "IMAGE.BIN"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder("IMAGE.BIN.modules"),
              (std::set<std::string>{"00-SYS.BIN", "01-A.ROM", "02-B.ROM", "03-C.ROM", "modules.json"}));
    EXPECT_TRUE(read_file(dir.file("IMAGE.BIN.modules/01-A.ROM")) == layout.modules[0].data);
    EXPECT_TRUE(read_file(dir.file("IMAGE.BIN.modules/03-C.ROM")) == layout.second_bank[1].data);
}

TEST_F(ReadingCommands, ExtractSkipsDamagedModulesWithTheirReason) {
    SampleImage layout = small_image();
    Bytes bytes = build_sample_image(layout);
    bytes[0x10000 + 34 + 5] ^= 0x80;  // VGA.BIN's data
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), bytes));
    const ProgramRun run = kelpix({"--extract", "IMAGE.BIN"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("Module 1 (VGA.BIN at 7000:0000) skipped: data CRC ", 0), 0u) << run.err;
    EXPECT_EQ(folder("IMAGE.BIN.modules"), (std::set<std::string>{"00-SYS.BIN", "02-NCR.ROM", "modules.json"}));
    // The folder and the name joined by the host's separator.
    EXPECT_NE(run.out.find(std::string("Wrote IMAGE.BIN.modules") + kSeparator + "02-NCR.ROM (900 bytes)\n"), std::string::npos)
        << run.out;
}

// Colour index => RGB as the standard VGA shows it.
const std::uint8_t kVga[16][3] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                  {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                  {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                  {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

TEST_F(ReadingCommands, LogoModuleIsAlsoWrittenAsAPictureImageMagickReads) {
#ifdef _WIN32
    GTEST_SKIP() << "runs a Linux program of the host (ImageMagick) as an oracle, which a Windows process cannot start";
#else
    // A width of 13 doesn't fill whole bytes at one bit or at four bits per pixel, so wrong
    // padding at the end of a row would shift the pixels.
    const SampleBitmap picture = sample_banded_bitmap(13, 5);
    ASSERT_TRUE(write_file(dir.file("PIC.BMP"), build_sample_bitmap(picture)));
    write_image(small_image());
    ASSERT_EQ(kelpix({"IMAGE.BIN", "/logo", "PIC.BMP"}).status, 0);
    const ProgramRun run = kelpix({"--extract", "IMAGE.BIN", "OUT"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Wrote OUT/03-PIC.BMP.bmp (13 x 5 picture)\n"), std::string::npos) << run.out;
    if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed (make test-tools)";
    // "rgb:-" sends bare pixels to standard output, three bytes each and top row first, with no
    // header to skip.
    const ProgramRun rgb = run_program("/usr/bin/convert", {"OUT/03-PIC.BMP.bmp", "-depth", "8", "rgb:-"}, dir.path);
    ASSERT_EQ(rgb.status, 0) << rgb.err;
    std::string expected;
    for (int y = 4; y >= 0; --y) {  // the sample's rows are stored bottom row first
        for (unsigned index : picture.rows[static_cast<std::size_t>(y)]) {
            // The length is given explicitly because a colour may contain zero bytes: black is 0,
            // 0, 0, and a plain C string would end there.
            expected.append(reinterpret_cast<const char*>(kVga[index]), 3);
        }
    }
    EXPECT_TRUE(rgb.out == expected) << "ImageMagick sees other pixels";
#endif
}

// Adds two files, extracts them, adds the extracted files to a fresh image and expects the same
// members byte for byte, headers included. The logo makes the trip twice, once from its stored
// data and once from the picture made of it.
TEST_F(ReadingCommands, ExtractedModulesGoBackAsTheSameMembers) {
    // A compressed module and a logo made of a bitmap, each added in a fresh process.
    ASSERT_TRUE(write_file(dir.file("VGA.BIN"), sample_data(20000, 9)));
    ASSERT_TRUE(write_file(dir.file("PIC.BMP"), build_sample_bitmap(sample_banded_bitmap(40, 12))));
    write_image(small_image());
    ASSERT_EQ(kelpix({"IMAGE.BIN", "/vga", "VGA.BIN"}).status, 0);
    ASSERT_EQ(kelpix({"IMAGE.BIN", "/logo", "PIC.BMP"}).status, 0);
    const Bytes vga = member_in_image(0x7000);
    const Bytes logo = member_in_image(0x4000);
    // Makes sure the member really was compressed; a stored one would not test whether compressing
    // again gives the same bytes. The method stands at bytes 2 to 6 of the header.
    ASSERT_EQ(std::string(vga.begin() + 2, vga.begin() + 7), "-lh5-");
    ASSERT_EQ(kelpix({"--extract", "IMAGE.BIN", "OUT"}).status, 0);
    const std::set<std::string> files = folder("OUT");
    // The new VGA.BIN took the place of the old one, so it is still number 1, and the logo follows
    // NCR.ROM as number 3.
    ASSERT_TRUE(files.count("01-VGA.BIN") && files.count("03-PIC.BMP") && files.count("03-PIC.BMP.bmp"));

    // Under their stored names, into a fresh image: the extracted data, and the picture.
    for (const char* source : {"OUT/03-PIC.BMP", "OUT/03-PIC.BMP.bmp"}) {
        SCOPED_TRACE(source);
        // copy_file without options fails when the target exists, so the files of the previous
        // pass go first.
        fs::remove(dir.file("VGA.BIN"));
        fs::remove(dir.file("PIC.BMP"));
        fs::copy_file(dir.file("OUT/01-VGA.BIN"), dir.file("VGA.BIN"));
        fs::copy_file(dir.file(source), dir.file("PIC.BMP"));
        write_image(small_image());
        ASSERT_EQ(kelpix({"IMAGE.BIN", "/vga", "VGA.BIN"}).status, 0);
        ASSERT_EQ(kelpix({"IMAGE.BIN", "/logo", "PIC.BMP"}).status, 0);
        EXPECT_TRUE(member_in_image(0x7000) == vga);
        EXPECT_TRUE(member_in_image(0x4000) == logo);
    }
}

TEST(PathInFolder, JoinsAFolderAndANameWithTheHostsSeparator) {
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    };
#ifdef _WIN32
    const Case cases[] = {{"OUT", "A", "OUT\\A"}, {"OUT\\", "A", "OUT\\A"}, {"C:\\X\\OUT", "A", "C:\\X\\OUT\\A"},
                          {"OUT/", "A", "OUT/A"}, {"C:", "A", "C:A"},         {"", "A", "A"}};
#else
    const Case cases[] = {{"OUT", "A", "OUT/A"}, {"OUT/", "A", "OUT/A"}, {"/", "A", "/A"}, {"a\\b", "A", "a\\b/A"}, {"", "A", "A"}};
#endif
    for (const Case& c : cases) EXPECT_EQ(path_in_folder(c.folder, c.name), c.path) << c.folder;
}

TEST(ExtractedFileName, KeepsTheLastComponentAndSafeBytesOnly) {
    struct Case {
        int number;
        const char* stored;
        const char* file;
    };
    const Case cases[] = {
        {1, "VGA.BIN", "01-VGA.BIN"},      {2, "../../x", "02-x"},           {3, "/etc/passwd", "03-passwd"},
        {4, "C:\\A\\B.ROM", "04-B.ROM"},   {5, "C:B.ROM", "05-B.ROM"},       {6, "..", "06-__"},
        {7, "dir/", "07-module"},          {8, "", "08-module"},             {9, "a b\tc.rom", "09-a_b_c.rom"},
        {123, "X.ROM", "123-X.ROM"},       {0, "\xE9t\xE9.bin", "00-_t_.bin"},
        // Windows would drop a name's last dots and blanks: they are replaced everywhere.
        {10, "A.ROM.", "10-A.ROM_"},       {11, "A.ROM. .", "11-A.ROM.__"},  {12, "A.ROM ", "12-A.ROM_"},
        {13, ".", "13-_"},                 {14, "x/...", "14-___"},          {15, ".A.", "15-.A_"},
    };
    for (const Case& c : cases) EXPECT_EQ(extracted_file_name(c.number, c.stored), c.file) << c.stored;
}

TEST(LogoPicture, ConvertingThePictureBackGivesTheSameLogo) {
    TempDir dir;
    std::string out, err;
    Console console = capturing_console(&out, &err);
    for (const auto& [width, height] : {std::pair{8, 1}, std::pair{13, 5}, std::pair{3, 2}, std::pair{64, 7}}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(write_file(dir.file("A.BMP"), build_sample_bitmap(sample_banded_bitmap(width, height))));
        const Bytes logo = logo_of(console, dir.file("A.BMP")).value_or(Bytes{});
        ASSERT_FALSE(logo.empty());
        std::string reason;
        const Bytes picture = bitmap_from_logo(logo.data(), logo.size(), reason);
        ASSERT_FALSE(picture.empty()) << reason;
        ASSERT_TRUE(write_file(dir.file("B.BMP"), picture));
        EXPECT_TRUE(logo_of(console, dir.file("B.BMP")) == logo);
    }
    std::string reason;
    const Bytes not_logo = {'V', 'R', 'B', 'M', 2, 0, 1, 0, 0};  // 2 x 1 needs 4 bytes of row
    EXPECT_TRUE(bitmap_from_logo(not_logo.data(), not_logo.size(), reason).empty());
    EXPECT_EQ(reason, "9 bytes where a 2 x 1 logo takes 12");
}

}  // namespace
