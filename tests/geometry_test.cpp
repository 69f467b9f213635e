// Image set-up: image base, boot-block record, marker, module-area bounds and the window;
// loading the second 64 KB and writing the window back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "image/chain.h"
#include "image/geometry.h"
#include "tests/support/sample_image.h"
#include "platform/console.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

struct Opened {
    SetupResult result;
    ImageState image;
    std::string out;     // what set-up printed on standard output
    std::string err;     // what it printed on standard error
};

Opened set_up(const std::string& path) {
    Opened s;
    Console console = capturing_console(&s.out, &s.err);
    s.result = setup_image(console, path, s.image);
    console_flush(console);
    return s;
}

Opened set_up_bytes(const TempDir& dir, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir.file("IMAGE.BIN");
    EXPECT_TRUE(write_file(path, bytes));
    return set_up(path);
}

// A 128 KB image with a boot-block record: record E000h / A000h and a system BIOS of span 1025Bh.
SampleImage small_image_with_record() {
    SampleImage layout;
    layout.decompression_offset = 0xE000;
    layout.area_end = 0xA000;
    layout.bios.header_size = 0x24;
    layout.bios.compressed_size = 0x10234;
    return layout;
}

// A 128 KB image whose record stands at scan-range offset 9000h and ends the area at 9800h.
std::vector<std::uint8_t> image_with_record_at_9000() {
    SampleImage layout;
    layout.record_offset = 0x9000;
    layout.area_end = 0x9800;
    return build_sample_image(layout);
}

// A 256 KB image without a record whose two banks are told apart by the byte at offset 10h:
// 11h in the first, 22h in the second.
std::vector<std::uint8_t> large_image_with_marked_banks() {
    SampleImage layout;
    layout.size = 0x40000;
    layout.record = false;
    std::vector<std::uint8_t> bytes = build_sample_image(layout);
    bytes[0x00010] = 0x11;
    bytes[0x10010] = 0x22;
    return bytes;
}

}  // namespace

TEST(Geometry, SmallImageTakesItsAreaFromTheBootBlockRecord) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = build_sample_image(small_image_with_record());
    bytes[0x1025C] = 0x5A;  // first byte of the module area
    Opened s = set_up_bytes(dir, bytes);
    ASSERT_EQ(s.result, SetupResult::Ready);
    EXPECT_EQ(s.image.image_base, 0u);
    EXPECT_TRUE(s.image.record_found);
    EXPECT_EQ(s.image.decompression_offset, 0xE000);
    EXPECT_TRUE(s.image.marker_found);
    EXPECT_EQ(s.image.area_start, 0x25Cu);
    EXPECT_EQ(s.image.area_end, 0xA000u);
    EXPECT_EQ(s.image.window_origin, 0x10000u);
    EXPECT_EQ(s.image.window_bank, 1);
    EXPECT_EQ(s.image.window[0x25C], 0x5A);
    EXPECT_EQ(0, std::memcmp(s.image.window.data(), bytes.data() + 0x10000, kWindowSize));
    close_image(s.image);
}

TEST(Geometry, LargeImageWorksInItsUpper128KAndMovesToItsSecondBank) {
    TempDir dir;
    Opened s = set_up_bytes(dir, large_image_with_marked_banks());
    ASSERT_EQ(s.result, SetupResult::Ready);
    EXPECT_EQ(s.image.image_base, 0x20000u);
    EXPECT_FALSE(s.image.record_found);
    EXPECT_TRUE(s.image.marker_found);  // read from 3C000h
    EXPECT_EQ(s.image.area_start, 0u);
    EXPECT_EQ(s.image.area_end, 0x10000u);
    EXPECT_EQ(s.image.window_origin, 0u);
    EXPECT_EQ(s.image.window_bank, 1);
    EXPECT_EQ(s.image.window[0x10], 0x11);
    EXPECT_TRUE(load_second_bank(s.image));
    EXPECT_EQ(s.image.window_origin, 0x10000u);
    EXPECT_EQ(s.image.window_bank, 2);
    EXPECT_EQ(s.image.window[0x10], 0x22);
    close_image(s.image);
}

