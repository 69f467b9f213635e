// Start-up: banner, classification of the arguments, usage text, the `_last` lookup, and the
// exit status of each outcome.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/run_driver.h"
#include "cli/startup.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

const std::string kBanner =
    std::string("KELPIX v") + KELPIX_VERSION + "\nBIOS image module editor: adds, replaces, releases and lists option ROM modules\n\n";

// `p` is the program name as it was invoked: "kelpix" for the in-process tests, the full path for
// the built program. The text ends without a newline.
std::string usage_text(const std::string& p) {
    return "Syntax: " + p + " InputFile [/other] [8000:0] [RomFile|Release]\n"
           "        " + p + " InputFile [/D|logo|vga ... ] [RomFile|Release]\n\n"
           "          InputFile : System BIOS to be added with Option ROMs\n\n"
           "          /D        : For display all combined ROMs informations in BIOS\n"
           "          /ncr      : Add NCR(SYMBIOS) SCSI ROM to System BIOS\n"
           "          /aha      : Add AHA78XX SCSI ROM to System BIOS\n"
           "          /blg      : Add BusLogic SCSI ROM to System BIOS\n"
           "          /vga      : Add VGA BIOS ROM to System BIOS\n"
           "          /logo     : Add OEM LOGO BitMap to System BIOS\n"
           "          /other    : Add special OEM ROM to System BIOS\n"
           "          /cpucode, /epa, /acpitbl, /vsa\n\n"
           "          RomFile   : File name of option ROM to add-in\n"
           "          Release   : Release option ROM in current system BIOS\n"
           "                      <<< Examples >>>\n"
           "            " + p + " 7k2mq000.bin /D\n"
           "            " + p + " 7k2mq000.bin /vga VGA.BIN /ncr release\n"
           "            " + p + " 7k2mq000.bin /other 8000:0 YYY.ROM";
}

// What --help adds to the usage text.
std::string help_text(const std::string& p) {
    return "\n\nOptions before the image, for an edit (" + p + " [OPTION]... InputFile ...):\n"
           "  --fix-rom-checksum\n"
           "      an option ROM that is added with a wrong checksum gets the last byte\n"
           "      of its declared length set so that its bytes add up to 00h, in the\n"
           "      module only: the file itself is never changed\n"
           "  --best\n"
           "      every module this run compresses is also made by the stronger -lh5-\n"
           "      encoder, and the smaller member is kept (a few per cent smaller on\n"
           "      code; the classic encoder's member when that is not larger)\n"
           "  --output, -o NEW\n"
           "      the image is only read: the run's result is written to NEW instead,\n"
           "      whole and in one step, with the image's permission bits (a copy of\n"
           "      the image when nothing changes); an old NEW is replaced, and a run\n"
           "      that fails leaves NEW as it was\n"
           "  --dry-run, -n\n"
           "      the run is carried out on a copy of the image in memory and prints\n"
           "      what it would print, with its exit status, but writes nothing: not\n"
           "      the image, not bios.rom or a payload file; at its end, standard\n"
           "      error says what it would have changed; not with --output\n"
           "  --\n"
           "      ends the options, so that an image whose name begins with - can\n"
           "      follow\n"
           "Every file added that begins with 55h AAh is checked as an option ROM (its\n"
           "checksum, declared length, PCI data and PnP header, and a PCI class that fits\n"
           "the keyword); what is wrong is said on standard error and changes nothing.\n"
           "A step adds nothing, and says why on standard error, when its input is the\n"
           "image itself (under any name or link), a ready member made for another load\n"
           "segment, a pipe or device that gives nothing or more than 1114096 bytes, or\n"
           "a file of 4 GiB or more; /other needs a file (or release) after its address.\n"
           "\nMaking room in an image:\n"
           "  " + p + " [--best] --repack IMAGE [KEYWORD ...]\n"
           "      makes every module of the module area again with the stronger -lh5-\n"
           "      encoder (both halves of a 256 KB image), keeps each one that would not\n"
           "      be smaller, says each one's old and new size and the room freed, then\n"
           "      carries out the steps that follow.\n"
           "Without --best and --repack every module is made by the classic encoder, as\n"
           "always; the stronger one's output is read back by lha, 7zz and bsdtar in the\n"
           "tests. When a module does not fit, standard error tells what they would gain.\n"
           "\nReading, checking and comparing images, which changes nothing in them:\n"
           "  " + p + " --check IMAGE [--json]\n"
           "      decodes every module and reports each with its load address, sizes and\n"
           "      file offset, and the option ROM it holds; where each chain ends and why,\n"
           "      the room left for a new module, and what is damaged; --json gives the\n"
           "      same as one JSON object.\n"
           "      Exit status 0 when the image is sound, 1 when it is not.\n"
           "  " + p + " --extract IMAGE [DIR] [--only WHAT]... [--force]\n"
           "      writes every sound module decoded into DIR (IMAGE.modules unless given;\n"
           "      made, with the folders on the way) as NN-NAME, the logo also as a\n"
           "      16-colour NN-NAME.bmp, and modules.json. --only takes out only the\n"
           "      modules WHAT names, without modules.json: a number as --check shows\n"
           "      it, a keyword (/vga) or a load address (SSSS:O); again for more.\n"
           "      Never overwrites a file, unless --force: then each file is replaced\n"
           "      in one step (never the image). Exit status 1 when a module was\n"
           "      skipped or not written, or WHAT names none.\n"
           "  " + p + " --diff IMAGE1 IMAGE2 [--json]\n"
           "      compares two images module by module (by load segment, in each half)\n"
           "      and the bytes outside the chains: the decompression and boot blocks,\n"
           "      the free space, every other byte; --json gives one JSON object. Exit\n"
           "      status 0 the same, 1 they differ, 2 trouble (a file that cannot be\n"
           "      read, a damaged image, wrong words, a report that could not be\n"
           "      written), as cmp and diff have it.\n"
           "  The options of a command may stand anywhere after its word; -- ends them.\n"
           "  " + p + " --help, " + p + " --version\n"
           "Exit status: 0 done, 1 something failed (a message says what), 2 the arguments\n"
           "form no command.\n";
}

