// Component input acquisition: ready members, bitmaps and other named files, the default
// sources with their messages, and fixed names found as DOS finds them.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <filesystem>
#include <set>

#include "components/acquire.h"
#include "tests/support/sample_sources.h"
#include "platform/console.h"
#include "platform/files.h"
#include "edit_bench.h"

namespace {

namespace fs = std::filesystem;

// A step's surroundings and the run's compressor.
class Acquire : public ::testing::Test, protected StepSurroundings {
protected:
    ExitCleanup cleanup;
    Compressor compressor;
    std::string load_address = "7000:0";  // the text of an `/other` step; the others set their own

    // Acquires for a step of kind `code` with the load address the run driver gives such a step.
    Acquisition acquire(ComponentCode code, const std::string* named = nullptr) {
        std::uint16_t segment = parse_load_address(load_address).segment;
        if (code == kCodeList) {
            segment = catalogue_entry(code).load_segment;
        } else if (code != kCodeOther) {
            load_address = catalogue_entry(code).load_address_text;
            segment = catalogue_entry(code).load_segment;
        }
        const AcquireContext context{.console = &console,
                                     .environment = &environment,
                                     .compressor = &compressor,
                                     .cleanup = &cleanup,
                                     .load_address_text = &load_address,
                                     .load_segment = segment,
                                     .image_name = "IMAGE.BIN"};
        Acquisition acquisition = acquire_module_file(context, code, named);
        console_flush(console);
        return acquisition;
    }
    Acquisition acquire_named(ComponentCode code, const std::string& named) { return acquire(code, &named); }

    // The whole module file of an acquisition, which is closed afterwards.
    std::vector<std::uint8_t> take(Acquisition& acquisition) {
        std::vector<std::uint8_t> bytes;
        if (acquisition.file.stream == nullptr) return bytes;
        // The stream has to arrive rewound, or the front of the module would be absent from the
        // bytes returned.
        EXPECT_EQ(std::ftell(acquisition.file.stream.get()), 0);
        std::uint8_t buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, acquisition.file.stream.get())) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        // Closing here lets a test rewrite or inspect the file next; a second `take` of the same
        // acquisition returns nothing.
        acquisition.file.stream.reset();
        return bytes;
    }

    // A folder standing for drive I:.
    std::string drive_i() {
        const std::string path = dir.file("drive-i");
        // The mixed case is deliberate: the program asks for `eprom`, so on a case-sensitive host
        // the folder is found just by a search that ignores case.
        fs::create_directories(path + "/EProm");
        environment.strings.push_back("KELPIX_DRIVE_I=" + path);
        return path;
    }
};

// The name stored in a member header (byte 21 gives its length).
std::string member_name(const std::vector<std::uint8_t>& member) {
    // The first test protects the read of byte 21, the second the name itself: a 9-character name
    // needs 31 bytes.
    if (member.size() < 22 || member.size() < 22u + member[21]) return {};
    return std::string(member.begin() + 22, member.begin() + 22 + member[21]);
}

std::uint16_t member_segment(const std::vector<std::uint8_t>& member) {
    // The low byte comes first: 0x00, 0x70 gives 0x7000. A member too short to hold the field
    // gives 0, which no test here expects as a segment.
    return member.size() < 19 ? 0 : static_cast<std::uint16_t>(member[17] | (member[18] << 8));
}

// An 8 x 2 bitmap of 16 colours, bottom row first.
SampleBitmap small_bitmap() {
    SampleBitmap bitmap;
    bitmap.height = 2;
    bitmap.rows = {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14, 15}};
    return bitmap;
}

std::vector<std::uint8_t> ready_member(const std::string& name, std::uint16_t segment) {
    SampleMember member;
    member.name = name;
    member.segment = segment;
    member.data = sample_data(300, 4);
    std::vector<std::uint8_t> bytes = build_member(member);
    // In an LZH archive a zero in place of the next header's size marks the end.
    bytes.push_back(0x00);
    return bytes;
}

}  // namespace

