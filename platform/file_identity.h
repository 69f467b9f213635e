// Whether two names, or an open file and a name, denote one and the same file.
//
// A file can be reached under many names: the same name spelt another way ("./IMAGE.BIN"), a
// hard link, a symbolic link, a name that differs only in case on a file system that ignores
// case. Comparing the names tells none of these apart, so a file is identified by what the
// file system itself keeps for it: the device it lives on and its number there (the inode on a
// POSIX system, the volume serial and file index on Windows). Two names whose identities are
// equal are one file, whatever their spelling; a name that does not exist has no identity and
// is the same file as nothing.
//
// The system uses this wherever writing one file could destroy another it still needs: before
// a step writes a file of its own ("bios.rom", a payload or table file, the logo file), the
// target must be neither the image nor one of the step's inputs; and a run that has waited for
// the image's lock checks that the file it holds open is still the one the image name names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct FileIdentity {
    std::uint64_t device = 0;  // the file system the file lives on
    std::uint64_t number = 0;  // the file's number within that file system
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a name denotes, symbolic links followed; nothing when there is none.
std::optional<FileIdentity> identity_of(const std::string& path);
// The identity of an open file; nothing when the system cannot tell.
std::optional<FileIdentity> identity_of(std::FILE* file);

// Both names exist and denote one file.
bool same_file(const std::string& a, const std::string& b);
// The name exists and denotes the open file.
bool same_file(std::FILE* file, const std::string& path);
