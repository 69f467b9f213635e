// The fault seam: plain streams in the product; in a test build, the count of file calls, the
// one made to fail, the log, and streams whose every system call passes the seam.
#include "platform/fault_seam.h"

#include <unistd.h>

#if !KELPIX_FAULT_SEAM

std::FILE* stream_on_descriptor(int fd, const char* mode) { return ::fdopen(fd, mode); }

int descriptor_of(std::FILE* file) { return ::fileno(file); }

#else

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kCallNames[] = {"open", "read", "write", "seek", "sync", "rename", "close", "make-temporary",
                                      "copy", "lock"};

// The seam's state for the whole process: the calls made and the one to fail. A test build's
// only global besides the signal table; it exists for the calls that reach it from anywhere.
struct Seam {
    bool started = false;
    unsigned long fail_at = 0;          // the call to fail, counted from 1; 0: none
    std::vector<FileCall> calls;        // every call made, in order
    std::string log_path;               // where the log goes at the end, or empty
};

Seam& seam() {
    static Seam state;
    return state;
}

void write_log() {
    const Seam& state = seam();
    std::FILE* log = std::fopen(state.log_path.c_str(), "w");  // the log itself bypasses the seam
    if (log == nullptr) return;
    for (std::size_t i = 0; i < state.calls.size(); ++i) {
        std::fprintf(log, "%zu %s%s\n", i + 1, kCallNames[static_cast<int>(state.calls[i])],
                     i + 1 == state.fail_at ? " failed" : "");
    }
    std::fclose(log);
}

void start() {
    Seam& state = seam();
    state.started = true;
    if (const char* at = std::getenv("KELPIX_FAULT_AT")) state.fail_at = std::strtoul(at, nullptr, 10);
    if (const char* log = std::getenv("KELPIX_FAULT_LOG")) {
        state.log_path = log;
        std::atexit(write_log);
    }
}

// The stream's descriptor, the cookie of its functions.
struct Cookie {
    int fd = -1;
};

// Table of the streams made here and their descriptors.
std::vector<std::pair<std::FILE*, Cookie*>>& streams() {
    static std::vector<std::pair<std::FILE*, Cookie*>> table;
    return table;
}

ssize_t cookie_read(void* cookie, char* buffer, std::size_t size) {
    if (file_call_fails(FileCall::Read)) return -1;
    for (;;) {
        const ssize_t got = ::read(static_cast<Cookie*>(cookie)->fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// A write that fails returns what it sent, 0 when nothing, as a stream's write function must
// (never a negative count); the C library then marks the stream's error.
ssize_t cookie_write(void* cookie, const char* buffer, std::size_t size) {
    if (file_call_fails(FileCall::Write)) return 0;
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::write(static_cast<Cookie*>(cookie)->fd, buffer + sent, size - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(sent);
}

int cookie_seek(void* cookie, off64_t* position, int whence) {
    if (file_call_fails(FileCall::Seek)) return -1;
    const off64_t at = ::lseek64(static_cast<Cookie*>(cookie)->fd, *position, whence);
    if (at < 0) return -1;
    *position = at;
    return 0;
}

int cookie_close(void* cookie) {
    Cookie* own = static_cast<Cookie*>(cookie);
    std::erase_if(streams(), [own](const auto& entry) { return entry.second == own; });
    const bool fails = file_call_fails(FileCall::Close);
    const int error = errno;
    const int closed = ::close(own->fd);  // a close that fails still gives the descriptor back
    delete own;
    if (fails) {
        errno = error;
        return -1;
    }
    return closed;
}

}  // namespace

bool file_call_fails(FileCall call) {
    Seam& state = seam();
    if (!state.started) start();
    // Nothing to fail and nothing to log: a long-lived process keeps no list that grows.
    if (state.fail_at == 0 && state.log_path.empty()) return false;
    state.calls.push_back(call);
    if (state.calls.size() != state.fail_at) return false;
    errno = EIO;
    return true;
}

void restart_fault_seam(unsigned long fail_at) {
    Seam& state = seam();
    if (!state.started) start();
    state.calls.clear();
    state.fail_at = fail_at;
}

std::FILE* stream_on_descriptor(int fd, const char* mode) {
    Cookie* cookie = new Cookie{fd};
    std::FILE* stream = ::fopencookie(cookie, mode, {cookie_read, cookie_write, cookie_seek, cookie_close});
    if (stream == nullptr) {
        delete cookie;
        return nullptr;
    }
    std::vector<std::pair<std::FILE*, Cookie*>>& table = streams();
    std::erase_if(table, [stream](const auto& entry) { return entry.first == stream; });  // a stream's address reused
    table.emplace_back(stream, cookie);
    return stream;
}

int descriptor_of(std::FILE* file) {
    for (const auto& [stream, cookie] : streams()) {
        if (stream == file) return cookie->fd;
    }
    return ::fileno(file);
}

#endif
