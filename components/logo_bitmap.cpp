// 16-colour bitmaps into logo files: the headers are checked first, then the stored rows are
// turned into four bit planes a block of rows at a time, each block written to its place in the
// logo file.
#include "components/logo_bitmap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/compiler.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/little_endian.h"

namespace {

// Bitmap file header: "BM", file size, two reserved words, offset of the pixel data.
constexpr std::uint32_t kFileHeaderSize = 14;
// Header kinds, told apart by the size field at offset 14: the OS/2 1.x core header holds
// 16-bit width, height, planes and bit count; every longer one (Windows 40 bytes and its
// successors, OS/2 2.x from 16 bytes up) holds 32-bit width and height, planes, the bit count
// at file offset 28 and, from 20 bytes up, the compression at offset 30.
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderMinimum = 16;
constexpr std::uint32_t kInfoHeaderWithCompression = 20;
// File bytes the checks read: up to the end of the compression field.
constexpr std::size_t kHeadBytes = 34;
static_assert(kFileHeaderSize + kInfoHeaderWithCompression == kHeadBytes);

constexpr std::uint32_t kLogoHeaderSize = 8;
constexpr std::uint32_t kLogoMaxHeight = 0xFFFF;
constexpr std::uint32_t kMaxRowBytes = kLogoMaxWidth / 2;
static_assert(kMaxRowBytes == 2576, "rows of at most 2576 bytes bound the width");

// Table: logo plane, in file order => the colour-index bit it holds.
constexpr std::array<unsigned, 4> kPlaneBits = {4, 2, 1, 8};

// R: the bytes of one row in both files, half the width raised to a multiple of 8 pixels.
// For 4 bits per pixel this is the bitmap's row padded to a multiple of 4 bytes.
constexpr std::uint32_t row_bytes(std::uint32_t width) { return ((width + 7) & ~7u) / 2; }
static_assert(row_bytes(kLogoMaxWidth) == kMaxRowBytes && row_bytes(kLogoMaxWidth + 1) > kMaxRowBytes);

// What the headers of an acceptable bitmap say about its pixel data.
struct BitmapLayout {
    std::uint32_t width = 0;         // pixels, at most kLogoMaxWidth
    std::uint32_t height = 0;        // rows, stored bottom row first, at most kLogoMaxHeight
    std::uint32_t pixel_offset = 0;  // file offset of the first stored row
};

std::string format(const char* pattern, ...) KELPIX_PRINTF_FORMAT(1, 2);
std::string format(const char* pattern, ...) {
    char text[160];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// Reads and checks the headers; on refusal leaves the reason in `reason`.
std::optional<BitmapLayout> read_layout(std::FILE* bitmap, std::uint64_t file_size, std::string& reason) {
    unsigned char head[kHeadBytes] = {};
    std::size_t got = std::fread(head, 1, sizeof head, bitmap);
    const std::string too_short = "file shorter than its headers";
    if (got < kFileHeaderSize + 4) {
        reason = too_short;
        return std::nullopt;
    }
    const std::uint32_t info_size = read_le32(head + 14);
    if (info_size != kCoreHeaderSize && info_size < kInfoHeaderMinimum) {
        reason = format("unknown header size %u", static_cast<unsigned>(info_size));
        return std::nullopt;
    }
    const std::uint64_t headers_end = std::uint64_t{kFileHeaderSize} + info_size;
    if (file_size < headers_end) {  // also makes `head` hold every field read below
        reason = too_short;
        return std::nullopt;
    }
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0;
    if (info_size == kCoreHeaderSize) {
        width = read_le16(head + 18);
        height = read_le16(head + 20);
        bits = read_le16(head + 24);
    } else {
        width = static_cast<std::int32_t>(read_le32(head + 18));
        height = static_cast<std::int32_t>(read_le32(head + 22));
        bits = read_le16(head + 28);
        if (info_size >= kInfoHeaderWithCompression) compression = read_le32(head + 30);
    }
    BitmapLayout layout;
    layout.pixel_offset = read_le32(head + 10);
    if (bits != 4) {
        reason = format("%u bits per pixel, not 4", static_cast<unsigned>(bits));
    } else if (compression != 0) {
        reason = format("compressed pixel data (method %u)", static_cast<unsigned>(compression));
    } else if (height < 0) {
        reason = "rows stored top down (negative height)";
    } else if (width < 0) {
        reason = "negative width";
    } else if (width > kLogoMaxWidth) {
        reason = format("%lld pixels wide, over %u", static_cast<long long>(width),
                        static_cast<unsigned>(kLogoMaxWidth));
    } else if (height > kLogoMaxHeight) {
        reason = format("%lld rows high, over %u", static_cast<long long>(height),
                        static_cast<unsigned>(kLogoMaxHeight));
    } else if (layout.pixel_offset < headers_end) {
        reason = format("pixel data offset %u inside the headers", static_cast<unsigned>(layout.pixel_offset));
    } else {
        layout.width = static_cast<std::uint32_t>(width);
        layout.height = static_cast<std::uint32_t>(height);
        std::uint64_t data_end = layout.pixel_offset + std::uint64_t{layout.height} * row_bytes(layout.width);
        if (data_end <= file_size) return layout;
        reason = format("pixel data shorter than its %u rows", static_cast<unsigned>(layout.height));
    }
    return std::nullopt;
}

// A row is converted a group of 8 pixels (4 bitmap bytes, one byte of each plane) at a time,
// through a table that turns one bitmap byte, two pixels, into their bits in all four planes
// at once: byte lane p of an entry holds the bit of plane p of the left pixel in bit 1 and of
// the right pixel in bit 0. The four bytes of a group, their entries shifted by 6, 4, 2 and 0
// and combined, give the group's byte of every plane, one plane a lane. The way back spreads
// the 8 bits of a plane byte to the lowest bit of 8 half-bytes, the leftmost pixel (the plane
// byte's bit 7) in the highest, so that the four planes shifted to their bits' places and
// combined give the group's 4 bitmap bytes as one number, stored most significant byte first.
// In both directions the pixels beyond the width are masked to 0 in the last group.
constexpr std::array<std::uint32_t, 256> kPairPlaneBits = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned plane = 0; plane < kPlaneBits.size(); ++plane) {
            const unsigned left = (byte >> 4) & kPlaneBits[plane] ? 2 : 0;
            const unsigned right = byte & kPlaneBits[plane] ? 1 : 0;
            table[byte] |= static_cast<std::uint32_t>(left | right) << (8 * plane);
        }
    }
    return table;
}();

