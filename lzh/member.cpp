// The member writer: compression ratio and the header writer.
#include "lzh/member.h"
#include "platform/little_endian.h"

#include <limits>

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
    std::uint8_t* header = state.header.data();
    const std::size_t end = kMemberLeadBytes + state.header_size;
    write_le16(header + end - kFieldCrcFromEnd, state.data_crc);
    header[kFieldHeaderSize] = state.header_size;
    header[kFieldChecksum] = header_checksum(header + kMemberLeadBytes, state.header_size);
    write_counted(state, header, end);
}
