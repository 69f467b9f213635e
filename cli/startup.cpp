// Program entry: banner, classification, usage text, `_last` lookup.
#include "cli/startup.h"

#include "cli/options.h"
#include "components/catalogue.h"
#include "platform/ascii.h"

#include <string_view>

namespace {

constexpr const char* kBannerTitle = "KELPIX v" KELPIX_VERSION "\n";  // the version is the build's (CMakeLists.txt)
// What `--version` prints after the banner's first line: who holds the copyright, and the
// licence (LICENSE beside the program, or /usr/share/doc/kelpix/copyright).
constexpr const char* kLicence = "Copyright (c) " KELPIX_COPYRIGHT ". MIT licence, no warranty (LICENSE).\n";
constexpr const char* kBannerNotice = "BIOS image module editor: adds, replaces, releases and lists option ROM modules\n\n";

// The test for kCodeNone comes first, so the catalogue is asked only about a real keyword.
bool is_stand_alone(ComponentCode code) {
    return code != kCodeNone && catalogue_entry(code).stand_alone;
}

// A reading command and its words (cli/options.h); anything else there is a usage error.
StartupResult reading_command(Console& console, const ReadingCommand& command, const std::vector<std::string>& arguments) {
    StartupResult result;
    const CommandParse parse = parse_command_words(command, {arguments.begin() + 2, arguments.end()});
    if (!parse.error.empty() || !parse.fits) {
        console_error(console, parse.error + reading_usage());
        result.outcome = StartupOutcome::Usage;
        result.exit_status = 2;
        return result;
    }
    result.image_name = parse.words[0];
    const std::string word = command.word;
    if (word == "--check") {
        result.outcome = StartupOutcome::Check;
        result.json = has_option(parse, "--json");
    } else if (word == "--extract") {
        result.outcome = StartupOutcome::Extract;
        result.folder = parse.words.size() > 1 ? parse.words[1] : parse.words[0] + ".modules";
        result.only = option_values(parse, "--only");
        result.force = has_option(parse, "--force");
    } else {
        result.outcome = StartupOutcome::Diff;
        result.second_image = parse.words[1];
        result.json = has_option(parse, "--json");
    }
    return result;
}

}  // namespace

std::string image_name_from_environment(const Environment& environment) {
    static constexpr char kName[] = "_last=";
    for (const std::string& entry : environment.strings) {
        // The prefix is six characters long, so a longer string has a value and can be indexed up
        // to 5 below. A "_last=" without a value is passed over and the search goes on.
        if (entry.size() <= 6) continue;
        bool match = true;
        for (std::size_t i = 0; i < 6; ++i) {
            if (ascii_upper(entry[i]) != ascii_upper(kName[i])) match = false;
        }
        // The extension is added whatever the value holds: "_LAST=7k2mq000" gives "7k2mq000.bin".
        if (match) return entry.substr(6) + ".bin";
    }
    return {};
}

void print_usage(Console& console, const std::string& program) {
    const char* p = program.c_str();
    console_printf(console, "Syntax: %s InputFile [/other] [8000:0] [RomFile|Release]\n", p);
    console_printf(console, "        %s InputFile [/D|logo|vga ... ] [RomFile|Release]\n\n", p);
    console_write(console, "          InputFile : System BIOS to be added with Option ROMs\n\n");
    console_write(console, "          /D        : For display all combined ROMs informations in BIOS\n");
    console_write(console, "          /ncr      : Add NCR(SYMBIOS) SCSI ROM to System BIOS\n");
    console_write(console, "          /aha      : Add AHA78XX SCSI ROM to System BIOS\n");
    console_write(console, "          /blg      : Add BusLogic SCSI ROM to System BIOS\n");
    console_write(console, "          /vga      : Add VGA BIOS ROM to System BIOS\n");
    console_write(console, "          /logo     : Add OEM LOGO BitMap to System BIOS\n");
    console_write(console, "          /other    : Add special OEM ROM to System BIOS\n");
    console_write(console, "          /cpucode, /epa, /acpitbl");
    console_write(console, ", /vsa");
    console_write(console, "\n\n");
    console_write(console, "          RomFile   : File name of option ROM to add-in\n");
    console_write(console, "          Release   : Release option ROM in current system BIOS\n");
    console_write(console, "                      <<< Examples >>>\n");
    console_printf(console, "            %s 7k2mq000.bin /D\n", p);
    console_printf(console, "            %s 7k2mq000.bin /vga VGA.BIN /ncr release\n", p);
    // Ends without a line feed; print_help relies on this and begins its own text with two.
    console_printf(console, "            %s 7k2mq000.bin /other 8000:0 YYY.ROM", p);
}

