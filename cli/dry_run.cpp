// A dry run: its folder, its session on the image's bytes, and what it would have changed.
#include "cli/dry_run.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "image/check_report.h"
#include "image/compare.h"
#include "image/compare_report.h"
#include "image/edit_session.h"
#include "image/inspect.h"
#include "platform/commit.h"
#include "platform/console.h"
#include "platform/leftovers.h"
#include "platform/signal_cleanup.h"

namespace {

// "7000:0000 VGA.BIN", with its half: the image before the run and after it.
std::string module_words(const ImageInspection& before, const ImageInspection& after, const InspectedModule& module) {
    return report_load_address(module.header) + " " + report_name(module.header) + half_words(before, after, module.half);
}

// The bytes a module takes in its half: its member and its end byte.
std::uint64_t taken(const InspectedModule& module) {
    return module_length(module.header.header_size, module.header.compressed_size);
}

// The files the run put in its folder under their own names (its temporary files aside), in
// name order.
std::vector<std::string> files_written(const DryRun& dry) {
    std::vector<std::string> names = folder_names(dry.folder).value_or(std::vector<std::string>{});
    std::erase_if(names, [](const std::string& name) { return name.empty() || name[0] == '.'; });
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

DryRun::~DryRun() {
    if (folder.empty()) return;
    // The run's cleanup has removed the files it made here; anything else goes too.
    for (const std::string& name : folder_names(folder).value_or(std::vector<std::string>{})) {
        remove_file(path_in_folder(folder, name));
    }
    SignalHold hold;
    remove_empty_folder(folder);
    signal_cleanup_remove(folder);
}

SetupResult start_dry_run(RunState& run, DryRun& dry, const Environment& environment) {
    Console& console = *run.console;
    const SetupResult opened = open_dry_run_session(console, run.image_name, run.image, dry.lock);
    if (opened != SetupResult::Ready) return opened;
    {
        SignalHold hold;  // the folder is in the signal table before a signal can end the run
        if (!make_private_folder(dry.folder)) {
            console_error_printf(console, "Can't make a folder for the dry run: %s\n", std::strerror(errno));
            dry.folder.clear();
            return SetupResult::NotFound;
        }
        signal_cleanup_add(dry.folder);
    }
    dry.environment = environment;
    dry.environment.overlay_folder = dry.folder;
    run.environment = &dry.environment;
    dry.original = copy_of_bytes(run.image.bytes);
    run.cleanup.stem = path_in_folder(dry.folder, run_file_stem(image_target(dry.lock.get(), run.image_name)));
    // The run's temporary files stand in the dry run's folder; where the current directory takes
    // no new file, the run could make none, and neither does the dry run, for the same reason.
    if (!may_make_file_in(".")) run.cleanup.refusal = errno != 0 ? errno : EACCES;
    run.dry_run = &dry;
    return opened;
}

void print_dry_run_summary(const RunState& run, const DryRun& dry) {
    Console& console = *run.console;
    const std::string& name = run.image_name;
    const std::uint64_t size = run.image.geometry.file_size;
    ImageInspection before;
    ImageInspection after;
    before.decode_modules = false;
    after.decode_modules = false;
    inspect_image_bytes(before, name, dry.original, size);
    inspect_image_bytes(after, name, run.image.bytes, size);
    std::vector<std::string> lines;
    for (const ModulePair& pair : match_modules(before, after)) {
        const InspectedModule* old = pair.first;
        const InspectedModule* now = pair.second;
        char line[768];
        switch (pair.kind) {
            case PairKind::Same:
                continue;
            case PairKind::OnlyInSecond:
                std::snprintf(line, sizeof line, "  added    %s (%" PRIu32 " bytes), taking %" PRIu64 " bytes of the module area",
                              module_words(before, after, *now).c_str(), now->header.original_size, taken(*now));
                break;
            case PairKind::OnlyInFirst:
                std::snprintf(line, sizeof line, "  released %s (%" PRIu32 " bytes), freeing %" PRIu64 " bytes of the module area",
                              module_words(before, after, *old).c_str(), old->header.original_size, taken(*old));
                break;
            case PairKind::Changed:
                std::snprintf(line, sizeof line,
                              "  replaced %s (%" PRIu32 " bytes, %" PRIu64 " in the area) by %s (%" PRIu32 " bytes, %" PRIu64
                              " in the area)",
                              module_words(before, after, *old).c_str(), old->header.original_size, taken(*old),
                              report_name(now->header).c_str(), now->header.original_size, taken(*now));
                break;
        }
        lines.push_back(line);
    }
    const std::vector<std::string> files = files_written(dry);
    std::string file_line;
    for (const std::string& file : files) file_line += (file_line.empty() ? "  files it would write: " : ", ") + file;
    if (lines.empty()) {
        console_error_printf(console, "Dry run: nothing was written, and the run would change nothing in %s.\n", name.c_str());
        if (!file_line.empty()) console_error_printf(console, "%s\n", file_line.c_str());
        return;
    }
    console_error_printf(console, "Dry run: nothing was written. The run would leave %s so:\n", name.c_str());
    for (const std::string& line : lines) console_error_printf(console, "%s\n", line.c_str());
    std::string room;
    for (std::size_t i = 0; i < after.halves.size() && i < before.halves.size(); ++i) {
        room += room.empty() ? "  room left: " : ", ";
        room += std::to_string(after.halves[i].room) + " bytes in " + area_words(before, after, static_cast<int>(i)) + " (" +
                std::to_string(before.halves[i].room) + " before)";
    }
    if (!room.empty()) console_error_printf(console, "%s\n", room.c_str());
    if (!file_line.empty()) console_error_printf(console, "%s\n", file_line.c_str());
}
