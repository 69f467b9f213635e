// Payloads taken out of DOS executables, and the ACPI table file assembled from one.
//
// Three kinds of component arrive inside DOS executables ("CPUCODE.EXE", "VERMOEPA.EXE",
// "ACPITBL.EXE"). The payload is the load image: everything from the end of the "MZ" header
// (16 x the header-size field at bytes 8 and 9) to the end of the file, data appended after the
// load image included. It is written unchanged to a payload file, which acquisition compresses.
// For the ACPI tables the compiled description table ("DSDT.AML") is then appended, whole, to
// the payload.
//
// An executable that gives no payload is refused before any payload or table file is touched,
// with a message on standard error naming it and the reason: empty, not "MZ", ending before its
// header-size field or inside its own header, or holding nothing after its header.
//
// The names are DOS names found without regard to case (platform/dos_path.h). A payload file
// is written under the spelling of an existing file of that name, so that no second name
// differing only in case appears; else under the name as given. Messages show the names as
// given. Both operations print at most one message and return the host path of the payload
// file on success, nothing on failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

struct Console;
struct ExitCleanup;

// In a dry run (the environment's overlay folder, platform/dos_path.h) the payload and table
// files are written in that folder instead, and entered in `own_files`, the run's cleanup.
//
// Writes the payload of `executable_name` to `payload_name`, truncating what it held. Failure:
// the executable does not open ("%s file open error !!!\n" with its name); it gives no payload
// (reported as above; the payload file untouched); the payload file cannot be created or
// written (a message with the payload file's name).
std::optional<std::string> extract_exe_payload(Console& console, const Environment& environment,
                                               std::string_view executable_name, std::string_view payload_name,
                                               ExitCleanup* own_files = nullptr);

// Assembles the table file `table_name` from `executable_name` and `appended_name` (the
// catalogue's "ACPITBL.EXE", "ACPITBL.BIN", "DSDT.AML"): the executable's payload replaces the
// table file's content, then the whole appended file (when it exists) goes to its end, at any
// size. Failures as for `extract_exe_payload`; an executable that gives no payload leaves the
// table file as it was.
std::optional<std::string> assemble_acpi_table(Console& console, const Environment& environment,
                                               std::string_view executable_name, std::string_view table_name,
                                               std::string_view appended_name, ExitCleanup* own_files = nullptr);