// A ready member is used unchanged by a step of its own load segment (the offset plays no
// part); under any other segment it would replace nothing of the step's and stand as a second
// module of its own component, so it is refused, named and told apart from the step's address.
TEST_F(Acquire, ReadyMemberIsUsedUnchangedOnlyForItsOwnSegment) {
    const std::vector<std::uint8_t> member = ready_member("OTHER.ROM", 0x4000);
    ASSERT_TRUE(write_file("X.ROM", member));
    struct Case {
        ComponentCode code;
        const char* other_address;  // the address of an `/other` step
        const char* refused_for;    // the step's address in the refusal; null: used
    };
    const Case cases[] = {
        {kCodeLogo, nullptr, nullptr},
        {kCodeOther, "4000:1", nullptr},
        {kCodeNcr, nullptr, "0800:0"},
        {kCodeOther, "9100:0", "9100:0"},
        {kCodeList, nullptr, "FFFF:0"},  // `/D` with a file: segment FFFFh
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(catalogue_entry(c.code).keyword);
        out.clear();
        err.clear();
        if (c.other_address != nullptr) load_address = c.other_address;
        Acquisition acquisition = acquire_named(c.code, "X.ROM");
        if (c.refused_for == nullptr) {
            ASSERT_EQ(acquisition.result, AcquireResult::Acquired);
            EXPECT_EQ(acquisition.file.name, "X.ROM");
            EXPECT_EQ(take(acquisition), member);
            EXPECT_EQ(out, "Combine X.ROM file to IMAGE.BIN...\n");
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(acquisition.result, AcquireResult::NotAcquired);
            EXPECT_TRUE(acquisition.failed);
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, std::string("X.ROM is a module for 4000:0000, not for ") + c.refused_for +
                               "; nothing was added.\n");
        }
        EXPECT_FALSE(fs::exists("bios.rom"));
    }
}

TEST_F(Acquire, FilesThatAreNoReadyMemberAreCompressedUnderTheirOwnName) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> upper = ready_member("UP.ROM", 0x4000);
    // Bytes 2 to 6 hold the method. The member is otherwise left as built, so this case shows that
    // the method's letters are compared with regard to case.
    std::memcpy(upper.data() + 2, "-LH5-", 5);
    const Case cases[] = {
        {"method in upper case", upper},
        {"six bytes only", bytes_of("\x20\x00-lh5")},
        {"one byte B", bytes_of("B")},
        {"option ROM", sample_data(2000, 3)},
    };
    for (const Case& c : cases) {
        // The messages of one case must not precede those of the next, since the check below looks
        // at the very start of `out`.
        out.clear();
        ASSERT_TRUE(write_file("Vga.Bin", c.bytes));
        Acquisition acquisition = acquire_named(kCodeVga, "Vga.Bin");
        ASSERT_EQ(acquisition.result, AcquireResult::Acquired) << c.what;
        // The compressed module lies in the staging file, while the member inside it keeps the
        // input's name, letter case included.
        EXPECT_EQ(acquisition.file.name, "bios.rom");
        std::vector<std::uint8_t> member = take(acquisition);
        EXPECT_EQ(member_name(member), "Vga.Bin") << c.what;
        EXPECT_EQ(member_segment(member), 0x7000) << c.what;
        // `rfind` with position 0 can match at the start alone, so this is a "begins with" test
        // that does not depend on the rest of the line.
        EXPECT_EQ(out.rfind("Adding Vga.Bin ", 0), 0u) << out;
        EXPECT_EQ(out.find("Combine"), std::string::npos) << c.what;
    }
}

TEST_F(Acquire, BitmapIsConvertedThenCompressedUnderItsOwnName) {
    ASSERT_TRUE(write_file("Logo.bmp", build_sample_bitmap(small_bitmap())));
    Acquisition acquisition = acquire_named(kCodeVga, "Logo.bmp");
    ASSERT_EQ(acquisition.result, AcquireResult::Acquired);
    std::vector<std::uint8_t> member = take(acquisition);
    EXPECT_EQ(member_name(member), "Logo.bmp");
    // The bitmap gets the load address just as a plain file does; the conversion step leaves the
    // segment alone.
    EXPECT_EQ(member_segment(member), 0x7000);
    // The logo file: "VRBM", 8 x 2, then 4 bytes per row (the stored form of so small a file).
    const std::uint32_t original = member[11] | (member[12] << 8);
    // The size field starts at byte 11, low byte first, and two bytes are enough for 16: 4 for the
    // tag, 4 for the dimensions and 2 rows of 4.
    EXPECT_EQ(original, 8u + 2 * 4);
    // The converted logo is an intermediate file, and it must be gone once its member is made.
    EXPECT_FALSE(fs::exists("VermoBmp.bmp"));
    EXPECT_EQ(out.rfind("Adding Logo.bmp ", 0), 0u) << out;
}

