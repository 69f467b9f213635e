// A run whose result goes to another file: NEW held against the image and the run's files.
#include "cli/output_run.h"

#include <cstring>

#include "cli/run_driver.h"
#include "components/catalogue.h"
#include "lzh/compress_driver.h"
#include "platform/ascii.h"
#include "platform/commit.h"
#include "platform/dos_path.h"
#include "platform/file_identity.h"
#include "platform/files.h"

namespace {

// A file a run reads or writes on its own, as it reaches it and as messages name it.
struct RunFile {
    std::string path;   // the host path
    std::string shown;  // the name the user typed or the catalogue spells
};

// Every file the steps from `first_option` on read or write besides the image: each named
// file, each default input with what a step writes from it, and the staging file. The steps are
// read as the option loop reads them, up to the first that cannot be carried out.
std::vector<RunFile> files_of_the_run(const std::vector<std::string>& arguments, std::size_t first_option,
                                      const Environment& environment) {
    std::vector<RunFile> files = {{kStagingFileName, kStagingFileName}};
    std::string load_address_text;
    for (std::size_t index = first_option; index < arguments.size();) {
        StepState step;
        if (read_step(arguments, index, step, load_address_text) != StepProblem::None) break;
        index += step.file_name_follows ? 2 : 1;
        if (is_listing_step(step)) continue;
        if (step.file_name_follows) {
            if (!equal_ignoring_ascii_case(step.argument, "release")) files.push_back({step.argument, step.argument});
            continue;
        }
        // A keyword alone: the default inputs its catalogue entry names (none for /vga, /other).
        const CatalogueEntry& entry = catalogue_entry(step.code);
        for (const char* name : {entry.source_file, entry.appended_file}) {
            if (name != nullptr) files.push_back({resolve_dos_name(environment, name).value_or(name), name});
        }
        if (entry.payload_file != nullptr) {
            files.push_back({dos_name_for_writing(environment, entry.payload_file).value_or(entry.payload_file),
                             entry.payload_file});
        }
    }
    return files;
}

// Whether the output `target` (for NEW) is the file `path`: the same file where both exist, the
// same name in the same folder where one of them does not exist yet.
bool is_file(const std::string& output, const std::string& target, const std::string& path) {
    if (identity_of(output) && identity_of(path)) return same_file(output, path);
    return output_target(path) == target;
}

}  // namespace

OutputPlan plan_output(Console& console, const std::string& output, const std::string& image_name,
                       const std::vector<std::string>& arguments, std::size_t first_option,
                       const Environment& environment) {
    OutputPlan plan;
    const char* name = output.c_str();
    if (same_file(output, image_name)) {
        plan.in_place = true;
        return plan;
    }
    plan.refused = true;
    switch (entry_type(output)) {
        case EntryType::Folder:
            console_error_printf(console, "%s is a folder, not a file: the run's result cannot go there; nothing was done.\n",
                                 name);
            return plan;
        case EntryType::Other:
            console_error_printf(console, "%s is no ordinary file: the run's result cannot go there; nothing was done.\n",
                                 name);
            return plan;
        case EntryType::Missing:
        case EntryType::RegularFile:
            break;
    }
    plan.target = output_target(output);
    if (plan.target.empty()) {
        console_error_printf(console, "%s cannot be written: its folder is not there; nothing was done.\n", name);
        return plan;
    }
    for (const RunFile& file : files_of_the_run(arguments, first_option, environment)) {
        if (!is_file(output, plan.target, file.path)) continue;
        const std::string which = file.shown == output ? "a file this run reads or writes"
                                                        : file.shown + ", which this run reads or writes";
        console_error_printf(console, "%s is %s: the run's result cannot go there; nothing was done.\n", name,
                             which.c_str());
        return plan;
    }
    plan.refused = false;
    return plan;
}

void finish_output_run(RunState& run) {
    const std::string& output = run.options.output;
    EditSession& session = run.image;
    Console& console = *run.console;
    const bool step_failed = run.failed && !session.write_failed;
    if (step_failed) session.write_failed = true;  // the commit discards the working copy
    if (commit_edit_session(session)) {
        run.saved = true;
        console_error_printf(console, "Wrote %s\n", output.c_str());
        return;
    }
    run.failed = true;
    // Standard output stays as the run in place leaves it, which ends a failed write's line.
    if (!step_failed && !console.line.empty()) console_write(console, "\n");
    if (step_failed) {
        console_error_printf(console, "%s is not written, for the run failed; %s is as it was.\n", output.c_str(),
                             run.image_name.c_str());
    } else if (session.commit_error != 0) {
        console_error_printf(console, "Can't write %s: %s; the run's result is lost, and %s is as it was.\n",
                             output.c_str(), std::strerror(session.commit_error), run.image_name.c_str());
    } else {
        console_error_printf(console, "Can't write %s; the run's result is lost, and %s is as it was.\n", output.c_str(),
                             run.image_name.c_str());
    }
}
