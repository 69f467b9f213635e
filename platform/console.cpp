// Console output: the 80-column screen-line model and the two output streams.
#include "platform/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "platform/standard_descriptors.h"

namespace {

void send(Console& console, bool to_error, std::string_view bytes) {
    if (bytes.empty()) return;
    std::string* capture = to_error ? console.err_capture : console.out_capture;
    if (capture != nullptr) {
        capture->append(bytes);
        if (console.transcript != nullptr) console.transcript->append(bytes);
        return;
    }
    if (!to_error && console.out_error != 0) return;  // lost already; the run goes on
    int fd = to_error ? console.err_fd : console.out_fd;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const long n = write_descriptor(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A closed or full console loses the text; the run goes on, and its end tells.
            if (!to_error) console.out_error = n < 0 ? errno : EIO;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Sends the unsent part of the line and a line feed, and starts a new line.
void end_line(Console& console) {
    // Needs `sent` to be no larger than the line's length, or substr throws. When everything has
    // been sent, just the line feed goes out.
    std::string out = console.line.substr(console.sent);
    out.push_back('\n');
    send(console, false, out);
    console.line.clear();
    console.column = 0;
    console.sent = 0;
}

// The first pass reads a copy of the arguments, because a second pass may need `args` unread. Up
// to 255 characters fit in `small`; a result of 256 is formatted again into 257 bytes, and the
// resize then drops the terminating zero. A formatting error gives an empty text.
std::string format_text(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

}  // namespace

// The new console starts with an empty line of its own; text pending in `console` is neither taken
// over nor flushed.
Console console_on_standard_error(const Console& console) {
    Console errors;
    errors.out_fd = console.err_fd;
    errors.err_fd = console.err_fd;
    errors.out_capture = console.err_capture;
    errors.err_capture = console.err_capture;
    errors.transcript = console.transcript;
    return errors;
}

Console capturing_console(std::string* out, std::string* err, std::string* transcript) {
    Console console;
    console.out_capture = out;
    console.err_capture = err;
    console.transcript = transcript;
    return console;
}

void console_write(Console& console, std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            end_line(console);
            continue;
        }
        // The column never passes the end of the line, since moving right pads with blanks, so an
        // appended character always lands at the cursor.
        if (console.column < console.line.size()) {
            console.line[console.column] = c;
        } else {
            console.line.push_back(c);
        }
        ++console.column;
        // The wrap comes with the 80th character itself, so a line feed right after it gives an
        // empty line.
        if (console.screen_model && console.column >= kConsoleColumns) end_line(console);
    }
}

void console_printf(Console& console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    console_write(console, text);
}

void console_move_to_column(Console& console, std::size_t column) {
    // Column 0 counts as column 1. Under the screen model, anything past 80 stops at index 79.
    std::size_t target = column == 0 ? 0 : column - 1;
    if (console.screen_model && target >= kConsoleColumns) target = kConsoleColumns - 1;
    if (target > console.line.size()) console.line.append(target - console.line.size(), ' ');
    console.column = target;
}

bool console_set_screen_model(Console& console, bool on) {
    const bool was = console.screen_model;
    console.screen_model = on;
    if (!on || was) return was;
    // Every full 80 columns before the cursor are screen lines of their own.
    const std::size_t wrapped = console.column / kConsoleColumns * kConsoleColumns;
    // With the cursor at 170 and 100 characters sent, `wrapped` is 160: edge 80 is skipped, edge
    // 160 sends characters 100 to 159 and a line feed, and the cursor ends at column 10.
    for (std::size_t edge = kConsoleColumns; edge <= wrapped; edge += kConsoleColumns) {
        if (edge < console.sent) continue;  // sent already, past its wrap: the line runs on there
        std::string out = console.line.substr(console.sent, edge - console.sent);
        out.push_back('\n');
        send(console, false, out);
        console.sent = edge;
    }
    console.line.erase(0, wrapped);
    console.column -= wrapped;
    console.sent = console.sent > wrapped ? console.sent - wrapped : 0;
    return was;
}

// The line and cursor stay as they are, so later text continues the line and only its new part is
// sent.
void console_flush(Console& console) {
    if (console.sent < console.line.size()) {
        send(console, false, std::string_view(console.line).substr(console.sent));
        console.sent = console.line.size();
    }
}

void console_last_words(Console& console, std::string_view text) {
    console_flush(console);
    send(console, false, text);
    send(console, false, "\n");
    console.line.clear();
    console.column = 0;
    console.sent = 0;
}

bool console_output_complete(Console& console) {
    console_flush(console);
    return console.out_error == 0;
}

void console_error(Console& console, std::string_view text) {
    console_flush(console);
    send(console, true, text);
}

void console_error_printf(Console& console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    console_error(console, text);
}