// A compressed member goes to the insertion with its check, which decodes the module's bytes
// and compares them with the input as it is when the check runs; a converted logo's member is
// checked at once, for its input is deleted then, and carries no check.
TEST_F(Acquire, ACompressedMemberCarriesItsCheckToTheInsertion) {
    const std::vector<std::uint8_t> text = sample_data(3000, 7);
    ASSERT_TRUE(write_file("Vga.Bin", text));
    Acquisition acquisition = acquire_named(kCodeVga, "Vga.Bin");
    ASSERT_EQ(acquisition.result, AcquireResult::Acquired);
    ASSERT_TRUE(acquisition.file.check);
    PlacementCheck check = acquisition.file.check;
    std::vector<std::uint8_t> module = take(acquisition);
    EXPECT_TRUE(check(module.data(), module.size()));
    const std::string no_rom = "Vga.Bin does not begin with 55h AAh: it is not an option ROM\n";
    EXPECT_EQ(err, no_rom);

    std::vector<std::uint8_t> changed = text;
    changed[2000] ^= 1;
    ASSERT_TRUE(write_file("Vga.Bin", changed));
    EXPECT_FALSE(check(module.data(), module.size()));
    console_flush(console);
    EXPECT_EQ(err, no_rom + "Vga.Bin: its compressed module does not decode back to it (decoded data differs from the input at byte "
                   "2000); nothing was added.\n");
    err.clear();
    ASSERT_TRUE(fs::remove("Vga.Bin"));
    EXPECT_FALSE(check(module.data(), module.size()));
    console_flush(console);
    EXPECT_EQ(err, "Vga.Bin: it can no longer be read to check its compressed module; nothing was added.\n");

    ASSERT_TRUE(write_file("Logo.bmp", build_sample_bitmap(small_bitmap())));
    Acquisition logo = acquire_named(kCodeVga, "Logo.bmp");
    ASSERT_EQ(logo.result, AcquireResult::Acquired);
    EXPECT_FALSE(logo.file.check);
}

TEST_F(Acquire, RefusedBitmapAcquiresNothing) {
    SampleBitmap bitmap = small_bitmap();
    // The rows stay those of the bitmap that converts well, so the colour depth is what causes the
    // refusal.
    bitmap.bits = 8;  // 256 colours
    ASSERT_TRUE(write_file("Logo.bmp", build_sample_bitmap(bitmap)));
    Acquisition acquisition = acquire_named(kCodeLogo, "Logo.bmp");
    EXPECT_EQ(acquisition.result, AcquireResult::NotAcquired);
    // NotAcquired alone does not tell an error from having nothing to do; this flag does.
    EXPECT_TRUE(acquisition.failed);
    EXPECT_EQ(err.rfind("Can't convert Logo.bmp", 0), 0u) << err;
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists("VermoBmp.bmp"));
}

TEST_F(Acquire, MissingNamedFileStopsTheRun) {
    Acquisition acquisition = acquire_named(kCodeVga, "NONE.ROM");
    // A name the user gave that cannot be opened ends the run, whereas a default file that is
    // absent gives NotAcquired.
    EXPECT_EQ(acquisition.result, AcquireResult::StopRequested);
    EXPECT_TRUE(acquisition.failed);
    EXPECT_EQ(out, "Can't open NONE.ROM file");
}

// A folder opens on POSIX systems but holds no bytes to insert: it is a file that cannot be opened.
TEST_F(Acquire, FolderNamedAsAFileStopsTheRun) {
    // `mkdir` is a command of both the POSIX shell and the Windows one, so the test runs on
    // either.
    ASSERT_EQ(std::system("mkdir ROMS"), 0);
    Acquisition acquisition = acquire_named(kCodeVga, "ROMS");
    EXPECT_EQ(acquisition.result, AcquireResult::StopRequested);
    EXPECT_EQ(out, "Can't open ROMS file");
    EXPECT_EQ(err, "");
}

// These keywords name no default file, so acquiring nothing is no failure: the flag stays false
// and nothing is printed.
TEST_F(Acquire, DefaultsWithoutAFileOfTheirOwn) {
    Acquisition vga = acquire(kCodeVga);
    EXPECT_EQ(vga.result, AcquireResult::NotAcquired);
    EXPECT_FALSE(vga.failed);
    EXPECT_EQ(acquire(kCodeList).result, AcquireResult::ListingRequested);
    EXPECT_EQ(out + err, "");
}