// Another program cuts the image short while the run holds it: the second 64 KB can no longer
// be read, and a move to it must not go on as if it had read erased space there.
TEST(Geometry, SecondBankThatCannotBeReadEndsTheRunsWrites) {
    TempDir dir;
    Opened s = set_up_bytes(dir, large_image_with_marked_banks());
    ASSERT_EQ(s.result, SetupResult::Ready);
    std::filesystem::resize_file(dir.file("IMAGE.BIN"), 0x18000);
    EXPECT_FALSE(move_to_second_bank(s.image, false));
    EXPECT_TRUE(s.image.write_failed);
    EXPECT_FALSE(write_back(s.image));
    EXPECT_FALSE(close_image(s.image));
    EXPECT_EQ(std::filesystem::file_size(dir.file("IMAGE.BIN")), 0x18000u);  // nothing was written or committed
}

TEST(Geometry, ModuleAreaByCase) {
    struct Case {
        const char* what;
        std::uint32_t size;
        bool marker;
        bool marker_damaged;    // 29th byte not zero
        bool marker_lowercase;
        std::uint16_t record_end;
        std::optional<std::uint32_t> bios_span;
        std::uint32_t base, start, end, origin;
        int bank;
    };
    const Case cases[] = {
        {"128 KB with marker", 0x20000, true, false, false, 0xA000, {}, 0, 0, 0xA000, 0x10000, 1},
        {"no marker", 0x20000, false, false, false, 0xA000, {}, 0, 0, 0x8000, 0, 0},
        {"no marker, 256 KB", 0x40000, false, false, false, 0xA000, {}, 0x20000, 0, 0x8000, 0, 0},
        {"256 KB ignores the record's end", 0x40000, true, false, false, 0x1234, {}, 0x20000, 0, 0x10000, 0, 1},
        {"one byte short of 256 KB", 0x3FFFF, true, false, false, 0xA000, {}, 0, 0, 0xA000, 0x10000, 1},
        {"one byte over 256 KB", 0x40001, true, false, false, 0xA000, {}, 0, 0, 0xA000, 0x10000, 1},
        {"marker without its zero byte", 0x20000, true, true, false, 0xA000, {}, 0, 0, 0x8000, 0, 0},
        {"marker in another case", 0x20000, true, false, true, 0xA000, {}, 0, 0, 0x8000, 0, 0},
        {"system BIOS span 10000h", 0x20000, true, false, false, 0xA000, 0x10000, 0, 0, 0xA000, 0x10000, 1},
        {"system BIOS span 10001h", 0x20000, true, false, false, 0xA000, 0x10001, 0, 2, 0xA000, 0x10000, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SampleImage layout;
        layout.size = c.size == 0x40000 ? 0x40000 : 0x20000;
        layout.marker = c.marker;
        layout.area_end = c.record_end;
        if (c.bios_span) {
            layout.bios.header_size = 0x20;
            layout.bios.compressed_size = *c.bios_span - 0x23;
        }
        std::vector<std::uint8_t> bytes = build_sample_image(layout);
        const std::uint32_t block = (layout.size == 0x40000 ? 0x20000 : 0) + 0x1C000;
        if (c.marker_damaged) bytes[block + 28] = '!';
        if (c.marker_lowercase) bytes[block + 2] = 'v';
        bytes.resize(c.size, 0xFF);
        Opened s = set_up_bytes(dir, bytes);
        ASSERT_EQ(s.result, SetupResult::Ready) << c.what;
        EXPECT_EQ(s.image.image_base, c.base) << c.what;
        EXPECT_EQ(s.image.area_start, c.start) << c.what;
        EXPECT_EQ(s.image.area_end, c.end) << c.what;
        EXPECT_EQ(s.image.window_origin, c.origin) << c.what;
        EXPECT_EQ(s.image.window_bank, c.bank) << c.what;
        close_image(s.image);
    }
}

TEST(Geometry, TheLowerOfTwoRecordsCounts) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = image_with_record_at_9000();
    std::memcpy(bytes.data() + 0x14000 + 0xA000, "*BBSS*\0\0\xFF\xFF\0\0\x00\x70", 14);
    Opened s = set_up_bytes(dir, bytes);
    EXPECT_EQ(s.image.record_offset, 0x9000u);
    EXPECT_EQ(s.image.area_end, 0x9800u);
    close_image(s.image);
}

