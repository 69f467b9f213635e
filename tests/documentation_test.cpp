// The user's documents kept in step with the program: the manual page renders cleanly and names
// every option `--help` prints and every keyword and default input of the catalogue, the README
// names the same, and the README's tour runs as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "components/catalogue.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/tour.h"

namespace fs = std::filesystem;

namespace {

const std::string kManPage = std::string(KELPIX_SOURCE_DIR) + "/man/kelpix.1";
// The page as installed, with the build's version filled in.
const std::string kBuiltManPage = std::string(KELPIX_BUILD_DIR) + "/kelpix.1";
const std::string kReadme = std::string(KELPIX_SOURCE_DIR) + "/README.md";

std::string text_of(const std::string& path) {
    std::optional<Bytes> bytes = read_file(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A text as the manual page's source spells it: a backslash is "\e" and a hyphen "\-".
std::string roff_spelling(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

// The long options (--name) a text shows.
std::set<std::string> long_options(const std::string& text) {
    std::set<std::string> found;
    static const std::regex kOption("--[a-z][a-z-]*");
    for (std::sregex_iterator i(text.begin(), text.end(), kOption), end; i != end; ++i) found.insert(i->str());
    return found;
}

TEST(ManPage, RendersWithoutWarningsAndShowsTheProgramsVersion) {
    std::optional<std::string> groff = find_on_path("groff");
    if (!groff) GTEST_SKIP() << "groff is not installed (Debian package groff-base; make test-tools)";
    ProgramRun run = run_program(*groff, {"-ww", "-man", "-Tutf8", kBuiltManPage}, KELPIX_SOURCE_DIR);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The terminal device shows bold as a character, a backspace and the character again.
    std::string shown;
    for (char c : run.out) {
        if (c == '\b' && !shown.empty()) shown.pop_back();
        else if (c != '\b') shown += c;
    }
    for (const char* heading : {"SYNOPSIS", "KEYWORDS", "OPTIONS", "EXIT STATUS", "FILES", "ENVIRONMENT", "EXAMPLES"}) {
        EXPECT_NE(shown.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
    }
    // The footer names the version that `--version` prints ("KELPIX vVERSION").
    ProgramRun version = run_program(KELPIX_BINARY, {"--version"}, KELPIX_SOURCE_DIR);
    ASSERT_EQ(version.out.rfind("KELPIX v", 0), 0u) << version.out;
    const std::string number = version.out.substr(8, version.out.find('\n') - 8);
    EXPECT_NE(shown.find("KELPIX " + number + " "), std::string::npos) << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 200));
}

TEST(ManPage, NamesEveryKeywordAndDefaultInput) {
    const std::string page = text_of(kManPage);
    ASSERT_FALSE(page.empty()) << kManPage;
    for (ComponentCode code = 1; code <= 12; ++code) {
        const CatalogueEntry& entry = catalogue_entry(code);
        // Each keyword opens an entry of the KEYWORDS section, as a bold or bold-italic tag.
        const std::string tag = lower(entry.keyword);
        EXPECT_TRUE(lower(page).find(".br " + tag) != std::string::npos ||
                    lower(page).find(".bi " + tag) != std::string::npos ||
                    lower(page).find(".b " + tag + "\n") != std::string::npos)
            << entry.keyword;
        for (const char* file : {entry.source_file, entry.payload_file, entry.appended_file}) {
            if (file != nullptr) {
                EXPECT_NE(page.find(roff_spelling(file)), std::string::npos) << file;
            }
        }
        if (entry.load_address_text != nullptr) {
            EXPECT_NE(page.find(entry.load_address_text), std::string::npos) << entry.load_address_text;
        }
    }
    for (const char* name : {"_last", "KELPIX_DRIVE_I", "bios.rom", "VermoBmp.bmp"}) {
        EXPECT_NE(page.find(name), std::string::npos) << name;
    }
}

// Every long option that --help shows is in the manual page and in the README.
TEST(Documents, NameEveryOptionThatHelpShows) {
    ProgramRun help = run_program(KELPIX_BINARY, {"--help"}, KELPIX_SOURCE_DIR);
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> options = long_options(help.out);
    // The options --help is known to show, so that a help text the pattern misses cannot pass.
    for (const char* known : {"--check", "--json", "--extract", "--help", "--version"}) {
        EXPECT_EQ(options.count(known), 1u) << known;
    }
    const std::string page = text_of(kManPage);
    const std::string readme = text_of(kReadme);
    for (const std::string& option : options) {
        EXPECT_NE(page.find(roff_spelling(option)), std::string::npos) << option << " is missing from man/kelpix.1";
        EXPECT_NE(readme.find(option), std::string::npos) << option << " is missing from README.md";
    }
}

TEST(Documents, ReadmeNamesEveryKeywordAndDefaultInput) {
    const std::string readme = text_of(kReadme);
    for (ComponentCode code = 1; code <= 12; ++code) {
        const CatalogueEntry& entry = catalogue_entry(code);
        EXPECT_NE(lower(readme).find(std::string("`") + entry.keyword), std::string::npos) << entry.keyword;
        for (const char* file : {entry.source_file, entry.payload_file, entry.appended_file}) {
            if (file != nullptr) {
                EXPECT_NE(readme.find(file), std::string::npos) << file;
            }
        }
    }
}

TEST(SampleMaker, HelpExitsZeroAndTellsEveryOption) {
    ProgramRun run = run_program(KELPIX_SAMPLE_BINARY, {"--help"}, KELPIX_SOURCE_DIR);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const char* option : {"--large", "--no-marker", "--module", "--second", "--rom", "--bitmap"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(run_program(KELPIX_SAMPLE_BINARY, {"--nonsense"}, KELPIX_SOURCE_DIR).status, 2);
}

// An image of the sample maker is sound as --check judges it, with or without the marker, of
// either size, and takes a module more.
TEST(SampleMaker, ItsImagesAreSound) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("X.ROM"), std::vector<std::uint8_t>(3000, 0x5A)));
    const std::vector<std::vector<std::string>> images = {
        {}, {"--no-marker"}, {"--large"}, {"--large", "--no-marker"}, {"--no-marker", "--module", "A.ROM@9000:0=3000"}};
    for (const std::vector<std::string>& options : images) {
        std::vector<std::string> arguments = {"I.BIN"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::string text;
        for (const std::string& w : options) text += w + " ";
        SCOPED_TRACE(text);
        ASSERT_EQ(run_program(KELPIX_SAMPLE_BINARY, arguments, dir.path).status, 0);
        const ProgramRun check = run_program(KELPIX_BINARY, {"--check", "I.BIN"}, dir.path);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("\nSound: "), std::string::npos) << check.out;
        const ProgramRun added = run_program(KELPIX_BINARY, {"I.BIN", "/other", "9100:0", "X.ROM"}, dir.path);
        EXPECT_EQ(added.status, 0) << added.out << added.err;
    }
}

// The sample maker writes only what it describes: what no image or option ROM can hold (modules
// that overrun their module area, a name longer than a header holds, a second half of a 128 KB
// image, a ROM longer than its length byte counts) and words that are no numbers are refused
// with exit status 2, a message and no file. What just fits is written, and is sound.
TEST(SampleMaker, RefusesWhatItCannotMakeAndMakesWhatJustFits) {
    TempDir dir;
    // The module area of a 128 KB image with the marker holds B000h bytes: a module of 5 name
    // bytes spans 25 + 5 + SIZE + 3 of them. Without the marker it is 8000h, of which the
    // system BIOS module SYS.BIN takes 25 + 7 + 4000h + 3.
    const std::string fits = "A.ROM@9000:0=" + std::to_string(0xB000 - 33);
    const std::string overruns = "A.ROM@9000:0=" + std::to_string(0xB000 - 32);
    const std::string name_fits(230, 'N');
    const std::string name_too_long(231, 'N');
    struct Case {
        std::vector<std::string> arguments;
        bool written;             // else refused with status 2
        std::string message;      // what standard error holds, when refused
    };
    const Case cases[] = {
        {{"I.BIN", "--module", fits}, true, ""},
        {{"I.BIN", "--module", overruns}, false, "take 45057 bytes of the module area, which holds 45056"},
        {{"I.BIN", "--module", "A.ROM@9000:0=30000", "--module", "B.ROM@9100:0=29000"}, false, "take 59066 bytes"},
        {{"I.BIN", "--no-marker", "--module", "A.ROM@9000:0=" + std::to_string(0x8000 - 0x4000 - 35 - 33)}, true, ""},
        {{"I.BIN", "--no-marker", "--module", "A.ROM@9000:0=" + std::to_string(0x8000 - 0x4000 - 35 - 32)}, false,
         "which holds 32768"},
        {{"I.BIN", "--large", "--second", "A.ROM@9000:0=" + std::to_string(0x10000 - 33)}, true, ""},
        {{"I.BIN", "--large", "--second", "A.ROM@9000:0=" + std::to_string(0x10000 - 32)}, false,
         "the second 64 KB take 65537 bytes"},
        {{"I.BIN", "--module", name_fits + "@9000:0=100"}, true, ""},
        {{"I.BIN", "--module", name_too_long + "@9000:0=100"}, false, "has 231 bytes; a module's name holds at most 230"},
        {{"I.BIN", "--second", "A.ROM@9000:0=100"}, false, "--second goes with --large"},
        {{"I.BIN", "--module", "A.ROM@zz:0=100"}, false, "NAME@SSSS:O=SIZE"},
        {{"I.BIN", "--module", "A.ROM@9000:0=many"}, false, "NAME@SSSS:O=SIZE"},
        {{"--rom", "R.ROM", "130560"}, true, ""},
        {{"--rom", "R.ROM", "130561"}, false, "SIZE from 3 to 130560"},
        {{"--rom", "R.ROM", "-5"}, false, "SIZE from 3 to 130560"},
        {{"--rom", "R.ROM", "abc"}, false, "SIZE from 3 to 130560"},
        {{"--rom", "R.ROM", "2"}, false, "SIZE from 3 to 130560"},
        {{"--bitmap", "B.BMP", "wide", "10"}, false, "WIDTH and HEIGHT from 0 to 65535"},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& w : c.arguments) text += w.substr(0, 40) + " ";
        SCOPED_TRACE(text);
        const std::string file = c.arguments[0] == "--rom" || c.arguments[0] == "--bitmap" ? c.arguments[1] : c.arguments[0];
        fs::remove(dir.file(file));
        const ProgramRun run = run_program(KELPIX_SAMPLE_BINARY, c.arguments, dir.path);
        if (!c.written) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(dir.file(file)));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.arguments[0] == "--rom") {
            EXPECT_EQ(fs::file_size(dir.file(file)), 130560u);
            EXPECT_EQ(read_file(dir.file(file)).value_or(std::vector<std::uint8_t>{}).at(2), 255);
            continue;
        }
        const ProgramRun check = run_program(KELPIX_BINARY, {"--check", file}, dir.path);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("\nSound: "), std::string::npos) << check.out;
    }
}