struct Outcome {
    StartupResult result;
    std::string out;
};

// `words` is taken by value, so putting the program name in front leaves the caller's table
// untouched. Error text is captured but not returned; a test that needs it must call start_up
// itself.
Outcome classify(std::vector<std::string> words, const Environment& environment) {
    words.insert(words.begin(), "kelpix");
    std::string out, err;
    Console console = capturing_console(&out, &err);
    StartupResult result = start_up(console, words, environment);
    // The flush comes before `out` is read, so that text the console may still hold is part of the
    // comparison.
    console_flush(console);
    return {result, out};
}

// The value has no extension; the image name expected from it is 7k2mq000.bin.
const Environment kWithLast{{"PATH=/bin", "_last=7k2mq000"}};
const Environment kWithoutLast{{"PATH=/bin"}};

}  // namespace

// Status 0 is particular to the empty command line: the lone word IMAGE prints the same text but
// ends with status 2.
TEST(Startup, NoArgumentsPrintsBannerAndUsageWithStatusZero) {
    Outcome o = classify({}, kWithLast);
    EXPECT_EQ(o.out, kBanner + usage_text("kelpix"));
    EXPECT_EQ(o.result.outcome, StartupOutcome::Usage);
    EXPECT_EQ(o.result.exit_status, 0);
}

