// DOS file names on a POSIX file system.
//
// The catalogue names fixed files as DOS would ("i:\eprom\ncr307.rom", "CPUCODE.EXE"). They are
// found as DOS would find them: backslashes separate folders, letter case does not matter
// within a folder (an exact match wins, else the first case-insensitive match in name order),
// and the drive I: is the folder named by the environment variable KELPIX_DRIVE_I; without it,
// a name on drive I: is found on the host's own drive I: where the host has drive letters
// (Windows), and not at all elsewhere. A name without a drive is relative to the current directory.
//
// A dry run writes nothing where the run would: the environment names a folder of the run's own
// (`overlay_folder`) that takes every file the run writes in the current directory, under the
// same name (`written_path`), and a DOS name of the current directory is found there first, so
// that a later step reads what an earlier one wrote.
//
// Details of the walk: a forward slash separates folders too, as it does for DOS itself; empty
// components and "." are skipped; ".." goes back one folder, and above the folder of drive I:
// it finds nothing (a name without a drive may climb above the current directory). A folder
// component matches only folders and the last component only regular files (a symbolic link
// counts as what it points to), so a folder that happens to share a file's name is passed over.
// Any other drive letter, a colon anywhere but after the drive letter, a name ending in a
// separator, "." or "..", and a name holding a zero byte find nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

// The host path of an existing file named the DOS way, or nothing when there is none; in a dry
// run, a name without a folder is looked for in the overlay folder first.
std::optional<std::string> resolve_dos_name(const Environment& environment, std::string_view dos_name);

// Where a run writes the file it would write at the host path `host_path` (a file of the
// current directory: the staging file, a payload or table file): `host_path` itself, or in a dry
// run the file of that name in the environment's overlay folder.
std::string written_path(const Environment& environment, const std::string& host_path);

// The host path a run reads for the file named `host_path` on its command line: `host_path`
// itself, or in a dry run, for a name without a folder, the file of that name in the overlay
// folder when the run has written one there (a payload file a step before made).
std::string read_path(const Environment& environment, const std::string& host_path);

// The host path under which a file named the DOS way is created or rewritten: the existing
// file's path when there is one (so no second name differing only in case appears), else the
// name's last component as spelt, in its existing folder. Nothing when the folder is not found.
std::optional<std::string> dos_name_for_writing(const Environment& environment, std::string_view dos_name);
