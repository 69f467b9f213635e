// What the Windows forms of the platform files share: UTF-8 names turned into the system's
// UTF-16 and back, the C library's error numbers for the system's error codes, C streams on
// system handles, and new files under unique names.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/files.h"

// A UTF-8 name in UTF-16, as every wide call of the system takes it; empty for an empty name
// or one that is not UTF-8.
std::wstring widen(const std::string& text);
// UTF-16 text from the system in UTF-8.
std::string narrow(const wchar_t* text, int length = -1);

// Sets `errno` from the system's error code (EACCES, EEXIST, ENOENT, ...; EBUSY for a file that
// another program holds open and shares with no other opener), and keeps the code for the
// reason (platform/system_reason.h).
void set_errno_from(DWORD error);

// The last code `set_errno_from` was given, and the `errno` it set for it.
struct LastSystemError {
    DWORD code = 0;        // the system's error code, 0 before any
    int error_number = 0;  // the `errno` it became
};
LastSystemError last_system_error();

// Opens `path` with every other opener allowed to read, write, delete and rename it, as a
// POSIX file system lets them: the commit renames over an open image. INVALID_HANDLE_VALUE
// when it does not open, `errno` then set.
HANDLE open_shared(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL);

// A C stream (`mode` as for fopen, in binary) that owns `handle`; the handle is closed when no
// stream can be made.
File stream_on(HANDLE handle, const char* mode);

// The system handle of an open stream.
HANDLE handle_of(std::FILE* file);

// Creates a new file named `prefix` and six more characters, open for reading and writing, that
// no other process can have chosen too; INVALID_HANDLE_VALUE when none can be made (`errno`
// set). The name is stored in `path`.
HANDLE create_unique_file(const std::string& prefix, std::string& path);
