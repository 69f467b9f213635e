// Synthetic bitmaps and DOS executables for the tests, the fuzz targets and the demo.
#include "tests/support/sample_sources.h"

#include <algorithm>
#include <string>

#include "components/logo_bitmap.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/support/files.h"
#include "tests/support/sample_image.h"

namespace {

// A row of 4 bits per pixel, padded to a multiple of 4 bytes (none for a negative width).
std::size_t padded_row_bytes(std::int32_t width) {
    // Eight pixels fill one 4-byte unit: width 8 gives 15 / 8 * 4 = 4 bytes, width 9 gives 16 / 8
    // * 4 = 8.
    return width <= 0 ? 0 : (static_cast<std::size_t>(width) + 7) / 8 * 4;
}

}  // namespace

std::vector<std::uint8_t> build_sample_bitmap(const SampleBitmap& bitmap) {
    const bool core = bitmap.info_size == 12;
    const std::size_t palette = 16 * (core ? 3 : 4);
    std::vector<std::uint8_t> file(14 + bitmap.info_size + palette, 0);
    // A grey ramp: the colour table is not read by the converter, but image viewers want one.
    const std::size_t entry = core ? 3 : 4;
    for (std::size_t i = 0; i < 16; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The ramp runs from 0 to 15 * 17 = 255. In 4-byte entries the last byte stays 0.
            file[14 + bitmap.info_size + i * entry + c] = static_cast<std::uint8_t>(i * 17);
        }
    }
    file[0] = 'B';
    file[1] = 'M';
    // The file holds only the headers and colour table so far, so its size is where the rows will
    // begin: 14 + 40 + 64 = 118 by default. Appending rows earlier would break this.
    put_le32(file, 10, bitmap.pixel_offset.value_or(static_cast<std::uint32_t>(file.size())));
    put_le32(file, 14, bitmap.info_size);
    if (core) {
        put_le16(file, 18, static_cast<std::uint32_t>(bitmap.width));
        put_le16(file, 20, static_cast<std::uint32_t>(bitmap.height));
        put_le16(file, 22, 1);
        put_le16(file, 24, bitmap.bits);
    } else {
        put_le32(file, 18, static_cast<std::uint32_t>(bitmap.width));
        put_le32(file, 22, static_cast<std::uint32_t>(bitmap.height));
        put_le16(file, 26, 1);
        put_le16(file, 28, bitmap.bits);
        // The field takes bytes 30 to 33, which a header of 20 bytes starting at 14 just covers.
        if (bitmap.info_size >= 20) put_le32(file, 30, bitmap.compression);
    }
    for (const std::vector<unsigned>& row : bitmap.rows) {
        std::vector<std::uint8_t> packed(padded_row_bytes(bitmap.width), 0);
        // A short row leaves its remaining pixels 0. Pixels beyond the width still land in the
        // padding, and those beyond the padded row are dropped.
        for (std::size_t x = 0; x < row.size() && x / 2 < packed.size(); ++x) {
            packed[x / 2] |= static_cast<std::uint8_t>((row[x] & 0xF) << (x % 2 == 0 ? 4 : 0));
        }
        file.insert(file.end(), packed.begin(), packed.end());
    }
    // The size field is set once the rows are in and before any cut, so a cut file still declares
    // its full length.
    put_le32(file, 2, static_cast<std::uint32_t>(file.size()));
    // Only the stored number changes; the layout above keeps following `info_size`.
    if (bitmap.info_size_field) put_le32(file, 14, *bitmap.info_size_field);
    if (bitmap.cut_to) file.resize(*bitmap.cut_to);
    return file;
}

SampleBitmap sample_banded_bitmap(std::int32_t width, std::int32_t height) {
    SampleBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    for (std::int32_t y = 0; y < height; ++y) {
        std::vector<unsigned>& row = bitmap.rows.emplace_back();
        // Bands are four pixels wide and shift left by one pixel per row; the colours start over
        // at x + y = 64.
        for (std::int32_t x = 0; x < width; ++x) row.push_back(static_cast<unsigned>((x + y) / 4) % 16);
    }
    return bitmap;
}

