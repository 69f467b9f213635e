// Option ROMs added through the kelpix binary: the warnings on standard error, a run that
// otherwise does exactly what it does without them, and --fix-rom-checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "lzh/compress_driver.h"
#include "lzh/compressor.h"
#include "lzh/lh5_decoder.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/support/sample_image.h"
#include "tests/support/sample_sources.h"

namespace {

namespace fs = std::filesystem;

const std::string kBanner =
    "KELPIX v1.12C\nBIOS image module editor: adds, replaces, releases and lists option ROM modules\n\n";

// A made-up ROM of `blocks` blocks and PCI class `class_code`, whose byte 100h is then raised
// by `wrong_by`: its sum is then `wrong_by`.
Bytes made_up_rom(std::uint32_t class_code, std::uint8_t wrong_by = 0, bool pnp = false, std::size_t blocks = 8) {
    SampleRomImage image;
    image.class_code = class_code;
    image.pnp = pnp;
    image.blocks = blocks;
    Bytes rom = build_sample_option_rom({image});
    rom[0x100] = static_cast<std::uint8_t>(rom[0x100] + wrong_by);
    return rom;
}

// What the compressor alone makes of a file and prints for it: the staging file and both
// streams, in a folder of its own.
struct Compressed {
    Bytes staging;
    std::string out;
    std::string err;
};

Compressed compress_alone(const Bytes& input, const std::string& name, const std::string& load_address) {
    ScratchDir scratch;
    EXPECT_TRUE(write_file(scratch.file(name), input));
    Compressed result;
    Console console = capturing_console(&result.out, &result.err);
    Compressor compressor;
    ExitCleanup cleanup;
    const Compression compression = compress_to_staging_file(
        compressor, console, cleanup, {.input_path = name, .load_address_text = load_address, .show_progress = true});
    EXPECT_EQ(compression.outcome, CompressOutcome::Staged);
    console_flush(console);
    result.staging = read_file(scratch.file(kStagingFileName)).value_or(Bytes{});
    return result;
}

// The decoded data of a member, by this system's decoder.
Bytes decoded(const Bytes& member) {
    MemberDecoder decoder;
    MemberHeader header;
    Bytes data;
    const MemberCheck check = decode_member(decoder, member.data(), member.size(), [&](const std::uint8_t* b, std::size_t n) {
        data.insert(data.end(), b, b + n);
        return true;
    }, header);
    EXPECT_EQ(check.fault, MemberFault::None);
    return data;
}

std::uint8_t sum_of(const Bytes& bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

std::string hex_byte(std::uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

class RomCheckEndToEnd : public ImageEndToEnd {
protected:
    Bytes image;  // the 128 KB sample image as written

    void SetUp() override {
        image = build_sample_image(SampleImage{});
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
    }
};

}  // namespace

// For each input, the run prints its warnings and otherwise exactly what the compressor alone
// prints for that input; bios.rom is the compressor's member, and the image is what inserting
// that member as a ready module gives.
TEST_F(RomCheckEndToEnd, WarningsChangeNothingElse) {
    const std::optional<Bytes> stdvga = read_file("/usr/share/seabios/vgabios-stdvga.bin");
    Bytes wrong_vga = stdvga.value_or(made_up_rom(0x030000));
    wrong_vga[0x100] = static_cast<std::uint8_t>(wrong_vga[0x100] + 0x3F);
    Bytes trailing = made_up_rom(0x030000);
    trailing.insert(trailing.end(), 10, 0x41);
    Bytes pnp = made_up_rom(0x020000, 0, true);
    pnp[0x49] = static_cast<std::uint8_t>(pnp[0x49] + 5);
    pnp[0x100] = static_cast<std::uint8_t>(pnp[0x100] - 5);  // the image's sum stays 00h
    const Bytes network = made_up_rom(0x020000);
    const Bytes cut(network.begin(), network.begin() + 3000);
    Bytes past = made_up_rom(0x010000);
    past[0x19] = 0x20;  // the pointer reads 201Ch
    past[0xFFF] = static_cast<std::uint8_t>(past[0xFFF] - 0x20);
    struct Case {
        const char* what;
        const char* keyword;
        const char* load_address;  // the keyword's, or the /other address
        Bytes rom;
        std::string warnings;
    };
    const Case cases[] = {
        {"a VGA BIOS with a wrong sum", "/vga", "7000:0", wrong_vga,
         "ROM.BIN: its option-ROM checksum is 3Fh, not 00h: a BIOS may skip it\n"},
        {"a sound VGA BIOS", "/vga", "7000:0", made_up_rom(0x030000), ""},
        {"a network ROM for /vga", "/vga", "7000:0", made_up_rom(0x020000),
         "ROM.BIN: its PCI class is 020000, not a display controller (03h) as /vga expects\n"},
        {"a VGA BIOS for /ncr", "/ncr", "0800:0", made_up_rom(0x030000),
         "ROM.BIN: its PCI class is 030000, not a mass storage controller (01h) as /ncr expects\n"},
        {"a SCSI BIOS for /blg", "/blg", "1000:0", made_up_rom(0x010000), ""},
        {"a network ROM for /other", "/other", "9000:0", made_up_rom(0x020000, 0x10),
         "ROM.BIN: its option-ROM checksum is 10h, not 00h: a BIOS may skip it\n"},
        {"a ROM cut short", "/other", "9000:0", cut,
         "ROM.BIN: its declared length (4096 bytes) runs 1096 bytes past the end of the file\n"
         "ROM.BIN: its option-ROM checksum is " + hex_byte(sum_of(cut, cut.size())) + "h, not 00h: a BIOS may skip it\n"},
        {"a PCI pointer past the end", "/aha", "1000:0", past,
         "ROM.BIN: its PCI data structure pointer (at 18h) reads 201Ch, past the end of the file\n"},
        {"a wrong PnP checksum", "/other", "9000:0", pnp, "ROM.BIN: its PnP header (at 40h) sums to 05h, not 00h\n"},
        {"bytes past the ROM", "/vga", "7000:0", trailing,
         "ROM.BIN: the file has 10 bytes past the 4096 its option ROM declares, and they are not padding\n"},
        {"no ROM for /vga", "/vga", "7000:0", sample_data(5000, 3),
         "ROM.BIN does not begin with 55h AAh: it is not an option ROM\n"},
        {"no ROM for /other", "/other", "9000:0", sample_data(5000, 3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
        ASSERT_TRUE(write_file(dir.file("ROM.BIN"), c.rom));
        std::vector<std::string> words = {"IMAGE.BIN", c.keyword};
        if (std::string(c.keyword) == "/other") words.push_back(c.load_address);
        words.push_back("ROM.BIN");
        const ProgramRun run = kelpix(words);
        const Compressed alone = compress_alone(c.rom, "ROM.BIN", c.load_address);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, kBanner + alone.out);
        EXPECT_EQ(run.err, c.warnings + alone.err);
        EXPECT_EQ(read_file(dir.file("ROM.BIN")), c.rom);
        const std::optional<Bytes> staging = read_file(dir.file(kStagingFileName));
        EXPECT_EQ(staging, alone.staging);
        const std::optional<Bytes> edited = read_file(dir.file("IMAGE.BIN"));

        // The same member inserted as it is.
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
        ASSERT_TRUE(write_file(dir.file("READY.LZH"), alone.staging));
        words.back() = "READY.LZH";
        const ProgramRun ready = kelpix(words);
        EXPECT_EQ(ready.status, 0) << ready.err;
        EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), edited);
        EXPECT_NE(edited, image);
    }
}

TEST_F(RomCheckEndToEnd, FixedChecksumChangesOneByteOfTheModule) {
    const Bytes rom = made_up_rom(0x030000, 0x3F);
    ASSERT_TRUE(write_file(dir.file("VGA.BIN"), rom));
    const std::set<std::string> before = folder_entries(dir.path);
    const ProgramRun run = kelpix({"--fix-rom-checksum", "IMAGE.BIN", "/vga", "VGA.BIN"});
    EXPECT_EQ(run.status, 0) << run.err;
    char fixed[160];
    std::snprintf(fixed, sizeof fixed,
                  "VGA.BIN: its option-ROM checksum is made 00h in the module: byte FFFh changed from %02Xh to %02Xh "
                  "(the file itself is unchanged)\n",
                  rom[0xFFF], static_cast<std::uint8_t>(rom[0xFFF] - 0x3F));
    // The warning and the fix, then the compressor's progress.
    const std::string said = std::string("VGA.BIN: its option-ROM checksum is 3Fh, not 00h: a BIOS may skip it\n") + fixed;
    EXPECT_EQ(run.err.substr(0, said.size()), said);
    EXPECT_EQ(run.err.find_first_not_of('.', said.size()), std::string::npos) << run.err;
    EXPECT_EQ(after_banner(run.out).rfind("Adding VGA.BIN ", 0), 0u) << run.out;

    // The module holds the ROM with its last byte changed, and nothing else: its sum is 00h.
    Bytes member = member_in_image(0x7000);
    ASSERT_FALSE(member.empty());
    EXPECT_EQ(std::string(member.begin() + 22, member.begin() + 22 + member[21]), "VGA.BIN");
    const Bytes data = decoded(member);
    ASSERT_EQ(data.size(), rom.size());
    std::vector<std::size_t> differences;
    for (std::size_t i = 0; i < rom.size(); ++i) {
        if (data[i] != rom[i]) differences.push_back(i);
    }
    EXPECT_EQ(differences, std::vector<std::size_t>{0xFFF});
    EXPECT_EQ(sum_of(data, data.size()), 0);
    // The user's file is as it was, and the copy that was compressed is gone.
    EXPECT_EQ(read_file(dir.file("VGA.BIN")), rom);
    std::set<std::string> after = folder_entries(dir.path);
    after.erase(kStagingFileName);
    EXPECT_EQ(after, before);
}

TEST_F(RomCheckEndToEnd, ChecksumsThatAreNotFixed) {
    const Bytes sound = made_up_rom(0x030000);
    const Bytes cut(sound.begin(), sound.begin() + 3000);
    Bytes member = build_member(SampleMember{"READY.ROM", 0x7000, 0, made_up_rom(0x030000, 0x3F), "-lh0-", {}, {}, {}});
    member.push_back(0x00);
    struct Case {
        const char* what;
        const char* file;
        Bytes bytes;
        Bytes module;         // what the module must decode to
        std::string message;  // the line that says why it is not fixed
    };
    const Case cases[] = {
        {"cut short", "VGA.BIN", cut, cut,
         "VGA.BIN: its option-ROM checksum is not fixed: its declared length (4096 bytes) runs past the end of the file "
         "(3000 bytes)\n"},
        {"a ready member", "READY.LZH", member, made_up_rom(0x030000, 0x3F),
         "READY.LZH: its option-ROM checksum is not fixed: it is a ready LZH member, inserted as it is\n"},
        {"a sound ROM", "VGA.BIN", sound, sound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
        ASSERT_TRUE(write_file(dir.file(c.file), c.bytes));
        const ProgramRun run = kelpix({"--fix-rom-checksum", "IMAGE.BIN", "/vga", c.file});
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.message.empty()) {
            EXPECT_EQ(run.err.find("fixed"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("checksum"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
        EXPECT_EQ(decoded(member_in_image(0x7000)), c.module);
    }
}

// The defaults are judged too: a fixed file on drive I: by its decoded data, a payload file
// before its compression.
TEST_F(RomCheckEndToEnd, DefaultInputsAreChecked) {
    fs::create_directories(dir.file("drive/EPROM"));
    const std::vector<std::string> environment = {"KELPIX_DRIVE_I=" + dir.file("drive")};
    struct Case {
        const char* what;
        Bytes data;  // what the member NCR307.ROM holds
        std::string warnings;
    };
    const Case cases[] = {
        {"a VGA BIOS with a wrong sum", made_up_rom(0x030000, 0x22),
         "i:\\eprom\\ncr307.rom: its option-ROM checksum is 22h, not 00h: a BIOS may skip it\n"
         "i:\\eprom\\ncr307.rom: its PCI class is 030000, not a mass storage controller (01h) as /ncr expects\n"},
        {"a SCSI BIOS", made_up_rom(0x010000), ""},
        {"no ROM", sample_data(3000, 5), "i:\\eprom\\ncr307.rom: its data does not begin with 55h AAh: it is not an option ROM\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
        Bytes member = build_member(SampleMember{"NCR307.ROM", 0x0800, 0, c.data, "-lh0-", {}, {}, {}});
        member.push_back(0x00);
        ASSERT_TRUE(write_file(dir.file("drive/EPROM/NCR307.ROM"), member));
        const ProgramRun run = run_program(KELPIX_BINARY, {"IMAGE.BIN", "/ncr"}, dir.path, environment);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.warnings);
        EXPECT_EQ(after_banner(run.out), "Combine i:\\eprom\\ncr307.rom file to IMAGE.BIN...\n");
    }

    // A payload that is an option ROM: CPUCODE.BIN is judged before it is compressed.
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
    ASSERT_TRUE(write_file(dir.file("CPUCODE.EXE"), build_sample_executable(2, made_up_rom(0x030000, 0x01))));
    const ProgramRun run = kelpix({"IMAGE.BIN", "/cpucode"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("CPUCODE.BIN: its option-ROM checksum is 01h, not 00h: a BIOS may skip it\n", 0), 0u) << run.err;
}