constexpr std::array<std::uint32_t, 256> kSpreadBits = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned i = 0; i < 8; ++i) {
            if (byte & (0x80u >> i)) table[byte] |= 1u << (4 * (7 - i));
        }
    }
    return table;
}();

// The bits of a group's pixels that lie within the width, for the group starting at pixel
// `first`: in each plane byte (the left pixel in bit 7) for planes_from_row, as 4 bits a pixel
// (the left pixel highest) for row_from_planes.
constexpr std::uint32_t plane_mask(std::uint32_t first, std::uint32_t width) {
    const std::uint32_t n = width - first;  // pixels of the group within the width
    return n >= 8 ? 0xFFFFFFFFu : (0xFF00u >> n & 0xFFu) * 0x01010101u;
}
constexpr std::uint32_t nibble_mask(std::uint32_t first, std::uint32_t width) {
    const std::uint32_t n = width - first;
    return n >= 8 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (4 * n));
}
static_assert(plane_mask(0, 3) == 0xE0E0E0E0u && plane_mask(8, 16) == 0xFFFFFFFFu);
static_assert(nibble_mask(0, 3) == 0xFFF00000u && nibble_mask(8, 16) == 0xFFFFFFFFu);

// Turns one bitmap row (two pixels a byte, the left one in the high half) into the four planes
// of a logo row of `row_size` bytes.
void planes_from_row(const unsigned char* row, std::uint32_t width, std::uint32_t row_size, unsigned char* planes) {
    const std::uint32_t plane_bytes = row_size / 4;
    for (std::uint32_t group = 0; group < plane_bytes; ++group) {
        const unsigned char* b = row + 4 * group;
        std::uint32_t lanes = kPairPlaneBits[b[0]] << 6 | kPairPlaneBits[b[1]] << 4 | kPairPlaneBits[b[2]] << 2 |
                              kPairPlaneBits[b[3]];
        lanes &= plane_mask(8 * group, width);
        for (std::uint32_t plane = 0; plane < 4; ++plane) {
            planes[plane * plane_bytes + group] = static_cast<unsigned char>(lanes >> (8 * plane));
        }
    }
}

