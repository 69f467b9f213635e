// Image geometry and the image window.
//
// A BIOS image is 128 KB or 256 KB. Its top 128 KB begins at the image base (0, or 20000h in
// a file of exactly 256 KB) with the system BIOS module and ends with the decompression block
// (marked "= Vermo Decompression Bios =") and the boot block, whose record "*BBSS*" gives the
// decompression block's offset and, for a 128 KB image, the module area's end.
//
// The module area is edited through a 64 KB window, one bank of the file at a time:
//
//   128 KB image, marker found     window = file 10000h..1FFFFh, module area start..end
//   256 KB image, marker found     window = file 0..FFFFh (bank 1), later 10000h..1FFFFh (bank 2),
//                                  module area 0..10000h in each
//   no marker                      window = file 0..FFFFh, module area 0..8000h
//
// A window byte at offset w is the file byte at window origin + w. The window only ever moves
// forward, from the first 64 KB to the second, and only in a 256 KB image.
//
// Set-up checks what it derives before any step may edit the image; an image that fails is
// still listed, as it stands, but every editing step is refused:
//
//   no marker     the module area must begin with a module header (method "-lh5-" or "-lh0-")
//                 or with erased space (its first 32 bytes FFh); anything else is another
//                 kind of file, whose first bytes an insertion would overwrite
//   128 KB image  the record's module-area end must lie at or before the decompression block,
//                 which the module area would otherwise cover
//
// The image is open, and locked against other runs, from the set-up to the close. The run's
// writes (the window written back before a move to the second 64 KB, and at the end) go to a
// working copy of the image that the first of them makes; once the working copy exists the
// move, and every read of the 64 KB the window does not hold, reads from it too. Closing the image commits the working copy: it
// replaces the image in one step, so that the image is always either the old one or the whole
// new one (platform/commit.h). Where the image's folder takes no working copy, the writes go
// to the image itself, after a notice.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "image/chain.h"
#include "lzh/module_format.h"
#include "platform/commit.h"
#include "platform/files.h"
#include "platform/image_lock.h"
#include "platform/memory.h"

struct Console;

inline constexpr std::uint32_t kWindowSize = kBankSize;        // the window holds one bank
inline constexpr std::uint32_t kLargeImageSize = 0x40000;      // the only size with image base 20000h
inline constexpr std::uint32_t kLargeImageBase = 0x20000;      // a 256 KB image's top 128 KB begins here
inline constexpr std::uint32_t kSmallestImageSize = 0x20000;   // smaller files are refused
inline constexpr std::uint32_t kSecondBankOrigin = kBankSize;  // file offset of the second 64 KB
inline constexpr std::uint32_t kScanOffset = 0x14000;          // boot-block scan range, from the image base
inline constexpr std::uint32_t kScanSize = 0xC000;
inline constexpr std::uint32_t kDefaultDecompressionOffset = 0xC000;
inline constexpr std::uint32_t kDefaultAreaEnd = 0xB000;
inline constexpr std::uint32_t kNoMarkerAreaEnd = 0x8000;
inline constexpr const char kBootRecordSignature[] = "*BBSS*";
inline constexpr const char kDecompressionMarker[] = "= Vermo Decompression Bios =";  // then a 00h byte

// The bytes of the window. Every byte is read from the image (or set to FFh past its end) before
// anything looks at it, so sizing the window fills nothing.
using ImageWindow = std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>>;

// Why an image can be listed but not edited.
enum class EditRefusal {
    None,                   // the image can be edited
    NoChainAtStart,         // no marker, and the module area begins with no module and no free space
    AreaPastDecompression,  // the record puts the module-area end past the decompression block
};

struct ImageState {
    File file;                             // the open image, locked until it is closed
    bool read_only = false;                // opened for reading only: it can be listed, not changed
    WorkingCopy working;                   // where the run's writes go, once the first has made it
    bool in_place = false;                 // the folder takes no working copy: writes go to `file`
    bool write_failed = false;             // a write of the run failed, or the read of the second 64 KB
                                           // before one: nothing more is written
    int commit_error = 0;                  // why the commit of the working copy failed (`errno`), 0 if it did not
    Console* notices = nullptr;            // where the in-place notice goes (standard error); null: unsaid
    std::string name;                      // the image name as given
    std::uint64_t file_size = 0;           // size of the file when it was opened
    std::uint32_t image_base = 0;          // 0 or 20000h
    std::uint32_t record_offset = 0;       // scan-range offset of "*BBSS*"; meaningful when record_found
    bool record_found = false;
    std::uint16_t decompression_offset = 0xFFFF;  // from the record; FFFFh when not given
    bool marker_found = false;
    std::uint32_t area_start = 0;          // window offset where every walk of the chain begins
    std::uint32_t area_end = 0;            // window offset, exclusive, where the module area ends
    ImageWindow window;                    // 64 KB image window
    std::uint32_t window_origin = 0;       // file offset of window offset 0: 0 or 10000h
    int window_bank = 0;                   // 0 without marker, 1 with; +1 at the move to the second 64 KB
    bool window_dirty = false;             // the window holds changes the file lacks
    EditRefusal edit_refusal = EditRefusal::None;  // why no step may edit the image
};

// A 256 KB image: its module area has two banks, the file's first and second 64 KB.
constexpr bool has_two_banks(const ImageState& image) { return image.image_base == kLargeImageBase; }