TEST(Geometry, StarsAndBrokenSignaturesBeforeTheRecordAreSkipped) {
    // The scan jumps from one '*' to the next: stars, a signature that breaks off one byte
    // short, and one whose last star is missing must not stop it or hide the record behind.
    TempDir dir;
    std::vector<std::uint8_t> bytes = image_with_record_at_9000();
    const std::uint32_t scan = 0x14000;
    std::memset(bytes.data() + scan, '*', 0x100);
    std::memcpy(bytes.data() + scan + 0x200, "**BBSS", 6);
    std::memcpy(bytes.data() + scan + 0x300, "*BBSS?*BBS*", 11);
    std::memcpy(bytes.data() + scan + 0x8FFF, "*", 1);  // right before the record's own star
    Opened s = set_up_bytes(dir, bytes);
    ASSERT_EQ(s.result, SetupResult::Ready);
    EXPECT_TRUE(s.image.record_found);
    EXPECT_EQ(s.image.record_offset, 0x9000u);
    EXPECT_EQ(s.image.area_end, 0x9800u);
    close_image(s.image);
}

TEST(Geometry, RecordInTheLastBytesOfTheScanRangeIsReadFromTheFile) {
    TempDir dir;
    SampleImage layout;
    layout.size = 0x40000;
    layout.marker = false;
    layout.record = false;
    std::vector<std::uint8_t> bytes = build_sample_image(layout);
    bytes.resize(0x40100, 0xFF);  // a longer file: image base 0, scan range ends at 20000h
    const std::uint32_t at = 0x14000 + 0xC000 - 8;  // the signature's last bytes end the range
    std::memcpy(bytes.data() + at, "*BBSS*", 6);
    bytes[at + 8] = 0x00;
    bytes[at + 9] = 0x40;  // decompression block at 14000h
    bytes[at + 12] = 0x00;
    bytes[at + 13] = 0x60;
    std::memcpy(bytes.data() + 0x14000, kDecompressionMarker, std::strlen(kDecompressionMarker) + 1);
    Opened s = set_up_bytes(dir, bytes);
    ASSERT_EQ(s.result, SetupResult::Ready);
    EXPECT_EQ(s.image.record_offset, 0xBFF8u);
    EXPECT_EQ(s.image.decompression_offset, 0x4000);
    EXPECT_TRUE(s.image.marker_found);
    EXPECT_EQ(s.image.area_end, 0x6000u);
    close_image(s.image);
}

TEST(Geometry, DecompressionBlockPastTheEndReadsAsErasedBytes) {
    TempDir dir;
    SampleImage layout;
    layout.decompression_offset = 0xFFF0;  // 16 bytes before the end of a 128 KB file
    std::vector<std::uint8_t> bytes = build_sample_image(layout);
    Opened s = set_up_bytes(dir, bytes);
    ASSERT_EQ(s.result, SetupResult::Ready);
    EXPECT_FALSE(s.image.marker_found);
    EXPECT_EQ(s.image.area_end, 0x8000u);
    close_image(s.image);
}

TEST(Geometry, FilesShorterThan128KAreRefusedUntouched) {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    std::vector<std::uint8_t> bytes(0x1FFFF, 0xFF);
    ASSERT_TRUE(write_file("IMAGE.BIN", bytes));
    Opened s = set_up("IMAGE.BIN");
    EXPECT_EQ(s.result, SetupResult::TooShort);
    EXPECT_EQ(s.err, std::string("IMAGE.BIN") + " is 131071 bytes long, too short for a BIOS image (128 KB or 256 KB).\n");
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);
}

TEST(Geometry, WriteBackAfterNoChangeLeavesTheFileIdentical) {
    for (std::uint32_t size : {0x20000u, 0x40000u}) {
        TempDir dir;
        SampleImage layout;
        layout.size = size;
        layout.bios.data = sample_data(0x3000, 9);
        layout.modules.push_back({"VGA.BIN", 0x7000, 0, sample_data(0x900, 3), "-lh0-", {}, {}, {}});
        std::vector<std::uint8_t> bytes = build_sample_image(layout);
        Opened s = set_up_bytes(dir, bytes);
        ASSERT_EQ(s.result, SetupResult::Ready);
        EXPECT_TRUE(write_back(s.image));
        if (size == 0x40000) {
            EXPECT_TRUE(load_second_bank(s.image));
            EXPECT_TRUE(write_back(s.image));
        }
        close_image(s.image);
        EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);
    }
}

