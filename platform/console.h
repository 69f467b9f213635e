// Console output: standard output through an 80-column screen-line model, standard error direct.
//
// The system prints its messages and the listing on a console. Two things matter about it:
//
//  * A write that fails loses the text, and the run goes on: what it does must not depend on
//    whether anybody reads what it prints. The failure is kept, and the end of every command
//    asks for it (`console_output_complete`), so that a report that was lost is never taken for
//    one that was written.
//  * Output goes out as it is written, so progress on standard error and text on standard
//    output interleave as written. Standard output is held back only as far as the current
//    screen line: a line is sent at its line feed, when it wraps at column 80, before anything
//    goes to standard error, and at every explicit flush. Holding the line lets the listing
//    move its cursor back over a column that ran long, as a real console would.
//  * The listing moves the cursor to given columns. Moving right writes blanks up to the
//    column; moving left lets the next text overwrite what stands there. While the console
//    models the screen (`screen_model`, set by the listing), text that reaches column 80
//    continues on the next line. What a pipe receives of the listing is therefore exactly what
//    an 80-column console would show, without any escape sequence; other messages go out as
//    written, so that a long file name is never broken in two.
//  * Messages without a line feed may fill more than 80 columns before the listing begins. The
//    console has wrapped them at every 80 columns, so when the screen model is switched on the
//    pending line is laid out the same way: each full 80 columns of it ends with a line feed
//    (where that part has not been sent yet), and the listing goes on from the cursor's column
//    on the last, partial screen line, whose columns its cursor moves then address.
//
// A console can capture both streams into strings instead of file descriptors, so that tests
// see every byte; `transcript` then records both streams in the order they were sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/compiler.h"

inline constexpr std::size_t kConsoleColumns = 80;

struct Console {
    int out_fd = 1;                        // standard output, when not captured
    int err_fd = 2;                        // standard error, when not captured
    std::string* out_capture = nullptr;    // captures standard output instead of out_fd
    std::string* err_capture = nullptr;    // captures standard error instead of err_fd
    std::string* transcript = nullptr;     // both streams as sent, in order (captures only)
    std::string line;                      // current screen line of standard output
    std::size_t column = 0;                // cursor column on that line, counted from 0
    std::size_t sent = 0;                  // characters of `line` already sent
    bool screen_model = false;             // wrap at column 80 as an 80-column console does
    int out_error = 0;                     // why the first write to standard output that failed did
                                           // (`errno`); 0 while every byte went out. Nothing more is
                                           // sent there after it
};

// Makes a console whose two streams are captured into the given strings.
Console capturing_console(std::string* out, std::string* err, std::string* transcript = nullptr);

// A console whose standard output is `console`'s standard error, for the messages of an
// operation that prints to standard output when they must not mix with a report there.
Console console_on_standard_error(const Console& console);

// Standard output.
void console_write(Console& console, std::string_view text);
void console_printf(Console& console, const char* format, ...) KELPIX_PRINTF_FORMAT(2, 3);
// Moves the cursor to a column of the current line, counted from 1 at the left edge.
void console_move_to_column(Console& console, std::size_t column);
// Switches the 80-column screen model on or off and returns what it was. Switching it on lays
// out the pending line as the console has wrapped it (above).
bool console_set_screen_model(Console& console, bool on);

// Sends whatever of the current line has not been sent yet.
void console_flush(Console& console);

// Sends the pending line and then `text` and a line feed, holding none of it back: the last
// words of a run that may have no memory left (nothing is allocated for them).
void console_last_words(Console& console, std::string_view text);

// The end of a command's output: sends what is pending, and tells whether every byte of standard
// output reached it (a full disk, a closed pipe, a file-size limit lose it: `out_error` then
// says why).
bool console_output_complete(Console& console);

// Standard error; the pending standard-output line is sent first.
void console_error(Console& console, std::string_view text);
void console_error_printf(Console& console, const char* format, ...) KELPIX_PRINTF_FORMAT(2, 3);