void print_help(Console& console, const std::string& program) {
    print_usage(console, program);
    const char* p = program.c_str();
    console_printf(console, "\n\nOptions before the image, for an edit (%s [OPTION]... InputFile ...):\n", p);
    for (const LeadingOption& option : leading_options()) {
        std::string names = option.long_name;
        if (option.short_name != 0) names += std::string(", -") + option.short_name;
        if (option.value_name != nullptr) names += std::string(" ") + option.value_name;
        console_printf(console, "  %s\n", names.c_str());
        // Each line of its text, indented.
        for (std::size_t at = 0; at < std::string_view(option.help).size();) {
            const std::string_view rest = std::string_view(option.help).substr(at);
            const std::size_t end = rest.find('\n');
            console_printf(console, "      %.*s\n", static_cast<int>(end == std::string_view::npos ? rest.size() : end),
                           rest.data());
            at += end == std::string_view::npos ? rest.size() : end + 1;
        }
    }
    console_write(console, "  --\n"
                           "      ends the options, so that an image whose name begins with - can\n"
                           "      follow\n");
    console_write(console, "Every file added that begins with 55h AAh is checked as an option ROM (its\n"
                           "checksum, declared length, PCI data and PnP header, and a PCI class that fits\n"
                           "the keyword); what is wrong is said on standard error and changes nothing.\n");
    console_write(console, "A step adds nothing, and says why on standard error, when its input is the\n"
                           "image itself (under any name or link), a ready member made for another load\n"
                           "segment, a pipe or device that gives nothing or more than 1114096 bytes, or\n"
                           "a file of 4 GiB or more; /other needs a file (or release) after its address.\n");
    console_write(console, "\nMaking room in an image:\n");
    console_printf(console, "  %s [--best] --repack IMAGE [KEYWORD ...]\n", p);
    console_write(console, "      makes every module of the module area again with the stronger -lh5-\n"
                           "      encoder (both halves of a 256 KB image), keeps each one that would not\n"
                           "      be smaller, says each one's old and new size and the room freed, then\n"
                           "      carries out the steps that follow.\n"
                           "Without --best and --repack every module is made by the classic encoder, as\n"
                           "always; the stronger one's output is read back by lha, 7zz and bsdtar in the\n"
                           "tests. When a module does not fit, standard error tells what they would gain.\n");
    console_write(console, "\nReading, checking and comparing images, which changes nothing in them:\n");
    console_printf(console, "  %s --check IMAGE [--json]\n", p);
    console_write(console, "      decodes every module and reports each with its load address, sizes and\n"
                           "      file offset, and the option ROM it holds; where each chain ends and why,\n"
                           "      the room left for a new module, and what is damaged; --json gives the\n"
                           "      same as one JSON object.\n"
                           "      Exit status 0 when the image is sound, 1 when it is not.\n");
    console_printf(console, "  %s --extract IMAGE [DIR] [--only WHAT]... [--force]\n", p);
    console_write(console, "      writes every sound module decoded into DIR (IMAGE.modules unless given;\n"
                           "      made, with the folders on the way) as NN-NAME, the logo also as a\n"
                           "      16-colour NN-NAME.bmp, and modules.json. --only takes out only the\n"
                           "      modules WHAT names, without modules.json: a number as --check shows\n"
                           "      it, a keyword (/vga) or a load address (SSSS:O); again for more.\n"
                           "      Never overwrites a file, unless --force: then each file is replaced\n"
                           "      in one step (never the image). Exit status 1 when a module was\n"
                           "      skipped or not written, or WHAT names none.\n");
    console_printf(console, "  %s --diff IMAGE1 IMAGE2 [--json]\n", p);
    console_write(console, "      compares two images module by module (by load segment, in each half)\n"
                           "      and the bytes outside the chains: the decompression and boot blocks,\n"
                           "      the free space, every other byte; --json gives one JSON object. Exit\n"
                           "      status 0 the same, 1 they differ, 2 trouble (a file that cannot be\n"
                           "      read, a damaged image, wrong words, a report that could not be\n"
                           "      written), as cmp and diff have it.\n"
                           "  The options of a command may stand anywhere after its word; -- ends them.\n");
    console_printf(console, "  %s --help, %s --version\n", p, p);
    console_write(console, "Exit status: 0 done, 1 something failed (a message says what), 2 the arguments\n"
                           "form no command.\n");
}

