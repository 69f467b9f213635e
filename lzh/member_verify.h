// Checks of members before they go into an image: a member this system made must decode back
// to its input byte for byte, and a ready-made member must be sound (header checksum, sizes,
// data and CRC) before it is taken as it is. The checks say what they found; the caller tells
// the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lzh/lh5_decoder.h"
#include "lzh/compressor.h"
#include "platform/files.h"

// Decodes the member at the current position of `member` and compares its data with the whole
// of `input`, read from its current position: a difference is `Differs` (at the byte in
// `found`), data shorter or longer than the input `InputLength`.
MemberCheck compare_member_with_input(MemberDecoder& decoder, File& member, File& input);

// The same for the member held in the `size` bytes at `member`.
MemberCheck compare_member_bytes_with_input(MemberDecoder& decoder, const std::uint8_t* member, std::size_t size,
                                            File& input);

// How a member compared with the file it was made of.
struct InputComparison {
    bool input_opened = false;  // the file still opens; when false nothing was compared
    bool matches = false;       // the member decodes back to the file byte for byte
    MemberCheck check;          // what the decoding and the comparison found
};

// Compares the staging member `staged` with the file `input_path` it was made of. The member
// is read from offset 0, and `staged` is back at offset 0 afterwards (a stream that cannot be
// put back there does not match).
InputComparison compare_staged_member(Compressor& compressor, File& staged, const std::string& input_path);

// The same for a member held in the `size` bytes at `member` (a module about to be placed in
// the image, read from the staging stream).
InputComparison compare_member_bytes(Compressor& compressor, const std::uint8_t* member, std::size_t size,
                                     const std::string& input_path);

// Checks the ready-made member at the start of `member`: header checksum, sizes, data and CRC.
// Fills `header` with what its header holds, and hands the data to `sink` as it is decoded;
// fault None when the member is sound and `member` is back at offset 0.
MemberCheck check_ready_member(Compressor& compressor, File& member, MemberHeader& header, const DecodeSink& sink = {});
