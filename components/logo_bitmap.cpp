// 16-colour bitmaps into logo files: the headers are checked first, then the stored rows are
// turned into four bit planes a block of rows at a time, each block written to its place in the
// logo file.
#include "components/logo_bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/compiler.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/little_endian.h"

namespace {

// Bitmap file header: "BM", file size, two reserved words, offset of the pixel data. Then the
// information header, of a kind told apart by its size field: the OS/2 1.x core header holds
// 16-bit width, height, planes and bit count; every longer one (Windows 40 bytes and its
// successors, OS/2 2.x from 16 bytes up) holds 32-bit width and height, planes, the bit count
// and, from 20 bytes up, the compression.
//
// Table: bitmap field => its offset in the file.
constexpr std::size_t kBmpSignature = 0;          // "BM"
constexpr std::size_t kBmpFileSize = 2;           // 32 bits
constexpr std::size_t kBmpPixelOffset = 10;       // 32 bits: where the first stored row begins
constexpr std::size_t kBmpInfoSize = 14;          // 32 bits: the information header's size
constexpr std::size_t kCoreWidth = 18;            // core header: 16 bits
constexpr std::size_t kCoreHeight = 20;           // 16 bits
constexpr std::size_t kCoreBitCount = 24;         // 16 bits
constexpr std::size_t kInfoWidth = 18;            // longer headers: 32 bits, signed
constexpr std::size_t kInfoHeight = 22;           // 32 bits, signed; negative: top down
constexpr std::size_t kInfoPlanes = 26;           // 16 bits
constexpr std::size_t kInfoBitCount = 28;         // 16 bits
constexpr std::size_t kInfoCompression = 30;      // 32 bits, in headers of 20 bytes and more
constexpr std::size_t kInfoImageSize = 34;        // 32 bits: the bytes of the rows
constexpr std::size_t kInfoPixelsPerMetreX = 38;  // 32 bits
constexpr std::size_t kInfoPixelsPerMetreY = 42;  // 32 bits
constexpr std::size_t kInfoColoursUsed = 46;      // 32 bits: entries of the colour table
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderMinimum = 16;
constexpr std::uint32_t kInfoHeaderWithCompression = 20;
// File bytes the checks read: up to the end of the compression field.
constexpr std::size_t kHeadBytes = 34;
static_assert(kFileHeaderSize + kInfoHeaderWithCompression == kHeadBytes && kInfoCompression + 4 == kHeadBytes);
static_assert(kBmpInfoSize == kFileHeaderSize && kCoreBitCount + 2 == kFileHeaderSize + kCoreHeaderSize &&
              kInfoWidth == kCoreWidth && kInfoBitCount + 2 == kInfoCompression);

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
    const std::uint32_t info_size = read_le32(head + kBmpInfoSize);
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
        width = read_le16(head + kCoreWidth);
        height = read_le16(head + kCoreHeight);
        bits = read_le16(head + kCoreBitCount);
    } else {
        width = static_cast<std::int32_t>(read_le32(head + kInfoWidth));
        height = static_cast<std::int32_t>(read_le32(head + kInfoHeight));
        bits = read_le16(head + kInfoBitCount);
        if (info_size >= kInfoHeaderWithCompression) compression = read_le32(head + kInfoCompression);
    }
    BitmapLayout layout;
    layout.pixel_offset = read_le32(head + kBmpPixelOffset);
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
// through one table for each byte of the group that turns the bitmap byte, two pixels, into
// their bits in all four planes at once: byte lane p of an entry is plane p's byte of the group
// with the bits of those two pixels set, so that the four entries combined are the group's byte
// of every plane. The way back has one table for each plane: a plane byte spread to its colour
// bit in the half-bytes of 8 pixels, laid out as the group's 4 bitmap bytes are in memory, so
// that the four entries combined are the group's bitmap bytes as they are stored. Pixels beyond
// the width are masked to 0 in the last group, both ways.
constexpr std::array<std::array<std::uint32_t, 256>, 4> kPlaneBytesOf = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (unsigned plane = 0; plane < kPlaneBits.size(); ++plane) {
                const unsigned left = (byte >> 4) & kPlaneBits[plane] ? 0x80u >> (2 * k) : 0;
                const unsigned right = byte & kPlaneBits[plane] ? 0x40u >> (2 * k) : 0;
                tables[k][byte] |= static_cast<std::uint32_t>(left | right) << (8 * plane);
            }
        }
    }
    return tables;
}();

