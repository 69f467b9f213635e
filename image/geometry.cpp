// Image geometry from an image's bytes: the record's scan, the marker, the module area's bounds
// and the checks made of them.
#include "image/geometry.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/little_endian.h"

namespace {

// Copies `count` bytes at `offset` of the file whose first bytes are `image`; bytes past them
// read as FFh, as erased space does.
void copy_bytes(std::span<const std::uint8_t> image, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    const std::size_t have = offset >= image.size() ? 0 : std::min<std::size_t>(count, image.size() - offset);
    if (have > 0) std::memcpy(out, image.data() + offset, have);
    std::memset(out + have, 0xFF, count - have);
}

// Finds "*BBSS*" in the scan range and takes the decompression-block offset and the
// module-area end from the first record found; `area_end` keeps its default without one.
void find_boot_record(std::span<const std::uint8_t> image, ImageGeometry& geometry, std::uint32_t& area_end) {
    // The scan range lies in the bytes given whenever they hold the file's first 128 KB (or all
    // 256 KB of a large image); only bytes cut shorter are copied, with FFh behind them.
    const std::uint64_t from = std::uint64_t{geometry.image_base} + kScanOffset;
    ImageBytes copied;
    std::span<const std::uint8_t> scan;
    if (from + kScanSize <= image.size()) {
        scan = image.subspan(static_cast<std::size_t>(from), kScanSize);
    } else {
        copied.resize(kScanSize);
        copy_bytes(image, from, copied.data(), kScanSize);
        scan = copied;
    }
    const std::size_t signature_size = std::strlen(kBootRecordSignature);
    const std::uint8_t* const last = scan.data() + (kScanSize - signature_size);  // the last place it can start
    for (const std::uint8_t* at = scan.data(); at <= last; ++at) {
        // Only the places holding the signature's first character are compared in full.
        at = static_cast<const std::uint8_t*>(std::memchr(at, kBootRecordSignature[0], static_cast<std::size_t>(last - at) + 1));
        if (at == nullptr) return;
        if (std::memcmp(at, kBootRecordSignature, signature_size) != 0) continue;
        const std::uint32_t pos = static_cast<std::uint32_t>(at - scan.data());
        // A record near the end of the scan range goes on in the bytes behind it.
        std::uint8_t record[kRecordBytes];
        copy_bytes(image, geometry.image_base + kScanOffset + pos, record, sizeof record);
        geometry.record_found = true;
        geometry.record_offset = pos;
        geometry.decompression_offset = read_le16(record + kRecordDecompressionOffset);
        area_end = read_le16(record + kRecordAreaEnd);
        return;
    }
}

// Whether the geometry just derived lets steps edit the image, given the bank it begins with.
EditRefusal check_geometry(const ImageGeometry& geometry, std::span<const std::uint8_t> image) {
    if (!geometry.marker_found) {
        std::uint8_t start[kHeaderBytes];
        copy_bytes(image, std::uint64_t{geometry.first_origin} + geometry.area_start, start, sizeof start);
        const bool erased = std::all_of(std::begin(start), std::end(start), [](std::uint8_t b) { return b == 0xFF; });
        if (!erased && !has_module_method(start)) return EditRefusal::NoChainAtStart;
    } else if (geometry.image_base == 0 && geometry.area_end > decompression_block_offset(geometry)) {
        return EditRefusal::AreaPastDecompression;
    }
    return EditRefusal::None;
}

}  // namespace

ImageBytes copy_of_bytes(std::span<const std::uint8_t> bytes, std::size_t size) {
    ImageBytes copy(std::max(size, bytes.size()));  // filled below, not by the construction
    copy_bytes(bytes, 0, copy.data(), copy.size());
    return copy;
}

std::uint32_t decompression_block_offset(const ImageGeometry& geometry) {
    return geometry.decompression_offset == kNotGiven ? kDefaultDecompressionOffset : geometry.decompression_offset;
}

std::optional<ImageGeometry> find_geometry(std::span<const std::uint8_t> image, std::uint64_t file_size) {
    if (file_size < kSmallestImageSize) return std::nullopt;
    ImageGeometry geometry;
    geometry.file_size = file_size;
    geometry.image_base = file_size == kLargeImageSize ? kLargeImageBase : 0;

    std::uint32_t area_end = kDefaultAreaEnd;
    find_boot_record(image, geometry, area_end);

    // The decompression block lies in the image's last 64 KB.
    const std::size_t marker_size = std::strlen(kDecompressionMarker);
    std::uint8_t marker[sizeof kDecompressionMarker];
    copy_bytes(image, std::uint64_t{geometry.image_base} + kBankSize + decompression_block_offset(geometry), marker,
               sizeof marker);
    geometry.marker_found = std::memcmp(marker, kDecompressionMarker, marker_size) == 0 && marker[marker_size] == 0;

    if (geometry.marker_found && has_two_banks(geometry)) {
        geometry.area_start = 0;
        geometry.area_end = kWindowSize;
        geometry.first_origin = 0;
    } else if (geometry.marker_found) {
        std::uint8_t header[kSizeFieldsEnd];
        copy_bytes(image, 0, header, sizeof header);
        // The system BIOS module's whole length, in 32 bits.
        const std::uint32_t span = static_cast<std::uint32_t>(module_length(header));
        geometry.area_start = span > kBankSize ? span - 0xFFFF : 0;
        geometry.area_end = area_end;
        geometry.first_origin = kSecondBankOrigin;
    } else {
        geometry.area_start = 0;
        geometry.area_end = kNoMarkerAreaEnd;
        geometry.first_origin = 0;
    }
    geometry.first_bank = geometry.marker_found ? 1 : 0;
    geometry.edit_refusal = check_geometry(geometry, image);
    return geometry;
}

std::vector<std::uint32_t> bank_origins(const ImageGeometry& geometry) {
    if (has_two_banks(geometry)) return {0, kSecondBankOrigin};
    return {geometry.first_origin};
}

ChainBank chain_bank_at(const ImageGeometry& geometry, std::span<const std::uint8_t> image, std::uint32_t origin) {
    return {image.subspan(origin, kWindowSize), geometry.area_start, geometry.area_end, origin};
}

void print_edit_refusal(Console& console, const std::string& image_name, const ImageGeometry& geometry) {
    switch (geometry.edit_refusal) {
        case EditRefusal::NoChainAtStart:
            console_error_printf(console, "%s holds no module chain at its start: it is not an image this tool can edit.\n",
                                 image_name.c_str());
            break;
        case EditRefusal::AreaPastDecompression:
            console_error_printf(console,
                                 "%s: its boot-block record puts the module-area end at %04Xh, past the decompression "
                                 "block at %04Xh: it is not an image this tool can edit.\n",
                                 image_name.c_str(), static_cast<unsigned>(geometry.area_end),
                                 static_cast<unsigned>(decompression_block_offset(geometry)));
            break;
        case EditRefusal::None:
            break;
    }
}
