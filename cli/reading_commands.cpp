// The read-only commands: inspection, then the report or the extraction.
#include "cli/reading_commands.h"

#include <cerrno>
#include <cstring>

#include "components/extract.h"
#include "components/rom_report.h"
#include "image/check_report.h"
#include "image/compare.h"
#include "image/compare_report.h"
#include "image/inspect.h"
#include "platform/console.h"
#include "platform/commit.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/leftovers.h"

namespace {

// Names, on standard error, the files that runs on the image ended by force left behind.
void print_leftovers(Console& console, const ImageInspection& image) {
    const std::vector<std::string> left = find_leftovers(image_target(image.file.get(), image.name));
    if (left.empty()) return;
    std::string names;
    for (const std::string& path : left) names += (names.empty() ? "" : ", ") + path;
    console_error_printf(console, "%s: %zu file%s left by runs that were ended before they were done (%s); the next edit of the image removes %s.\n",
                         image.name.c_str(), left.size(), left.size() == 1 ? "" : "s", names.c_str(),
                         left.size() == 1 ? "it" : "them");
}

}  // namespace

int run_check(Console& console, const std::string& image_name, bool json) {
    ImageInspection inspection;
    OptionRomGathering gathering;
    gather_option_roms(inspection, gathering);
    Console errors = console_on_standard_error(console);
    const SetupResult found = inspect_image(errors, image_name, inspection);
    console_flush(errors);
    if (found != SetupResult::Ready) return 1;
    print_leftovers(console, inspection);
    print_edit_refusal(console, inspection.name, inspection.geometry);
    // The option ROMs among the modules: a line and an "option_rom" member each, and the wrong
    // sums counted on the last line.
    const std::vector<std::optional<OptionRom>> roms = module_option_roms(inspection, gathering);
    const std::size_t wrong = wrong_rom_checksums(roms);
    CheckAdditions additions;
    additions.line = [&](std::size_t i) { return roms[i] ? option_rom_line(*roms[i]) : std::string(); };
    additions.module_members = [&](JsonWriter& w, std::size_t i) {
        json_key(w, "option_rom");
        write_option_rom_json(w, roms[i]);
    };
    additions.last_line_clause = wrong_checksum_clause(wrong);
    additions.report_members = [&](JsonWriter& w) {
        json_key(w, "wrong_option_rom_checksums");
        json_number(w, wrong);
    };
    if (json) {
        print_check_json(console, inspection, additions);
    } else {
        print_check_text(console, inspection, additions);
    }
    console_flush(console);
    return image_is_sound(inspection) ? 0 : 1;
}

int run_extract(Console& console, const std::string& image_name, const std::string& folder,
                const std::vector<std::string>& only, bool force) {
    ExtractRequest request;
    request.force = force;
    for (const std::string& what : only) {
        std::optional<ModuleChoice> choice = parse_module_choice(what);
        if (!choice) {
            console_error_printf(console,
                                 "--only %s: give a module number (as --check shows it), a keyword such as /vga, or a "
                                 "load address SSSS:O.\n",
                                 what.c_str());
            return 2;
        }
        request.only.push_back(std::move(*choice));
    }
    ImageInspection inspection;
    inspection.decode_modules = false;  // the extraction decodes each module once, as it writes it
    Console errors = console_on_standard_error(console);
    const SetupResult found = inspect_image(errors, image_name, inspection);
    console_flush(errors);
    if (found != SetupResult::Ready) return 1;
    if (make_folders(folder) == FolderResult::Failed) {
        console_error_printf(console, "Can't make the folder %s: %s\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    ExitCleanup cleanup;  // the file being written, should the run end before it is whole
    const bool all_written = extract_modules(console, inspection, folder, request, cleanup);
    console_flush(console);
    return all_written ? 0 : 1;
}

int run_diff(Console& console, const std::string& first_name, const std::string& second_name, bool json) {
    ImageInspection first;
    ImageInspection second;
    Console errors = console_on_standard_error(console);
    const bool opened = inspect_image(errors, first_name, first) == SetupResult::Ready;
    const bool opened_second = inspect_image(errors, second_name, second) == SetupResult::Ready;
    console_flush(errors);
    if (!opened || !opened_second) return 2;
    const ImageComparison comparison = compare_images(first, second);
    if (json) {
        print_diff_json(console, first, second, comparison);
    } else {
        print_diff_text(console, first, second, comparison);
    }
    console_flush(console);
    if (image_is_damaged(first) || image_is_damaged(second)) return 2;
    return images_differ(comparison) ? 1 : 0;
}