// The sample maker's option ROM of a whole number of blocks is one a BIOS takes: added, it draws
// no warning, and --check finds its sum right and no PCI data.
TEST(SampleMaker, ItsOptionRomDrawsNoWarning) {
    TempDir dir;
    ASSERT_EQ(run_program(KELPIX_SAMPLE_BINARY, {"I.BIN"}, dir.path).status, 0);
    ASSERT_EQ(run_program(KELPIX_SAMPLE_BINARY, {"--rom", "R.ROM", "4096"}, dir.path).status, 0);
    const ProgramRun added = run_program(KELPIX_BINARY, {"I.BIN", "/other", "9000:0", "R.ROM"}, dir.path);
    EXPECT_EQ(added.status, 0) << added.out << added.err;
    EXPECT_EQ(added.err.find("R.ROM:"), std::string::npos) << added.err;
    const ProgramRun check = run_program(KELPIX_BINARY, {"--check", "I.BIN"}, dir.path);
    EXPECT_NE(check.out.find("option ROM 4096 bytes, checksum ok, no PCI data structure, 1 image\n"), std::string::npos)
        << check.out;
}

// The README's tour, each command as written, in a fresh folder with the built programs first
// on the PATH.
TEST(ReadmeTour, RunsAsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "the tour is written as POSIX shell commands; it runs on the Linux test run";
#endif
    const std::vector<std::string> commands = tour_commands(text_of(kReadme));
    ASSERT_GE(commands.size(), 5u) << "no tour block after the marker " << kTourMarker;
    if (!fs::exists("/usr/share/seabios/vgabios-stdvga.bin")) {
        GTEST_SKIP() << "the tour's VGA BIOS /usr/share/seabios/vgabios-stdvga.bin is missing (package seabios)";
    }
    TempDir folder;
    const std::string path = "PATH=" + fs::path(KELPIX_BINARY).parent_path().string() + ":" +
                             fs::path(KELPIX_SAMPLE_BINARY).parent_path().string() + ":/usr/bin:/bin";
    std::string transcript;
    for (const std::string& command : commands) {
        ProgramRun run = run_program("/bin/sh", {"-c", command}, folder.path, {path});
        transcript += "$ " + command + "\n" + run.out + run.err;
        ASSERT_EQ(run.status, 0) << transcript;
    }
    EXPECT_EQ(tour_misses(transcript), std::vector<std::string>()) << transcript;
    EXPECT_TRUE(fs::exists(folder.file("7k2mq000.bin.modules/modules.json"))) << transcript;
}

}  // namespace
