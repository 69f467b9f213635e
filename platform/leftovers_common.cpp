// Names of a run's own files and the search for those that a run ended by force left behind.
#include "platform/leftovers.h"

#include <algorithm>
#include <optional>

#include "platform/file_identity.h"
#include "platform/files.h"

namespace {

constexpr const char kStemEnd[] = ".kelpix-";
constexpr std::size_t kUniqueCharacters = 6;  // what mkstemp and its Windows form append
constexpr std::size_t kLongestFileName = 255;  // bytes of one name that every file system here takes

// The last part of a path, after its last separator.
std::string file_name_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The folder part of a path with its last separator ("" for a name without a folder).
std::string folder_part(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Whether the folder part `folder` ("/a/b/", as folder_part gives it, never empty) names the
// current directory as the system gives its path: then one read of it finds the files of both.
bool is_current_folder(const std::string& folder) {
    std::string current = current_folder();
    if (current.back() != folder.back()) current += folder.back();  // only the root's path ends with it
    return current == folder;
}

bool is_unique_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether `name` is the stem and six characters of a unique name.
bool is_run_file(const std::string& name, const std::string& stem) {
    return name.size() == stem.size() + kUniqueCharacters && name.compare(0, stem.size(), stem) == 0 &&
           std::all_of(name.begin() + static_cast<long>(stem.size()), name.end(), is_unique_character);
}

}  // namespace

std::string run_file_stem(const std::string& target) {
    std::string name = file_name_of(target);
    const std::size_t room = kLongestFileName - kUniqueCharacters - (sizeof kStemEnd - 1) - 1;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        name.resize(cut);
    }
    return "." + name + kStemEnd;
}

std::vector<std::string> find_leftovers(const std::string& target, bool beside_only) {
    const std::string stem = run_file_stem(target);
    std::vector<std::string> found;
    std::vector<FileIdentity> seen;  // the image's folder may be the current directory
    std::vector<std::string> folders = {folder_part(target)};
    if (!beside_only && !folders[0].empty() && !is_current_folder(folders[0])) folders.emplace_back();
    for (const std::string& folder : folders) {
        const std::optional<std::vector<std::string>> names = folder_names(folder);
        if (!names) continue;
        for (const std::string& name : *names) {
            if (!is_run_file(name, stem)) continue;
            const std::string path = folder + name;
            const std::optional<FileIdentity> identity = identity_of(path);
            if (!identity || std::find(seen.begin(), seen.end(), *identity) != seen.end()) continue;
            seen.push_back(*identity);
            if (!file_in_use(path)) found.push_back(path);
        }
    }
    return found;
}

void remove_leftovers(const std::string& target, bool beside_only) {
    for (const std::string& path : find_leftovers(target, beside_only)) remove_file(path);
}
