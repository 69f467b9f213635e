// What a folder holds, name by name with size, time stamp and permission bits, for the tests
// that show that a run made, changed or removed nothing there.
#pragma once

#include <filesystem>
#include <map>
#include <string>

struct ListedEntry {
    std::uintmax_t size = 0;                     // a regular file's size; 0 for anything else
    std::filesystem::file_time_type time{};      // its time stamp (the link's own, for a link)
    std::filesystem::perms perms{};              // its permission bits
    bool operator==(const ListedEntry&) const = default;
};
using FolderListing = std::map<std::string, ListedEntry>;

// Every entry under `folder`, at any depth, by its path relative to it (links not followed);
// with `itself`, the folder too, as ".", whose time stamp shows a file made and removed again.
inline FolderListing listing_of(const std::string& folder, bool itself = false) {
    namespace fs = std::filesystem;
    FolderListing listing;
    if (itself) listing["."] = {0, fs::last_write_time(folder), fs::status(folder).permissions()};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const fs::file_status status = fs::symlink_status(entry.path());
        ListedEntry e;
        if (fs::is_regular_file(status)) e.size = fs::file_size(entry.path());
        std::error_code error;
        e.time = fs::is_symlink(status) ? fs::file_time_type{} : fs::last_write_time(entry.path(), error);
        e.perms = status.permissions();
        listing[entry.path().lexically_relative(folder).string()] = e;
    }
    return listing;
}

// The names of a listing, for messages.
inline std::string names_of(const FolderListing& listing) {
    std::string names;
    for (const auto& [name, entry] : listing) names += name + " ";
    return names;
}
