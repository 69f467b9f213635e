// Checks of members before they go into an image: a member this system made must decode back
// to its input byte for byte, and a ready-made member must be sound (header checksum, sizes,
// data and CRC) before it is taken as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lzh/lh5_decoder.h"
#include "lzh/compressor.h"
#include "platform/files.h"

struct Console;

// Decodes the member at the current position of `member` and compares its data with the whole
// of `input`, read from its current position: a difference is `Differs` (at the byte in
// `found`), data shorter or longer than the input `InputLength`.
MemberCheck compare_member_with_input(MemberDecoder& decoder, File& member, File& input);

// The same for the member held in the `size` bytes at `member`.
MemberCheck compare_member_bytes_with_input(MemberDecoder& decoder, const std::uint8_t* member, std::size_t size,
                                            File& input);

// Whether the staging member `staged` decodes back to the file `input_path` it was made of.
// When it does not: "%s: its compressed module does not decode back to it (%s); nothing was
// added.\n" on standard error, with `shown_name` and the reason; when the input no longer opens:
// "%s: it can no longer be read to check its compressed module; nothing was added.\n". The
// member is read from offset 0, and `staged` is back at offset 0 afterwards.
bool staged_member_matches_input(Compressor& compressor, Console& console, File& staged,
                                 const std::string& input_path, const std::string& shown_name);

// The same check and messages for a member held in the `size` bytes at `member` (a module about
// to be placed in the image, read from the staging stream).
bool member_bytes_match_input(Compressor& compressor, Console& console, const std::uint8_t* member, std::size_t size,
                              const std::string& input_path, const std::string& shown_name);

// Whether the ready-made member at the start of `member` is sound. When it is not:
// "%s is a damaged LZH member (%s); nothing was added.\n" on standard error, with `shown_name`
// and the reason. The member is read from offset 0, and `member` is back there afterwards.
bool ready_member_is_sound(Compressor& compressor, Console& console, File& member, const std::string& shown_name);
