// Logo conversion: the planar rows, the row order, the limits, refused bitmaps, and bitmaps
// written by a real image program decoded back to their colour indices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "components/logo_bitmap.h"
#include "tests/support/sample_sources.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/support/files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Checks convert_bitmap_to_logo from the outside: a test describes a bitmap as a SampleBitmap, the
// fixture's convert() builds and writes it, runs the converter and hands back the logo's bytes, or
// nothing. Expected logos are written out byte by byte as an 8-byte header (four letters, then
// width and height, low byte first) followed by the planes, or are read back pixel by pixel
// through logo_index. The captured err text tells one refusal from another. The last tests take
// bitmaps from ImageMagick instead and compare the logo with a separate reading of the same file.
Bytes logo_header(std::uint16_t width, std::uint16_t height) {
    return {'V', 'R', 'B', 'M', static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
            static_cast<unsigned char>(height), static_cast<unsigned char>(height >> 8)};
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The colour index of pixel x in row y (0 at the top) of a logo file of R-byte rows,
// reassembled from its planes of bit 2, bit 1, bit 0 and bit 3.
unsigned logo_index(const Bytes& logo, std::size_t row_size, std::size_t y, std::size_t x) {
    // A row is four planes of equal length, so R is a multiple of 4: 11 pixels need 2 bytes per
    // plane, R = 8.
    const std::size_t plane = row_size / 4;
    const std::size_t at = 8 + y * row_size + x / 8;
    // The leftmost pixel of a byte is its top bit, so x = 10 is bit 5 (0x20) of the plane's second
    // byte. at() throws when the logo is too short, which fails the test rather than reading past
    // the end.
    auto bit = [&](std::size_t p) { return (logo.at(at + p * plane) >> (7 - x % 8)) & 1u; };
    return bit(0) << 2 | bit(1) << 1 | bit(2) | bit(3) << 3;
}

class LogoBitmap : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Declared before console, which is built from the addresses of both strings.
    std::string out, err;
    Console console = capturing_console(&out, &err);

    // Converts `bitmap` written as "in.bmp"; the logo, or nothing.
    std::optional<Bytes> convert(const SampleBitmap& bitmap) {
        EXPECT_TRUE(write_file("in.bmp", build_sample_bitmap(bitmap)));
        return logo_of(console, "in.bmp");
    }
};

TEST_F(LogoBitmap, RowsBecomePlanesOfBit2Bit1Bit0Bit3) {
    // Planes worked out by hand from the colour indices.
    SampleBitmap eight;
    eight.rows = {{0, 1, 2, 3, 4, 5, 6, 7}};  // row bytes 01 23 45 67
    // Bit 2 is set in pixels 4 to 7 (00001111 = 0x0F), bit 1 in 2, 3, 6 and 7 (0x33), bit 0 in the
    // odd ones (0x55), and bit 3 in none.
    EXPECT_EQ(convert(eight), concat(logo_header(8, 1), {0x0F, 0x33, 0x55, 0x00}));

    SampleBitmap three;
    three.width = 3;
    three.rows = {{15, 0, 9}};  // row bytes F0 90 00 00, R = 4
    // Only 15 has bits 2 and 1, giving 100 = 0x80 twice; 15 and 9 both have bits 0 and 3, giving
    // 101 = 0xA0 twice. The five bits past the width stay 0.
    const Bytes three_logo = concat(logo_header(3, 1), {0x80, 0x80, 0xA0, 0xA0});
    EXPECT_EQ(convert(three), three_logo);

    // Every header kind the converter reads gives the same logo.
    for (std::uint32_t info_size : {12u, 16u, 40u, 64u, 108u, 124u}) {
        three.info_size = info_size;
        EXPECT_EQ(convert(three), three_logo) << info_size;
    }

    // Two groups: the second holds pixels 8 to 10.
    SampleBitmap eleven;
    eleven.width = 11;
    eleven.rows = {{0, 0, 0, 0, 0, 0, 0, 0, 8, 4, 3}};
    // Each plane is two bytes, and the first is 0 because pixels 0 to 7 are. Pixel 8 (index 8)
    // sets 0x80 in the bit 3 plane, pixel 9 (index 4) sets 0x40 in the bit 2 plane, and pixel 10
    // (index 3) sets 0x20 in the planes of bits 1 and 0.
    EXPECT_EQ(convert(eleven), concat(logo_header(11, 1), {0x00, 0x40, 0x00, 0x20, 0x00, 0x20, 0x00, 0x80}));
    EXPECT_EQ(out, "");
}

