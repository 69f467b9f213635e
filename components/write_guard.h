// The check that a file a step is about to write is none of the files the step still needs.
//
// A step writes files of its own: the staging file "bios.rom" and a payload or table file
// ("CPUCODE.BIN", "VERMOEPA.BIN", "ACPITBL.BIN"). Any of them
// can be the image itself (an image called "bios.rom" in the current folder) or the step's
// input (a component named "bios.rom", a payload file that is a link to its executable), under
// the same name or another one. Writing it would then destroy the image or the input. Before a
// step writes such a file it compares the file with each of those it must not be, by identity
// (platform/file_identity.h), and refuses the step, having written nothing, when one of them is
// the same file.
#pragma once

#include <initializer_list>
#include <string>

struct Console;

// A file as the system reaches it and as messages name it.
struct NamedFile {
    std::string path;   // the name to open (a host path)
    std::string shown;  // the name in messages, as the user typed it or the catalogue spells it
};

// True when `target` is none of `others` (a file that does not exist yet is none). Otherwise
// prints "Can't write %s file: it is the same file as %s.\n" on standard error, with the
// target's name and that of the first file it is, and returns false.
bool may_write(Console& console, const NamedFile& target, std::initializer_list<NamedFile> others);