enum class RowsOutcome { Written, BitmapShort, LogoFailed };

// Rows go through memory in blocks of whole rows of at most this many bytes: one read brings a block of stored rows, and their converted rows, which run
// the other way in the logo, fill a block of it from its end, written in one piece.
constexpr std::uint32_t kRowBlockBytes = 32768;
static_assert(kRowBlockBytes >= kMaxRowBytes);

// Writes the header and the rows, the bitmap's first stored row (the bottom of the picture)
// last, so the logo runs from the top of the picture down.
RowsOutcome write_logo(std::FILE* bitmap, std::FILE* logo, const BitmapLayout& layout) {
    const unsigned char header[kLogoHeaderSize] = {
        'V', 'R', 'B', 'M',
        static_cast<unsigned char>(layout.width & 0xFF), static_cast<unsigned char>(layout.width >> 8),
        static_cast<unsigned char>(layout.height & 0xFF), static_cast<unsigned char>(layout.height >> 8),
    };
    if (std::fwrite(header, 1, sizeof header, logo) != sizeof header) return RowsOutcome::LogoFailed;
    const std::uint32_t row_size = row_bytes(layout.width);
    if (row_size == 0) return RowsOutcome::Written;
    if (std::fseek(bitmap, static_cast<long>(layout.pixel_offset), SEEK_SET) != 0) return RowsOutcome::BitmapShort;
    const std::uint32_t block_rows = kRowBlockBytes / row_size;
    std::vector<unsigned char> stored(std::size_t{block_rows} * row_size);
    std::vector<unsigned char> converted(stored.size());
    for (std::uint32_t k = 0; k < layout.height; k += block_rows) {
        const std::uint32_t rows = std::min(block_rows, layout.height - k);
        const std::size_t bytes = std::size_t{rows} * row_size;
        if (std::fread(stored.data(), 1, bytes, bitmap) != bytes) return RowsOutcome::BitmapShort;
        for (std::uint32_t i = 0; i < rows; ++i) {
            planes_from_row(stored.data() + std::size_t{i} * row_size, layout.width, row_size,
                            converted.data() + std::size_t{rows - 1 - i} * row_size);
        }
        // Stored rows k to k + rows - 1 are logo rows height - 1 - k down to height - k - rows.
        const long place = static_cast<long>(kLogoHeaderSize + std::uint64_t{layout.height - k - rows} * row_size);
        if (std::fseek(logo, place, SEEK_SET) != 0 || std::fwrite(converted.data(), 1, bytes, logo) != bytes) {
            return RowsOutcome::LogoFailed;
        }
    }
    return RowsOutcome::Written;
}

void refuse(Console& console, const std::string& bitmap_name, const std::string& reason) {
    console_error_printf(console, "Can't convert %s: %s\n", bitmap_name.c_str(), reason.c_str());
}

}  // namespace

LogoConversion convert_bitmap_to_logo(Console& console, const std::string& bitmap_path, const std::string& bitmap_name,
                                      std::FILE* logo) {
    File bitmap = open_file(bitmap_path, "rb");
    std::optional<std::uint64_t> size = bitmap ? file_size(bitmap.get()) : std::nullopt;
    if (!size) {
        refuse(console, bitmap_name, "file does not open");
        return LogoConversion::BitmapRefused;
    }
    std::string reason;
    std::optional<BitmapLayout> layout = read_layout(bitmap.get(), *size, reason);
    if (!layout) {
        refuse(console, bitmap_name, reason);
        return LogoConversion::BitmapRefused;
    }
    RowsOutcome outcome = write_logo(bitmap.get(), logo, *layout);
    if (outcome == RowsOutcome::Written && (std::fflush(logo) != 0 || std::ferror(logo) != 0)) {
        outcome = RowsOutcome::LogoFailed;
    }
    if (outcome == RowsOutcome::Written) return LogoConversion::Converted;
    if (outcome == RowsOutcome::BitmapShort) {  // the file shrank since its size was taken
        refuse(console, bitmap_name, "rows could not be read");
        return LogoConversion::BitmapRefused;
    }
    console_error_printf(console, "Can't write the logo converted from %s: %s\n", bitmap_name.c_str(),
                         std::strerror(errno));
    return LogoConversion::LogoNotWritten;
}

