// A member made again by the stronger encoder, and checked.
#include "lzh/member_remake.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lzh/lh5_decoder.h"
#include "platform/little_endian.h"

MemberCheck decode_member_data(Compressor& compressor, const std::uint8_t* member, std::size_t available,
                               MemberHeader& header, std::vector<std::uint8_t>& data) {
    data.clear();
    const DecodeSink sink = [&](const std::uint8_t* bytes, std::size_t count) {
        data.insert(data.end(), bytes, bytes + count);
        return true;
    };
    return decode_member(decoder_of(compressor), member, available, sink, header);
}

std::vector<std::uint8_t> remake_member(Compressor& compressor, const std::uint8_t* member, const MemberHeader& header,
                                        const std::vector<std::uint8_t>& data) {
    try {
        std::vector<std::uint8_t> stream;
        if (!encode_lh5_best(data.data(), data.size(), best_workspace_of(compressor), stream)) return {};
        if (stream.size() >= header.compressed_size) return {};
        const std::size_t head = member_data_offset(header);
        std::vector<std::uint8_t> remade(member, member + head);
        std::memcpy(remade.data() + kFieldMethod, kMethodLh5, kMethodLength);
        write_le32(remade.data() + kFieldCompressedSize, static_cast<std::uint32_t>(stream.size()));
        remade[kFieldChecksum] = header_checksum(remade.data() + kMemberLeadBytes, header.header_size);
        remade.insert(remade.end(), stream.begin(), stream.end());
        // Read back as any reader of the image will read it.
        MemberHeader again;
        std::vector<std::uint8_t> decoded;
        const MemberCheck check = decode_member_data(compressor, remade.data(), remade.size(), again, decoded);
        if (check.fault != MemberFault::None || decoded != data) return {};
        return remade;
    } catch (const std::bad_alloc&) {
        return {};
    }
}
