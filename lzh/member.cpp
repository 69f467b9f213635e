// Module members and the compression driver.
#include "lzh/member.h"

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
