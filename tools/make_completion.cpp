// kelpix-completion: writes kelpix's bash completion from the program's own tables, so that a
// keyword or an option added to them is completed without a word changed here.
//
//   kelpix-completion TEMPLATE OUTPUT
//
// TEMPLATE is tools/kelpix-completion.bash, whose line "# @LISTS@" becomes the lists (bash
// arrays): the catalogue's keywords, those followed by a load address and those that list, the
// leading options and those that take a value, the command words and the options of each.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "components/catalogue.h"

namespace {

// A bash array assignment; the words are quoted as bash reads them back unchanged.
std::string bash_array(const std::string& name, const std::vector<std::string>& words) {
    std::string line = name + "=(";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line += ' ';
        line += '\'';
        for (char c : words[i]) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line + ")\n";
}

// For each reading command ("--check": "check"), its options, those that take a value, and its
// other words as the usage text names them (IMAGE, DIR, ...); and the list of the commands.
std::string reading_command_lists() {
    std::vector<std::string> commands;
    std::string text;
    for (const ReadingCommand& command : reading_commands()) {
        commands.push_back(command.word);
        const std::string stem = "_kelpix_" + std::string(command.word + 2);
        std::vector<std::string> options, valued, words;
        for (const CommandOption& option : command.options) {
            options.push_back(option.name);
            if (option.value_name != nullptr) valued.push_back(option.name);
        }
        std::istringstream usage(command.words);
        for (std::string word; usage >> word;) {
            std::erase(word, '[');
            std::erase(word, ']');
            words.push_back(word);
        }
        text += bash_array(stem + "_options", options) + bash_array(stem + "_valued", valued) + bash_array(stem + "_words", words);
    }
    return bash_array("_kelpix_reading_commands", commands) + text;
}

std::string lists() {
    std::vector<std::string> keywords, address_keywords, listing_keywords;
    for (ComponentCode code = 1; code <= kComponentCount; ++code) {
        const CatalogueEntry& entry = catalogue_entry(code);
        // The listing keyword is spelled "/D" wherever the program shows it.
        const std::string keyword = entry.source == SourceKind::Listing ? std::string("/D") : std::string(entry.keyword);
        keywords.push_back(keyword);
        if (code == kCodeOther) address_keywords.push_back(keyword);
        if (entry.source == SourceKind::Listing) listing_keywords.push_back(keyword);
    }
    // Every leading option by its long name and its short form, and those that take a value
    // once more in a list of their own.
    std::vector<std::string> leading_options, valued_options;
    for (const LeadingOption& option : ::leading_options()) {
        std::vector<std::string> names = {option.long_name};
        if (option.short_name != 0) names.push_back(std::string("-") + option.short_name);
        leading_options.insert(leading_options.end(), names.begin(), names.end());
        if (option.value_name != nullptr) valued_options.insert(valued_options.end(), names.begin(), names.end());
    }
    return bash_array("_kelpix_keywords", keywords) + bash_array("_kelpix_address_keywords", address_keywords) +
           bash_array("_kelpix_listing_keywords", listing_keywords) + bash_array("_kelpix_leading_options", leading_options) +
           bash_array("_kelpix_valued_options", valued_options) + bash_array("_kelpix_commands", command_words()) +
           reading_command_lists();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: kelpix-completion TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    const std::string marker = "# @LISTS@\n";
    const std::size_t at = script.find(marker);
    if (!in || at == std::string::npos) {
        std::fprintf(stderr, "kelpix-completion: %s has no line \"# @LISTS@\"\n", argv[1]);
        return 1;
    }
    script.replace(at, marker.size(), lists());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << script;
    out.close();
    if (!out) {
        std::fprintf(stderr, "kelpix-completion: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
