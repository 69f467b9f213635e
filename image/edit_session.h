// The edit session: one run's hold on an image — the open, locked file, the image's bytes as
// the run has them, the 64 KB window the steps edit, and the working copy the run writes.
//
// The set-up opens the image (locked against other runs, platform/image_lock.h), reads its
// first bytes — every byte the geometry and the module area use, kGeometryReach at most — into
// `bytes`, finds the geometry in them (image/geometry.h) and sets the window on the first bank.
// From then on every read of the run comes from `bytes`, never from the file: the window is
// `bytes` seen at the window origin, so what a step changes in it is what the next step reads,
// in either 64 KB.
//
// The window is edited one bank at a time:
//
//   128 KB image, marker found     window = file 10000h..1FFFFh
//   256 KB image, marker found     window = file 0..FFFFh (bank 1), later 10000h..1FFFFh (bank 2)
//   no marker                      window = file 0..FFFFh (bank 0; in a 256 KB file later bank 1,
//                                  10000h..1FFFFh)
//
// The window only ever moves forward, from the first 64 KB to the second, and only in a 256 KB
// image; the move writes back first what the window holds that the file lacks, so that no edit
// is ever dropped. The run's writes (the window written back before a move, and at the end) go
// to a working copy of the image that the first of them makes (platform/commit.h). The commit,
// an explicit call at the end of a run that succeeded, replaces the image by the working copy
// in one step, so that the image is always either the old one or the whole new one. A session
// that goes without its commit (a failed run, an early return) discards its working copy and
// closes the image as its members go, which releases the lock. Where the image's folder takes
// no working copy, the writes go to the image itself, after a notice.
//
// A session may also stand on bytes alone, with no file (`start_session_on_bytes`): its edits
// stay in `bytes`, its writes and its commit write nothing. The fuzz targets edit that way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/chain.h"
#include "image/geometry.h"
#include "image/image_file.h"
#include "platform/commit.h"
#include "platform/files.h"

struct Console;

struct EditSession {
    EditSession() = default;
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;
    EditSession(EditSession&&) = default;  // `bytes` keeps its buffer, so `window` stays valid
    EditSession& operator=(EditSession&&) = default;

    File file;                             // the open image, locked until the commit; null: bytes alone
    bool read_only = false;                // opened for reading only: it can be listed, not changed
    WorkingCopy working;                   // where the run's writes go, once the first has made it
    bool in_place = false;                 // the folder takes no working copy: writes go to `file`
    bool write_failed = false;             // a write of the run failed: nothing more is written
    int commit_error = 0;                  // why the commit of the working copy failed (`errno`), 0 if it did not
    Console* notices = nullptr;            // where the in-place notice goes (standard error); null: unsaid
    std::string name;                      // the image name as given
    std::string output;                    // the file the run's result goes to instead of the image
                                           // (output_target's path); empty: the image itself
    File output_lock;                      // the existing output, locked as an image is until the
                                           // commit; null: none was there
    bool notice_in_place = false;          // bytes alone standing for an image whose folder takes no
                                           // working copy (a dry run): the first write gives the
                                           // in-place notice, as the run itself would
    ImageGeometry geometry;                // where the module area lies
    ImageBytes bytes;                      // the file's first bytes (kGeometryReach at most), as the run has them
    std::span<std::uint8_t> window;        // the 64 KB of `bytes` at the window origin
    std::uint32_t window_origin = 0;       // file offset of window offset 0: 0 or 10000h
    int window_bank = 0;                   // 0 without marker, 1 with; +1 at the move to the second 64 KB
    bool window_dirty = false;             // the window holds changes the file lacks
};

// The window holds the first bank of a 256 KB image, and a walk may still move it on to the
// second. Once it holds the second it never moves again (in an image without the marker the
// bank number alone, 0 and then 1, would allow a second move).
constexpr bool window_holds_first_of_two_banks(const EditSession& session) {
    return has_two_banks(session.geometry) && session.window_origin == 0;
}

