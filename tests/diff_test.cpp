// kelpix --diff through the binary: a pair of images built for each kind of difference, each
// with its line, its last line and its exit status, and the same facts in the JSON report; a
// damaged image, a missing file and wrong words.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "edit_bench.h"
#include "end_to_end.h"
#include "tests/support/sample_sources.h"

namespace {

// 128 KB with the marker: an empty system BIOS module (so that the module area begins at file
// offset 10000h), VGA.BIN and NCR.ROM; the area ends at 1B000h, the decompression block is at
// 1C000h and the boot block at 1F000h.
SampleImage base_layout() {
    SampleImage layout;
    layout.bios.data = sample_data(64, 9);
    layout.modules = {stored_member("VGA.BIN", 0x7000, 3000, 1), stored_member("NCR.ROM", 0x0800, 900, 2)};
    return layout;
}

// One byte of an image set to `value`.
std::function<void(Bytes&)> poke(std::size_t at, std::uint8_t value, std::size_t count = 1) {
    return [=](Bytes& bytes) {
        for (std::size_t i = 0; i < count; ++i) bytes[at + i] = value;
    };
}

// The summary of a --diff --json report, by a JSON reader of its own: the counts of each kind
// of pair, the regions whose bytes differ, the geometry fields, the halves in another order and
// whether the images differ.
const char* kJsonSummary =
    "import json, sys\n"
    "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
    "kinds = [m['status'] for m in d['modules']]\n"
    "regions = sorted(r['region'] for r in d['regions'] if r['differing_bytes'] > 0)\n"
    "print('changed=%d only1=%d only2=%d same=%d regions=%s geometry=%s order=%d differ=%s damaged=%s' % ("
    "kinds.count('changed'), kinds.count('only_in_image1'), kinds.count('only_in_image2'), kinds.count('same'), "
    "','.join(regions), ','.join(g['field'] for g in d['geometry']), len(d['order']), d['differ'], d['damaged']))\n";

}  // namespace

