// The leading options and their parse.
#include "cli/options.h"

#include <optional>
#include <string_view>

namespace {

// A command word ends the options like an image name does.
bool is_command_word(std::string_view word) {
    for (const std::string& command : command_words()) {
        if (word == command) return true;
    }
    return false;
}

const LeadingOption* by_long_name(const std::vector<LeadingOption>& table, std::string_view name) {
    for (const LeadingOption& option : table) {
        if (name == option.long_name) return &option;
    }
    return nullptr;
}

const LeadingOption* by_short_name(const std::vector<LeadingOption>& table, char letter) {
    for (const LeadingOption& option : table) {
        if (option.short_name != 0 && letter == option.short_name) return &option;
    }
    return nullptr;
}

// Records `option`, named `as`, with `value`.
void take(LeadingParse& parse, const LeadingOption& option, const std::string& as, const std::string& value) {
    option.set(parse.options, value);
    parse.given.push_back(as);
}

}  // namespace

// Table: option => its short form, value, help text and the field it sets.
const std::vector<LeadingOption>& leading_options() {
    static const std::vector<LeadingOption> table = {
        {"--fix-rom-checksum", 0, nullptr,
         "an option ROM that is added with a wrong checksum gets the last byte\n"
         "of its declared length set so that its bytes add up to 00h, in the\n"
         "module only: the file itself is never changed\n",
         [](RunOptions& options, const std::string&) { options.fix_rom_checksum = true; }},
        {"--best", 0, nullptr,
         "every module this run compresses is also made by the stronger -lh5-\n"
         "encoder, and the smaller member is kept (a few per cent smaller on\n"
         "code; the classic encoder's member when that is not larger)\n",
         [](RunOptions& options, const std::string&) { options.best = true; }},
    };
    return table;
}

const std::vector<std::string>& command_words() {
    static const std::vector<std::string> words = {"--check", "--extract", "--repack", "--help", "--version"};
    return words;
}

std::string leading_option_names(const std::vector<LeadingOption>& table) {
    std::string names;
    for (const LeadingOption& option : table) {
        if (!names.empty()) names += ", ";
        names += option.long_name;
    }
    return names;
}

LeadingParse parse_leading_options(const std::vector<std::string>& arguments, const std::vector<LeadingOption>& table) {
    LeadingParse parse;
    std::size_t i = arguments.empty() ? 0 : 1;
    if (!arguments.empty()) parse.arguments.push_back(arguments[0]);
    // The value of an option that takes one: the rest of its word, else the next word.
    auto value_for = [&](const LeadingOption& option, const std::string& as, std::string rest, bool attached) {
        if (attached) return std::optional<std::string>(rest);
        if (i + 1 < arguments.size()) return std::optional<std::string>(arguments[++i]);
        parse.error = "Option " + as + " needs a value (" + option.value_name + ").\n";
        return std::optional<std::string>();
    };
    for (; i < arguments.size() && parse.error.empty(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
            const std::size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            const LeadingOption* option = by_long_name(table, name);
            if (option == nullptr) {
                if (is_command_word(word)) break;
                parse.error = "Unknown option " + name + ": the options before the image are " + leading_option_names(table) +
                              " (see kelpix --help).\n";
                break;
            }
            if (option->value_name == nullptr) {
                if (equals != std::string::npos) parse.error = "Option " + name + " takes no value.\n";
                else take(parse, *option, name, {});
                continue;
            }
            const bool attached = equals != std::string::npos;
            if (std::optional<std::string> value = value_for(*option, name, attached ? word.substr(equals + 1) : "", attached)) {
                take(parse, *option, name, *value);
            }
            continue;
        }
        if (word.size() < 2 || word[0] != '-' || word[1] == '-' || by_short_name(table, word[1]) == nullptr) break;
        // Short forms, several flags in one word; one that takes a value takes the rest of it.
        for (std::size_t at = 1; at < word.size() && parse.error.empty(); ++at) {
            const LeadingOption* option = by_short_name(table, word[at]);
            const std::string as = std::string("-") + word[at];
            if (option == nullptr) {
                parse.error = "Unknown option " + as + " in " + word + ": the options before the image are " +
                              leading_option_names(table) + " (see kelpix --help).\n";
            } else if (option->value_name == nullptr) {
                take(parse, *option, as, {});
            } else {
                const bool attached = at + 1 < word.size();
                if (std::optional<std::string> value = value_for(*option, as, word.substr(at + 1), attached)) {
                    take(parse, *option, as, *value);
                }
                break;
            }
        }
    }
    if (!parse.error.empty()) return parse;
    parse.arguments.insert(parse.arguments.end(), arguments.begin() + static_cast<long>(i), arguments.end());
    return parse;
}