// Opens the image for a run that edits it and starts the session, the window on the first
// bank. A name that does not open prints "%s file not found" (no line feed) on standard output.
SetupResult open_edit_session(Console& console, const std::string& name, EditSession& session);

// Opens the image for a run whose result goes to another file, `output` (a path as
// output_target gives it, platform/commit.h), and starts the session: the image is opened for
// reading only, under the shared lock of a reading run, and never written; the working copy is
// made beside `output` (never in place: a folder that takes none fails the run's first write),
// and the commit puts it there with the image's permission bits. An output that exists is
// locked as an editing run locks its image, until the commit (platform/image_lock.h), with
// "Waiting for another run on %s to finish...\n" (`shown_output`) on standard error before a
// wait. A name that does not open prints "%s file not found" (no line feed) on standard output.
SetupResult open_output_session(Console& console, const std::string& name, const std::string& output,
                                const std::string& shown_output, EditSession& session);

// Opens the image for a dry run and starts a session on its bytes alone: the image is opened for
// reading only, under the shared lock of a reading run, which `lock` holds from then on, and no
// write of the session reaches it. The session is read-only, and gives the in-place notice at its
// first write, where the image itself would be (a file the user may not write, a folder that takes
// no new file), so that the dry run says what the run would say. A name that does not open prints
// "%s file not found" (no line feed) on standard output.
SetupResult open_dry_run_session(Console& console, const std::string& name, EditSession& session, File& lock);

// Starts a session on `bytes` alone (an image of `file_size` bytes whose first bytes they are),
// with no file: false when the image is too short to be one.
bool start_session_on_bytes(EditSession& session, const std::string& name, std::span<const std::uint8_t> bytes,
                            std::uint64_t file_size);

// The bank the window holds, for the chain judgement.
ChainBank window_chain_bank(const EditSession& session);

// The other 64 KB of a 256 KB image as the run has them, for the chain judgement: the second
// while the window holds the first, the first once it holds the second. Nothing for an image
// of another size.
std::optional<ChainBank> other_chain_bank(const EditSession& session);

// Moves the window on to the second 64 KB of the file: origin 10000h, bank raised by one. The
// first 64 KB is written back first when `write_first` is asked for or when the window holds
// changes the file lacks, so that no edit is ever dropped by a move. Returns false, without
// moving, when that write fails; `write_failed` is then set, so that the run writes nothing
// more and leaves the image as it was.
bool move_to_second_bank(EditSession& session, bool write_first);

// Writes the whole window at the window origin to the working copy, which the first write
// makes, or to the image itself where no working copy can be made ("Can't make a working copy
// of %s: it is written in place.\n" on `notices` first). Returns false, and records the failure
// in `write_failed`, when the image is read-only, a write failed before, the image is no longer
// the size it had at the set-up, or the system did not take every byte. A session on bytes
// alone writes nothing and succeeds.
bool write_back(EditSession& session);

// Puts `bank` (64 KB) in place of the 64 KB of a 256 KB image's module area that the window
// does not hold: into the run's bytes, and at once where the run's writes go (the working copy,
// which the first write makes, as for write_back). Returns false, and records the failure in
// `write_failed`, when the image has no other 64 KB, `bank` is not 64 KB, or the write fails
// as write_back's would. A session on bytes alone keeps it in its bytes.
bool write_other_bank(EditSession& session, std::span<const std::uint8_t> bank);

// The end of a run that succeeded: commits the working copy when the run wrote one and no write
// failed, and closes the image, which releases its lock. A session for an output commits one
// whatever the run wrote: the output is then a copy of the image. Returns false when a write of the run
// failed or the commit did; the image is then as it was before the run, unless it was written
// in place. A session that is never committed discards its working copy as it goes.
bool commit_edit_session(EditSession& session);