TEST(Geometry, WriteBackStoresTheWindowAtItsOrigin) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = build_sample_image(SampleImage{});
    Opened s = set_up_bytes(dir, bytes);
    s.image.window[0] = 0x12;
    s.image.window[0xFFFF] = 0x34;
    EXPECT_TRUE(write_back(s.image));
    close_image(s.image);
    bytes[0x10000] = 0x12;
    bytes[0x1FFFF] = 0x34;
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);
}

// The 64 KB the window does not hold are read where the run's bytes are: from the image until
// the first write, from the working copy after it, so that the first 64 KB written back before
// the move show as written, while the image itself keeps its old bytes until the commit.
TEST(Geometry, TheOtherBankIsReadWhereTheRunsBytesAre) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = large_image_with_marked_banks();
    Opened s = set_up_bytes(dir, bytes);
    ASSERT_EQ(s.result, SetupResult::Ready);
    ImageWindow bank;
    EXPECT_EQ(read_other_bank(s.image, bank), std::optional<std::uint32_t>(0x10000));
    ASSERT_EQ(bank.size(), kWindowSize);
    EXPECT_EQ(0, std::memcmp(bank.data(), bytes.data() + 0x10000, kWindowSize));

    s.image.window[0x10] = 0x33;
    ASSERT_TRUE(write_back(s.image));
    ASSERT_FALSE(s.image.working.path.empty());  // the write went to a working copy
    EXPECT_TRUE(load_second_bank(s.image));
    EXPECT_EQ(read_other_bank(s.image, bank), std::optional<std::uint32_t>(0));
    EXPECT_EQ(bank[0x10], 0x33);
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);  // not yet committed

    EXPECT_TRUE(close_image(s.image));
    bytes[0x10] = 0x33;
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);
}

TEST(Geometry, EditingIsRefusedWhereTheGeometryCannotBeTrusted) {
    struct Case {
        const char* what;
        bool marker;
        std::uint16_t decompression_offset;  // record bytes 8 to 9
        std::uint16_t area_end;              // record bytes 12 to 13
        std::optional<std::uint8_t> last_byte;   // written over byte 31 of the module area
        bool module_at_start;                // a module at the start of the module area
        EditRefusal refusal;
    };
    const Case cases[] = {
        {"marker, record's defaults", true, 0xFFFF, 0xB000, {}, false, EditRefusal::None},
        {"area ends at the decompression block", true, 0xFFFF, 0xC000, {}, false, EditRefusal::None},
        {"area ends one byte past the block", true, 0xFFFF, 0xC001, {}, false, EditRefusal::AreaPastDecompression},
        {"area end FFFFh", true, 0xFFFF, 0xFFFF, {}, false, EditRefusal::AreaPastDecompression},
        {"decompression block before the area end", true, 0xA000, 0xB000, {}, false, EditRefusal::AreaPastDecompression},
        {"decompression block at the area end", true, 0xB000, 0xB000, {}, false, EditRefusal::None},
        {"no marker, erased area", false, 0xFFFF, 0xFFFF, {}, false, EditRefusal::None},
        {"no marker, a module at the start", false, 0xFFFF, 0xB000, {}, true, EditRefusal::None},
        {"no marker, a zero byte at the start", false, 0xFFFF, 0xB000, 0x00, false, EditRefusal::NoChainAtStart},
        {"no marker, code at the start", false, 0xFFFF, 0xB000, 0xEA, false, EditRefusal::NoChainAtStart},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SampleImage layout;
        layout.marker = c.marker;
        layout.decompression_offset = c.decompression_offset;
        layout.area_end = c.area_end;
        layout.system_bios = c.marker;  // without the marker the module area starts at file offset 0
        if (c.module_at_start) layout.modules = {{"VGA.BIN", 0x7000, 0, sample_data(0x100, 3), "-lh0-", {}, {}, {}}};
        std::vector<std::uint8_t> bytes = build_sample_image(layout);
        if (c.last_byte) bytes[sample_area_origin(layout) + 31] = *c.last_byte;
        Opened s = set_up_bytes(dir, bytes);
        ASSERT_EQ(s.result, SetupResult::Ready) << c.what;
        EXPECT_EQ(s.image.edit_refusal, c.refusal) << c.what;
        EXPECT_EQ(s.image.marker_found, c.marker) << c.what;
        close_image(s.image);
    }
}