TEST_F(LogoBitmap, FirstStoredRowBecomesTheLastLogoRow) {
    SampleBitmap two;
    two.height = 2;
    // The two rows differ in every plane, so a swapped order cannot pass unnoticed.
    two.rows = {{0, 1, 2, 3, 4, 5, 6, 7}, {15, 15, 15, 15, 15, 15, 15, 15}};
    // The first stored row (the bottom of the picture) at 8 + R, the second at 8.
    EXPECT_EQ(convert(two), concat(logo_header(8, 2), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x33, 0x55, 0x00}));
}

// A zero dimension is converted, not refused, and the other dimension still reaches the header.
TEST_F(LogoBitmap, EmptyPicturesGiveTheHeaderAlone) {
    SampleBitmap no_width;
    no_width.width = 0;
    no_width.height = 5;
    no_width.rows = {{}, {}, {}, {}, {}};
    EXPECT_EQ(convert(no_width), logo_header(0, 5));
    SampleBitmap no_height;
    no_height.height = 0;
    no_height.rows = {};
    EXPECT_EQ(convert(no_height), logo_header(8, 0));
}

TEST_F(LogoBitmap, WidestRowIs5152Pixels) {
    SampleBitmap widest;
    widest.width = 5152;
    std::vector<unsigned> row(5152);
    // As 7 is odd, each group of 16 pixels holds all sixteen indices, and x / 16 shifts the
    // sequence by one from group to group: pixel 0 is 0, pixel 16 is 113 % 16 = 1. Neighbouring
    // bytes therefore differ, and a misplaced one shows.
    for (std::size_t x = 0; x < row.size(); ++x) row[x] = (x * 7 + x / 16) % 16;
    widest.rows = {row};
    std::optional<Bytes> logo = convert(widest);
    ASSERT_TRUE(logo);
    // 5152 / 8 = 644 bytes per plane, and four planes make 2576.
    ASSERT_EQ(logo->size(), 8u + 2576u);
    // ASSERT stops at the first wrong pixel instead of reporting thousands.
    for (std::size_t x = 0; x < row.size(); ++x) ASSERT_EQ(logo_index(*logo, 2576, 0, x), row[x]) << x;

    // One pixel over the limit; the row grows with the width so that the width is the only thing
    // to refuse.
    widest.width = 5153;
    row.push_back(1);
    widest.rows = {row};
    EXPECT_EQ(convert(widest), std::nullopt);
    // err was not cleared after the first conversion, so this also shows that the accepted one
    // reported nothing.
    EXPECT_EQ(err, "Can't convert in.bmp: 5153 pixels wide, over 5152\n");
}

