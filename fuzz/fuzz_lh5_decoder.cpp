// Fuzz target: arbitrary bytes as a member given to the decoder, from memory and from a file.
//
// Bit 0 of the first byte chooses the form. Set: the rest is the member, header and all, so
// the header checks are fuzzed. Clear: the next bytes choose the method, the original size (at
// most the decoder's history and one chunk, so that a hand-over of a full chunk is reached, and
// little enough for a quick run) and the CRC, and a sound header is built around the rest, so that the fuzzer spends its time inside
// the -lh5- stream. Bit 2 has the member decoded from a file as well, which must come to the
// same verdict (half the inputs: each decode takes as long as the other).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lzh/lh5_decoder.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "scratch_file.h"

namespace {

constexpr std::size_t kLead = 6;  // form and method, original size (3 bytes), CRC (2 bytes)
constexpr char kName[] = "F.ROM";
// The most data a member may stand for here.
constexpr std::uint32_t kLargestOriginal = kDecodeHistory + kDecodeChunk;

std::vector<std::uint8_t> member_around(const std::uint8_t* lead, const std::uint8_t* data, std::size_t size) {
    const std::size_t n = sizeof kName - 1;
    const std::size_t h = n + kHeaderFixedSize;
    const std::size_t end = kMemberLeadBytes + h;
    std::vector<std::uint8_t> member(end + size, 0);
    std::uint8_t* m = member.data();
    std::memcpy(m + kFieldMethod, (lead[0] & 2) ? kMethodLh0 : kMethodLh5, kMethodLength);
    write_le32(m + kFieldCompressedSize, static_cast<std::uint32_t>(size));
    write_le32(m + kFieldOriginalSize, (lead[1] | (lead[2] << 8) | (lead[3] << 16)) % (kLargestOriginal + 1));
    m[kFieldNameLength] = static_cast<std::uint8_t>(n);
    std::memcpy(m + kFieldName, kName, n);
    m[end - kFieldCrcFromEnd] = lead[4];
    m[end - kFieldCrcFromEnd + 1] = lead[5];
    m[kFieldHeaderSize] = static_cast<std::uint8_t>(h);
    m[kFieldChecksum] = header_checksum(m + kMemberLeadBytes, h);
    if (size > 0) std::memcpy(m + end, data, size);
    return member;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<MemberDecoder> decoder = std::make_unique<MemberDecoder>();
    if (size < 1) return 0;
    std::vector<std::uint8_t> member;
    if (data[0] & 1) {
        member.assign(data + 1, data + size);
    } else {
        if (size < kLead) return 0;
        member = member_around(data, data + kLead, size - kLead);
    }
    // A header that asks for more is only parsed: such data takes long to make, along paths that
    // the first 128 KB have taken already.
    MemberHeader header;
    if (parse_member_header(member.data(), member.size(), header).fault == MemberFault::None &&
        header.original_size > kLargestOriginal) {
        return 0;
    }
    std::uint64_t total = 0;
    const DecodeSink sink = [&total](const std::uint8_t*, std::size_t count) {
        total += count;
        return true;
    };
    const MemberCheck in_memory = decode_member(*decoder, member.data(), member.size(), sink, header);
    if (total > header.original_size) __builtin_trap();
    if ((data[0] & 4) == 0) return 0;
    if (!write_scratch_file("M.LZH", member.data(), member.size())) return 0;
    File file = open_file("M.LZH", "rb");
    if (file == nullptr) return 0;
    const MemberCheck from_file = decode_member_file(*decoder, file, DecodeSink{}, header);
    file.reset();
    // Both ways read the same bytes, so they reach the same verdict.
    if (in_memory.fault != from_file.fault) __builtin_trap();
    return 0;
}
