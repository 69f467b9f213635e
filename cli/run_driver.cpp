// The run driver.
#include "cli/run_driver.h"

#include <cerrno>

#include <cstring>

#include "cli/component_step.h"
#include "cli/dry_run.h"
#include "cli/options.h"
#include "cli/output_run.h"
#include "cli/reading_commands.h"
#include "cli/repack_command.h"
#include "cli/startup.h"
#include "components/catalogue.h"
#include "image/edit_session.h"
#include "image/listing.h"
#include "lzh/module_format.h"
#include "platform/commit.h"
#include "platform/leftovers.h"
#include "platform/system_reason.h"

namespace {

void print_write_back_failure(Console& console, const EditSession& image) {
    if (!console.line.empty()) console_write(console, "\n");  // after a message without a line feed
    if (image.read_only) {
        console_error_printf(console, "Can't write %s file (read-only): the changes of this run are lost.\n", image.name.c_str());
    } else if (image.in_place) {
        console_error_printf(console, "Can't write %s file: it may hold part of this run's changes.\n", image.name.c_str());
    } else if (image.commit_error == EBUSY) {
        const std::string reason = system_reason(image.commit_error);
        console_error_printf(console,
                             "Can't write %s file: it is in use by another program, which keeps it from being replaced "
                             "(%s); it is left as it was, without this run's changes.\n",
                             image.name.c_str(), reason.c_str());
    } else {
        console_error_printf(console, "Can't write %s file: it is left as it was, without this run's changes.\n",
                             image.name.c_str());
    }
}

}  // namespace

bool parse_other_segment(const std::string& address, std::uint16_t& segment) {
    const std::size_t colon = address.find(':');
    // Without a colon the compressor would read the whole text as an offset under segment 0,
    // and the module would not carry the segment this step replaces.
    if (colon == std::string::npos) return false;
    for (char c : address.substr(0, colon)) {
        if (hex_digit_value(c) < 0) return false;
    }
    // The segment the compressor writes into the header, so that the two never differ.
    segment = parse_load_address(address).segment;
    return true;
}

bool is_listing_step(const StepState& step) { return step.code == kCodeList && !step.file_name_follows; }

StepProblem read_step(const std::vector<std::string>& arguments, std::size_t& index, StepState& step,
                      std::string& load_address_text) {
    step.code = lookup_component_code(arguments[index]);
    switch (step.code) {
    case kCodeNone:
        return StepProblem::NotAKeyword;
    case kCodeList:
        step.load_segment = catalogue_entry(kCodeList).load_segment;
        break;
    case kCodeOther: {
        ++index;
        const std::string address = index < arguments.size() ? arguments[index] : std::string();
        load_address_text = address;
        if (index >= arguments.size() || !parse_other_segment(address, step.load_segment)) return StepProblem::BadAddress;
        break;
    }
    default: {
        const CatalogueEntry& entry = catalogue_entry(step.code);
        load_address_text = entry.load_address_text;
        step.load_segment = entry.load_segment;
        break;
    }
    }
    if (index + 1 < arguments.size() && lookup_component_code(arguments[index + 1]) == kCodeNone) {
        step.file_name_follows = true;
        step.argument = arguments[index + 1];
    }
    return StepProblem::None;
}

void run_option_loop(RunState& run, const std::vector<std::string>& arguments, std::size_t first_option,
                     const std::function<void(RunState&, StepState&)>& perform) {
    std::size_t index = first_option;
    while (index < arguments.size()) {
        StepState step;
        const std::size_t keyword = index;
        const StepProblem problem = read_step(arguments, index, step, run.load_address_text);
        if (problem == StepProblem::NotAKeyword) {
            console_error_printf(*run.console, "%s is not a keyword, so the run stops there. The keywords are %s.\n",
                                 arguments[keyword].c_str(), keyword_list().c_str());
        } else if (problem == StepProblem::BadAddress) {
            console_printf(*run.console, "Input parameter %s error.", run.load_address_text.c_str());
        }
        if (problem != StepProblem::None) {
            run.failed = true;
            return;
        }
        perform(run, step);
        if (step.stop) return;
        index += step.file_name_follows ? 2 : 1;
    }
}

void perform_step(RunState& run, StepState& step) {
    if (is_listing_step(step)) {
        if (!list_modules(*run.console, run.image, label_for_segment)) run.failed = true;
        stop_after_write_failure(run, step);
    } else {
        run_component_step(run, step);
    }
}

