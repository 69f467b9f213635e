// Names, error numbers, streams and unique files on Windows.
#include "platform/windows/host.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

// Carries UTF-8 names into the system's wide calls and system handles into C streams. A name
// passes through `widen` before a file is opened, and `open_shared` reports a failure through
// `errno`, which `create_unique_file` reads to tell a taken name from a real error. The handle
// then goes to `stream_on`, which takes it over whether or not a stream results, and `handle_of`
// leads back from the stream to the handle.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // This call just measures. Without MB_ERR_INVALID_CHARS, malformed bytes would be replaced and
    // the name could reach a different file.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(const wchar_t* text, int length) {
    // Passing -1 on would make the system count the terminating zero, which would then end up
    // inside the string.
    if (length == -1) length = static_cast<int>(::wcslen(text));
    if (length <= 0) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

namespace {

LastSystemError g_last_error;  // one thread does the run's work

}  // namespace

LastSystemError last_system_error() { return g_last_error; }

void set_errno_from(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED: errno = EACCES; break;
    case ERROR_SHARING_VIOLATION:  // another program holds it open and lets no other opener in
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: errno = EBUSY; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NO_DATA:  // a pipe whose reader has gone
    case ERROR_BROKEN_PIPE: errno = EPIPE; break;
    default: errno = EIO; break;
    }
    g_last_error = {error, errno};
}

HANDLE open_shared(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    const std::wstring wide = widen(path);
    if (wide.empty()) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) set_errno_from(::GetLastError());
    return handle;
}

File stream_on(HANDLE handle, const char* mode) {
    if (handle == INVALID_HANDLE_VALUE) return File();
    const std::string text = mode;
    int flags = _O_BINARY;
    if (text.find('+') != std::string::npos) {
        flags |= _O_RDWR;
    } else {
        flags |= text[0] == 'r' ? _O_RDONLY : _O_WRONLY;
    }
    if (text[0] == 'a') flags |= _O_APPEND;
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
    if (fd < 0) {
        ::CloseHandle(handle);
        return File();
    }
    std::string stream_mode;
    // Dropping 'b' here and adding it once at the end turns "w+b" into "w+b" and "rb+" into "r+b".
    for (char c : text) {
        if (c != 'e' && c != 'b') stream_mode.push_back(c);  // close-on-exec is the default here
    }
    stream_mode.push_back('b');
    std::FILE* stream = ::_fdopen(fd, stream_mode.c_str());
    // The descriptor owns the handle by now, so `_close` releases both; a `CloseHandle` on top
    // would close it twice.
    if (stream == nullptr) ::_close(fd);
    return File(stream);
}

HANDLE handle_of(std::FILE* file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))); }

HANDLE create_unique_file(const std::string& prefix, std::string& path) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    // The process id in the upper half separates two runs that read the same counter value.
    std::uint64_t seed = static_cast<std::uint64_t>(now.QuadPart) ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // The upper bits are used because the low bits of such a generator repeat after short
            // periods. `sizeof` counts the terminating zero, hence the 1 taken off: 36 characters.
            name.push_back(kLetters[(seed >> 33) % (sizeof kLetters - 1)]);
        }
        // CREATE_NEW makes the test for the name and the creation one step, so two processes
        // cannot both get it.
        HANDLE handle = open_shared(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
        if (handle != INVALID_HANDLE_VALUE) {
            path = name;
            return handle;
        }
        // Another name helps just when this one is taken; a missing or read-only folder would
        // refuse them all.
        if (errno != EEXIST) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}
