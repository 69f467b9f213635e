// Member headers: the checksum, the parse and the descriptions of faults.
#include "lzh/member_header.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/little_endian.h"

namespace {

MemberCheck fault(MemberFault kind, std::uint64_t expected, std::uint64_t found) { return {kind, expected, found, 0}; }

// The method bytes kept in a check's `found`, shown with "?" for what is not printable.
std::string method_text(std::uint64_t packed) {
    std::string text;
    for (std::size_t i = 0; i < kMethodLength; ++i) {
        const char c = static_cast<char>((packed >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

}  // namespace

MemberCheck parse_member_header(const std::uint8_t* bytes, std::size_t available, MemberHeader& header) {
    header = MemberHeader{};
    if (available < kMemberLeadBytes) return fault(MemberFault::HeaderTruncated, kMemberLeadBytes, available);
    const std::size_t h = header_size_of(bytes);
    const std::size_t end = kMemberLeadBytes + h;  // the header's end, where the data begins
    if (available < end) return fault(MemberFault::HeaderTruncated, end, available);
    header.header_size = static_cast<std::uint8_t>(h);
    header.checksum = bytes[kFieldChecksum];
    // The fields are taken as far as the header holds them, so that even a damaged header can
    // be shown; the CRC only once its place is known.
    const bool holds_fixed_fields = end > kFieldNameLength;
    const std::size_t name_length = holds_fixed_fields ? name_length_of(bytes) : 0;
    if (holds_fixed_fields) {
        std::memcpy(header.method_bytes.data(), bytes + kFieldMethod, kMethodLength);
        header.method = member_method(bytes);
        header.compressed_size = compressed_size_of(bytes);
        header.original_size = original_size_of(bytes);
        header.load_offset = load_offset_of(bytes);
        header.load_segment = load_segment_of(bytes);
        header.name.assign(reinterpret_cast<const char*>(bytes + kFieldName), std::min(name_length, end - kFieldName));
    }
    const std::uint8_t sum = header_checksum(bytes + kMemberLeadBytes, h);
    if (sum != header.checksum) return fault(MemberFault::HeaderChecksum, header.checksum, sum);
    if (!holds_fixed_fields) return fault(MemberFault::HeaderSize, kHeaderFixedSize, h);
    if (h != name_length + kHeaderFixedSize) return fault(MemberFault::HeaderSize, name_length + kHeaderFixedSize, h);
    header.data_crc = read_le16(bytes + end - kFieldCrcFromEnd);
    const std::uint16_t extension = read_le16(bytes + end - kFieldExtensionFromEnd);
    if (extension != 0) return fault(MemberFault::ExtendedHeader, 0, extension);
    return {};
}

namespace {

// What a description shows of a check.
enum class Figure : std::uint8_t { None, Expected, Found, Produced };

struct FaultText {
    const char* format;  // printf form with up to two unsigned long long figures
    Figure first;        // the figure for the first conversion
    Figure second;       // the figure for the second
};

// Table: fault => its description, in the order of MemberFault.
constexpr FaultText kFaultTexts[] = {
    {"ok", Figure::None, Figure::None},
    {"header cut short: %llu of its %llu bytes", Figure::Found, Figure::Expected},
    {"header size %llu where its name calls for %llu", Figure::Found, Figure::Expected},
    {"header checksum %02llXh, but its bytes sum to %02llXh", Figure::Expected, Figure::Found},
    {"an extended header of %llu bytes, which a module does not carry", Figure::Found, Figure::None},
    {"method %s is not supported", Figure::None, Figure::None},
    {"data cut short: %llu of its %llu bytes", Figure::Found, Figure::Expected},
    {"stored data of %llu bytes for an original size of %llu", Figure::Found, Figure::Expected},
    {"a block of no items", Figure::None, Figure::None},
    {"a code table entry %llu for an alphabet of %llu symbols", Figure::Found, Figure::Expected},
    {"code lengths that form no prefix code", Figure::None, Figure::None},
    {"a run of zero code lengths past the end of its table", Figure::None, Figure::None},
    {"a bit pattern that is no code", Figure::None, Figure::None},
    {"a match %llu bytes back at byte %llu, before the start of the data", Figure::Found, Figure::Produced},
    {"more data than the original size of %llu bytes", Figure::Expected, Figure::None},
    {"compressed data ends after %llu of the %llu original bytes", Figure::Found, Figure::Expected},
    {"data CRC %04llXh, header says %04llXh", Figure::Found, Figure::Expected},
    {"decoded data differs from the input at byte %llu", Figure::Found, Figure::None},
    {"decoded %llu bytes, the input has %llu", Figure::Found, Figure::Expected},
};
static_assert(std::size(kFaultTexts) == static_cast<std::size_t>(MemberFault::InputLength) + 1);

unsigned long long figure(const MemberCheck& check, Figure which) {
    switch (which) {
        case Figure::Expected: return check.expected;
        case Figure::Found: return check.found;
        case Figure::Produced: return check.produced;
        case Figure::None: break;
    }
    return 0;
}

}  // namespace

std::string describe_member_check(const MemberCheck& check) {
    if (check.fault == MemberFault::MethodUnsupported) return "method " + method_text(check.found) + " is not supported";
    const FaultText& text = kFaultTexts[static_cast<std::size_t>(check.fault)];
    char line[160];
    std::snprintf(line, sizeof line, text.format, figure(check, text.first), figure(check, text.second));
    return line;
}
