// Checks of members before insertion: decode and compare.
#include "lzh/member_verify.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/files.h"

namespace {

constexpr std::size_t kComparePiece = 16384;  // input bytes compared at a time

// Decodes a member with `decode` and compares its data with the whole of `input`, read from its
// current position.
template <typename Decode>
MemberCheck compare_decoded_with_input(File& input, const Decode& decode) {
    // Filled by each read before it is compared: the buffer needs no clearing.
    const auto expected = std::make_unique_for_overwrite<std::uint8_t[]>(kComparePiece);
    std::uint64_t compared = 0;      // input bytes that matched so far
    std::uint64_t difference = 0;    // where the first difference lies, once found
    bool input_short = false;        // the input ended before the data did
    const DecodeSink sink = [&](const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const std::size_t n = std::min(count, kComparePiece);
            const std::size_t got = std::fread(expected.get(), 1, n, input.get());
            // memcmp settles the usual case, equal pieces, many bytes at a time; only a piece
            // that differs is walked byte by byte to find where.
            const std::size_t same =
                std::memcmp(bytes, expected.get(), got) == 0
                    ? got
                    : static_cast<std::size_t>(std::mismatch(bytes, bytes + got, expected.get()).first - bytes);
            if (same < got || got < n) {
                difference = compared + same;
                input_short = same == got;
                return false;
            }
            compared += n;
            bytes += n;
            count -= n;
        }
        return true;
    };
    MemberHeader header;
    MemberCheck check = decode(sink, header);
    if (check.fault == MemberFault::Differs) {
        if (input_short) {
            return {.fault = MemberFault::InputLength, .expected = difference, .found = header.original_size,
                    .produced = check.produced};
        }
        return {.fault = MemberFault::Differs, .found = difference, .produced = check.produced};
    }
    if (check.fault != MemberFault::None) return check;
    if (std::fgetc(input.get()) != EOF) {
        std::uint64_t length = compared + 1;
        while (std::fgetc(input.get()) != EOF) ++length;
        return {.fault = MemberFault::InputLength, .expected = length, .found = compared, .produced = check.produced};
    }
    return check;
}

// Opens the input a member was made of and compares the member's data with it, with `compare`,
// which also tells whether the member's stream is fit for its next reader.
template <typename Compare>
InputComparison compare_with_input(const std::string& input_path, const Compare& compare) {
    File input = open_for_reading(input_path);
    if (input == nullptr) return {};
    bool usable = true;
    const MemberCheck check = compare(input, usable);
    return {.input_opened = true, .matches = check.fault == MemberFault::None && usable, .check = check};
}

}  // namespace

MemberCheck compare_member_with_input(MemberDecoder& decoder, File& member, File& input) {
    return compare_decoded_with_input(input, [&](const DecodeSink& sink, MemberHeader& header) {
        return decode_member_file(decoder, member, sink, header);
    });
}

MemberCheck compare_member_bytes_with_input(MemberDecoder& decoder, const std::uint8_t* member, std::size_t size,
                                            File& input) {
    return compare_decoded_with_input(input, [&](const DecodeSink& sink, MemberHeader& header) {
        return decode_member(decoder, member, size, sink, header);
    });
}

InputComparison compare_staged_member(Compressor& compressor, File& staged, const std::string& input_path) {
    return compare_with_input(input_path, [&](File& input, bool& usable) {
        MemberCheck check = {.fault = MemberFault::DataTruncated};
        if (std::fseek(staged.get(), 0, SEEK_SET) == 0) check = compare_member_with_input(decoder_of(compressor), staged, input);
        // The stream goes back to offset 0 for the insertion that reads it next.
        usable = check.fault != MemberFault::None || std::fseek(staged.get(), 0, SEEK_SET) == 0;
        return check;
    });
}

InputComparison compare_member_bytes(Compressor& compressor, const std::uint8_t* member, std::size_t size,
                                     const std::string& input_path) {
    return compare_with_input(input_path, [&](File& input, bool&) {
        return compare_member_bytes_with_input(decoder_of(compressor), member, size, input);
    });
}

MemberCheck check_ready_member(Compressor& compressor, File& member, MemberHeader& header, const DecodeSink& sink) {
    MemberCheck check = {.fault = MemberFault::DataTruncated};
    if (std::fseek(member.get(), 0, SEEK_SET) == 0) check = decode_member_file(decoder_of(compressor), member, sink, header);
    if (check.fault == MemberFault::None && std::fseek(member.get(), 0, SEEK_SET) != 0) {
        check = {.fault = MemberFault::DataTruncated};
    }
    return check;
}
