// Program entry: banner, classification of the arguments, usage text and the image name,
// from the command line or from the environment variable `_last`.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/environment.h"

// What the start-up found the command line to ask for.
enum class StartupOutcome {
    Proceed,     // image name and first option index found
    Usage,       // the usage text was printed
    NoImageName, // `_last` was needed and not found; its message was printed
    Version,     // "--version": the banner's first line and the licence were printed
    Check,       // "--check IMAGE [--json]": inspect the image, change nothing
    Extract,     // "--extract IMAGE [DIR] [--only WHAT]... [--force]": write the image's modules to a folder
    Diff,        // "--diff IMAGE1 IMAGE2 [--json]": compare two images
};

// What the command line asks for, and what of it the run needs.
struct StartupResult {
    StartupOutcome outcome = StartupOutcome::Usage;  // what the run does next
    std::string image_name;  // the image named on the command line, or `_last` + ".bin"
    int first_option = 0;    // index of the first option keyword: 1 (`_last`), 2, or 3 after "--repack IMAGE"
    int exit_status = 0;     // status the program ends with unless it proceeds
    bool json = false;       // Check, Diff: the report as JSON
    std::string folder;      // Extract: the folder, IMAGE.modules unless one is named
    std::vector<std::string> only;  // Extract: what each --only named (none: every module)
    bool force = false;      // Extract: files that exist are replaced
    std::string second_image;  // Diff: the image compared with the first
    bool repack = false;     // Proceed: "--repack IMAGE [KEYWORD ...]": the modules repacked before the steps
};

// Prints the banner and classifies the arguments; prints the usage text or the lookup message
// where the arguments call for it.
StartupResult start_up(Console& console, const std::vector<std::string>& arguments, const Environment& environment);

// The image name from the first string of the environment whose first six characters are
// "_last=" (letters compared without case) and that has a value; empty when there is none.
std::string image_name_from_environment(const Environment& environment);

// The usage text (the command line's own, ending without a line feed), naming `program`.
void print_usage(Console& console, const std::string& program);

// "--help": the usage text, then the options before the image, --repack, the commands that only
// read images and the exit statuses.
void print_help(Console& console, const std::string& program);