TEST_F(LogoBitmap, UnreadableBitmapsAreRefusedBeforeAnythingIsWritten) {
    SampleBitmap good;
    good.width = 8;
    good.height = 3;
    good.rows = {{1}, {2}, {3}};
    const std::size_t full = build_sample_bitmap(good).size();
    struct Case {
        const char* what;
        SampleBitmap recipe;
        const char* reason;
    };
    auto with = [&](auto change) {
        SampleBitmap recipe = good;
        change(recipe);
        return recipe;
    };
    const Case cases[] = {
        {"1 bit", with([](SampleBitmap& s) { s.bits = 1; }), "1 bits per pixel, not 4"},
        {"8 bits", with([](SampleBitmap& s) { s.bits = 8; }), "8 bits per pixel, not 4"},
        {"24 bits core", with([](SampleBitmap& s) { s.bits = 24; s.info_size = 12; }),
         "24 bits per pixel, not 4"},
        {"RLE4", with([](SampleBitmap& s) { s.compression = 2; }), "compressed pixel data (method 2)"},
        {"top-down", with([](SampleBitmap& s) { s.height = -3; }), "rows stored top down (negative height)"},
        {"negative width", with([](SampleBitmap& s) { s.width = -8; s.rows = {}; }), "negative width"},
        {"too high", with([](SampleBitmap& s) { s.width = 0; s.height = 65536; }),
         "65536 rows high, over 65535"},
        {"a row missing", with([&](SampleBitmap& s) { s.cut_to = full - 1; }),
         "pixel data shorter than its 3 rows"},
        {"offset past the end", with([](SampleBitmap& s) { s.pixel_offset = 100000; }),
         "pixel data shorter than its 3 rows"},
        {"offset inside the headers", with([](SampleBitmap& s) { s.pixel_offset = 40; }),
         "pixel data offset 40 inside the headers"},
        {"header size 8", with([](SampleBitmap& s) { s.info_size = 8; }),
         "unknown header size 8"},
        {"header size 13", with([](SampleBitmap& s) { s.info_size = 13; }),
         "unknown header size 13"},
        {"header cut", with([](SampleBitmap& s) { s.cut_to = 40; }), "file shorter than its headers"},
        {"header size past the end", with([](SampleBitmap& s) { s.info_size_field = 0xFFFFFFF0; }),
         "file shorter than its headers"},
        {"file header only", with([](SampleBitmap& s) { s.cut_to = 14; }), "file shorter than its headers"},
        {"just BM", with([](SampleBitmap& s) { s.cut_to = 2; }), "file shorter than its headers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        err.clear();
        ASSERT_TRUE(write_file("in.bmp", build_sample_bitmap(c.recipe)));
        // Refused before anything is written to the logo.
        File logo = open_file("logo", "w+b");
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(convert_bitmap_to_logo(console, "in.bmp", "IN.BMP", logo.get()), LogoConversion::BitmapRefused);
        EXPECT_EQ(err, std::string("Can't convert IN.BMP: ") + c.reason + "\n");
        EXPECT_EQ(file_size(logo.get()), 0u);
    }
    EXPECT_EQ(out, "");
}

#ifndef _WIN32
// A logo stream whose first write shrinks the bitmap file "in.bmp" to its headers: the bitmap
// loses its rows after its size was taken, as when another program cuts it meanwhile.
File logo_that_cuts_the_bitmap() {
    cookie_io_functions_t functions{};
    functions.write = [](void*, const char*, size_t size) -> ssize_t {
        return ::truncate("in.bmp", 118) == 0 ? static_cast<ssize_t>(size) : -1;
    };
    File logo(::fopencookie(nullptr, "w+", functions));
    if (logo != nullptr) std::setvbuf(logo.get(), nullptr, _IONBF, 0);  // each write reaches the cookie
    return logo;
}
#endif

// Each way a conversion can fail has its own result and message: a bitmap that does not open,
// one that loses its rows while it is converted, a logo that cannot be written.
TEST_F(LogoBitmap, FailuresGiveTheirOwnResultAndMessage) {
#ifdef _WIN32
    GTEST_SKIP() << "a stream that cuts a file (fopencookie) and /dev/full are the Linux system's";
#else
    // Rows enough that the converter reads them well after it begins to write the logo.
    const Bytes bitmap = build_sample_bitmap(sample_banded_bitmap(512, 400));
    struct Case {
        const char* what;
        const char* name;
        File logo;
        LogoConversion result;
        const char* message;
        std::uintmax_t bitmap_after;  // the size of "in.bmp" afterwards
    };
    Case cases[] = {
        {"no bitmap", "missing.bmp", open_file("logo", "w+b"), LogoConversion::BitmapRefused,
         "Can't convert missing.bmp: file does not open\n", bitmap.size()},
        {"a bitmap that shrinks", "in.bmp", logo_that_cuts_the_bitmap(), LogoConversion::BitmapRefused,
         "Can't convert in.bmp: rows could not be read\n", 118},
        {"a logo that cannot be written", "in.bmp", open_file("/dev/full", "w+b"), LogoConversion::LogoNotWritten,
         "Can't write the logo converted from in.bmp: No space left on device\n", bitmap.size()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file("in.bmp", bitmap));
        ASSERT_NE(c.logo, nullptr);
        err.clear();
        EXPECT_EQ(convert_bitmap_to_logo(console, c.name, c.name, c.logo.get()), c.result);
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(fs::file_size("in.bmp"), c.bitmap_after);
    }
    EXPECT_EQ(out, "");
#endif
}

// --- Bitmaps made by ImageMagick -----------------------------------------------------------

const char* const kConvert = "/usr/bin/convert";

// Colour indices of a 4-bit bitmap, top row first, read straight from the file.
#ifndef _WIN32  // ImageMagick, whose pictures these read, runs on the Linux test run only
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::vector<unsigned>> rows;  // top row first
};

