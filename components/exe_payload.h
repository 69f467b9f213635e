// Payloads taken out of DOS executables, and the ACPI table file assembled from one.
//
// Three kinds of component arrive inside DOS executables ("CPUCODE.EXE", "VERMOEPA.EXE",
// "ACPITBL.EXE"). The payload is the load image: everything from the end of the "MZ" header
// (16 x the header-size field at bytes 8 and 9) to the end of the file, data appended after the
// load image included. It is written unchanged to a payload file, which acquisition compresses.
// For the ACPI tables the compiled description table ("DSDT.AML") is then appended, whole, to
// the payload.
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

// Writes the payload of `executable_name` to `payload_name`, truncating what it held. An
// executable that does not begin with "MZ", or whose header reaches its end, gives an empty
// payload file. Failure: the executable does not open ("%s file open error !!!\n" with its
// name); it is empty (no message, the payload file untouched); the payload file cannot be
// created or written (a message with the payload file's name).
std::optional<std::string> extract_exe_payload(Console& console, const Environment& environment,
                                               std::string_view executable_name, std::string_view payload_name);

// Assembles the table file `table_name` from `executable_name` and `appended_name` (the
// catalogue's "ACPITBL.EXE", "ACPITBL.BIN", "DSDT.AML"). An "MZ" executable's payload replaces
// the table file's content; any other executable leaves the table file as it is, so a table
// file from an earlier run receives the appended file a second time. Then, unless the table
// file is missing or empty, the whole appended file (when it exists) goes to its end, at any
// size. Failures as for `extract_exe_payload`. Success also when no table file exists; its
// compression then fails.
std::optional<std::string> assemble_acpi_table(Console& console, const Environment& environment,
                                               std::string_view executable_name, std::string_view table_name,
                                               std::string_view appended_name);