namespace {

// Table: colour index => the standard VGA colour, as a bitmap's palette entry (blue, green, red, 0).
constexpr std::array<std::array<unsigned char, 4>, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00, 0}, {0xAA, 0x00, 0x00, 0}, {0x00, 0xAA, 0x00, 0}, {0xAA, 0xAA, 0x00, 0},
    {0x00, 0x00, 0xAA, 0}, {0xAA, 0x00, 0xAA, 0}, {0x00, 0x55, 0xAA, 0}, {0xAA, 0xAA, 0xAA, 0},
    {0x55, 0x55, 0x55, 0}, {0xFF, 0x55, 0x55, 0}, {0x55, 0xFF, 0x55, 0}, {0xFF, 0xFF, 0x55, 0},
    {0x55, 0x55, 0xFF, 0}, {0xFF, 0x55, 0xFF, 0}, {0x55, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
}};
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize + sizeof kVgaPalette;
static_assert(kPixelOffset == 118, "the usual offset of a 16-colour bitmap's pixels");

// Turns the four planes of a logo row back into a bitmap row, two pixels a byte.
void row_from_planes(const unsigned char* planes, std::uint32_t width, std::uint32_t row_size, unsigned char* row) {
    const std::uint32_t plane_bytes = row_size / 4;
    for (std::uint32_t group = 0; group < plane_bytes; ++group) {
        const unsigned char* p = planes + group;
        // Planes of bit 2, bit 1, bit 0 and bit 3, each spread to its bit of every half-byte.
        std::uint32_t pixels = kSpreadBits[p[0]] << 2 | kSpreadBits[p[plane_bytes]] << 1 |
                               kSpreadBits[p[2 * plane_bytes]] | kSpreadBits[p[3 * plane_bytes]] << 3;
        pixels &= nibble_mask(8 * group, width);
        unsigned char* b = row + 4 * group;
        b[0] = static_cast<unsigned char>(pixels >> 24);
        b[1] = static_cast<unsigned char>(pixels >> 16);
        b[2] = static_cast<unsigned char>(pixels >> 8);
        b[3] = static_cast<unsigned char>(pixels);
    }
}

}  // namespace

std::vector<std::uint8_t> bitmap_from_logo(const std::uint8_t* logo, std::size_t size, std::string& reason) {
    if (size < kLogoHeaderSize || std::memcmp(logo, "VRBM", 4) != 0) {
        reason = "no logo file (magic VRBM)";
        return {};
    }
    const std::uint32_t width = read_le16(logo + 4);
    const std::uint32_t height = read_le16(logo + 6);
    const std::uint32_t row_size = row_bytes(width);
    const std::uint64_t pixels = std::uint64_t{height} * row_size;
    if (size != kLogoHeaderSize + pixels) {
        reason = format("%zu bytes where a %u x %u logo takes %llu", size, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), static_cast<unsigned long long>(kLogoHeaderSize + pixels));
        return {};
    }
    std::vector<std::uint8_t> bitmap(kPixelOffset + pixels, 0);
    std::uint8_t* b = bitmap.data();
    b[0] = 'B';
    b[1] = 'M';
    write_le32(b + 2, static_cast<std::uint32_t>(bitmap.size()));
    write_le32(b + 10, kPixelOffset);
    write_le32(b + 14, kInfoHeaderSize);
    write_le32(b + 18, width);
    write_le32(b + 22, height);
    write_le16(b + 26, 1);   // planes
    write_le16(b + 28, 4);   // bits per pixel
    write_le32(b + 34, static_cast<std::uint32_t>(pixels));
    write_le32(b + 38, 2835);  // 72 dots per inch, across and down
    write_le32(b + 42, 2835);
    write_le32(b + 46, 16);  // colours in the palette
    std::memcpy(b + kFileHeaderSize + kInfoHeaderSize, kVgaPalette.data(), sizeof kVgaPalette);
    // The logo runs from the top down, the bitmap from the bottom up.
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* planes = logo + kLogoHeaderSize + std::uint64_t{y} * row_size;
        row_from_planes(planes, width, row_size, b + kPixelOffset + std::uint64_t{height - 1 - y} * row_size);
    }
    return bitmap;
}