TEST(Startup, ClassificationTable) {
    struct Case {
        std::vector<std::string> words;
        StartupOutcome outcome;
        std::string image;
        // Index into the words with the program name at 0. For "IMAGE /D" the words are kelpix,
        // IMAGE, /D, so it is 2; for "/D" alone the image comes from `_last` and it is 1.
        int first_option;
        int status;
    };
    // Pairs of rows mark the borders: /ncr may stand without a file name but /vga may not, and /D
    // accepts nothing after it. Options match in either case (/d, /VGA), while the image name
    // keeps its spelling, as Image.Rom shows.
    const Case cases[] = {
        {{"IMAGE"}, StartupOutcome::Usage, "", 0, 2},
        {{"IMAGE", "/D"}, StartupOutcome::Proceed, "IMAGE", 2, 0},
        {{"IMAGE", "/d"}, StartupOutcome::Proceed, "IMAGE", 2, 0},
        {{"/D"}, StartupOutcome::Proceed, "7k2mq000.bin", 1, 0},
        {{"IMAGE", "/D", "X"}, StartupOutcome::Usage, "", 0, 2},
        {{"/D", "X"}, StartupOutcome::Usage, "", 0, 2},
        {{"IMAGE", "/ncr"}, StartupOutcome::Proceed, "IMAGE", 2, 0},
        {{"IMAGE", "/vga"}, StartupOutcome::Usage, "", 0, 2},
        {{"/vga"}, StartupOutcome::Usage, "", 0, 2},
        {{"/vga", "VGA.BIN"}, StartupOutcome::Proceed, "7k2mq000.bin", 1, 0},
        {{"IMAGE", "/other", "8000:0", "YYY.ROM"}, StartupOutcome::Proceed, "IMAGE", 2, 0},
        {{"IMAGE", "release"}, StartupOutcome::Usage, "", 0, 2},
        {{"--help"}, StartupOutcome::Usage, "", 0, 0},
        {{"-h"}, StartupOutcome::Usage, "", 0, 0},
        {{"/?"}, StartupOutcome::Usage, "", 0, 0},
        {{"my.bin"}, StartupOutcome::Usage, "", 0, 2},
        {{"Image.Rom", "/VGA", "x"}, StartupOutcome::Proceed, "Image.Rom", 2, 0},
    };
    for (const Case& c : cases) {
        std::string text;
        // The joined words go into each failure message, since a line number alone would not tell
        // which row failed.
        for (const std::string& w : c.words) text += w + " ";
        Outcome o = classify(c.words, kWithLast);
        EXPECT_EQ(o.result.outcome, c.outcome) << text;
        EXPECT_EQ(o.result.exit_status, c.status) << text;
        // Image name and option index are compared only for Proceed; the "" and 0 in the Usage
        // rows are never looked at.
        if (c.outcome == StartupOutcome::Proceed) {
            EXPECT_EQ(o.result.image_name, c.image) << text;
            EXPECT_EQ(o.result.first_option, c.first_option) << text;
            EXPECT_EQ(o.out, kBanner) << text;
        } else {
            // --help, -h and /? add the options that only read an image.
            const bool help = c.words[0] == "--help" || c.words[0] == "-h" || c.words[0] == "/?";
            // The help test above reads words[0], so each row needs at least one word; the empty
            // command line has its own test.
            EXPECT_EQ(o.out, kBanner + usage_text("kelpix") + (help ? help_text("kelpix") : "")) << text;
        }
    }
}

