// The logo conversion's rows, both ways, against a plain pixel-by-pixel conversion kept here as
// the reference: random bitmaps of every width from 1 to 64 pixels and a few large ones, with
// random bytes in the padding behind the width, and random logo rows with random bits beyond
// it. Every byte of the logo file and of the bitmap's pixel data must be the reference's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/logo_bitmap.h"
#include "platform/console.h"
#include "tests/support/files.h"
#include "tests/support/random.h"
#include "tests/support/sample_sources.h"

namespace {

// Plane of a logo row, in file order => the colour-index bit it holds.
constexpr std::array<unsigned, 4> kPlaneBits = {4, 2, 1, 8};
constexpr std::size_t kPixelOffset = 118;  // of a bitmap with the 40-byte header and 16 colours

std::uint32_t row_bytes(std::uint32_t width) { return ((width + 7) & ~7u) / 2; }

// The reference, one pixel and one plane at a time: a bitmap row into the four planes.
void reference_planes(const std::uint8_t* row, std::uint32_t width, std::uint8_t* planes) {
    const std::uint32_t plane_bytes = row_bytes(width) / 4;
    std::fill(planes, planes + row_bytes(width), 0);
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned index = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        for (std::uint32_t plane = 0; plane < 4; ++plane) {
            if (index & kPlaneBits[plane]) planes[plane * plane_bytes + x / 8] |= 0x80u >> (x % 8);
        }
    }
}

// The reference's way back: the four planes into a bitmap row.
void reference_row(const std::uint8_t* planes, std::uint32_t width, std::uint8_t* row) {
    const std::uint32_t plane_bytes = row_bytes(width) / 4;
    std::fill(row, row + row_bytes(width), 0);
    for (std::uint32_t x = 0; x < width; ++x) {
        unsigned index = 0;
        for (std::uint32_t plane = 0; plane < 4; ++plane) {
            if (planes[plane * plane_bytes + x / 8] & (0x80u >> (x % 8))) index |= kPlaneBits[plane];
        }
        row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
    }
}

std::vector<std::uint32_t> widths() {
    std::vector<std::uint32_t> all;
    for (std::uint32_t w = 1; w <= 64; ++w) all.push_back(w);
    for (std::uint32_t w : {639u, 640u, 1001u, 4093u, kLogoMaxWidth}) all.push_back(w);
    return all;
}

std::uint32_t height_for(std::uint32_t width) { return width > 64 ? 5 : 3; }

class LogoRows : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string out, err;
    Console console = capturing_console(&out, &err);
};

}  // namespace

TEST_F(LogoRows, BitmapRowsBecomeThePlanesOfThePlainConversion) {
    for (const std::uint32_t width : widths()) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::uint32_t height = height_for(width);
        const std::uint32_t r = row_bytes(width);
        SampleBitmap sample = sample_banded_bitmap(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        Bytes file = build_sample_bitmap(sample);
        ASSERT_EQ(file.size(), kPixelOffset + std::size_t{height} * r);
        // Random pixels, padding included: the conversion must ignore what lies beyond the width.
        const Bytes pixels = random_bytes(std::size_t{height} * r, width);
        std::copy(pixels.begin(), pixels.end(), file.begin() + kPixelOffset);
        ASSERT_TRUE(write_file("in.bmp", file));
        const std::optional<Bytes> logo = logo_of(console, "in.bmp");
        ASSERT_TRUE(logo.has_value()) << err;

        Bytes expected = {'V', 'R', 'B', 'M', static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                          static_cast<std::uint8_t>(height), 0};
        expected.resize(8 + std::size_t{height} * r);
        for (std::uint32_t k = 0; k < height; ++k) {  // stored bottom row first, the logo top down
            reference_planes(pixels.data() + std::size_t{k} * r, width, expected.data() + 8 + std::size_t{height - 1 - k} * r);
        }
        EXPECT_EQ(*logo, expected);
    }
}

TEST_F(LogoRows, LogoRowsBecomeTheBitmapRowsOfThePlainConversion) {
    for (const std::uint32_t width : widths()) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::uint32_t height = height_for(width);
        const std::uint32_t r = row_bytes(width);
        // Random planes, bits beyond the width included: they must not reach the bitmap.
        Bytes logo = {'V', 'R', 'B', 'M', static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                      static_cast<std::uint8_t>(height), 0};
        const Bytes planes = random_bytes(std::size_t{height} * r, 1000 + width);
        logo.insert(logo.end(), planes.begin(), planes.end());
        std::string reason;
        const std::vector<std::uint8_t> bitmap = bitmap_from_logo(logo.data(), logo.size(), reason);
        ASSERT_EQ(bitmap.size(), kPixelOffset + planes.size()) << reason;

        Bytes expected(planes.size());
        for (std::uint32_t y = 0; y < height; ++y) {  // the logo top down, the bitmap bottom row first
            reference_row(planes.data() + std::size_t{y} * r, width, expected.data() + std::size_t{height - 1 - y} * r);
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bitmap.begin() + kPixelOffset));
    }
}
