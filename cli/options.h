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
// error, unless it is one of the command words ("--check", "--extract", "--diff", "--repack",
// "--help", "--version"); one beginning with a single "-" that is no option's short form ends the options and is left
// to the start-up ("-h", or an image so named).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the leading options ask of a run; the defaults are the run without options.
struct RunOptions {
    bool fix_rom_checksum = false;  // --fix-rom-checksum: an added option ROM's sum is made 00h in its module
    bool best = false;              // --best: every compression of the run also tries the stronger encoder
    std::string output;             // --output NEW: the run's result goes to NEW; empty: to the image
    bool dry_run = false;           // --dry-run: the run is carried out on a copy in memory and writes nothing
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

// The words that stand first for a command of their own: "--check", "--extract", "--diff",
// "--repack", "--help", "--version".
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

// The commands that only read images, and their words.
//
//     kelpix --check IMAGE [--json]
//     kelpix --extract IMAGE [DIR] [--only WHAT]... [--force]
//     kelpix --diff IMAGE1 IMAGE2 [--json]
//
// After the command word, a command's own options may stand anywhere among its other words
// ("--check --json IMAGE" is "--check IMAGE --json"), as "--name", "--name=VALUE" or "--name
// VALUE"; "--" ends them, so that an image whose name begins with "--" can be named after it.
// Every other word beginning with "--" is an error; a word beginning with a single "-" is a
// name. Each command is one row of a table, which the usage text and the bash completion read.

// An option of a command of its own.
struct CommandOption {
    const char* name;        // "--only"
    const char* value_name;  // the value's name in the usage text ("WHAT"), or null for a flag
    bool repeated;           // it may be given more than once
};

// A command that reads images.
struct ReadingCommand {
    const char* word;                     // "--check"
    const char* words;                    // its other words in the usage text: "IMAGE [DIR]"
    std::size_t least;                    // how many such words it takes at least
    std::size_t most;                     // ... and at most
    std::vector<CommandOption> options;   // its options, in the order the usage text shows them
};

// Every reading command, in the order the usage text lists them.
const std::vector<ReadingCommand>& reading_commands();

// The reading command whose word is `word`, or null.
const ReadingCommand* reading_command_named(const std::string& word);

// "Usage: kelpix --check IMAGE [--json]\n       kelpix --extract ...\n": every reading
// command's line.
std::string reading_usage();

// One option of a command as it was given.
struct GivenOption {
    std::string name;   // its name, "--only"
    std::string value;  // its value; empty for a flag
};

// What the parse of a reading command's words found.
struct CommandParse {
    std::vector<std::string> words;    // the words that are no options, in their order
    std::vector<GivenOption> options;  // the options, in their order
    std::string error;                 // a message for standard error when an option is wrong; empty when not
    bool fits = true;                  // the words are as many as the command takes, none empty
};

// Parses the words after `command`'s word.
CommandParse parse_command_words(const ReadingCommand& command, const std::vector<std::string>& after);

// Whether the parse holds the option `name`; the values it was given, in order.
bool has_option(const CommandParse& parse, std::string_view name);
std::vector<std::string> option_values(const CommandParse& parse, std::string_view name);