namespace {

// What a command did, for the check of its output at its end.
struct CommandEnd {
    int status = 0;               // the exit status, as far as the command goes
    std::string saved_image;      // the image an editing run saved its changes to; empty: none
    int lost_output_status = 1;   // the exit status when standard output was not written whole
};

CommandEnd run_command(const std::vector<std::string>& command_line, const Environment& environment, Console& console) {
    const LeadingParse leading = parse_leading_options(command_line);
    if (!leading.error.empty()) {
        console_error(console, leading.error);
        return {2, {}};
    }
    for (const std::string& given : leading.given) {
        if ((given == "--output" || given == "-o") && leading.options.output.empty()) {
            console_error(console, "Option " + given + " needs a value (NEW), the file the result goes to.\n");
            return {2, {}};
        }
    }
    // From here on the words after the options, as the command line always was.
    const std::vector<std::string>& arguments = leading.arguments;
    const bool options_given = !leading.given.empty();
    if (options_given && arguments.size() > 1 && reading_command_named(arguments[1]) != nullptr) {
        console_error_printf(console, "Option %s goes with an edit of an image, not with %s.\n", leading.given[0].c_str(),
                             arguments[1].c_str());
        return {2, {}};
    }
    StartupResult start = start_up(console, arguments, environment);
    // Options with nothing after them form no command: the usage text, as for wrong arguments.
    if (options_given && arguments.size() == 1) start.exit_status = 2;
    if (start.outcome == StartupOutcome::Check) return {run_check(console, start.image_name, start.json), {}};
    // For --diff, status 1 says that the images differ: a report that was lost is trouble, 2.
    if (start.outcome == StartupOutcome::Diff) {
        return {run_diff(console, start.image_name, start.second_image, start.json), {}, 2};
    }
    if (start.outcome == StartupOutcome::Extract) {
        return {run_extract(console, start.image_name, start.folder, start.only, start.force), {}};
    }
    if (start.outcome != StartupOutcome::Proceed) return {start.exit_status, {}};
    if (leading.options.dry_run && !leading.options.output.empty()) {
        console_error(console, "Options --dry-run and --output go one without the other: a dry run writes nothing.\n");
        return {2, {}};
    }
    DryRun dry;  // outlives the run, whose environment it may hold
    RunState run;
    run.console = &console;
    run.environment = &environment;
    run.image_name = start.image_name;
    run.options = leading.options;
    const std::size_t first_option = static_cast<std::size_t>(start.first_option);
    // With --output, NEW takes the result unless it is the image itself.
    OutputPlan output;
    if (!run.options.output.empty()) {
        output = plan_output(console, run.options.output, run.image_name, arguments, first_option, environment);
        if (output.refused) return {1, {}};
    }
    const bool to_output = !output.target.empty();
    const SetupResult opened =
        run.options.dry_run ? start_dry_run(run, dry, environment)
        : to_output         ? open_output_session(console, run.image_name, output.target, run.options.output, run.image)
                            : open_edit_session(console, run.image_name, run.image);
    if (opened != SetupResult::Ready) return {1, {}};
    run.image.notices = &console;
    if (!run.options.dry_run) run.cleanup.stem = run_file_stem(image_target(run.image.file.get(), run.image_name));
    const std::string saved_name = to_output ? run.options.output : run.image_name;

    if (start.repack) {
        run_repack(run);
        run.repacked = true;
    }
    // The steps go on only from a repack that was carried out.
    if (!run.failed) run_option_loop(run, arguments, first_option, perform_step);
    const int status = finish_run(run);
    return {status, run.saved ? saved_name : std::string()};
}

}  // namespace

int run_kelpix(const std::vector<std::string>& arguments, const Environment& environment, Console& console) {
    const CommandEnd end = run_command(arguments, environment, console);
    // Every command's output is checked at its end: a report that did not reach standard output
    // (a full disk, a closed pipe) is a failure, never taken for one that was written.
    if (console_output_complete(console)) return end.status;
    const char* reason = std::strerror(console.out_error);
    if (end.saved_image.empty()) {
        console_error_printf(console, "Can't write standard output: %s. What the run printed there is lost.\n", reason);
    } else {
        console_error_printf(console,
                             "Can't write standard output: %s. What the run printed there is lost, but %s is "
                             "saved with this run's changes.\n",
                             reason, end.saved_image.c_str());
    }
    return end.lost_output_status;
}

int finish_run(RunState& run) {
    // Whatever the last step was, changes the file lacks are written; a run that changed
    // nothing writes nothing. Closing the image commits what the run wrote, in one step, unless
    // a write failed: the image is then left as it was.
    EditSession& image = run.image;
    if (image.window_dirty && !image.write_failed) write_back(image);
    if (!image.output.empty()) {
        finish_output_run(run);
    } else {
        const bool wrote = image.working.stream != nullptr || (image.in_place && !image.write_failed);
        if (commit_edit_session(image)) {
            run.saved = wrote;
        } else {
            print_write_back_failure(*run.console, image);
            run.failed = true;
        }
        if (run.dry_run != nullptr) print_dry_run_summary(run, *run.dry_run);
    }
    cleanup_run(run.cleanup);
    console_flush(*run.console);
    return run.failed ? 1 : 0;
}
