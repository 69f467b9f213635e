// DOS file names on a POSIX file system.
//
// The catalogue names fixed files as DOS would ("i:\eprom\ncr307.rom", "CPUCODE.EXE"). They are
// found as DOS would find them: backslashes separate folders, letter case does not matter
// within a folder (an exact match wins, else the first case-insensitive match in name order),
// and the drive I: is the folder named by the environment variable KELPIX_DRIVE_I; without it,
// a name on drive I: is not found. A name without a drive is relative to the current directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

// The host path of an existing file named the DOS way, or nothing when there is none.
std::optional<std::string> resolve_dos_name(const Environment& environment, std::string_view dos_name);