// A reading command's options stand anywhere after its word; wrong ones are named before the
// usage text.
TEST(Startup, ReadingCommandsPrintNoBannerAndCheckTheirArguments) {
    struct Case {
        std::vector<std::string> words;
        StartupOutcome outcome;
        bool json;
        std::string folder;
        std::vector<std::string> only;
        bool force;
        std::string error;  // for a usage error: the line before the usage text
    };
    using S = StartupOutcome;
    const Case cases[] = {
        {{"--check", "IMAGE.BIN"}, S::Check, false, "", {}, false, ""},
        {{"--check", "IMAGE.BIN", "--json"}, S::Check, true, "", {}, false, ""},
        {{"--check", "--json", "IMAGE.BIN"}, S::Check, true, "", {}, false, ""},
        {{"--extract", "IMAGE.BIN"}, S::Extract, false, "IMAGE.BIN.modules", {}, false, ""},
        {{"--extract", "IMAGE.BIN", "OUT"}, S::Extract, false, "OUT", {}, false, ""},
        {{"--extract", "--force", "--only", "1", "IMAGE.BIN", "--only=/vga", "OUT"}, S::Extract, false, "OUT", {"1", "/vga"}, true, ""},
        {{"--extract", "IMAGE.BIN", "--only", "--force"}, S::Extract, false, "IMAGE.BIN.modules", {"--force"}, false, ""},
        // "--" ends the options: a name may begin with "--" after it.
        {{"--check", "--json", "--", "IMAGE.BIN"}, S::Check, true, "", {}, false, ""},
        {{"--extract", "IMAGE.BIN", "--", "--force"}, S::Extract, false, "--force", {}, false, ""},
        {{"--check"}, S::Usage, false, "", {}, false, ""},
        {{"--check", "IMAGE.BIN", "--xml"}, S::Usage, false, "", {}, false, "Unknown option --xml: the options of --check are --json.\n"},
        {{"--check", "--force", "IMAGE.BIN"}, S::Usage, false, "", {}, false, "Unknown option --force: the options of --check are --json.\n"},
        {{"--check", "IMAGE.BIN", "--json=yes"}, S::Usage, false, "", {}, false, "Option --json takes no value.\n"},
        {{"--check", "IMAGE.BIN", "--json", "--json"}, S::Usage, false, "", {}, false, "Option --json is given twice.\n"},
        {{"--check", "IMAGE.BIN", "--json", "x"}, S::Usage, false, "", {}, false, ""},
        {{"--extract"}, S::Usage, false, "", {}, false, ""},
        {{"--extract", "IMAGE.BIN", "OUT", "x"}, S::Usage, false, "", {}, false, ""},
        {{"--extract", ""}, S::Usage, false, "", {}, false, ""},
        {{"--diff", "IMAGE.BIN", "B.BIN"}, S::Diff, false, "", {}, false, ""},
        {{"--diff", "--json", "IMAGE.BIN", "B.BIN"}, S::Diff, true, "", {}, false, ""},
        {{"--diff", "IMAGE.BIN"}, S::Usage, false, "", {}, false, ""},
        {{"--extract", "IMAGE.BIN", "--only"}, S::Usage, false, "", {}, false, "Option --only needs a value (WHAT).\n"},
        {{"--extract", "--json", "IMAGE.BIN"}, S::Usage, false, "", {}, false, "Unknown option --json: the options of --extract are --only, --force.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "kelpix");
        std::string text;
        for (const std::string& w : c.words) text += w + " ";
        SCOPED_TRACE(text);
        std::string out, err;
        Console console = capturing_console(&out, &err);
        const StartupResult result = start_up(console, words, kWithLast);
        console_flush(console);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(out, "");
        if (c.outcome == StartupOutcome::Usage) {
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(err, c.error + "Usage: kelpix --check IMAGE [--json]\n"
                                     "       kelpix --extract IMAGE [DIR] [--only WHAT]... [--force]\n"
                                     "       kelpix --diff IMAGE1 IMAGE2 [--json]\n");
        } else {
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(err, "");
            EXPECT_EQ(result.image_name, "IMAGE.BIN");
            EXPECT_EQ(result.json, c.json);
            EXPECT_EQ(result.folder, c.folder);
            EXPECT_EQ(result.only, c.only);
            EXPECT_EQ(result.force, c.force);
            EXPECT_EQ(result.second_image, c.outcome == S::Diff ? "B.BIN" : "");
        }
    }
}

// "/D X" shows the order: with `_last` set it is a usage error with status 2, but without it the
// missing name is reported first, with status 1.
TEST(Startup, MissingLastEndsWithItsMessageBeforeAnyOtherCheck) {
    for (auto words : {std::vector<std::string>{"/D"}, std::vector<std::string>{"/D", "X"},
                       std::vector<std::string>{"/vga", "VGA.BIN"}}) {
        Outcome o = classify(words, kWithoutLast);
        EXPECT_EQ(o.result.outcome, StartupOutcome::NoImageName);
        EXPECT_EQ(o.result.exit_status, 1);
        EXPECT_EQ(o.out, kBanner + "Not settype so unknow BIOS file name...");
    }
}

// The name must match whole but in any case, and the value keeps its case. An empty value does not
// end the search, so "_last=" followed by "_last=second" gives second.bin. ".bin" is added only to
// a value that was found; otherwise the result is empty. Long values are not cut.
TEST(Startup, LastLookupTakesTheFirstMatchingStringWithAValue) {
    struct Case {
        std::vector<std::string> strings;
        std::string image;
    };
    const Case cases[] = {
        {{"_last=abc"}, "abc.bin"},
        {{"_LAST=Abc"}, "Abc.bin"},
        {{"_LaSt=x"}, "x.bin"},
        {{"_last="}, ""},
        {{"_last=", "_last=second"}, "second.bin"},
        {{"A=1", "_last=one", "_last=two"}, "one.bin"},
        {{"_lastX=nope"}, ""},
        {{"_last"}, ""},
        {{"_last=a very long name that is longer than forty-one characters in all"},
         "a very long name that is longer than forty-one characters in all.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(image_name_from_environment(Environment{c.strings}), c.image);
}

// An 80-column console wraps a line of 80 columns or more (and one of exactly 80 leaves an empty
// line after it): every line of --help and of --version fits in 79, for the program's name on
// either host.
TEST(Startup, HelpAndVersionFitSeventyNineColumns) {
    for (const char* program : {"kelpix", "kelpix.exe"}) {
        Outcome help = classify({"--help"}, kWithLast);
        std::string out;
        Console console = capturing_console(&out, &out);
        print_help(console, program);
        out = kBanner + out + "\n" + classify({"--version"}, kWithLast).out;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = std::min(out.find('\n', start), out.size());
            const std::string line = out.substr(start, end - start);
            // Columns: UTF-8 characters, each lead byte counted once.
            const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
            EXPECT_LE(columns, 79) << program << ": " << line;
            start = end + 1;
        }
        EXPECT_EQ(help.result.exit_status, 0);
    }
}

// The banner's first line, then the copyright line of LICENSE and the licence's name.
TEST(Startup, VersionPrintsTheBannerTitleAndTheLicence) {
    Outcome o = classify({"--version"}, kWithLast);
    EXPECT_EQ(o.result.outcome, StartupOutcome::Version);
    EXPECT_EQ(o.result.exit_status, 0);
    const std::string title = std::string("KELPIX v") + KELPIX_VERSION + "\n";
    ASSERT_EQ(o.out.substr(0, title.size()), title);
    const std::string licence_line = o.out.substr(title.size());
    ASSERT_EQ(std::count(licence_line.begin(), licence_line.end(), '\n'), 1) << o.out;
    EXPECT_LE(licence_line.size(), 80u);

    std::optional<Bytes> licence = read_file(std::string(KELPIX_SOURCE_DIR) + "/LICENSE");
    ASSERT_TRUE(licence);
    const std::string text(licence->begin(), licence->end());
    ASSERT_EQ(text.rfind("MIT License\n", 0), 0u);
    const std::size_t copyright = text.find("\nCopyright (c) ");
    ASSERT_NE(copyright, std::string::npos);
    const std::string holder = text.substr(copyright + 1, text.find('\n', copyright + 1) - copyright - 1);
    EXPECT_EQ(licence_line.rfind(holder + ". MIT licence", 0), 0u) << licence_line;
}

TEST(Startup, BinaryUsesItsOwnPathInTheUsageText) {
    TempDir dir;
    ProgramRun run = run_program(KELPIX_BINARY, {}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + usage_text(KELPIX_BINARY));
    // No file IMAGE is made here, yet the status is 2 and not the 1 of an image that cannot be
    // opened: the arguments are judged first.
    run = run_program(KELPIX_BINARY, {"IMAGE"}, dir.path);
    EXPECT_EQ(run.status, 2);
}

TEST(Startup, ImageThatCannotBeOpenedIsReportedWithStatusOne) {
    TempDir dir;
    // The arguments are well formed, so the run gets past classification and fails only on opening
    // the file.
    ProgramRun run = run_program(KELPIX_BINARY, {"NOSUCH.BIN", "/D"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "NOSUCH.BIN file not found");
    // The same failure with the name taken from the environment: "gone" becomes gone.bin before it
    // is opened.
    run = run_program(KELPIX_BINARY, {"/D"}, dir.path, {"_last=gone"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "gone.bin file not found");
}
