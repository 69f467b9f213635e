// Image geometry on bytes in memory, with no file: image base, boot-block record, marker,
// module-area bounds, the first bank and the checks that refuse editing.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "image/geometry.h"
#include "tests/support/sample_image.h"

namespace {

// The geometry of an image whose bytes are all of `bytes`.
ImageGeometry geometry_of(const std::vector<std::uint8_t>& bytes) {
    const std::optional<ImageGeometry> found = find_geometry(bytes, bytes.size());
    EXPECT_TRUE(found.has_value());
    return found.value_or(ImageGeometry{});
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

}  // namespace

TEST(Geometry, SmallImageTakesItsAreaFromTheBootBlockRecord) {
    const ImageGeometry g = geometry_of(build_sample_image(small_image_with_record()));
    EXPECT_EQ(g.file_size, 0x20000u);
    EXPECT_EQ(g.image_base, 0u);
    EXPECT_TRUE(g.record_found);
    EXPECT_EQ(g.record_offset, 0xB000u);
    EXPECT_EQ(g.decompression_offset, 0xE000);
    EXPECT_TRUE(g.marker_found);
    EXPECT_EQ(g.area_start, 0x25Cu);
    EXPECT_EQ(g.area_end, 0xA000u);
    EXPECT_EQ(g.first_origin, 0x10000u);
    EXPECT_EQ(g.first_bank, 1);
    EXPECT_EQ(bank_origins(g), std::vector<std::uint32_t>{0x10000});
}

TEST(Geometry, LargeImageWorksInItsUpper128KWithTwoBanks) {
    const std::vector<std::uint8_t> bytes = large_image_with_marked_banks();
    const ImageGeometry g = geometry_of(bytes);
    EXPECT_EQ(g.image_base, 0x20000u);
    EXPECT_FALSE(g.record_found);
    EXPECT_TRUE(g.marker_found);  // read from 3C000h
    EXPECT_EQ(g.area_start, 0u);
    EXPECT_EQ(g.area_end, 0x10000u);
    EXPECT_EQ(g.first_origin, 0u);
    EXPECT_EQ(g.first_bank, 1);
    EXPECT_TRUE(has_two_banks(g));
    EXPECT_EQ(bank_origins(g), (std::vector<std::uint32_t>{0, 0x10000}));
    const ChainBank second = chain_bank_at(g, bytes, 0x10000);
    EXPECT_EQ(second.bytes.size(), 0x10000u);
    EXPECT_EQ(second.bytes[0x10], 0x22);
    EXPECT_EQ(second.file_origin, 0x10000u);
    EXPECT_EQ(second.area_end, 0x10000u);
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
        SCOPED_TRACE(c.what);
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
        const ImageGeometry g = geometry_of(bytes);
        EXPECT_EQ(g.image_base, c.base);
        EXPECT_EQ(g.area_start, c.start);
        EXPECT_EQ(g.area_end, c.end);
        EXPECT_EQ(g.first_origin, c.origin);
        EXPECT_EQ(g.first_bank, c.bank);
    }
}

TEST(Geometry, TheLowerOfTwoRecordsCounts) {
    std::vector<std::uint8_t> bytes = image_with_record_at_9000();
    std::memcpy(bytes.data() + 0x14000 + 0xA000, "*BBSS*\0\0\xFF\xFF\0\0\x00\x70", 14);
    const ImageGeometry g = geometry_of(bytes);
    EXPECT_EQ(g.record_offset, 0x9000u);
    EXPECT_EQ(g.area_end, 0x9800u);
}

TEST(Geometry, StarsAndBrokenSignaturesBeforeTheRecordAreSkipped) {
    // The scan jumps from one '*' to the next: stars, a signature that breaks off one byte
    // short, and one whose last star is missing must not stop it or hide the record behind.
    std::vector<std::uint8_t> bytes = image_with_record_at_9000();
    const std::uint32_t scan = 0x14000;
    std::memset(bytes.data() + scan, '*', 0x100);
    std::memcpy(bytes.data() + scan + 0x200, "**BBSS", 6);
    std::memcpy(bytes.data() + scan + 0x300, "*BBSS?*BBS*", 11);
    std::memcpy(bytes.data() + scan + 0x8FFF, "*", 1);  // right before the record's own star
    const ImageGeometry g = geometry_of(bytes);
    EXPECT_TRUE(g.record_found);
    EXPECT_EQ(g.record_offset, 0x9000u);
    EXPECT_EQ(g.area_end, 0x9800u);
}

// A record whose signature ends the scan range goes on in the bytes behind the range; bytes
// past the end of the bytes given read as FFh.
TEST(Geometry, RecordInTheLastBytesOfTheScanRangeGoesOnBehindIt) {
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
    ImageGeometry g = geometry_of(bytes);
    EXPECT_EQ(g.record_offset, 0xBFF8u);
    EXPECT_EQ(g.decompression_offset, 0x4000);
    EXPECT_TRUE(g.marker_found);
    EXPECT_EQ(g.area_end, 0x6000u);

    // Given the file's bytes only up to 20000h, the record's bytes 8 to 13 read FFh: no
    // decompression-block offset, so no marker at C000h of the last 64 KB, and the area of an
    // image without it.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 0x20000);
    const std::optional<ImageGeometry> h = find_geometry(cut, bytes.size());
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->record_offset, 0xBFF8u);
    EXPECT_EQ(h->decompression_offset, 0xFFFF);
    EXPECT_FALSE(h->marker_found);
    EXPECT_EQ(h->area_end, 0x8000u);
}

TEST(Geometry, DecompressionBlockPastTheEndReadsAsErasedBytes) {
    SampleImage layout;
    layout.decompression_offset = 0xFFF0;  // 16 bytes before the end of a 128 KB file
    const ImageGeometry g = geometry_of(build_sample_image(layout));
    EXPECT_FALSE(g.marker_found);
    EXPECT_EQ(g.area_end, 0x8000u);
}

TEST(Geometry, FilesShorterThan128KHaveNone) {
    const std::vector<std::uint8_t> bytes(0x1FFFF, 0xFF);
    EXPECT_FALSE(find_geometry(bytes, bytes.size()).has_value());
    EXPECT_TRUE(find_geometry(bytes, 0x20000).has_value());  // the missing byte reads as FFh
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
        SCOPED_TRACE(c.what);
        SampleImage layout;
        layout.marker = c.marker;
        layout.decompression_offset = c.decompression_offset;
        layout.area_end = c.area_end;
        layout.system_bios = c.marker;  // without the marker the module area starts at file offset 0
        if (c.module_at_start) layout.modules = {{"VGA.BIN", 0x7000, 0, sample_data(0x100, 3), "-lh0-", {}, {}, {}}};
        std::vector<std::uint8_t> bytes = build_sample_image(layout);
        if (c.last_byte) bytes[sample_area_origin(layout) + 31] = *c.last_byte;
        const ImageGeometry g = geometry_of(bytes);
        EXPECT_EQ(g.edit_refusal, c.refusal);
        EXPECT_EQ(g.marker_found, c.marker);
    }
}
