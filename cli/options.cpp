// The leading options and their parse.
#include "cli/options.h"

#include <algorithm>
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
        {"--output", 'o', "NEW",
         "the image is only read: the run's result is written to NEW instead,\n"
         "whole and in one step, with the image's permission bits (a copy of\n"
         "the image when nothing changes); an old NEW is replaced, and a run\n"
         "that fails leaves NEW as it was\n",
         [](RunOptions& options, const std::string& value) { options.output = value; }},
        {"--dry-run", 'n', nullptr,
         "the run is carried out on a copy of the image in memory and prints\n"
         "what it would print, with its exit status, but writes nothing: not\n"
         "the image, not bios.rom or a payload file; at its end, standard\n"
         "error says what it would have changed; not with --output\n",
         [](RunOptions& options, const std::string&) { options.dry_run = true; }},
    };
    return table;
}

const std::vector<std::string>& command_words() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> all;
        for (const ReadingCommand& command : reading_commands()) all.push_back(command.word);
        all.insert(all.end(), {"--repack", "--help", "--version"});
        return all;
    }();
    return words;
}

// Table: reading command => its other words, how many, and its options.
const std::vector<ReadingCommand>& reading_commands() {
    static const std::vector<ReadingCommand> table = {
        {"--check", "IMAGE", 1, 1, {{"--json", nullptr, false}}},
        {"--extract", "IMAGE [DIR]", 1, 2, {{"--only", "WHAT", true}, {"--force", nullptr, false}}},
        {"--diff", "IMAGE1 IMAGE2", 2, 2, {{"--json", nullptr, false}}},
    };
    return table;
}

const ReadingCommand* reading_command_named(const std::string& word) {
    for (const ReadingCommand& command : reading_commands()) {
        if (word == command.word) return &command;
    }
    return nullptr;
}

std::string reading_usage() {
    std::string text;
    for (const ReadingCommand& command : reading_commands()) {
        text += text.empty() ? "Usage: kelpix " : "       kelpix ";
        text += std::string(command.word) + " " + command.words;
        for (const CommandOption& option : command.options) {
            text += std::string(" [") + option.name;
            if (option.value_name != nullptr) text += std::string(" ") + option.value_name;
            text += option.repeated ? "]..." : "]";
        }
        text += "\n";
    }
    return text;
}

CommandParse parse_command_words(const ReadingCommand& command, const std::vector<std::string>& after) {
    CommandParse parse;
    auto option_names = [&] {
        std::string names;
        for (const CommandOption& option : command.options) names += (names.empty() ? "" : ", ") + std::string(option.name);
        return names;
    };
    bool options_end = false;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::string& word = after[i];
        if (options_end || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            parse.words.push_back(word);
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const CommandOption* option = nullptr;
        for (const CommandOption& candidate : command.options) {
            if (name == candidate.name) option = &candidate;
        }
        if (option == nullptr) {
            parse.error = "Unknown option " + name + ": the options of " + command.word + " are " + option_names() + ".\n";
            return parse;
        }
        GivenOption given{name, {}};
        if (option->value_name == nullptr) {
            if (equals != std::string::npos) {
                parse.error = "Option " + name + " takes no value.\n";
                return parse;
            }
        } else if (equals != std::string::npos) {
            given.value = word.substr(equals + 1);
        } else if (i + 1 < after.size()) {
            given.value = after[++i];
        } else {
            parse.error = "Option " + name + " needs a value (" + option->value_name + ").\n";
            return parse;
        }
        if (!option->repeated && has_option(parse, name)) {
            parse.error = "Option " + name + " is given twice.\n";
            return parse;
        }
        parse.options.push_back(std::move(given));
    }
    const bool empty_word = std::any_of(parse.words.begin(), parse.words.end(), [](const std::string& w) { return w.empty(); });
    if (parse.words.size() < command.least || parse.words.size() > command.most || empty_word) {
        parse.fits = false;
    }
    return parse;
}

bool has_option(const CommandParse& parse, std::string_view name) {
    return std::any_of(parse.options.begin(), parse.options.end(), [&](const GivenOption& o) { return o.name == name; });
}

std::vector<std::string> option_values(const CommandParse& parse, std::string_view name) {
    std::vector<std::string> values;
    for (const GivenOption& option : parse.options) {
        if (option.name == name) values.push_back(option.value);
    }
    return values;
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