// The window holds the first bank of a 256 KB image, and a walk may still move it on to the
// second. Once it holds the second it never moves again (in an image without the marker the
// bank number alone, 0 and then 1, would allow a second move).
constexpr bool window_holds_first_of_two_banks(const ImageState& image) {
    return has_two_banks(image) && image.window_origin == 0;
}

enum class SetupResult {
    Ready,      // the image is open and the window loaded
    NotFound,   // the file could not be opened; "%s file not found" was printed
    TooShort,   // the file is shorter than 128 KB; a message was printed, nothing changed
    NotAFile,   // the name denotes a FIFO, a device or a socket, never read; a message was printed
    InUse,      // another program holds the file and lets no other open it; a message was printed
    ReadFailed, // a read of the image failed: "Can't read %s: %s\n" was printed, nothing changed
};

// Starts `image` afresh with the image `name` open for `access` and locked against other runs
// (platform/image_lock.h): sets `name`, `file` and `read_only`. While another run holds the
// lock it says "Waiting for another run on %s to finish...\n" once on standard error and waits.
// NotFound, with `file` empty, when the name does not open; NotAFile when it denotes no ordinary
// file, after "%s is %s, not a file: it cannot be an image.\n" on standard error ("a FIFO", "a
// character device", ...); InUse when another program holds it for itself, after "%s is in use
// by another program, which keeps others from opening it: %s.\n" with the system's reason.
SetupResult open_image_locked(Console& console, const std::string& name, ImageState& image, ImageAccess access);

// Opens and locks the image, finds the module area and loads the window. While another run
// holds the image's lock it says so once on standard error and waits.
SetupResult setup_image(Console& console, const std::string& name, ImageState& image);

// The part of the set-up after the open, for an image whose `file` and `name` are set: finds
// the module area and loads the window, reading the file only. TooShort closes the file.
SetupResult find_module_area(Console& console, ImageState& image);

// After "%s file not found": for a name that is there but did not open (`error`, an errno other
// than ENOENT: no permission, a read error), "Can't open %s: %s\n" on standard error.
void print_open_failure(Console& console, const std::string& name, int error);

// The message of an image whose geometry refuses editing (`edit_refusal`), on standard error:
//   "IMAGE holds no module chain at its start: it is not an image this tool can edit.\n"
//   "IMAGE: its boot-block record puts the module-area end at FFFFh, past the decompression
//    block at C000h: it is not an image this tool can edit.\n"
void print_edit_refusal(Console& console, const ImageState& image);

// Reads file offsets 10000h to 1FFFFh into the window (from the working copy, once there is
// one); origin 10000h, bank raised by one. The window is not written back first. Returns false
// when those 64 KB could not be read whole (a read failed, or the file was cut short since the
// set-up): the window then holds no bank to go on with.
bool load_second_bank(ImageState& image);

// Moves the window on to the second 64 KB of the file. The first 64 KB is written back first
// when `write_first` is asked for or when the window holds changes the file lacks, so that no
// edit is ever dropped by a move. Returns false, without moving, when that write fails, and
// false when the second 64 KB cannot be read whole; either way `write_failed` is set, so that
// the run writes nothing more and leaves the image as it was.
bool move_to_second_bank(ImageState& image, bool write_first);

// The bank the window holds, for the chain judgement.
ChainBank window_chain_bank(const ImageState& image);

// The other 64 KB of a 256 KB image as a bank for the chain judgement: its bytes, read where
// the run's bytes are (read_other_bank), and the bank over them.
struct OtherBank {
    ImageWindow bytes;  // the 64 KB read
    ChainBank bank;     // over `bytes`, with the geometry's module area and the bytes' file origin
};
// Nothing for an image of another size.
std::optional<OtherBank> read_other_chain_bank(const ImageState& image);

// Reads the 64 KB of a 256 KB image's module area that the window does not hold, where the
// run's current bytes are (the working copy once the run has one, else the image): file
// offsets 10000h to 1FFFFh while the window holds the first, 0 to FFFFh while it holds the
// second. Neither moves nor writes the window; bytes the file lacks read as FFh. Returns the
// file offset of the bytes read, or nothing for an image of another size or a read that failed.
std::optional<std::uint32_t> read_other_bank(const ImageState& image, ImageWindow& bank);

// Writes `bank` (64 KB) as the 64 KB of a 256 KB image's module area that the window does not
// hold, where the run's writes go (the working copy, which the first write makes, as for
// write_back). Returns false, and records the failure in `write_failed`, when the image has no
// other 64 KB, is read-only, a write failed before, or the system did not take every byte.
bool write_other_bank(ImageState& image, const ImageWindow& bank);

// Writes the whole window at the window origin to the working copy, which the first write
// makes, or to the image itself where no working copy can be made ("Can't make a working copy
// of %s: it is written in place.\n" on `notices` first). Returns false, and records the failure
// in `write_failed`, when the image is read-only, a write failed before, or the system did not
// take every byte.
bool write_back(ImageState& image);

// Ends the run's use of the image: commits the working copy when the run wrote one and no
// write failed, deletes it otherwise; then closes the image, which releases its lock, and the
// window. Returns false when a write of the run failed or the commit did; the image is then
// as it was before the run, unless it was written in place.
bool close_image(ImageState& image);

// Reads `count` bytes at `offset`; bytes past the end of the file read as FFh. False when the
// read failed (the buffer then holds nothing to go by; `errno` says why).
bool read_image_bytes(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::size_t count);
