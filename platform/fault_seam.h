// The seam at which a test build makes the platform's file calls fail, one at a time.
//
// A test must see what the program does when any one of its file calls fails: an open, a read,
// a write, a seek, a sync, a rename, a close, the making of a unique file, the system's copy, a
// lock. Waiting for real faults finds only some of them, and a full disk or a file-size limit
// makes every later write fail too. So every such call of the platform layer first asks the
// seam, `file_call_fails`, and fails as the system would (returning its error, `errno` set to
// EIO) when the seam says so. The streams the platform makes pass the seam too: in a test build
// a stream is the C library's stream on functions of the seam's own (fopencookie), so that each
// read, write, seek and close that the C library makes for the callers' fread, fwrite, fseek,
// fflush and fclose asks first.
//
// The product is built without the seam: `file_call_fails` is then a constant false, streams are
// the plain fdopen's, and nothing of it is left in the program. The test build of the platform
// layer, with KELPIX_FAULT_SEAM set, is linked into `kelpix-faults` alone, which reads from its
// environment which call to fail:
//
//   KELPIX_FAULT_AT=N     the Nth file call of the run fails (1 for the first); 0 or unset: none
//   KELPIX_FAULT_LOG=F    at the end of the run, F receives one line per call made: its number,
//                         its kind, and "failed" for the one made to fail
//
// A program that runs many runs in one process (the whole-run fuzz target, whose build makes the
// platform layer this test build) starts the count afresh before each: `restart_fault_seam`.
//
// Only the platform's own .cpp files include this header, and that fuzz target.
#pragma once

#include <cstdio>

// The kinds of file call, as the log names them.
enum class FileCall {
    Open,           // opening a file or folder by its name
    Read,           // a read of a stream or descriptor
    Write,          // a write of a stream or descriptor
    Seek,           // a move of a stream's position
    Sync,           // a sync of a file or folder to the disk
    Rename,         // a rename, a replacing one or one that must not replace
    Close,          // a close of a stream or descriptor
    MakeTemporary,  // the making of a new file under a unique name
    Copy,           // the system's copy of one file into another
    Lock,           // a lock on an open file
};

#if KELPIX_FAULT_SEAM
// Counts the call and tells whether it is the one to fail; `errno` is then EIO.
bool file_call_fails(FileCall call);
// Counts the calls from here on afresh: the `fail_at`th call fails (1 for the next; 0: none).
// The calls counted before are forgotten.
void restart_fault_seam(unsigned long fail_at);
#else
constexpr bool file_call_fails(FileCall) { return false; }
#endif

// A C stream on the open descriptor `fd` (`mode` as fdopen takes it), which owns it: the
// product's fdopen, a stream through the seam in a test build. Null, with the descriptor left
// open, when none can be made.
std::FILE* stream_on_descriptor(int fd, const char* mode);

// The descriptor of a stream made by `stream_on_descriptor` (or by the C library).
int descriptor_of(std::FILE* file);
