// Standard input, output and error that the process was started without.
//
// A program may be started with descriptor 0, 1 or 2 closed: `kelpix IMAGE /vga VGA.ROM >&-`,
// a launcher or a cron set-up that closes what it does not need. The system hands out the
// lowest free descriptor to the next file opened, so the image would then be opened on
// descriptor 1 or 2, and every message the console writes to "standard output" would land in
// the image. The cure is the customary one: before any file is opened, each of the three that
// is closed is opened on the null device, so that messages to it vanish and no file of the run
// can ever take its number.
//
// Text for the standard descriptors goes out through `write_descriptor`. The bytes are UTF-8. A
// file or a pipe receives them as they are; a Windows console, whose code page is seldom UTF-8,
// would show a name such as "Видео.BIN" as the characters of its bytes, so text for a console
// is turned into UTF-16 and written with the console's own wide call. A character whose bytes
// are split between two writes is held back until its last byte comes.
#pragma once

#include <cstddef>

// Opens the null device on each of descriptors 0, 1 and 2 that is closed. Call it first thing
// in the program, before anything opens a file.
void open_missing_standard_descriptors();

// Writes `count` bytes of text to descriptor `fd` as write() does: the number of bytes taken, or
// -1 with `errno` set.
long write_descriptor(int fd, const char* bytes, std::size_t count);
