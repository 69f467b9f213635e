// Files on Windows: opening and making them with wide names, sizes, folders, renames and locks.
#include "platform/files.h"

#include <cerrno>
#include <io.h>
#include <vector>

#include "platform/leftovers.h"
#include "platform/signal_cleanup.h"
#include "platform/windows/host.h"

namespace {

// Where the run lock lies: one byte far past the end of any image, so that the lock, which
// Windows enforces on reads and writes of its range, keeps out only other runs' locks.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// The attributes of the file an open handle reaches, or INVALID_FILE_ATTRIBUTES.
DWORD attributes_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return INVALID_FILE_ATTRIBUTES;
    return info.dwFileAttributes;
}

}  // namespace

File open_file(const std::string& path, const char* mode) {
    const bool update = std::string(mode).find('+') != std::string::npos;
    DWORD access = 0;
    DWORD disposition = OPEN_EXISTING;
    switch (mode[0]) {
    case 'r': access = GENERIC_READ | (update ? GENERIC_WRITE : 0); break;
    case 'w': access = GENERIC_WRITE | (update ? GENERIC_READ : 0); disposition = CREATE_ALWAYS; break;
    case 'a': access = GENERIC_WRITE | (update ? GENERIC_READ : 0); disposition = OPEN_ALWAYS; break;
    default: errno = EINVAL; return File();
    }
    return stream_on(open_shared(path, access, disposition), mode);
}

bool remove_file(const std::string& path) {
    const std::wstring wide = widen(path);
    return !wide.empty() && ::DeleteFileW(wide.c_str()) != 0;
}

bool make_private_folder(std::string& path) {
    std::vector<wchar_t> folder(MAX_PATH + 1);
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0 || length >= folder.size()) {
        errno = ENOENT;
        return false;
    }
    // A unique name as create_unique_file makes one: a file of it made and put aside for the folder.
    std::string name;
    HANDLE handle = create_unique_file(narrow(folder.data(), static_cast<int>(length)) + "kelpix-dry-run-", name);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    ::DeleteFileW(widen(name).c_str());
    if (!::CreateDirectoryW(widen(name).c_str(), nullptr)) {
        set_errno_from(::GetLastError());
        return false;
    }
    path = name;
    return true;
}

bool remove_empty_folder(const std::string& path) {
    const std::wstring wide = widen(path);
    return !wide.empty() && ::RemoveDirectoryW(wide.c_str()) != 0;
}

bool may_write_file(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0 &&
           ::_waccess(wide.c_str(), 2) == 0;
}

bool may_make_file_in(const std::string& folder) {
    const std::wstring wide = widen(folder.empty() ? std::string(".") : folder);
    return ::_waccess(wide.c_str(), 2) == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    const std::wstring source = widen(from);
    const std::wstring target = widen(to);
    if (source.empty() || target.empty()) return false;
    // A file that another process holds open cannot be replaced until it is closed: another
    // run in the same folder may still be reading its "bios.rom" when this one replaces it.
    // Such a hold lasts as long as an insertion, so the replacement is tried again for a while
    // (about two seconds) before it counts as failed.
    constexpr int kTries = 40;
    constexpr DWORD kPauseMs = 50;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = ::GetLastError();
        // A folder of that name refuses the same way, for good.
        const bool held = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) &&
                          entry_type(to) != EntryType::Folder;
        if (!held || attempt == kTries) {
            // Refused for good while another program still holds the file: it is in use, which the
            // system's plain "access denied" would not say.
            set_errno_from(held && file_in_use(to) ? ERROR_SHARING_VIOLATION : error);
            return false;
        }
        ::Sleep(kPauseMs);
    }
}

