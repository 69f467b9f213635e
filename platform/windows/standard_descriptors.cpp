// Filling closed standard descriptors with the null device, the console's line ends, and text for
// a console written as UTF-16.
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/windows/host.h"

namespace {

// The first bytes of a UTF-8 character that the last write to a console ended in, for each of
// descriptors 1 and 2, to be sent with the rest of the character.
std::string g_pending[3];

// How many bytes at the end of `text` begin a UTF-8 character that they do not complete.
std::size_t incomplete_tail(const std::string& text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

void open_missing_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // A process started without one of them has no handle there: the C library gives -1, or
        // -2 for a standard descriptor it has no stream for, and a handle of 0 is none either.
        const std::intptr_t os_handle = ::_get_osfhandle(fd);
        if (os_handle != -1 && os_handle != -2 && os_handle != 0) {
            ::SetLastError(NO_ERROR);
            const HANDLE handle = reinterpret_cast<HANDLE>(os_handle);
            if (::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR) continue;
        }
        const int null = ::_open("NUL", _O_RDWR | _O_BINARY);
        if (null >= 0 && null != fd) {
            ::_dup2(null, fd);
            ::_close(null);
        }
    }
    // Text written to standard output and error ends its lines with CR LF, as every Windows
    // console program's does, on a console and redirected alike (`write_descriptor` puts the CR
    // before each line feed). Files are written in binary and stay as on any host.
    ::_setmode(1, _O_TEXT);
    ::_setmode(2, _O_TEXT);
}

long write_descriptor(int fd, const char* bytes, std::size_t count) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD mode = 0;
    const bool console = fd >= 1 && fd <= 2 && ::GetConsoleMode(handle, &mode);
    std::string text = console ? g_pending[fd] + std::string(bytes, count) : std::string(bytes, count);
    std::wstring wide;
    if (console) {
        const std::size_t tail = incomplete_tail(text);
        g_pending[fd] = text.substr(text.size() - tail);
        text.resize(text.size() - tail);
        // Bytes that are no UTF-8 come out as U+FFFD, as any console shows them.
        const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    }
    // Each line end as CR LF; a file or a pipe gets the bytes as they are otherwise.
    std::wstring wide_lines;
    std::string lines;
    if (console) {
        for (wchar_t c : wide) {
            if (c == L'\n') wide_lines.push_back(L'\r');
            wide_lines.push_back(c);
        }
    } else {
        for (char c : text) {
            if (c == '\n') lines.push_back('\r');
            lines.push_back(c);
        }
    }
    const std::size_t total = console ? wide_lines.size() : lines.size();
    for (std::size_t done = 0; done < total;) {
        DWORD written = 0;
        const DWORD left = static_cast<DWORD>(total - done);
        const BOOL ok = console ? ::WriteConsoleW(handle, wide_lines.data() + done, left, &written, nullptr)
                                : ::WriteFile(handle, lines.data() + done, left, &written, nullptr);
        if (!ok || written == 0) {
            set_errno_from(ok ? ERROR_HANDLE_DISK_FULL : ::GetLastError());
            return -1;
        }
        done += written;
    }
    return static_cast<long>(count);
}