// Four bitmap bytes as the number whose bytes they are in memory.
constexpr std::uint32_t in_memory_order(const std::array<std::uint8_t, 4>& bytes) {
    return std::bit_cast<std::uint32_t>(bytes);
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> kPixelBitsOf = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (unsigned plane = 0; plane < kPlaneBits.size(); ++plane) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            std::array<std::uint8_t, 4> pixels{};
            for (unsigned i = 0; i < 8; ++i) {
                if (byte & (0x80u >> i)) pixels[i / 2] |= static_cast<std::uint8_t>(kPlaneBits[plane] << (i % 2 == 0 ? 4 : 0));
            }
            tables[plane][byte] = in_memory_order(pixels);
        }
    }
    return tables;
}();

// The bits of the last group that lie within the width, when `n` of its pixels (1 to 8) do: in
// each plane byte (the left pixel in bit 7) for planes_from_row, and over the group's bitmap
// bytes as they are in memory (the left pixel in the first byte's high half) for row_from_planes.
constexpr std::uint32_t plane_mask(std::uint32_t n) { return (0xFF00u >> n & 0xFFu) * 0x01010101u; }
constexpr std::array<std::uint32_t, 9> kPixelMasks = [] {
    std::array<std::uint32_t, 9> masks{};
    for (std::uint32_t n = 0; n <= 8; ++n) {
        std::array<std::uint8_t, 4> bytes{};
        for (std::uint32_t i = 0; i < n; ++i) bytes[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? 0xF0 : 0x0F);
        masks[n] = in_memory_order(bytes);
    }
    return masks;
}();
constexpr std::uint32_t pixel_mask(std::uint32_t n) { return kPixelMasks[n]; }
static_assert(plane_mask(3) == 0xE0E0E0E0u && plane_mask(8) == 0xFFFFFFFFu && pixel_mask(8) == 0xFFFFFFFFu);
static_assert(pixel_mask(3) == in_memory_order({0xFF, 0xF0, 0, 0}));

// Turns one bitmap row (two pixels a byte, the left one in the high half) into the four planes
// of a logo row of `row_size` bytes (at least 4).
void planes_from_row(const unsigned char* row, std::uint32_t width, std::uint32_t row_size, unsigned char* planes) {
    const std::uint32_t plane_bytes = row_size / 4;
    unsigned char* const p[4] = {planes, planes + plane_bytes, planes + 2 * plane_bytes, planes + 3 * plane_bytes};
    const auto put = [&p](std::uint32_t group, std::uint32_t lanes) {
        p[0][group] = static_cast<unsigned char>(lanes);
        p[1][group] = static_cast<unsigned char>(lanes >> 8);
        p[2][group] = static_cast<unsigned char>(lanes >> 16);
        p[3][group] = static_cast<unsigned char>(lanes >> 24);
    };
    const auto lanes_of = [row](std::uint32_t group) {
        const unsigned char* b = row + 4 * group;
        return kPlaneBytesOf[0][b[0]] | kPlaneBytesOf[1][b[1]] | kPlaneBytesOf[2][b[2]] | kPlaneBytesOf[3][b[3]];
    };
    const std::uint32_t last = plane_bytes - 1;  // every group before the last is whole
    for (std::uint32_t group = 0; group < last; ++group) put(group, lanes_of(group));
    put(last, lanes_of(last) & plane_mask(width - 8 * last));
}

enum class RowsOutcome { Written, BitmapShort, LogoFailed };

// Rows go through memory in blocks of whole rows of at most this many bytes: one read brings a
// block of stored rows, and their converted rows, which run the other way in the logo, fill a
// block of it from its end, written in one piece.
constexpr std::uint32_t kRowBlockBytes = 32768;
static_assert(kRowBlockBytes >= kMaxRowBytes);