bool is_open_folder(std::FILE* file) {
    const DWORD attributes = attributes_of(handle_of(file));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

const char* other_file_kind(std::FILE* file) {
    const HANDLE handle = handle_of(file);
    if (is_open_folder(file)) return "a folder";
    switch (::GetFileType(handle)) {
        case FILE_TYPE_DISK: return nullptr;
        case FILE_TYPE_PIPE: return "a pipe";
        case FILE_TYPE_CHAR: return "a character device";
        default: return "not an ordinary file";
    }
}

namespace {

// Whether the last part of `path` is a name that Windows keeps for a device in every folder:
// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 (also with superscript digits), CONIN$ and
// CONOUT$, in any case, also with an extension or blanks and dots after it ("aux.rom", "NUL .").
bool is_reserved_device_name(const std::string& path) {
    const std::size_t start = path.find_last_of("\\/:");
    std::string name = path.substr(start == std::string::npos ? 0 : start + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" || name == "CONOUT$") return true;
    if (name.size() < 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "LPT") != 0)) return false;
    const std::string digit = name.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

}  // namespace

const char* refused_file_kind(const std::string& path) {
    // Opening the name asks for no access, so that no device is set going by it.
    HANDLE handle = open_shared(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return is_reserved_device_name(path) ? "a reserved device name" : nullptr;
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    switch (type) {
        case FILE_TYPE_DISK: return nullptr;
        case FILE_TYPE_PIPE: return "a pipe";
        case FILE_TYPE_CHAR: return "a character device";
        default: return "not an ordinary file";
    }
}

bool file_in_use(const std::string& path) {
    // Opening a file for no other opener at all fails while any process has it open.
    const std::wstring wide = widen(path);
    if (wide.empty()) return true;
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return true;
    ::CloseHandle(handle);
    return false;
}

LockResult lock_open_file(std::FILE* file, LockKind kind, bool wait) {
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    DWORD flags = (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(handle_of(file), flags, 0, 1, 0, &where)) return LockResult::Taken;
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? LockResult::Busy : LockResult::Unsupported;
}

FolderResult make_folder(const std::string& path) {
    const std::wstring wide = widen(path);
    if (!wide.empty() && ::CreateDirectoryW(wide.c_str(), nullptr)) return FolderResult::Made;
    const DWORD error = wide.empty() ? ERROR_INVALID_NAME : ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && entry_type(path) == EntryType::Folder) return FolderResult::Existed;
    set_errno_from(error);
    return FolderResult::Failed;
}

std::optional<std::uint64_t> file_size(std::FILE* file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(file), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

File create_temporary_file(ExitCleanup& cleanup, std::string& path) {
    if (cleanup.refusal != 0) {
        errno = cleanup.refusal;
        return File();
    }
    SignalHold hold;  // the file is in the signal table before a signal can end the run
    std::string name;
    File stream = stream_on(create_unique_file(cleanup.stem, name), "w+b");
    if (stream != nullptr) {
        path = name;
        cleanup_register(cleanup, path);
    } else if (!name.empty()) {
        remove_file(name);  // made, but no stream could be put on it
    }
    return stream;
}

File create_file_beside(ExitCleanup& cleanup, const std::string& path, std::string& temporary) {
    SignalHold hold;  // the file is in the signal table before a signal can end the run
    const std::size_t separator = path.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    std::string name;
    File stream = stream_on(create_unique_file(folder + run_file_stem(path), name), "wb");
    if (stream != nullptr) {
        temporary = name;
        cleanup_register(cleanup, temporary);
    } else if (!name.empty()) {
        remove_file(name);  // made, but no stream could be put on it
    }
    return stream;
}

bool name_taken(const std::string& path) {
    const std::wstring wide = widen(path);
    return !wide.empty() && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool place_file(const std::string& from, const std::string& to) {
    const std::wstring source = widen(from);
    const std::wstring target = widen(to);
    if (source.empty() || target.empty()) {
        errno = ENOENT;
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing name.
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    set_errno_from(::GetLastError());
    return false;
}

bool give_usual_mode(std::FILE*) {
    // A new file already has what a new file gets here: the permissions its folder hands down.
    return true;
}

EntryType entry_type(const std::string& path) {
    // Opening the name follows links; a folder opens only with backup semantics.
    HANDLE handle = open_shared(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return EntryType::Missing;
    const DWORD attributes = attributes_of(handle);
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryType::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Folder;
    return type == FILE_TYPE_DISK ? EntryType::RegularFile : EntryType::Other;
}

std::optional<std::vector<std::string>> folder_names(const std::string& folder) {
    std::string pattern = folder.empty() ? std::string(".") : folder;
    if (pattern.back() != '/' && pattern.back() != '\\') pattern += '\\';
    pattern += '*';
    const std::wstring wide = widen(pattern);
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<std::string> names;
    do {
        std::string name = narrow(found.cFileName);
        if (name != "." && name != "..") names.push_back(std::move(name));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

std::optional<std::string> host_drive_i() { return std::string("I:/"); }

std::string path_in_folder(const std::string& folder, const std::string& name) {
    // "C:" names the current folder of drive C, so "C:" and a name is a name there.
    const bool ends_in_separator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/' || folder.back() == ':');
    return folder.empty() || ends_in_separator ? folder + name : folder + "\\" + name;
}

std::string current_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    return length == 0 || length > MAX_PATH ? std::string(".") : narrow(buffer, static_cast<int>(length));
}
