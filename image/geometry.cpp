// Image geometry: set-up, the window's two file operations, and close.
#include "image/geometry.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/little_endian.h"

namespace {

bool write_at(std::FILE* file, std::uint64_t offset, const std::uint8_t* buffer, std::size_t count) {
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fwrite(buffer, 1, count, file) == count;
}

// Finds "*BBSS*" in the scan range and takes the decompression-block offset and the
// module-area end from the first record found.
void find_boot_record(ImageState& image, std::uint32_t& area_end) {
    const std::uint8_t* scan = image.window.data();  // holds the scan range
    const std::size_t signature_size = std::strlen(kBootRecordSignature);
    for (std::uint32_t pos = 0; pos + signature_size <= kScanSize; ++pos) {
        if (std::memcmp(scan + pos, kBootRecordSignature, signature_size) != 0) continue;
        std::uint8_t record[14];
        if (pos + sizeof record <= kScanSize) {
            std::memcpy(record, scan + pos, sizeof record);
        } else {
            read_image_bytes(image.file, image.image_base + kScanOffset + pos, record, sizeof record);
        }
        image.record_found = true;
        image.record_offset = pos;
        image.decompression_offset = read_le16(record + 8);
        area_end = read_le16(record + 12);
        return;
    }
}

}  // namespace

void read_image_bytes(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    std::memset(buffer, 0xFF, count);
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return;
    std::size_t got = std::fread(buffer, 1, count, file);
    if (got < count) std::memset(buffer + got, 0xFF, count - got);
}

std::uint32_t system_bios_span(const std::uint8_t* header16) {
    return static_cast<std::uint32_t>(header16[0]) + 3u + read_le32(header16 + 7);
}

SetupResult setup_image(Console& console, const std::string& name, ImageState& image) {
    image = ImageState{};
    image.name = name;
    image.file = std::fopen(name.c_str(), "r+b");
    if (image.file == nullptr && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        image.file = std::fopen(name.c_str(), "rb");
        image.read_only = image.file != nullptr;
    }
    if (image.file == nullptr) {
        console_printf(console, "%s file not found", name.c_str());
        return SetupResult::NotFound;
    }
    return find_module_area(console, image);
}

SetupResult find_module_area(Console& console, ImageState& image) {
    const std::string& name = image.name;
    image.file_size = file_size(image.file).value_or(0);
    if (image.file_size < kSmallestImageSize) {
        console_printf(console, "%s is %" PRIu64 " bytes long, too short for a BIOS image (128 KB or 256 KB).\n",
                       name.c_str(), image.file_size);
        std::fclose(image.file);
        image.file = nullptr;
        return SetupResult::TooShort;
    }
    image.window.assign(kWindowSize, 0xFF);
    image.image_base = image.file_size == kLargeImageSize ? 0x20000 : 0;

    read_image_bytes(image.file, image.image_base + kScanOffset, image.window.data(), kScanSize);
    std::uint32_t area_end = kDefaultAreaEnd;
    find_boot_record(image, area_end);

    std::uint64_t block = image.decompression_offset == 0xFFFF
                              ? image.image_base + 0x10000u + kDefaultDecompressionOffset
                              : image.image_base + 0x10000u + image.decompression_offset;
    read_image_bytes(image.file, block, image.window.data(), 256);
    const std::size_t marker_size = std::strlen(kDecompressionMarker);
    image.marker_found = std::memcmp(image.window.data(), kDecompressionMarker, marker_size) == 0 &&
                         image.window[marker_size] == 0;

    if (image.marker_found && image.image_base == 0x20000) {
        image.area_start = 0;
        image.area_end = kWindowSize;
        image.window_origin = 0;
    } else if (image.marker_found) {
        std::uint8_t header[16];
        read_image_bytes(image.file, 0, header, sizeof header);
        std::uint32_t span = system_bios_span(header);
        image.area_start = span > 0x10000 ? span - 0xFFFF : 0;
        image.area_end = area_end;
        image.window_origin = 0x10000;
    } else {
        image.area_start = 0;
        image.area_end = kNoMarkerAreaEnd;
        image.window_origin = 0;
    }
    image.window_bank = image.marker_found ? 1 : 0;

    read_image_bytes(image.file, image.window_origin, image.window.data(), kHalfWindow);
    read_image_bytes(image.file, image.window_origin + kHalfWindow, image.window.data() + kHalfWindow, kHalfWindow);
    return SetupResult::Ready;
}

bool load_second_bank(ImageState& image) {
    image.window_origin = 0x10000;
    image.window_bank += 1;
    image.window_dirty = false;
    read_image_bytes(image.file, image.window_origin, image.window.data(), kHalfWindow);
    read_image_bytes(image.file, image.window_origin + kHalfWindow, image.window.data() + kHalfWindow, kHalfWindow);
    return image.file_size >= image.window_origin + kWindowSize;
}

bool write_back(ImageState& image) {
    if (image.read_only || image.file == nullptr) return false;
    bool ok = write_at(image.file, image.window_origin, image.window.data(), kHalfWindow) &&
              write_at(image.file, image.window_origin + kHalfWindow, image.window.data() + kHalfWindow, kHalfWindow) &&
              std::fflush(image.file) == 0;
    if (ok) image.window_dirty = false;
    return ok;
}

void close_image(ImageState& image) {
    if (image.file != nullptr) std::fclose(image.file);
    image.file = nullptr;
    image.window.clear();
    image.window.shrink_to_fit();
}