StartupResult start_up(Console& console, const std::vector<std::string>& arguments, const Environment& environment) {
    StartupResult result;
    const std::string program = arguments.empty() ? std::string("kelpix") : arguments[0];
    const std::size_t n = arguments.empty() ? 0 : arguments.size() - 1;
    auto argument = [&](std::size_t i) -> std::string { return i < arguments.size() ? arguments[i] : std::string(); };

    // The reading commands print no banner: their output may be read by scripts.
    if (const ReadingCommand* command = n >= 1 ? reading_command_named(argument(1)) : nullptr) {
        return reading_command(console, *command, arguments);
    }

    if (n == 1 && argument(1) == "--version") {
        console_write(console, kBannerTitle);
        console_write(console, kLicence);
        result.outcome = StartupOutcome::Version;
        return result;
    }

    console_write(console, kBannerTitle);
    console_write(console, kBannerNotice);

    if (n == 1 && (argument(1) == "--help" || argument(1) == "-h" || argument(1) == "/?")) {
        print_help(console, program);
        result.outcome = StartupOutcome::Usage;
        result.exit_status = 0;
        return result;
    }
    if (n == 0) {
        print_usage(console, program);
        result.outcome = StartupOutcome::Usage;
        result.exit_status = 0;
        return result;
    }

    if (argument(1) == "--repack") {
        // "--repack IMAGE", then the steps of an edit, if any.
        if (n < 2 || argument(2).empty() || argument(2).rfind("--", 0) == 0) {
            print_usage(console, program);
            result.exit_status = 2;
            return result;
        }
        result.repack = true;
        result.image_name = argument(2);
        result.first_option = 3;
        ComponentCode step = lookup_component_code(argument(3));
        if (n == 3 && !is_stand_alone(step)) step = kCodeNone;
        if (n >= 3 && step == kCodeNone) {
            print_usage(console, program);
            result.exit_status = 2;
            return result;
        }
        result.outcome = StartupOutcome::Proceed;
        return result;
    }

    ComponentCode code = lookup_component_code(argument(1));
    if (n < 2 && !is_stand_alone(code)) code = kCodeNone;
    if (code != kCodeNone) {
        result.image_name = image_name_from_environment(environment);
        if (result.image_name.empty()) {
            console_write(console, "Not settype so unknow BIOS file name...");
            result.outcome = StartupOutcome::NoImageName;
            result.exit_status = 1;
            return result;
        }
        result.first_option = 1;
    } else {
        result.image_name = argument(1);
        result.first_option = 2;
        code = lookup_component_code(argument(2));
        if (n < 3 && !is_stand_alone(code)) code = kCodeNone;
    }
    if (code == kCodeList && static_cast<std::size_t>(result.first_option) + 1 <= n) code = kCodeNone;

    if (code == kCodeNone) {
        print_usage(console, program);
        result.outcome = StartupOutcome::Usage;
        result.exit_status = 2;
        return result;
    }
    result.outcome = StartupOutcome::Proceed;
    return result;
}
