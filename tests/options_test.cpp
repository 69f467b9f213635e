// The leading options before the image: their parse over a table of command lines, and through
// the binary, a command line after them that means what it means without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

std::string recorded;  // what the options of `kTable` set, in order

// The real option, and two of the forms other options take: a value with a short form, and a
// flag with a short form.
const std::vector<LeadingOption> kTable = {
    {"--fix-rom-checksum", 0, nullptr, "", [](RunOptions& options, const std::string&) {
         options.fix_rom_checksum = true;
         recorded += "fix;";
     }},
    {"--output", 'o', "NEW", "", [](RunOptions&, const std::string& value) { recorded += "output=" + value + ";"; }},
    {"--dry-run", 'n', nullptr, "", [](RunOptions&, const std::string&) { recorded += "dry;"; }},
};

using Words = std::vector<std::string>;

}  // namespace

TEST(LeadingOptions, ParseTable) {
    struct Case {
        Words words;            // after the program's name
        std::string recorded;   // what the options set
        Words rest;             // the words left for the start-up, after the program's name
        std::string error;      // the beginning of the message, when the options are wrong
    };
    const Case cases[] = {
        {{}, "", {}, ""},
        {{"IMAGE", "/vga", "X"}, "", {"IMAGE", "/vga", "X"}, ""},
        {{"--fix-rom-checksum", "IMAGE", "/vga", "X"}, "fix;", {"IMAGE", "/vga", "X"}, ""},
        // A keyword right after the options: the image is `_last`'s, as without them.
        {{"--fix-rom-checksum", "/vga", "X"}, "fix;", {"/vga", "X"}, ""},
        {{"--fix-rom-checksum"}, "fix;", {}, ""},
        {{"--output", "NEW", "IMAGE", "/D"}, "output=NEW;", {"IMAGE", "/D"}, ""},
        {{"--output=NEW", "IMAGE"}, "output=NEW;", {"IMAGE"}, ""},
        {{"--output=", "IMAGE"}, "output=;", {"IMAGE"}, ""},
        {{"-oNEW", "-n", "IMAGE"}, "output=NEW;dry;", {"IMAGE"}, ""},
        {{"-no", "NEW", "IMAGE"}, "dry;output=NEW;", {"IMAGE"}, ""},
        {{"--output", "--dry-run", "IMAGE"}, "output=--dry-run;", {"IMAGE"}, ""},
        {{"--dry-run", "--fix-rom-checksum", "-n", "IMAGE"}, "dry;fix;dry;", {"IMAGE"}, ""},
        // "--" ends the options: an image may be named as an option would be.
        {{"--fix-rom-checksum", "--", "--odd", "/D"}, "fix;", {"--odd", "/D"}, ""},
        {{"--", "-n", "/D"}, "", {"-n", "/D"}, ""},
        // Options stand before the image only.
        {{"IMAGE", "--fix-rom-checksum", "/D"}, "", {"IMAGE", "--fix-rom-checksum", "/D"}, ""},
        // Command words and words with one "-" that no option has are left to the start-up.
        {{"--check", "IMAGE"}, "", {"--check", "IMAGE"}, ""},
        {{"--help"}, "", {"--help"}, ""},
        {{"--version"}, "", {"--version"}, ""},
        {{"-h"}, "", {"-h"}, ""},
        {{"/?"}, "", {"/?"}, ""},
        {{"-x", "/D"}, "", {"-x", "/D"}, ""},
        {{"-", "/D"}, "", {"-", "/D"}, ""},
        {{"--dry-run", "--check", "IMAGE"}, "dry;", {"--check", "IMAGE"}, ""},
        // Wrong options.
        {{"--bogus", "IMAGE", "/D"}, "", {}, "Unknown option --bogus: the options before the image are --fix-rom-checksum, --output, --dry-run (see kelpix --help).\n"},
        {{"--bogus=1"}, "", {}, "Unknown option --bogus:"},
        {{"--fix-rom-checksum", "--json", "IMAGE"}, "fix;", {}, "Unknown option --json:"},
        {{"-nx", "IMAGE"}, "dry;", {}, "Unknown option -x in -nx:"},
        {{"-o"}, "", {}, "Option -o needs a value (NEW).\n"},
        {{"-n", "--output"}, "dry;", {}, "Option --output needs a value (NEW).\n"},
        {{"--dry-run=yes", "IMAGE"}, "", {}, "Option --dry-run takes no value.\n"},
    };
    for (const Case& c : cases) {
        Words words = c.words;
        words.insert(words.begin(), "kelpix");
        std::string text;
        for (const std::string& w : c.words) text += w + " ";
        SCOPED_TRACE(text);
        recorded.clear();
        const LeadingParse parse = parse_leading_options(words, kTable);
        EXPECT_EQ(recorded, c.recorded);
        EXPECT_EQ(parse.options.fix_rom_checksum, c.recorded.find("fix;") != std::string::npos);
        if (!c.error.empty()) {
            EXPECT_EQ(parse.error.substr(0, c.error.size()), c.error);
            continue;
        }
        EXPECT_EQ(parse.error, "");
        Words rest = c.rest;
        rest.insert(rest.begin(), "kelpix");
        EXPECT_EQ(parse.arguments, rest);
    }
}

