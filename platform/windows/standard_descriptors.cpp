// Filling closed standard descriptors with the null device, and the console's line ends.
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>

void open_missing_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != static_cast<std::intptr_t>(-1)) continue;
        const int null = ::_open("NUL", _O_RDWR | _O_BINARY);
        if (null >= 0 && null != fd) {
            ::_dup2(null, fd);
            ::_close(null);
        }
    }
    // Text written to standard output and error ends its lines with CR LF, as every Windows
    // console program's does, on a console and redirected alike; the C library's text mode
    // puts the CR before each line feed. Files are written in binary and stay as on any host.
    ::_setmode(1, _O_TEXT);
    ::_setmode(2, _O_TEXT);
}