TEST_F(Acquire, ReadyFileIsFoundOnDriveIWithoutRegardToCase) {
    const std::string drive = drive_i();
    const std::vector<std::uint8_t> member = ready_member("NCR307.ROM", 0x0800);
    // The file's extension is in mixed case too, so both the folder and the file name have to be
    // matched without regard to case.
    ASSERT_TRUE(write_file(drive + "/EProm/NCR307.Rom", member));
    Acquisition acquisition = acquire(kCodeNcr);
    ASSERT_EQ(acquisition.result, AcquireResult::Acquired);
    EXPECT_EQ(take(acquisition), member);
    // The message shows the DOS name that was looked for, not the host folder standing for the
    // drive or the spelling found there.
    EXPECT_EQ(out, "Combine i:\\eprom\\ncr307.rom file to IMAGE.BIN...\n");
}

TEST_F(Acquire, ReadyFileNotFound) {
    // Without KELPIX_DRIVE_I, and with it naming a folder that lacks the file.
    for (bool with_drive : {false, true}) {
        out.clear();
        // The environment lasts through the loop, so the round without the variable has to come
        // first. The folder made here holds an empty `EProm`.
        if (with_drive) drive_i();
        Acquisition acquisition = acquire(kCodeAha);
        EXPECT_EQ(acquisition.result, AcquireResult::NotAcquired);
        EXPECT_TRUE(acquisition.failed);
        EXPECT_EQ(out, "Not found i:\\eprom\\aha7850.rom file !!!\n");
    }
}

TEST_F(Acquire, DamagedReadyMembersAreRefusedWithTheirReason) {
    // A named member with a wrong CRC, and a fixed ReadyFile whose header checksum is wrong:
    // the reason on standard error, no "Combine" and no "Not found" message.
    std::vector<std::uint8_t> bad_crc = ready_member("OTHER.ROM", 0x4000);
    bad_crc[22 + 9] ^= 0x01;  // the CRC's low byte, behind the 9-character name
    // With a stale checksum the header would be wrong as well, and the test could not show that
    // the CRC by itself is enough for a refusal.
    bad_crc[1] = header_checksum(bad_crc.data() + 2, bad_crc[0]);  // the checksum follows the change
    ASSERT_TRUE(write_file("X.ROM", bad_crc));
    Acquisition named = acquire_named(kCodeVga, "X.ROM");
    EXPECT_EQ(named.result, AcquireResult::NotAcquired);
    EXPECT_TRUE(named.failed);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind("X.ROM is a damaged LZH member (data CRC ", 0), 0u) << err;
    // The expected ending is 23 characters long with its line feed; the CRC values before it are
    // left open.
    EXPECT_EQ(err.substr(err.size() - 23), "h); nothing was added.\n") << err;

    out.clear();
    err.clear();
    std::vector<std::uint8_t> bad_checksum = ready_member("NCR307.ROM", 0x0800);
    // Just the stored checksum changes, so the member's data and CRC remain right and the header
    // is the one cause left.
    bad_checksum[1] ^= 0x20;
    // `drive_i` makes the folder and sets the variable while the path is being built, before the
    // file is written into it.
    ASSERT_TRUE(write_file(drive_i() + "/EProm/NCR307.ROM", bad_checksum));
    Acquisition fixed = acquire(kCodeNcr);
    EXPECT_EQ(fixed.result, AcquireResult::NotAcquired);
    EXPECT_TRUE(fixed.failed);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind("i:\\eprom\\ncr307.rom is a damaged LZH member (header checksum ", 0), 0u) << err;
}

TEST_F(Acquire, AcpiTableFileIsCompressedUnderItsCatalogueName) {
    // The file is in lower case on disk, but the member and the messages below carry the
    // upper-case catalogue name.
    ASSERT_TRUE(write_file("acpitbl.bin", sample_data(500, 8)));
    load_address = "4003:0";
    Acquisition acquisition = acquire(kCodeAcpi);
    ASSERT_EQ(acquisition.result, AcquireResult::Acquired);
    std::vector<std::uint8_t> member = take(acquisition);
    EXPECT_EQ(member_name(member), "ACPITBL.BIN");
    EXPECT_EQ(member_segment(member), 0x4003);
    EXPECT_EQ(out.rfind("Adding ACPITBL.BIN ", 0), 0u) << out;
    // The leading line feed requires the "Combine" message to start a line of its own after the
    // "Adding" one.
    EXPECT_NE(out.find("\nCombine ACPITBL.BIN file to IMAGE.BIN...\n"), std::string::npos) << out;
}