TEST(Diff, EachKindOfDifferenceHasItsLineAndTheStatusSaysWhetherTheyDiffer) {
    struct Case {
        const char* what;
        std::function<void(SampleImage&)> layout;  // B's layout, from A's
        std::function<void(Bytes&)> bytes;          // then B's bytes, from its layout's
        std::string line;                           // a line the report must hold ("" for none)
        int changed, only1, only2, same;            // the pairs
        std::string regions;                        // the regions that differ, by name, in order
        std::string geometry;                       // the geometry fields that differ
        int order;                                  // halves in another order
    };
    const Case cases[] = {
        {"the same", nullptr, nullptr, "", 0, 0, 0, 3, "", "", 0},
        {"a module's data", [](SampleImage& l) { l.modules[0].data = sample_data(3000, 7); }, nullptr,
         "Module 7000:0000 VGA.BIN: changed (CRC ", 1, 0, 0, 2, "", "", 0},
        {"a module only in A", [](SampleImage& l) { l.modules.pop_back(); }, nullptr,
         "Module 0800:0000 NCR.ROM: only in A.BIN (900 bytes, 900 compressed)\n", 0, 1, 0, 2, "", "", 0},
        {"a module only in B", [](SampleImage& l) { l.modules.push_back(stored_member("X.ROM", 0x9000, 400, 3)); }, nullptr,
         "Module 9000:0000 X.ROM: only in B.BIN (400 bytes, 400 compressed)\n", 0, 0, 1, 3, "", "", 0},
        {"a name", [](SampleImage& l) { l.modules[1].name = "NCR2.ROM"; }, nullptr,
         "Module 0800:0000 NCR.ROM: changed (name NCR.ROM -> NCR2.ROM; the same data); ", 1, 0, 0, 2, "", "", 0},
        {"a load offset", [](SampleImage& l) { l.modules[1].offset = 0x100; }, nullptr,
         "Module 0800:0000 NCR.ROM: changed (load offset 0000 -> 0100; the same data); ", 1, 0, 0, 2, "", "", 0},
        {"the order", [](SampleImage& l) { std::swap(l.modules[0], l.modules[1]); }, nullptr,
         "Modules of the module area in another order: 7000, 0800 in A.BIN; 0800, 7000 in B.BIN\n", 0, 0, 0, 3, "", "", 1},
        {"the system BIOS", [](SampleImage& l) { l.bios.data[40] ^= 0x10; }, nullptr, "System BIOS module SYS.BIN: changed (CRC ", 1,
         0, 0, 2, "", "", 0},
        {"the decompression block", nullptr, poke(0x1C100, 0x00),
         "Decompression block: 1 byte differs, from file offset 1C100h to 1C100h\n", 0, 0, 0, 3, "decompression block", "", 0},
        {"the boot block", nullptr, poke(0x1F800, 0x12, 3), "Boot block: 3 bytes differ, from file offset 1F800h to 1F802h\n", 0,
         0, 0, 3, "boot block", "", 0},
        {"free space", nullptr, poke(0x1A000, 0x00, 16),
         "Free space of the module area: 16 bytes differ, from file offset 1A000h to 1A00Fh; not erased: 0 bytes in A.BIN, 16 "
         "in B.BIN\n",
         0, 0, 0, 3, "free space", "", 0},
        {"other bytes", nullptr, poke(0x1B800, 0x00), "Other bytes: 1 byte differs, from file offset 1B800h to 1B800h\n", 0, 0,
         0, 3, "other bytes", "", 0},
        {"another size", [](SampleImage& l) { l.size = 0x40000; }, nullptr,
         "Geometry: file size 131072 in A.BIN, 262144 in B.BIN\n", 0, 0, 0, 3,
         "free space,other bytes", "file_size,image_base,area_end", 0},
    };
    TempDir dir;
#ifdef _WIN32
    const std::optional<std::string> python;  // a Linux program, which a Windows process cannot start
#else
    const std::optional<std::string> python = find_on_path("python3");
#endif
    ASSERT_TRUE(write_file(dir.file("A.BIN"), build_sample_image(base_layout())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleImage layout = base_layout();
        if (c.layout) c.layout(layout);
        Bytes b = build_sample_image(layout);
        if (c.bytes) c.bytes(b);
        ASSERT_TRUE(write_file(dir.file("B.BIN"), b));
        const ProgramRun run = run_program(KELPIX_BINARY, {"--diff", "A.BIN", "B.BIN"}, dir.path);
        const bool differ = c.changed + c.only1 + c.only2 > 0 || !c.regions.empty() || !c.geometry.empty() || c.order > 0;
        EXPECT_EQ(run.status, differ ? 1 : 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("A.BIN: 128 KB image, decompression block found\nB.BIN: ", 0), 0u) << run.out;
        if (!c.line.empty()) {
            EXPECT_NE(run.out.find("\n" + c.line), std::string::npos) << run.out;
        }
        const std::string modules = std::to_string(c.same) + (c.same == 1 ? " module" : " modules");
        if (!differ) {
            EXPECT_NE(run.out.find("\nA.BIN and B.BIN are the same: " + modules + ", and every other byte.\n"), std::string::npos)
                << run.out;
        } else {
            const std::string last = "\nA.BIN and B.BIN differ: " + std::to_string(c.changed) +
                                     (c.changed == 1 ? " module changed, " : " modules changed, ") + std::to_string(c.only1) +
                                     " only in A.BIN, " + std::to_string(c.only2) + " only in B.BIN, " +
                                     std::to_string(c.same) + " the same";
            EXPECT_NE(run.out.find(last), std::string::npos) << run.out;
        }
        // The other way round, the same kinds of facts from the other side.
        const ProgramRun back = run_program(KELPIX_BINARY, {"--diff", "B.BIN", "A.BIN"}, dir.path);
        EXPECT_EQ(back.status, run.status);

        if (!python) continue;
        const ProgramRun json = run_program(KELPIX_BINARY, {"--diff", "A.BIN", "--json", "B.BIN"}, dir.path);
        EXPECT_EQ(json.status, run.status);
        ASSERT_TRUE(write_file(dir.file("report.json"), json.out));
        ASSERT_TRUE(write_file(dir.file("summary.py"), std::string(kJsonSummary)));
        const ProgramRun summary = run_program(*python, {"summary.py", "report.json"}, dir.path);
        ASSERT_EQ(summary.status, 0) << summary.err << json.out;
        char expected[512];
        std::snprintf(expected, sizeof expected,
                      "changed=%d only1=%d only2=%d same=%d regions=%s geometry=%s order=%d differ=%s damaged=False\n",
                      c.changed, c.only1, c.only2, c.same, c.regions.c_str(), c.geometry.c_str(), c.order,
                      differ ? "True" : "False");
        EXPECT_EQ(summary.out, expected);
    }
    if (!python) GTEST_SKIP() << "python3 is not installed: the JSON reports were not read back";
}

// A module compressed in one image and stored in the other, each made by the program, holds the
// same data; a difference in the second 64 KB of a 256 KB image names the half.
TEST(Diff, AModuleMadeAgainHoldsTheSameDataAndAHalfIsNamed) {
    TempDir dir;
    SampleImage layout = base_layout();
    ASSERT_TRUE(write_file(dir.file("A.BIN"), build_sample_image(layout)));
    ASSERT_TRUE(write_file(dir.file("VGA.BIN"), layout.modules[0].data));
    ASSERT_EQ(run_program(KELPIX_BINARY, {"-o", "B.BIN", "A.BIN", "/vga", "VGA.BIN"}, dir.path).status, 0);
    const ProgramRun run = run_program(KELPIX_BINARY, {"--diff", "A.BIN", "B.BIN"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\nModule 7000:0000 VGA.BIN: changed (method -lh0- -> -lh5-, compressed size 3000 -> "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("; the same data); "), std::string::npos) << run.out;

    SampleImage large = two_half_layout({stored_member("A.ROM", 0x1000, 500, 4)}, {stored_member("B.ROM", 0x9100, 300, 5)});
    ASSERT_TRUE(write_file(dir.file("L1.BIN"), build_sample_image(large)));
    large.second_bank[0].data[10] ^= 1;
    ASSERT_TRUE(write_file(dir.file("L2.BIN"), build_sample_image(large)));
    const ProgramRun halves = run_program(KELPIX_BINARY, {"--diff", "L1.BIN", "L2.BIN"}, dir.path);
    EXPECT_EQ(halves.status, 1);
    EXPECT_NE(halves.out.find("\nModule 9100:0000 B.ROM in the second 64 KB: changed (CRC "), std::string::npos) << halves.out;
}

// A damaged image is compared as far as its chain can be read, with the damage said, and ends
// with status 2; so does a file that is not there, or words that form no comparison.
TEST(Diff, ADamagedImageOrAMissingFileIsTrouble) {
    TempDir dir;
    SampleImage layout = base_layout();
    ASSERT_TRUE(write_file(dir.file("A.BIN"), build_sample_image(layout)));
    Bytes damaged = build_sample_image(layout);
    const std::size_t ncr = 0x10000 + member_span(layout.modules[0]);
    damaged[ncr + 2] = 'X';  // NCR.ROM's method: the chain is damaged there, VGA.BIN still read
    ASSERT_TRUE(write_file(dir.file("D.BIN"), damaged));
    const ProgramRun run = run_program(KELPIX_BINARY, {"--diff", "A.BIN", "D.BIN"}, dir.path);
    EXPECT_EQ(run.status, 2) << run.out;
    char line[160];
    std::snprintf(line, sizeof line, "\nD.BIN: damaged module chain at file offset %05zXh: its method is neither -lh5- nor -lh0-\n",
                  ncr);
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nModule 0800:0000 NCR.ROM: only in A.BIN"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("VGA.BIN: "), std::string::npos) << run.out;  // the same in both
    const ProgramRun json = run_program(KELPIX_BINARY, {"--diff", "--json", "A.BIN", "D.BIN"}, dir.path);
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.out.find("\"damaged\": true}"), std::string::npos) << json.out;

    const ProgramRun missing = run_program(KELPIX_BINARY, {"--diff", "A.BIN", "NONE.BIN"}, dir.path);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "NONE.BIN file not found\n");
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--diff", "A.BIN"}, {"--diff", "A.BIN", "A.BIN", "A.BIN"}, {"--diff", "A.BIN", "A.BIN", "--only", "1"}}) {
        const ProgramRun wrong = run_program(KELPIX_BINARY, words, dir.path);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_NE(wrong.err.find("       kelpix --diff IMAGE1 IMAGE2 [--json]\n"), std::string::npos) << wrong.err;
    }
}
