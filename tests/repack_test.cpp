// --best, --repack and the fit plan, through the binary: room freed and every module kept byte
// for byte, a module that did not fit before fitting after, and the fit plan's figures held
// against what --best and --repack then really do.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/random.h"

namespace {

class Repack : public ImageEndToEnd {
protected:
    ProgramRun sample(const std::vector<std::string>& arguments) {
        return run_program(KELPIX_SAMPLE_BINARY, arguments, dir.path);
    }

    // The module files --extract writes for `image` (modules.json aside), by name.
    std::map<std::string, Bytes> extracted(const std::string& image, const std::string& folder) {
        const ProgramRun run = kelpix({"--extract", image, folder});
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, Bytes> files;
        for (const std::string& name : folder_entries(dir.file(folder))) {
            if (name != "modules.json") files[name] = read_file(dir.file(folder + "/" + name)).value_or(Bytes{});
        }
        return files;
    }

    // The room --check reports for each half, in order.
    std::vector<unsigned long> rooms(const std::string& image) {
        const ProgramRun run = kelpix({"--check", image});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        std::vector<unsigned long> found;
        const std::regex room("room for a module of up to ([0-9]+) bytes");
        for (std::sregex_iterator it(run.out.begin(), run.out.end(), room), end; it != end; ++it) {
            found.push_back(std::stoul((*it)[1]));
        }
        return found;
    }

    // The bytes freed, as a --repack run of `image` reports them.
    unsigned long freed_by(const ProgramRun& run) {
        std::smatch m;
        const std::regex freed("--repack freed ([0-9]+) bytes");
        EXPECT_TRUE(std::regex_search(run.err, m, freed)) << run.err;
        return m.empty() ? 0 : std::stoul(m[1]);
    }

    // The span of the module a compression left in bios.rom: the member and its end byte.
    std::size_t staged_span() { return read_file(dir.file("bios.rom")).value_or(Bytes{}).size(); }

    void copy(const std::string& from, const std::string& to) {
        ASSERT_TRUE(write_file(dir.file(to), read_file(dir.file(from)).value_or(Bytes{})));
    }
};

bool have_vga() { return read_file("/usr/share/seabios/vgabios-stdvga.bin").has_value(); }

}  // namespace