// Writes the header and the rows, the bitmap's first stored row (the bottom of the picture)
// last, so the logo runs from the top of the picture down.
RowsOutcome write_logo(std::FILE* bitmap, std::FILE* logo, const BitmapLayout& layout) {
    unsigned char header[kLogoHeaderSize];
    std::memcpy(header + kLogoFieldMagic, kLogoMagic, kLogoFieldWidth - kLogoFieldMagic);
    write_le16(header + kLogoFieldWidth, static_cast<std::uint16_t>(layout.width));
    write_le16(header + kLogoFieldHeight, static_cast<std::uint16_t>(layout.height));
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

// Turns the four planes of a logo row of `row_size` bytes (at least 4) back into a bitmap row,
// two pixels a byte.
void row_from_planes(const unsigned char* planes, std::uint32_t width, std::uint32_t row_size, unsigned char* row) {
    const std::size_t plane_bytes = row_size / 4;
    const unsigned char* const p[4] = {planes, planes + plane_bytes, planes + 2 * plane_bytes, planes + 3 * plane_bytes};
    const auto put = [&p, row](std::size_t group, std::uint32_t mask) {
        const std::uint32_t pixels = (kPixelBitsOf[0][p[0][group]] | kPixelBitsOf[1][p[1][group]] |
                                      kPixelBitsOf[2][p[2][group]] | kPixelBitsOf[3][p[3][group]]) & mask;
        std::memcpy(row + 4 * group, &pixels, sizeof pixels);
    };
    const std::size_t last = plane_bytes - 1;  // every group before the last is whole
    std::size_t group = 0;
    for (; group + 1 < last; group += 2) {  // two at a time, which halves the loop's own work
        put(group, ~0u);
        put(group + 1, ~0u);
    }
    if (group < last) put(group, ~0u);
    put(last, pixel_mask(width - 8 * static_cast<std::uint32_t>(last)));
}

}  // namespace

std::string logo_fault(const std::uint8_t* logo, std::size_t size) {
    if (size < kLogoHeaderSize || std::memcmp(logo + kLogoFieldMagic, kLogoMagic, kLogoFieldWidth) != 0) {
        return "no logo file (magic VRBM)";
    }
    const std::uint32_t width = read_le16(logo + kLogoFieldWidth);
    const std::uint32_t height = read_le16(logo + kLogoFieldHeight);
    const std::uint64_t takes = kLogoHeaderSize + std::uint64_t{height} * row_bytes(width);
    if (size == takes) return {};
    return format("%zu bytes where a %u x %u logo takes %llu", size, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), static_cast<unsigned long long>(takes));
}

bool write_bitmap_of_logo(const std::uint8_t* logo, std::size_t size, const BitmapSink& write) {
    const std::uint32_t width = read_le16(logo + kLogoFieldWidth);
    const std::uint32_t height = read_le16(logo + kLogoFieldHeight);
    const std::uint32_t row_size = row_bytes(width);
    const std::uint32_t pixels = static_cast<std::uint32_t>(size - kLogoHeaderSize);
    std::uint8_t b[kPixelOffset] = {};
    b[kBmpSignature] = 'B';
    b[kBmpSignature + 1] = 'M';
    write_le32(b + kBmpFileSize, kPixelOffset + pixels);
    write_le32(b + kBmpPixelOffset, kPixelOffset);
    write_le32(b + kBmpInfoSize, kInfoHeaderSize);
    write_le32(b + kInfoWidth, width);
    write_le32(b + kInfoHeight, height);
    write_le16(b + kInfoPlanes, 1);
    write_le16(b + kInfoBitCount, 4);
    write_le32(b + kInfoImageSize, pixels);
    write_le32(b + kInfoPixelsPerMetreX, 2835);  // 72 dots per inch, across and down
    write_le32(b + kInfoPixelsPerMetreY, 2835);
    write_le32(b + kInfoColoursUsed, 16);
    std::memcpy(b + kFileHeaderSize + kInfoHeaderSize, kVgaPalette.data(), sizeof kVgaPalette);
    if (!write(b, sizeof b)) return false;
    if (row_size == 0) return true;
    // The logo runs from the top down, the bitmap from the bottom up: its rows are the logo's
    // from the last, a block of them at a time.
    const std::uint32_t block_rows = kRowBlockBytes / row_size;
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{block_rows} * row_size);
    for (std::uint32_t done = 0; done < height;) {
        const std::uint32_t rows = std::min(block_rows, height - done);
        for (std::uint32_t i = 0; i < rows; ++i) {
            const std::uint32_t y = height - 1 - done - i;
            row_from_planes(logo + kLogoHeaderSize + std::size_t{y} * row_size, width, row_size, block.get() + std::size_t{i} * row_size);
        }
        if (!write(block.get(), std::size_t{rows} * row_size)) return false;
        done += rows;
    }
    return true;
}

std::vector<std::uint8_t> bitmap_from_logo(const std::uint8_t* logo, std::size_t size, std::string& reason) {
    reason = logo_fault(logo, size);
    std::vector<std::uint8_t> bitmap;
    if (!reason.empty()) return bitmap;
    bitmap.reserve(kPixelOffset + size - kLogoHeaderSize);
    write_bitmap_of_logo(logo, size, [&bitmap](const std::uint8_t* bytes, std::size_t count) {
        bitmap.insert(bitmap.end(), bytes, bytes + count);
        return true;
    });
    return bitmap;
}
