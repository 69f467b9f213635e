// Opening an image file for a command: the lock, the file's first bytes and its geometry.
//
// Every command that looks at an image opens it here: an editing run for reading and writing
// with the exclusive lock; --check, --extract, --diff, a run whose result goes to another file
// and a dry run for reading only, with the shared lock (platform/image_lock.h). What it hands
// on is the open file and the bytes the geometry and the module area use, read once
// (image/geometry.h); nothing here writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image/geometry.h"
#include "platform/files.h"
#include "platform/image_lock.h"

struct Console;

enum class SetupResult {
    Ready,      // the image is open and its geometry found
    NotFound,   // the file could not be opened
    TooShort,   // the file is shorter than 128 KB; a message was printed, nothing changed
    NotAFile,   // the name denotes a FIFO, a device or a socket, never read; a message was printed
    InUse,      // another program holds the file and lets no other open it; a message was printed
    ReadFailed, // a read of the image failed: "Can't read %s: %s\n" was printed, nothing changed
};

// An image file opened for a command, with its first bytes and its geometry.
struct OpenedImage {
    File file;                // open and locked for the command's access
    bool read_only = false;   // opened for reading only
    ImageBytes bytes;         // the file's first bytes, kGeometryReach at most
    ImageGeometry geometry;   // found in `bytes`
    int open_error = 0;       // NotFound: why the name did not open (`errno`)
};

// Opens the image `name` for `access`, locked against other runs, reads its first bytes and
// finds its geometry. While another run holds the lock it says "Waiting for another run on %s
// to finish...\n" once on standard error and waits. Says why on standard error when the name is
// no ordinary file ("%s is %s, not a file: it cannot be an image.\n"), another program holds it
// for itself ("%s is in use by another program, which keeps others from opening it: %s.\n"), the
// file is too short, or a read fails ("Can't read %s: %s\n": a read that fails is never taken
// for erased bytes); says nothing when it does not open (NotFound, `open_error` saying why), so
// that each command reports that in its own words, print_open_failure after them.
SetupResult open_image(Console& console, const std::string& name, ImageAccess access, OpenedImage& opened);

// Takes `bytes`, the first bytes of an image of `file_size` bytes, as open_image would have
// read them, with no file: what they lack of the first 256 KB reads as erased. False when the
// image is too short to be one.
bool open_image_bytes(std::span<const std::uint8_t> bytes, std::uint64_t file_size, OpenedImage& opened);

// After "%s file not found": for a name that is there but did not open (`error`, an errno other
// than ENOENT: no permission, a read error), "Can't open %s: %s\n" on standard error.
void print_open_failure(Console& console, const std::string& name, int error);