TEST_F(Repack, FreesRoomKeepsEveryModuleAndMakesRoomForOneThatDidNotFit) {
    if (!have_vga()) GTEST_SKIP() << "no /usr/share/seabios/vgabios-stdvga.bin (package seabios)";
    ASSERT_EQ(sample({"IMAGE.BIN", "--module", "NCR.ROM@0800:0=12000", "--module", "FILL.BIN@1000:0=8000"}).status, 0);
    ASSERT_TRUE(write_file(dir.file("VGA.BIN"), *read_file("/usr/share/seabios/vgabios-stdvga.bin")));
    ASSERT_EQ(kelpix({"IMAGE.BIN", "/vga", "VGA.BIN"}).status, 0);
    ASSERT_EQ(sample({"--rom", "EXTRA.ROM", "16384"}).status, 0);
    // Full: the extra ROM does not fit.
    copy("IMAGE.BIN", "TRY.BIN");
    const ProgramRun refused = kelpix({"TRY.BIN", "/other", "9000:0", "EXTRA.ROM"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("have not enough space"), std::string::npos) << refused.out;

    const std::map<std::string, Bytes> before = extracted("IMAGE.BIN", "before");
    const unsigned long room_before = rooms("IMAGE.BIN").at(0);
    const ProgramRun repack = kelpix({"--repack", "IMAGE.BIN"});
    ASSERT_EQ(repack.status, 0) << repack.err;
    const std::regex line(R"(Module [123] \([A-Z.]+ at [0-9A-F]{4}:0000\): [0-9]+ bytes, (now [0-9]+|kept)\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(repack.err.begin(), repack.err.end(), line), std::sregex_iterator()), 3)
        << repack.err;
    const unsigned long freed = freed_by(repack);
    EXPECT_GT(freed, 9000u);
    EXPECT_EQ(rooms("IMAGE.BIN").at(0), room_before + freed);
    EXPECT_EQ(extracted("IMAGE.BIN", "after"), before);
    EXPECT_EQ(kelpix({"--check", "IMAGE.BIN"}).status, 0);

    // Now it fits, and decodes back.
    const ProgramRun added = kelpix({"IMAGE.BIN", "/other", "9000:0", "EXTRA.ROM"});
    EXPECT_EQ(added.status, 0) << added.out << added.err;
    expect_module_decodes_to(0x9000, read_file(dir.file("EXTRA.ROM")).value_or(Bytes{}));
}

TEST_F(Repack, BothHalvesOfALargeImageAndThenTheSteps) {
    ASSERT_EQ(sample({"IMAGE.BIN", "--large", "--module", "A.BIN@1000:0=20000", "--second", "B.BIN@2000:0=30000"}).status, 0);
    ASSERT_EQ(sample({"--rom", "EXTRA.ROM", "4096"}).status, 0);
    const std::map<std::string, Bytes> before = extracted("IMAGE.BIN", "before");
    const std::vector<unsigned long> room_before = rooms("IMAGE.BIN");
    ASSERT_EQ(room_before.size(), 2u);
    // Repack, then add: the step still sees the first half.
    const ProgramRun run = kelpix({"--best", "--repack", "IMAGE.BIN", "/other", "9000:0", "EXTRA.ROM"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<unsigned long> room_after = rooms("IMAGE.BIN");
    ASSERT_EQ(room_after.size(), 2u);
    EXPECT_GT(room_after[1], room_before[1] + 10000);  // the second half was repacked
    std::map<std::string, Bytes> after = extracted("IMAGE.BIN", "after");
    // The modules of before, numbered as they were, and the one added behind the first half's.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.at("01-A.BIN"), before.at("01-A.BIN"));
    EXPECT_EQ(after.at("03-B.BIN"), before.at("02-B.BIN"));
    EXPECT_EQ(after.at("02-EXTRA.ROM"), read_file(dir.file("EXTRA.ROM")).value_or(Bytes{}));
}

TEST_F(Repack, TheFitPlanSaysWhatBestAndRepackThenDo) {
    // The sizes of one module, classic and --best, from an empty image.
    ASSERT_EQ(sample({"EMPTY.BIN"}).status, 0);
    // Text, not an option ROM, so that nothing but the plan is said: 16384 bytes, two dots.
    ASSERT_TRUE(write_file(dir.file("EXTRA.BIN"), word_text(16384, 7)));
    const unsigned long room = rooms("EMPTY.BIN").at(0);
    copy("EMPTY.BIN", "A.BIN");
    ASSERT_EQ(kelpix({"A.BIN", "/other", "9000:0", "EXTRA.BIN"}).status, 0);
    const std::size_t classic = staged_span();
    copy("EMPTY.BIN", "B.BIN");
    ASSERT_EQ(kelpix({"--best", "B.BIN", "/other", "9000:0", "EXTRA.BIN"}).status, 0);
    const std::size_t best = staged_span();
    ASSERT_LT(best, classic);

    // An image whose room is exactly the --best module's span: the classic one is refused, and
    // the plan says that --best would fit; --best then does fit.
    const std::string fill = "FILL.BIN@1000:0=" + std::to_string(room - best - (25 + 8 + 3));
    ASSERT_EQ(sample({"IMAGE.BIN", "--module", fill}).status, 0);
    ASSERT_EQ(rooms("IMAGE.BIN").at(0), best);
    copy("IMAGE.BIN", "KEEP.BIN");
    ProgramRun run = kelpix({"IMAGE.BIN", "/other", "9000:0", "EXTRA.BIN"});
    EXPECT_EQ(run.status, 1);
    copy("KEEP.BIN", "R.BIN");
    const unsigned long freed = freed_by(kelpix({"--repack", "R.BIN"}));
    // The compression's progress (a dot per 8192 bytes) comes first.
    EXPECT_EQ(run.err, "..With --best, EXTRA.BIN's module would take " + std::to_string(best) + " bytes instead of " +
                           std::to_string(classic) + ", and it would fit.\n--repack would free " + std::to_string(freed) +
                           " bytes in IMAGE.BIN.\n");
    EXPECT_EQ(kelpix({"--best", "IMAGE.BIN", "/other", "9000:0", "EXTRA.BIN"}).status, 0);

    // One byte less room: --best does not fit either, by one byte, and says so.
    const std::string fuller = "FILL.BIN@1000:0=" + std::to_string(room - best - (25 + 8 + 3) + 1);
    ASSERT_EQ(sample({"FULL.BIN", "--module", fuller}).status, 0);
    run = kelpix({"FULL.BIN", "/other", "9000:0", "EXTRA.BIN"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("With --best, EXTRA.BIN's module would take " + std::to_string(best) + " bytes instead of " +
                           std::to_string(classic) + ": still 1 bytes too many.\n"),
              std::string::npos)
        << run.err;
    run = kelpix({"--best", "FULL.BIN", "/other", "9000:0", "EXTRA.BIN"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Even with --best, EXTRA.BIN's module takes " + std::to_string(best) + " bytes: 1 bytes too many.\n"),
              std::string::npos)
        << run.err;
}

TEST_F(Repack, RefusesWhatAnEditRefusesAndWrongArguments) {
    // A chain damaged in its first header: nothing is repacked, the image is left as it was.
    ASSERT_EQ(sample({"IMAGE.BIN", "--module", "A.BIN@1000:0=20000"}).status, 0);
    Bytes image = read_file(dir.file("IMAGE.BIN")).value_or(Bytes{});
    ASSERT_GT(image.size(), 0x10010u);
    ASSERT_TRUE(write_file(dir.file("SOUND.BIN"), image));
    image[0x10007] = 0x00;  // a compressed size that runs past the module-area end
    image[0x10008] = 0xB0;
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
    const ProgramRun run = kelpix({"--repack", "IMAGE.BIN"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("damaged module chain at file offset 10000h"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was repacked"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), image);

    // A sound chain whose module's data does not give its CRC: refused the same way.
    image = read_file(dir.file("SOUND.BIN")).value_or(Bytes{});
    image[0x10000 + 100] ^= 0xFF;
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
    const ProgramRun module = kelpix({"--repack", "IMAGE.BIN"});
    EXPECT_EQ(module.status, 1);
    EXPECT_NE(module.err.find("IMAGE.BIN: the module at file offset 10000h does not decode ("), std::string::npos) << module.err;
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), image);

    EXPECT_EQ(kelpix({"--repack"}).status, 2);
    EXPECT_EQ(kelpix({"--best"}).status, 2);
    EXPECT_EQ(kelpix({"--best", "--check", "IMAGE.BIN"}).status, 2);
    EXPECT_EQ(kelpix({"--repack", "IMAGE.BIN", "/vga"}).status, 2);
}