TEST_F(Acquire, MissingAcpiTableFileIgnoresAnOldStagingFile) {
    // The old staging file is a valid member with a matching segment for the table, so using it by
    // mistake would look like a success.
    ASSERT_TRUE(write_file("bios.rom", ready_member("OLD.ROM", 0x4003)));
    Acquisition acquisition = acquire(kCodeAcpi);
    EXPECT_EQ(acquisition.result, AcquireResult::NotAcquired);
    EXPECT_TRUE(acquisition.failed);
    EXPECT_EQ(err, "Can't open ACPITBL.BIN\n");
    // Two messages on two streams: the reason goes to standard error and the summary to standard
    // output.
    EXPECT_EQ(out, "Not found ACPITBL.BIN file !!!\n");
}

TEST_F(Acquire, ExecutablePayloadIsCompressedAndCombined) {
    const std::vector<std::uint8_t> payload = sample_data(700, 5);
    ASSERT_TRUE(write_file("vermoepa.exe", build_sample_executable(2, payload)));
    load_address = "4002:0";
    Acquisition acquisition = acquire(kCodeEpa);
    ASSERT_EQ(acquisition.result, AcquireResult::Acquired);
    std::vector<std::uint8_t> member = take(acquisition);
    EXPECT_EQ(member_name(member), "VERMOEPA.BIN");
    // The payload taken out of the executable stays in the folder as a file after the acquisition.
    EXPECT_EQ(read_file("VERMOEPA.BIN"), payload);
    EXPECT_EQ(out.rfind("Adding VERMOEPA.BIN ", 0), 0u) << out;
    EXPECT_NE(out.find("\nCombine VERMOEPA.BIN file to IMAGE.BIN...\n"), std::string::npos) << out;
}

TEST_F(Acquire, MissingOrEmptyExecutablePrintsOnlyItsOwnMessage) {
    struct Case {
        ComponentCode code;
        const char* executable;
        const char* payload;
    };
    const Case cases[] = {
        {kCodeCpuCode, "CPUCODE.EXE", "CPUCODE.BIN"},
        {kCodeEpa, "VERMOEPA.EXE", "VERMOEPA.BIN"},
        {kCodeAcpiTable, "ACPITBL.EXE", "ACPITBL.BIN"},
    };
    const std::vector<std::uint8_t> old_payload = bytes_of("an older payload");
    for (const Case& c : cases) {
        // An older payload is put in place before the first attempt, so falling back on it would
        // show as an acquisition.
        ASSERT_TRUE(write_file(c.payload, old_payload));
        out.clear();
        Acquisition missing = acquire(c.code);
        EXPECT_EQ(missing.result, AcquireResult::NotAcquired) << c.executable;
        EXPECT_TRUE(missing.failed) << c.executable;
        // Comparing the whole output also rules out a "Not found" line after this message.
        EXPECT_EQ(out, std::string(c.executable) + " file open error !!!\n");

        // An empty executable: its own message, and the payload file keeps what it held.
        out.clear();
        ASSERT_TRUE(write_file(c.executable, Bytes{}));
        Acquisition empty = acquire(c.code);
        EXPECT_EQ(empty.result, AcquireResult::NotAcquired) << c.executable;
        EXPECT_TRUE(empty.failed) << c.executable;
        EXPECT_EQ(out, "") << c.executable;
        // `err` is not cleared between the two attempts, so this equality also shows that the
        // missing executable wrote nothing there.
        EXPECT_EQ(err, std::string(c.executable) + " is empty; nothing was added.\n");
        EXPECT_EQ(read_file(c.payload), old_payload) << c.executable;
        // Cleared for the next case, whose comparison takes in the whole text.
        err.clear();
    }
    EXPECT_FALSE(fs::exists("bios.rom"));
}

