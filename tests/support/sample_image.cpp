// Synthetic BIOS images for the tests, the fuzz targets and the demo.
#include "tests/support/sample_image.h"

#include <algorithm>
#include <cstring>

#include "image/geometry.h"
#include "lzh/crc16.h"
#include "lzh/module_format.h"
#include "platform/little_endian.h"

namespace {

void place(std::vector<std::uint8_t>& image, std::size_t at, const std::vector<std::uint8_t>& bytes) {
    if (at >= image.size()) return;
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size() - at), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Writes a chain from `origin`; every member is followed by one 00h byte.
void place_chain(std::vector<std::uint8_t>& image, std::size_t origin, const std::vector<SampleMember>& chain) {
    std::size_t at = origin;
    for (const SampleMember& member : chain) {
        std::vector<std::uint8_t> bytes = build_member(member);
        bytes.push_back(0x00);
        place(image, at, bytes);
        // The next member starts where the declared sizes put it, even when build_member has
        // capped the data it wrote.
        at += member_span(member);
    }
}

}  // namespace

void put_le16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    // Checking the field's last byte with at() throws std::out_of_range before anything is
    // written; the pointer then steps back to the field's first byte.
    write_le16(&bytes.at(at + 1) - 1, static_cast<std::uint16_t>(value));
}

void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    write_le32(&bytes.at(at + 3) - 3, value);
}

std::vector<std::uint8_t> sample_data(std::size_t size, std::uint32_t seed) {
    static constexpr char kWords[] = "VIDEO BIOS OPTION ROM CONFIGURATION TABLE ";
    std::vector<std::uint8_t> data(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        std::uint32_t r = state >> 16;
        // About one byte in four is noise, taken from bits 3 to 10 of `r`, clear of the two bits
        // that make the choice. The others follow the word list by position, so the words stay in
        // step across the noise; the - 1 leaves out the closing NUL.
        data[i] = (r % 4 == 0) ? static_cast<std::uint8_t>(r >> 3) : static_cast<std::uint8_t>(kWords[(i + seed) % (sizeof kWords - 1)]);
    }
    return data;
}

namespace {

// H: as given, else the size of a sound header around the name.
std::size_t header_size_of(const SampleMember& member) {
    return member.header_size.value_or(static_cast<std::uint8_t>(member.name.size() + kHeaderFixedSize));
}

}  // namespace

std::uint32_t member_span(const SampleMember& member) {
    const std::uint32_t compressed = member.compressed_size.value_or(static_cast<std::uint32_t>(member.data.size()));
    // With the default name of 10 bytes H is 35, so 100 bytes of data span 35 + 100 + 3 = 138
    // bytes, the trailing 00h included.
    return static_cast<std::uint32_t>(module_length(header_size_of(member), compressed));
}

std::vector<std::uint8_t> build_member(const SampleMember& member) {
    const std::size_t n = member.name.size();
    const std::size_t h = header_size_of(member);
    const std::uint32_t compressed = member.compressed_size.value_or(static_cast<std::uint32_t>(member.data.size()));
    const std::uint32_t original = member.original_size.value_or(static_cast<std::uint32_t>(member.data.size()));

    std::vector<std::uint8_t> data(member.data);
    // An overridden compressed size cuts the data or pads it with FFh. The cap keeps a damaged
    // size such as FFFFFFFFh from asking for gigabytes.
    data.resize(std::min<std::uint32_t>(compressed, kLargeImageSize), 0xFF);  // no image holds more

    // The fields behind the name stand where a sound header around the name puts them, also
    // when H says otherwise.
    const std::size_t sound_end = kMemberLeadBytes + n + kHeaderFixedSize;
    // The buffer takes the larger of the two header sizes, so the field writes below fit even when
    // H is overridden with a small value.
    std::vector<std::uint8_t> bytes(std::max(kMemberLeadBytes + h, sound_end), 0x00);
    std::memcpy(bytes.data() + kFieldMethod, member.method.data(), std::min(kMethodLength, member.method.size()));
    put_le32(bytes, kFieldCompressedSize, compressed);
    put_le32(bytes, kFieldOriginalSize, original);
    put_le16(bytes, kFieldLoadOffset, member.offset);
    put_le16(bytes, kFieldLoadSegment, member.segment);
    bytes[kFieldAttribute] = kAttribute;
    bytes[kFieldLevel] = kHeaderLevel;
    bytes[kFieldNameLength] = static_cast<std::uint8_t>(n);
    std::memcpy(bytes.data() + kFieldName, member.name.data(), n);
    // The CRC is taken over the data as given, at most `original` bytes of it, and not over the
    // FFh padding.
    put_le16(bytes, sound_end - kFieldCrcFromEnd,
             crc16_update(0, member.data.data(), std::min<std::size_t>(member.data.size(), original)));
    bytes[sound_end - kFieldSystemFromEnd] = kSystemIdentifier;
    // Cuts or keeps the header at what H declares, so the data follows directly. This must come
    // before the checksum, which runs over exactly the H bytes behind the lead bytes and so needs
    // each field in its final state.
    bytes.resize(kMemberLeadBytes + h);
    bytes[kFieldHeaderSize] = static_cast<std::uint8_t>(h);
    bytes[kFieldChecksum] = header_checksum(bytes.data() + kMemberLeadBytes, h);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::uint32_t sample_area_origin(const SampleImage& image) {
    if (!image.marker || image.size == kLargeImageSize) return 0;
    std::uint32_t span = image.system_bios ? member_span(image.bios) : 0;
    // A system BIOS that spans more than a bank pushes the modules back: a span of 12000h adds
    // 12000h - FFFFh = 2001h to the origin.
    return kSecondBankOrigin + (span > kBankSize ? span - 0xFFFF : 0);
}

std::vector<std::uint8_t> build_sample_image(const SampleImage& layout) {
    std::vector<std::uint8_t> image(layout.size, 0xFF);
    // In a large image the system BIOS, marker and record are placed relative to this base, while
    // the module chains use offsets from the start of the file.
    const std::uint32_t base = layout.size == kLargeImageSize ? kLargeImageBase : 0;

    if (layout.system_bios) place(image, base, build_member(layout.bios));
    if (layout.marker) {
        std::uint32_t block = base + kBankSize +
                              (layout.decompression_offset == 0xFFFF ? kDefaultDecompressionOffset : layout.decompression_offset);
        std::vector<std::uint8_t> marker(kDecompressionMarker, kDecompressionMarker + std::strlen(kDecompressionMarker) + 1);
        place(image, block, marker);
    }
    if (layout.record) {
        // Bytes 6 to 7 and 10 to 11 are not filled in and stay 00h.
        std::vector<std::uint8_t> record(14, 0x00);
        std::memcpy(record.data(), kBootRecordSignature, 6);
        put_le16(record, 8, layout.decompression_offset);
        put_le16(record, 12, layout.area_end);
        place(image, base + kScanOffset + layout.record_offset, record);
    }
    // Later writes win where areas overlap, so the chains go over the BIOS, marker and record.
    place_chain(image, sample_area_origin(layout), layout.modules);
    if (layout.size == kLargeImageSize) place_chain(image, kSecondBankOrigin, layout.second_bank);
    return image;
}

std::vector<std::uint8_t> large_image_with_marked_banks() {
    SampleImage layout;
    layout.size = 0x40000;
    layout.record = false;
    std::vector<std::uint8_t> bytes = build_sample_image(layout);
    bytes[0x00010] = 0x11;
    bytes[0x10010] = 0x22;
    return bytes;
}
