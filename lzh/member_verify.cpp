// Checks of members before insertion: decode, compare, report.
#include "lzh/member_verify.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kComparePiece = 16384;  // input bytes compared at a time

MemberDecoder& decoder_of(Compressor& compressor) {
    // Default-initialised: the code tables' lookup arrays are left unwritten until a block builds them.
    if (!compressor.decoder) compressor.decoder = std::make_unique_for_overwrite<MemberDecoder>();
    return *compressor.decoder;
}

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
        if (input_short) return {MemberFault::InputLength, difference, header.original_size, check.produced};
        return {MemberFault::Differs, 0, difference, check.produced};
    }
    if (check.fault != MemberFault::None) return check;
    if (std::fgetc(input.get()) != EOF) {
        std::uint64_t length = compared + 1;
        while (std::fgetc(input.get()) != EOF) ++length;
        return {MemberFault::InputLength, length, compared, check.produced};
    }
    return check;
}

// Opens the input a member was made of and compares the member's data with it, with `compare`;
// reports a failure. `compare` also tells whether the member's stream is fit for its next reader.
template <typename Compare>
bool member_matches(Console& console, const std::string& input_path, const std::string& shown_name,
                    const Compare& compare) {
    File input = open_for_reading(input_path);
    if (input == nullptr) {
        console_error_printf(console, "%s: it can no longer be read to check its compressed module; nothing was added.\n",
                             shown_name.c_str());
        return false;
    }
    bool usable = true;
    const MemberCheck check = compare(input, usable);
    input.reset();
    if (check.fault == MemberFault::None && usable) return true;
    console_error_printf(console, "%s: its compressed module does not decode back to it (%s); nothing was added.\n",
                         shown_name.c_str(), describe_member_check(check).c_str());
    return false;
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

bool staged_member_matches_input(Compressor& compressor, Console& console, File& staged,
                                 const std::string& input_path, const std::string& shown_name) {
    return member_matches(console, input_path, shown_name, [&](File& input, bool& usable) {
        MemberCheck check = {MemberFault::DataTruncated, 0, 0, 0};
        if (std::fseek(staged.get(), 0, SEEK_SET) == 0) check = compare_member_with_input(decoder_of(compressor), staged, input);
        // The stream goes back to offset 0 for the insertion that reads it next.
        usable = check.fault != MemberFault::None || std::fseek(staged.get(), 0, SEEK_SET) == 0;
        return check;
    });
}

bool member_bytes_match_input(Compressor& compressor, Console& console, const std::uint8_t* member, std::size_t size,
                              const std::string& input_path, const std::string& shown_name) {
    return member_matches(console, input_path, shown_name, [&](File& input, bool&) {
        return compare_member_bytes_with_input(decoder_of(compressor), member, size, input);
    });
}

bool ready_member_is_sound(Compressor& compressor, Console& console, File& member, const std::string& shown_name) {
    MemberHeader header;
    MemberCheck check = {MemberFault::DataTruncated, 0, 0, 0};
    if (std::fseek(member.get(), 0, SEEK_SET) == 0) check = decode_member_file(decoder_of(compressor), member, DecodeSink{}, header);
    if (check.fault == MemberFault::None && std::fseek(member.get(), 0, SEEK_SET) == 0) return true;
    console_error_printf(console, "%s is a damaged LZH member (%s); nothing was added.\n", shown_name.c_str(),
                         describe_member_check(check).c_str());
    return false;
}