TEST_F(Acquire, LogoFileIsDeletedAlsoWhenItsCompressionFails) {
    // A display name longer than a member header holds: the compressor refuses it.
    const std::string name = std::string(kMaxDisplayName - 3, 'L') + ".bmp";
    ASSERT_TRUE(write_file(name, build_sample_bitmap(small_bitmap())));
    const std::vector<std::uint8_t> old_staging = ready_member("OLD.ROM", 0x4000);
    ASSERT_TRUE(write_file("bios.rom", old_staging));
    Acquisition acquisition = acquire_named(kCodeLogo, name);
    EXPECT_EQ(acquisition.result, AcquireResult::NotAcquired);
    EXPECT_TRUE(acquisition.failed);
    EXPECT_EQ(err, "Name too long " + name + ": a module's name holds at most 230 bytes, this one has " +
                   std::to_string(name.size()) + "; give the file a shorter name (a link or a copy); nothing was added.\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(folder_entries(dir.path), (std::set<std::string>{name, "bios.rom"}));
    EXPECT_EQ(read_file("bios.rom"), old_staging);
    EXPECT_TRUE(cleanup.entries.empty());
}

// The logo is converted into a temporary file of the run's own: a file "VermoBmp.bmp" of the
// user's (the logo file's usual name), a bitmap of that name or a link of that name to the
// image, is neither written nor deleted, and the member is the same as ever.
TEST_F(Acquire, ALogoNeverTouchesAFileOfTheUsers) {
    const std::vector<std::uint8_t> bitmap = build_sample_bitmap(small_bitmap());
    ASSERT_TRUE(write_file("Logo.bmp", bitmap));
    Acquisition reference = acquire_named(kCodeLogo, "Logo.bmp");
    ASSERT_EQ(reference.result, AcquireResult::Acquired);
    const std::vector<std::uint8_t> member = take(reference);
    struct Case {
        const char* what;
        const char* bitmap;                        // the named bitmap
        std::vector<std::uint8_t> users;           // the user's "VermoBmp.bmp"
    };
    const Case cases[] = {
        {"a file of the user's", "Logo.bmp", bytes_of("the user's own notes")},
        {"the bitmap itself", "VermoBmp.bmp", bitmap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        out.clear();
        err.clear();
        ASSERT_TRUE(write_file("VermoBmp.bmp", c.users));
        const std::set<std::string> before = folder_entries(dir.path);
        Acquisition acquisition = acquire_named(kCodeLogo, c.bitmap);
        ASSERT_EQ(acquisition.result, AcquireResult::Acquired) << err;
        const std::vector<std::uint8_t> made = take(acquisition);
        // The same member, but for the stored name, which is the bitmap's as typed.
        EXPECT_EQ(member_name(made), c.bitmap);
        ASSERT_GT(made.size(), made[0] + 2u);
        EXPECT_EQ(std::vector<std::uint8_t>(made.begin() + made[0] + 2, made.end()),
                  std::vector<std::uint8_t>(member.begin() + member[0] + 2, member.end()));
        if (member_name(made) == member_name(member)) {
            EXPECT_EQ(made, member);
        }
        EXPECT_EQ(read_file("VermoBmp.bmp"), c.users);
        EXPECT_EQ(err, "");
        EXPECT_EQ(folder_entries(dir.path), before) << "a temporary file was left";
    }
}

TEST_F(Acquire, AcpiTablesAreAssembledFromTheExecutableAndTheDsdt) {
    const std::vector<std::uint8_t> tables = sample_data(400, 6);
    const std::vector<std::uint8_t> dsdt = sample_data(300, 7);
    ASSERT_TRUE(write_file("ACPITBL.EXE", build_sample_executable(1, tables)));
    ASSERT_TRUE(write_file("DSDT.AML", dsdt));
    Acquisition acquisition = acquire(kCodeAcpiTable);
    ASSERT_EQ(acquisition.result, AcquireResult::Acquired);
    // The bytes are not needed, but the call closes the module file.
    take(acquisition);
    std::vector<std::uint8_t> expected = tables;
    // The order counts: the 400 bytes from the executable come first and the 300 of the DSDT
    // follow directly, 700 in all.
    expected.insert(expected.end(), dsdt.begin(), dsdt.end());
    EXPECT_EQ(read_file("ACPITBL.BIN"), expected);
    EXPECT_NE(out.find("Combine ACPITBL.BIN file to IMAGE.BIN...\n"), std::string::npos) << out;
}
