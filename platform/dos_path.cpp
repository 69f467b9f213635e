// DOS file names resolved on the host file system, folder by folder without regard to case.
#include "platform/dos_path.h"
#include "platform/ascii.h"
#include "platform/files.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::string_view kDriveIVariable = "KELPIX_DRIVE_I";

// What a component of a name must be to match a directory entry.
enum class EntryKind { Folder, RegularFile };

// A DOS name taken apart: the host folder its drive stands for and the components below it.
struct SplitName {
    std::string base;                        // host folder of the drive, empty for the current directory
    bool rooted = false;                     // true when ".." may not climb above `base`
    std::vector<std::string_view> folders;   // folder components in order, "." and ".." kept
    std::string_view file;                   // last component, the file's own name
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

std::optional<SplitName> split_dos_name(const Environment& environment, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    SplitName split;
    if (name.size() >= 2 && name[1] == ':') {
        char drive = ascii_upper(name[0]);
        if (drive != 'I') return std::nullopt;  // the only drive this system knows
        std::optional<std::string> folder = environment_value(environment, kDriveIVariable);
        if (!folder) folder = host_drive_i();  // the variable wins over a real drive I:
        if (!folder || folder->empty()) return std::nullopt;
        split.base = *folder;
        split.rooted = true;
        name.remove_prefix(2);
    }
    if (name.find(':') != std::string_view::npos) return std::nullopt;  // a colon only follows a drive
    std::vector<std::string_view> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || is_separator(name[i])) {
            components.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    split.file = components.back();
    components.pop_back();
    if (split.file.empty() || split.file == "." || split.file == "..") return std::nullopt;
    for (std::string_view component : components) {
        if (!component.empty() && component != ".") split.folders.push_back(component);
    }
    return split;
}

bool has_kind(const std::string& path, EntryKind kind) {
    return entry_type(path) == (kind == EntryKind::Folder ? EntryType::Folder : EntryType::RegularFile);
}

// The entry of `folder` that `component` names, of the given kind: the exact spelling when
// there is one, else the first entry in byte order that differs from it only in case.
std::optional<std::string> find_entry(const std::string& folder, std::string_view component, EntryKind kind) {
    std::optional<std::vector<std::string>> names = folder_names(folder);
    if (!names) return std::nullopt;
    std::vector<std::string> candidates;
    for (std::string& name : *names) {
        if (equal_ignoring_ascii_case(name, component)) candidates.push_back(std::move(name));
    }
    std::sort(candidates.begin(), candidates.end());
    auto exact = std::find(candidates.begin(), candidates.end(), component);
    if (exact != candidates.end() && has_kind(join(folder, *exact), kind)) return join(folder, *exact);
    for (const std::string& candidate : candidates) {
        if (has_kind(join(folder, candidate), kind)) return join(folder, candidate);
    }
    return std::nullopt;
}

// The host path of the folder that holds the named file, walking the folder components.
std::optional<std::string> resolve_folder(const SplitName& split) {
    // The folders descended into, so that ".." can step back over them lexically, as DOS
    // does; climbs above the current directory become leading "..".
    std::vector<std::string> trail{split.base};
    for (std::string_view component : split.folders) {
        if (component == "..") {
            if (trail.size() > 1 && trail.back() != join(trail[trail.size() - 2], "..")) {
                trail.pop_back();
            } else if (split.rooted) {
                return std::nullopt;
            } else {
                trail.push_back(join(trail.back(), ".."));
            }
            continue;
        }
        std::optional<std::string> folder = find_entry(trail.back(), component, EntryKind::Folder);
        if (!folder) return std::nullopt;
        trail.push_back(*folder);
    }
    return trail.back();
}

}  // namespace

std::string written_path(const Environment& environment, const std::string& host_path) {
    if (environment.overlay_folder.empty()) return host_path;
    const std::size_t separator = host_path.find_last_of("\\/");
    return path_in_folder(environment.overlay_folder,
                          separator == std::string::npos ? host_path : host_path.substr(separator + 1));
}

std::string read_path(const Environment& environment, const std::string& host_path) {
    if (environment.overlay_folder.empty() || host_path.find_first_of("\\/") != std::string::npos) return host_path;
    const std::string written = path_in_folder(environment.overlay_folder, host_path);
    return entry_type(written) == EntryType::Missing ? host_path : written;
}

std::optional<std::string> resolve_dos_name(const Environment& environment, std::string_view dos_name) {
    std::optional<SplitName> split = split_dos_name(environment, dos_name);
    if (!split) return std::nullopt;
    if (!environment.overlay_folder.empty() && split->base.empty() && split->folders.empty()) {
        if (std::optional<std::string> written = find_entry(environment.overlay_folder, split->file, EntryKind::RegularFile)) {
            return written;
        }
    }
    std::optional<std::string> folder = resolve_folder(*split);
    if (!folder) return std::nullopt;
    return find_entry(*folder, split->file, EntryKind::RegularFile);
}

std::optional<std::string> dos_name_for_writing(const Environment& environment, std::string_view dos_name) {
    std::optional<SplitName> split = split_dos_name(environment, dos_name);
    if (!split) return std::nullopt;
    std::optional<std::string> folder = resolve_folder(*split);
    if (!folder) return std::nullopt;
    if (std::optional<std::string> existing = find_entry(*folder, split->file, EntryKind::RegularFile)) {
        return existing;
    }
    return join(*folder, split->file);
}