TEST(LeadingOptions, TheProgramsOwnTable) {
    const LeadingParse parse = parse_leading_options({"kelpix", "--fix-rom-checksum", "IMAGE", "/vga", "V.BIN"});
    EXPECT_EQ(parse.error, "");
    EXPECT_TRUE(parse.options.fix_rom_checksum);
    EXPECT_EQ(parse.given, Words{"--fix-rom-checksum"});
    EXPECT_EQ(parse.arguments, (Words{"kelpix", "IMAGE", "/vga", "V.BIN"}));
    EXPECT_FALSE(parse_leading_options({"kelpix", "IMAGE", "/D"}).options.fix_rom_checksum);
}

// A command line after an option prints what it prints alone, byte for byte, with the same exit
// status; options alone, options before a reading command and wrong options are usage errors.
TEST(LeadingOptions, TheCommandLineAfterThemIsUnchanged) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("NOTANIMAGE.BIN"), std::string(1000, 'x')));
    const std::vector<std::string> last = {"_last=NOTANIMAGE"};
    const Words lines[] = {
        {"IMAGE"},          {"IMAGE", "/D", "X"}, {"/D"},       {"/D", "X"},      {"/vga"},
        {"NOTANIMAGE.BIN", "/D"}, {"NOTANIMAGE.BIN", "/vga", "X.BIN"}, {"NOSUCH.BIN", "/ncr"},
        {"--help"},         {"-h"},               {"/?"},       {"--version"},    {"IMAGE", "release"},
        {"NOTANIMAGE.BIN", "/other", "12G4:0", "X"},
    };
    for (const Words& line : lines) {
        std::string text;
        for (const std::string& w : line) text += w + " ";
        SCOPED_TRACE(text);
        Words with = line;
        with.insert(with.begin(), "--fix-rom-checksum");
        const ProgramRun plain = run_program(KELPIX_BINARY, line, dir.path, last);
        const ProgramRun optioned = run_program(KELPIX_BINARY, with, dir.path, last);
        EXPECT_EQ(optioned.out, plain.out);
        EXPECT_EQ(optioned.err, plain.err);
        EXPECT_EQ(optioned.status, plain.status);
    }

    struct Refusal {
        Words words;
        std::string out;  // the beginning of standard output
        std::string err;
    };
    const Refusal refusals[] = {
        {{"--fix-rom-checksum"}, "KELPIX v1.12C\n", ""},
        {{"--fix-rom-checksum", "--check", "NOTANIMAGE.BIN"}, "",
         "Option --fix-rom-checksum goes with an edit of an image, not with --check.\n"},
        {{"--fix-rom-checksum", "--extract", "NOTANIMAGE.BIN"}, "",
         "Option --fix-rom-checksum goes with an edit of an image, not with --extract.\n"},
        {{"--fix-rom", "NOTANIMAGE.BIN", "/D"}, "",
         "Unknown option --fix-rom: the options before the image are --fix-rom-checksum, --best, --output, "
         "--dry-run (see kelpix --help).\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.words[0] + " " + (r.words.size() > 1 ? r.words[1] : ""));
        const ProgramRun run = run_program(KELPIX_BINARY, r.words, dir.path, last);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out.substr(0, r.out.size()), r.out);
        if (r.out.empty()) {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(run.err, r.err);
    }
}
