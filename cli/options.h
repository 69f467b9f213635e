// The leading options: words before the image that change how a run edits it, parsed once
// into the run's options record.
//
//     kelpix [OPTION]... IMAGE KEYWORD ...        kelpix [OPTION]... KEYWORD ...   (`_last`)
//
// Options are GNU long options, some with a short form: "--name", "--name=VALUE" or
// "--name VALUE", "-x", "-xVALUE" or "-x VALUE", several short flags in one word ("-ab"). Each
// is one row of a table, which also gives its line of --help; adding an option is adding a row
// and a field of `RunOptions`. The parse ends at the first word that is no option: what follows
// is the command line as it always was, classified by the start-up (cli/startup.h) word for word,
// so the grammar after the options is untouched. "--" ends the options, so that an image whose
// name begins with "-" can still be named. A word beginning with "--" that is no option is an
// error, unless it is one of the command words ("--check", "--extract", "--repack", "--help",
// "--version"); one beginning with a single "-" that is no option's short form ends the options and is left
// to the start-up ("-h", or an image so named).
#pragma once

#include <string>
#include <vector>

// What the leading options ask of a run; the defaults are the run without options.
struct RunOptions {
    bool fix_rom_checksum = false;  // --fix-rom-checksum: an added option ROM's sum is made 00h in its module
    bool best = false;              // --best: every compression of the run also tries the stronger encoder
};

// One leading option.
struct LeadingOption {
    const char* long_name;   // "--fix-rom-checksum"
    char short_name;         // its short form's letter, or 0 when it has none
    const char* value_name;  // the value's name in --help ("NEW"), or null for a flag
    const char* help;        // its --help text, lines of at most 70 characters ending in "\n"
    void (*set)(RunOptions& options, const std::string& value);  // records it (the value is empty for a flag)
};

// Every leading option, in the order --help lists them.
const std::vector<LeadingOption>& leading_options();

// The words that stand first for a command of their own: "--check", "--extract", "--repack",
// "--help", "--version".
const std::vector<std::string>& command_words();

// What the parse found.
struct LeadingParse {
    RunOptions options;                  // the options given
    std::vector<std::string> given;      // each option as it was named ("--fix-rom-checksum", "-n")
    std::vector<std::string> arguments;  // argument 0, then every word after the options
    std::string error;                   // a message for standard error when the options are wrong; empty when not
};

// Parses the options of `table` that begin `arguments` (argument 0 is the program's path).
LeadingParse parse_leading_options(const std::vector<std::string>& arguments,
                                   const std::vector<LeadingOption>& table = leading_options());

// The long names of a table's options for messages, joined by ", ".
std::string leading_option_names(const std::vector<LeadingOption>& table = leading_options());
