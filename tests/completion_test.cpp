// The bash completion: sourced into bash, which is asked for completions as it asks when the
// user presses Tab, in a folder with images, ROMs and a folder to complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "components/catalogue.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

const std::string kCompletion = std::string(KELPIX_BUILD_DIR) + "/kelpix.bash";

// The words bash hands a completion for `line`: split at blanks, and ":" and "=" as words of
// their own (they are in COMP_WORDBREAKS); a line that ends in a blank has an empty last word.
std::vector<std::string> comp_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (char c : line) {
        if (c == ' ') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == ':' || c == '=') {
            if (in_word) words.push_back(word);
            words.push_back(std::string(1, c));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word || line.empty() || line.back() == ' ') words.push_back(word);
    return words;
}

std::string single_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class Completion : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the bash completion is made and installed on Linux only";
#endif
        std::optional<std::string> found = find_on_path("bash");
        if (!found) GTEST_SKIP() << "bash is not installed";
        bash = *found;
        ASSERT_TRUE(read_file(kCompletion)) << kCompletion << " was not built";
        for (const char* name : {"7k2mq000.bin", "VGA.BIN", "release.txt"}) ASSERT_TRUE(write_file(folder.file(name), "x"));
        std::filesystem::create_directory(folder.file("ROMS"));
    }

    // What the completion offers at the end of `line`, as a set.
    std::set<std::string> complete(const std::string& line) {
        const std::vector<std::string> words = comp_words(line);
        std::string script = "source " + single_quoted(kCompletion) + " || exit 3\n";
        script += "COMP_LINE=" + single_quoted(line) + "\nCOMP_POINT=${#COMP_LINE}\nCOMP_WORDS=(";
        for (const std::string& word : words) script += single_quoted(word) + " ";
        script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n";
        script += "complete -p kelpix >/dev/null || exit 4\n_kelpix kelpix\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        ProgramRun run = run_program(bash, {"--norc", "--noprofile", "-c", script}, folder.path);
        EXPECT_EQ(run.status, 0) << line << "\n" << run.err;
        EXPECT_EQ(run.err, "") << line;
        std::set<std::string> offered;
        std::size_t start = 0;
        while (start < run.out.size()) {
            const std::size_t end = run.out.find('\n', start);
            if (end > start) offered.insert(run.out.substr(start, end - start));
            start = end + 1;
        }
        return offered;
    }

    std::string bash;
    TempDir folder;
};

using Words = std::set<std::string>;
const Words kFiles = {"7k2mq000.bin", "VGA.BIN", "release.txt", "ROMS"};
const Words kKeywords = {"/vga", "/ncr", "/aha", "/other", "/logo", "/blg", "/D", "/cpucode", "/epa", "/acpi", "/acpitbl", "/vsa"};

Words with(Words words, const Words& more) {
    words.insert(more.begin(), more.end());
    return words;
}