std::vector<std::uint8_t> build_sample_executable(std::uint16_t paragraphs, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> file(paragraphs * 16u, 0xEE);
    file[0] = 'M';
    file[1] = 'Z';
    // The header size is stored in paragraphs, not bytes: 2 means the payload starts at byte 32.
    put_le16(file, 8, paragraphs);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

std::optional<std::vector<std::uint8_t>> logo_of(Console& console, const std::string& path) {
    const std::string logo_path = path + ".logo";
    File logo = open_file(logo_path, "w+b");
    const bool converted =
        logo != nullptr && convert_bitmap_to_logo(console, path, path, logo.get()) == LogoConversion::Converted;
    logo.reset();
    std::optional<std::vector<std::uint8_t>> bytes = converted ? read_file(logo_path) : std::nullopt;
    remove_file(logo_path);
    return bytes;
}

std::vector<std::uint8_t> build_sample_option_rom(const std::vector<SampleRomImage>& images) {
    std::vector<std::uint8_t> rom;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const SampleRomImage& description = images[i];
        std::vector<std::uint8_t> image = sample_data(description.blocks * 512, description.seed);
        if (image.size() < 0x80) image.resize(0x80, 0);
        image[0] = 0x55;
        image[1] = 0xAA;
        if (description.code_type == 3) {
            put_le16(image, 2, static_cast<std::uint32_t>(description.blocks));
        } else {
            image[2] = static_cast<std::uint8_t>(description.blocks);
        }
        put_le16(image, 0x18, description.pci ? 0x1C : 0);
        put_le16(image, 0x1A, description.pnp ? 0x40 : 0);
        if (description.pci) {
            const char signature[] = "PCIR";
            std::copy(signature, signature + 4, image.begin() + 0x1C);
            put_le16(image, 0x1C + 0x04, description.vendor);
            put_le16(image, 0x1C + 0x06, description.device);
            put_le16(image, 0x1C + 0x08, 0);
            put_le16(image, 0x1C + 0x0A, 0x18);
            image[0x1C + 0x0C] = 0;
            image[0x1C + 0x0D] = static_cast<std::uint8_t>(description.class_code);
            image[0x1C + 0x0E] = static_cast<std::uint8_t>(description.class_code >> 8);
            image[0x1C + 0x0F] = static_cast<std::uint8_t>(description.class_code >> 16);
            put_le16(image, 0x1C + 0x10, static_cast<std::uint32_t>(description.blocks));
            put_le16(image, 0x1C + 0x12, 1);
            image[0x1C + 0x14] = description.code_type;
            image[0x1C + 0x15] = i + 1 == images.size() ? 0x80 : 0x00;
            put_le16(image, 0x1C + 0x16, 0);
        }
        if (description.pnp) {
            const char signature[] = "$PnP";
            std::fill(image.begin() + 0x40, image.begin() + 0x80, 0);
            std::copy(signature, signature + 4, image.begin() + 0x40);
            image[0x40 + 0x04] = 1;
            image[0x40 + 0x05] = 2;
            put_le16(image, 0x40 + 0x0E, 0x60);
            put_le16(image, 0x40 + 0x10, 0x70);
            const char manufacturer[] = "KELPIX";
            const char product[] = "Sample ROM";
            std::copy(manufacturer, manufacturer + sizeof manufacturer, image.begin() + 0x60);
            std::copy(product, product + sizeof product, image.begin() + 0x70);
            unsigned sum = 0;
            for (std::size_t at = 0x40; at < 0x60; ++at) sum += image[at];
            image[0x40 + 0x09] = static_cast<std::uint8_t>(0x100 - sum % 0x100);
        }
        if (description.code_type == 0) {
            unsigned sum = 0;
            for (std::size_t at = 0; at + 1 < image.size(); ++at) sum += image[at];
            image.back() = static_cast<std::uint8_t>(0x100 - sum % 0x100);
        }
        rom.insert(rom.end(), image.begin(), image.end());
    }
    return rom;
}

std::vector<std::uint8_t> converted_sample_logo(std::int32_t width, std::int32_t height) {
    TempDir dir;
    if (!write_file(dir.file("LOGO.BMP"), build_sample_bitmap(sample_banded_bitmap(width, height)))) return {};
    std::string messages;
    Console console = capturing_console(&messages, &messages);
    return logo_of(console, dir.file("LOGO.BMP")).value_or(std::vector<std::uint8_t>{});
}
