// Standard input, output and error that the process was started without.
//
// A program may be started with descriptor 0, 1 or 2 closed: `kelpix IMAGE /vga VGA.ROM >&-`,
// a launcher or a cron set-up that closes what it does not need. The system hands out the
// lowest free descriptor to the next file opened, so the image would then be opened on
// descriptor 1 or 2, and every message the console writes to "standard output" would land in
// the image. The cure is the customary one: before any file is opened, each of the three that
// is closed is opened on the null device, so that messages to it vanish and no file of the run
// can ever take its number.
#pragma once

// Opens the null device on each of descriptors 0, 1 and 2 that is closed. Call it first thing
// in the program, before anything opens a file.
void open_missing_standard_descriptors();
