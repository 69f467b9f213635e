// A member made again by the stronger -lh5- encoder: the same header, smaller data.
//
// The new member takes the old one's header bytes whole (header size, name, load address,
// original size, CRC, attribute, level, system byte) but for the method, which becomes
// "-lh5-", the compressed size and the checksum. It is made only when it comes out smaller
// than the old member, and it is decoded again and compared with the data before it is handed
// out, so that no caller can take a member that does not give back what the old one did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh/compressor.h"
#include "lzh/member_header.h"

// Decodes the member at `member` (`available` bytes can be read) into `data`, which it
// replaces; its header into `header`. The fault, if any, is returned; `data` then holds what
// was decoded before it.
MemberCheck decode_member_data(Compressor& compressor, const std::uint8_t* member, std::size_t available,
                               MemberHeader& header, std::vector<std::uint8_t>& data);

// The member `member` (whose header is `header` and whose decoded data is `data`) made again
// by the stronger encoder, when that makes it smaller and the new member decodes back to
// `data`; empty otherwise (also when memory for it runs out).
std::vector<std::uint8_t> remake_member(Compressor& compressor, const std::uint8_t* member, const MemberHeader& header,
                                        const std::vector<std::uint8_t>& data);