// Shares no code with the converter, so that a mistake in one is not repeated in the other.
Picture read_4bit_bitmap(const Bytes& file) {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(file.at(at) | file.at(at + 1) << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    Picture picture;
    // The info header follows the 14-byte file header and begins with its own size. Size 12 has
    // 16-bit dimensions at 18 and 20; the larger headers read here have 32-bit ones at 18 and 22,
    // which also moves the bit count from 24 to 28.
    const bool core = u32(14) == 12;
    picture.width = core ? u16(18) : u32(18);
    picture.height = core ? u16(20) : u32(22);
    const std::uint32_t bits = core ? u16(24) : u16(28);
    EXPECT_EQ(bits, 4u);
    // Rows are padded to a multiple of 4 bytes: 70 pixels are 280 bits, (280 + 31) / 32 = 9 words,
    // 36 bytes.
    const std::size_t stride = (picture.width * bits + 31) / 32 * 4;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // Rows are stored bottom first, so the top row of 46 starts 45 strides into the pixel
        // data.
        const std::size_t row_start = u32(10) + (picture.height - 1 - y) * stride;
        std::vector<unsigned> row;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // The left pixel of each pair is in the high four bits.
            unsigned char pair = file.at(row_start + x / 2);
            row.push_back(x % 2 == 0 ? pair >> 4 : pair & 0xF);
        }
        picture.rows.push_back(row);
    }
    return picture;
}

void expect_logo_shows(const Bytes& logo, const Picture& picture) {
    const std::size_t row_size = (picture.width + 7) / 8 * 4;
    // Must come first: the header comparison below takes 8 bytes from the logo without a bounds
    // check.
    ASSERT_EQ(logo.size(), 8 + picture.height * row_size);
    EXPECT_EQ(Bytes(logo.begin(), logo.begin() + 8), logo_header(picture.width, picture.height));
    for (std::size_t y = 0; y < picture.height; ++y) {
        // Runs over every bit of the planes, not just the picture: R = 36 holds 72 pixels, so for
        // a width of 70 the last two are checked to be 0.
        for (std::size_t x = 0; x < row_size * 2; ++x) {
            unsigned expected = x < picture.width ? picture.rows[y][x] : 0;  // bits past the width are 0
            ASSERT_EQ(logo_index(logo, row_size, y, x), expected) << "row " << y << " pixel " << x;
        }
    }
}
#endif

TEST_F(LogoBitmap, SixteenColourBitmapsFromImageMagick) {
#ifdef _WIN32
    GTEST_SKIP() << "runs a Linux program of the host (ImageMagick) as an oracle, which a Windows process cannot start";
#else
    if (!fs::exists(kConvert)) GTEST_SKIP() << kConvert << " is missing (Debian package imagemagick)";
    // rose: is ImageMagick's built-in 70x46 photograph; 70 is no multiple of 8.
    struct Case {
        const char* format;  // BMP3 writes the 40-byte header, BMP2 the 12-byte OS/2 one
        const char* file;
    };
    for (const Case c : {Case{"BMP3", "rose3.bmp"}, Case{"BMP2", "rose2.bmp"}}) {
        std::string command = std::string(kConvert) + " rose: -colors 16 -type Palette " + c.format + ":" + c.file;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::optional<Bytes> bitmap = read_file(c.file);
        ASSERT_TRUE(bitmap);
        Picture picture = read_4bit_bitmap(*bitmap);
        ASSERT_EQ(picture.width, 70u);
        ASSERT_EQ(picture.height, 46u);
        std::optional<Bytes> logo = logo_of(console, c.file);
        ASSERT_TRUE(logo) << err;
        expect_logo_shows(*logo, picture);
    }
    EXPECT_EQ(out, "");
#endif
}

TEST_F(LogoBitmap, TwoColourBitmapFromImageMagickIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "runs a Linux program of the host (ImageMagick) as an oracle, which a Windows process cannot start";
#else
    if (!fs::exists(kConvert)) GTEST_SKIP() << kConvert << " is missing (Debian package imagemagick)";
    // With two colours ImageMagick writes 1 bit per pixel, whatever -colors asks for.
    std::string command =
        std::string(kConvert) + " -size 20x3 xc:red -fill blue -draw \"point 1,1\" -colors 16 -type Palette BMP3:two.bmp";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(logo_of(console, "two.bmp"), std::nullopt);
    EXPECT_EQ(err, "Can't convert two.bmp: 1 bits per pixel, not 4\n");
#endif
}

}  // namespace
