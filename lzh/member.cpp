// The member format: load-address parse, compression ratio and the header writer.
#include "lzh/member.h"
#include "platform/little_endian.h"

#include <limits>

LoadAddress parse_load_address(std::string_view text) {
    LoadAddress address;
    std::uint16_t accumulator = 0;
    for (char c : text) {
        if (c == '\0') break;
        if (c == ':') {
            address.segment = accumulator;
            accumulator = 0;
            continue;
        }
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        accumulator = static_cast<std::uint16_t>((accumulator << 4) + digit);
    }
    address.offset = accumulator;
    return address;
}

// The compressed size is scaled by 1000 in three steps of ten; where a step would overflow
// 32 bits the original size is divided by ten instead, which keeps the quotient.
std::uint16_t compression_ratio(std::uint32_t compressed, std::uint32_t original) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint32_t kLargestTimesTen = kMax / 10;  // 19999999h
    std::uint32_t a = compressed;
    std::uint32_t b = original;
    for (int step = 0; step < 3; ++step) {
        if (a <= kLargestTimesTen) a *= 10;
        else b /= 10;
    }
    if (a > kMax - b / 2) {
        a /= 2;
        b /= 2;
    }
    if (b == 0) return 0;
    return static_cast<std::uint16_t>((a + b / 2) / b);
}

void write_member_header(CompressionState& state) {
    std::size_t h = state.header_size;
    write_le16(state.header_body.data() + h - kBodyCrcFromEnd, state.data_crc);
    const std::uint8_t lead[kMemberLeadBytes] = {state.header_size, header_checksum(state.header_body.data(), h)};
    write_counted(state, lead, sizeof lead);
    write_counted(state, state.header_body.data(), h);
}