TEST_F(Completion, OffersKeywordsFilesReleaseAndTheOptionsOfEachPlace) {
    struct Case {
        std::string line;
        Words offered;
    };
    const Case cases[] = {
        {"kelpix 7k", {"7k2mq000.bin"}},
        {"kelpix 7k2mq000.bin ", kKeywords},
        {"kelpix 7k2mq000.bin /v", {"/vga", "/vsa"}},
        {"kelpix 7k2mq000.bin /A", {"/aha", "/acpi", "/acpitbl"}},          // keywords ignore case
        {"kelpix 7k2mq000.bin /vga ", with(kFiles, {"release"})},            // a file or release
        {"kelpix 7k2mq000.bin /vga V", {"VGA.BIN"}},
        {"kelpix 7k2mq000.bin /ncr re", {"release", "release.txt"}},
        {"kelpix 7k2mq000.bin /vga VGA.BIN /n", {"/ncr"}},
        {"kelpix 7k2mq000.bin /vga VGA.BIN ", kKeywords},
        {"kelpix 7k2mq000.bin /ncr /logo re", {"release", "release.txt"}},  // /ncr took its default input
        {"kelpix 7k2mq000.bin /other ", {}},                                 // the address
        {"kelpix 7k2mq000.bin /other 8000:0 ", with(kFiles, {"release"})},   // bash splits 8000:0 in three
        {"kelpix 7k2mq000.bin /other 8000:0 VGA.BIN /e", {"/epa"}},
        {"kelpix 7k2mq000.bin /D ", {}},                                     // a listing ends the line
        {"kelpix 7k2mq000.bin /ncr release /D ", kKeywords},                 // ... unless it is a later step
        {"kelpix /ncr ", with(kFiles, {"release"})},                         // the image named by _last
        {"kelpix --check ", kFiles},
        {"kelpix --check 7k2mq000.bin ", {"--json"}},
        {"kelpix --extract 7k2mq000.bin ", {"ROMS"}},                        // the folder
        {"kelpix --check --json ", kFiles},                                  // options anywhere after the command
        {"kelpix --extract --force 7k2mq000.bin --only 1 ", {"ROMS"}},
        {"kelpix --extract 7k2mq000.bin --only ", {}},                       // WHAT
        {"kelpix --extract 7k2mq000.bin ROMS ", {"--only", "--force"}},
        {"kelpix --extract 7k2mq000.bin -", {"--only", "--force"}},
        {"kelpix --ch", {"--check"}},
        {"kelpix --", {"--fix-rom-checksum", "--best", "--output", "--dry-run", "--check", "--extract", "--diff", "--repack",
                       "--help", "--version"}},
        {"kelpix -n 7k2mq000.bin /v", {"/vga", "/vsa"}},
        {"kelpix --diff 7k2mq000.bin ", kFiles},                            // the second image
        {"kelpix --diff 7k2mq000.bin VGA.BIN ", {"--json"}},
        {"kelpix -o ", kFiles},                                              // the value of an option: NEW
        {"kelpix --output NEW.BIN 7k", {"7k2mq000.bin"}},
        {"kelpix --fix-rom-checksum 7k", {"7k2mq000.bin"}},                  // the image after an option
        {"kelpix --fix-rom-checksum 7k2mq000.bin /vga V", {"VGA.BIN"}},
        {"kelpix --fix-rom-checksum /n", {"/ncr"}},                          // _last's image
        {"kelpix --best --repack ", kFiles},                                 // the image, then the steps
        {"kelpix --best --repack 7k2mq000.bin /v", {"/vga", "/vsa"}},
    };
    for (const Case& c : cases) EXPECT_EQ(complete(c.line), c.offered) << c.line;
}

// After options before the image a reading command is no command, and after "--" the word is
// the image, never an option.
TEST_F(Completion, OffersNoReadingCommandAfterTheOptionsAndNoOptionAfterDoubleDash) {
    EXPECT_EQ(complete("kelpix --best --"),
              (Words{"--fix-rom-checksum", "--best", "--output", "--dry-run", "--repack", "--help", "--version"}));
    EXPECT_EQ(complete("kelpix -n --c"), Words{});
    EXPECT_EQ(complete("kelpix -- -"), Words{});
    EXPECT_EQ(complete("kelpix --best -- 7k"), Words{"7k2mq000.bin"});
}

// Every keyword of the catalogue, and every long option --help shows, is offered somewhere.
TEST_F(Completion, OffersEveryKeywordAndEveryOptionThatHelpShows) {
    Words keywords;
    for (ComponentCode code = 1; code <= kComponentCount; ++code) keywords.insert(catalogue_entry(code).keyword);
    Words offered_keywords;
    for (const std::string& keyword : complete("kelpix 7k2mq000.bin /")) offered_keywords.insert(keyword == "/D" ? "/d" : keyword);
    EXPECT_EQ(offered_keywords, keywords);

    ProgramRun help = run_program(KELPIX_BINARY, {"--help"}, folder.path);
    ASSERT_EQ(help.status, 0);
    Words offered = complete("kelpix -");
    for (const char* line : {"kelpix --check 7k2mq000.bin -", "kelpix --extract 7k2mq000.bin -"}) {
        offered = with(offered, complete(line));
    }
    static const std::regex kOption("--[a-z][a-z-]*");
    std::size_t options = 0;
    for (std::sregex_iterator i(help.out.begin(), help.out.end(), kOption), end; i != end; ++i, ++options) {
        EXPECT_EQ(offered.count(i->str()), 1u) << i->str() << " is shown by --help but never completed";
    }
    EXPECT_GE(options, 5u);
}

}  // namespace
