// Payloads of DOS executables and the ACPI table assembly.
#include "components/exe_payload.h"

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/memory.h"

namespace {

// Everything is copied through one buffer of this size, whatever the length of the files.
constexpr std::size_t kCopyBufferSize = 32768;
constexpr std::uint64_t kParagraphSize = 16;
// Bytes of the "MZ" header read here: the signature (0, 1) and the header size (8, 9).
constexpr std::size_t kHeaderFieldsEnd = 10;
static_assert(kCopyBufferSize >= kHeaderFieldsEnd, "the first read must hold the header fields");

// The first bytes of an executable and what they say about its payload.
struct ExecutableHead {
    std::size_t count = 0;            // bytes read from the start, at most kCopyBufferSize
    bool is_mz = false;               // the file begins with "MZ"
    std::uint64_t payload_start = 0;  // file offset of the payload, for an "MZ" file with a header-size field
    std::uint64_t size = 0;           // the executable's size
};

ExecutableHead read_head(std::FILE* executable, unsigned char* buffer) {
    ExecutableHead head;
    head.count = std::fread(buffer, 1, kCopyBufferSize, executable);
    head.is_mz = head.count >= 2 && buffer[0] == 'M' && buffer[1] == 'Z';
    if (head.is_mz && head.count >= kHeaderFieldsEnd) head.payload_start = kParagraphSize * read_le16(buffer + 8);
    head.size = file_size(executable).value_or(head.count);
    return head;
}

// Why an executable gives no payload to insert, as a message naming it; empty when it gives one.
std::string payload_problem(const ExecutableHead& head, std::string_view name) {
    const std::string file(name);
    char text[160];
    if (head.count == 0) return file + " is empty; nothing was added.\n";
    if (!head.is_mz) return file + " is not a DOS executable (it does not begin with \"MZ\"); nothing was added.\n";
    if (head.count < kHeaderFieldsEnd) {
        std::snprintf(text, sizeof text, " ends before its header-size field (%llu bytes); nothing was added.\n",
                      static_cast<unsigned long long>(head.size));
        return file + text;
    }
    if (head.payload_start > head.size) {
        std::snprintf(text, sizeof text, " ends inside its own header (a header of %llu bytes, a file of %llu); "
                      "nothing was added.\n",
                      static_cast<unsigned long long>(head.payload_start), static_cast<unsigned long long>(head.size));
        return file + text;
    }
    if (head.payload_start == head.size) return file + " holds nothing after its header; nothing was added.\n";
    return {};
}

enum class CopyOutcome { Done, ReadFailed, WriteFailed };

// Copies at most `limit` bytes from the current position of `from` to that of `to`.
CopyOutcome copy_stream(std::FILE* from, std::FILE* to, std::uint64_t limit, unsigned char* buffer) {
    while (limit > 0) {
        std::size_t want = limit < kCopyBufferSize ? static_cast<std::size_t>(limit) : kCopyBufferSize;
        std::size_t got = std::fread(buffer, 1, want, from);
        if (got > 0 && std::fwrite(buffer, 1, got, to) != got) return CopyOutcome::WriteFailed;
        limit -= got;
        if (got < want) return std::ferror(from) ? CopyOutcome::ReadFailed : CopyOutcome::Done;
    }
    return CopyOutcome::Done;
}

// Reports a copy that failed in reading `source` or in writing `target`.
void report_copy_failure(Console& console, CopyOutcome outcome, std::string_view source, std::string_view target) {
    if (outcome == CopyOutcome::ReadFailed) {
        console_error_printf(console, "%.*s file read error !!!\n", static_cast<int>(source.size()), source.data());
    } else if (outcome == CopyOutcome::WriteFailed) {
        console_error_printf(console, "%.*s file write error !!!\n", static_cast<int>(target.size()), target.data());
    }
}

// True when the copy was whole; else reports it.
bool copy_succeeded(Console& console, CopyOutcome outcome, std::string_view source, std::string_view target) {
    report_copy_failure(console, outcome, source, target);
    return outcome == CopyOutcome::Done;
}

void report_open_error(Console& console, std::string_view name) {
    console_printf(console, "%.*s file open error !!!\n", static_cast<int>(name.size()), name.data());
}

File open_dos_file(const Environment& environment, std::string_view dos_name, const char* mode) {
    std::optional<std::string> path = resolve_dos_name(environment, dos_name);
    return path ? open_file(*path, mode) : File();
}

// Writes the payload of an executable whose head has been read into a new `payload_name`.
std::optional<std::string> write_payload(Console& console, const Environment& environment, std::FILE* executable,
                                         const ExecutableHead& head, std::string_view executable_name,
                                         std::string_view payload_name, unsigned char* buffer, ExitCleanup* own_files) {
    std::optional<std::string> path = dos_name_for_writing(environment, payload_name);
    // A dry run writes the file in its own folder, and fails where the run's write would: a
    // file the user may not write, or a new one in a folder that takes none.
    const bool refused = path && !environment.overlay_folder.empty() && !may_write_file(*path) &&
                         (entry_type(*path) != EntryType::Missing || !may_make_file_beside(*path));
    if (path) path = written_path(environment, *path);
    if (path && own_files != nullptr && !environment.overlay_folder.empty()) cleanup_keep_registered(*own_files, *path);
    File payload = path && !refused ? open_file(*path, "w+b") : File();
    if (payload == nullptr) {
        report_open_error(console, payload_name);
        return std::nullopt;
    }
    if (std::fseek(executable, static_cast<long>(head.payload_start), SEEK_SET) != 0) {
        report_copy_failure(console, CopyOutcome::ReadFailed, executable_name, payload_name);
        return std::nullopt;
    }
    CopyOutcome outcome = copy_stream(executable, payload.get(), head.size - head.payload_start, buffer);
    if (!copy_succeeded(console, outcome, executable_name, payload_name)) return std::nullopt;
    if (!close_file(payload)) {
        report_copy_failure(console, CopyOutcome::WriteFailed, executable_name, payload_name);
        return std::nullopt;
    }
    return path;
}

// An executable opened and its first bytes read into the copy buffer.
struct OpenedExecutable {
    File file;                                 // the executable, open for reading
    Block<unsigned char> buffer;               // the copy buffer, kCopyBufferSize bytes
    ExecutableHead head;                       // what its first bytes say
};

// Opens an executable and reads its head; nothing when it does not open, the buffer cannot be
// had, or it gives no payload (each reported).
std::optional<OpenedExecutable> open_executable(Console& console, const Environment& environment,
                                                std::string_view executable_name) {
    OpenedExecutable opened;
    opened.file = open_dos_file(environment, executable_name, "rb");
    if (opened.file == nullptr) {
        report_open_error(console, executable_name);
        return std::nullopt;
    }
    opened.buffer = allocate_zeroed<unsigned char>(kCopyBufferSize);
    opened.head = read_head(opened.file.get(), opened.buffer.get());
    const std::string problem = payload_problem(opened.head, executable_name);
    if (!problem.empty()) {
        console_error(console, problem);
        return std::nullopt;
    }
    return opened;
}

}  // namespace

std::optional<std::string> extract_exe_payload(Console& console, const Environment& environment,
                                               std::string_view executable_name, std::string_view payload_name,
                                               ExitCleanup* own_files) {
    std::optional<OpenedExecutable> executable = open_executable(console, environment, executable_name);
    if (!executable) return std::nullopt;
    return write_payload(console, environment, executable->file.get(), executable->head, executable_name,
                         payload_name, executable->buffer.get(), own_files);
}

std::optional<std::string> assemble_acpi_table(Console& console, const Environment& environment,
                                               std::string_view executable_name, std::string_view table_name,
                                               std::string_view appended_name, ExitCleanup* own_files) {
    std::optional<OpenedExecutable> executable = open_executable(console, environment, executable_name);
    if (!executable) return std::nullopt;
    unsigned char* buffer = executable->buffer.get();

    std::optional<std::string> table_path = write_payload(console, environment, executable->file.get(), executable->head,
                                                          executable_name, table_name, buffer, own_files);
    if (!table_path) return std::nullopt;
    executable->file.reset();

    File table = open_file(*table_path, "r+b");
    if (table == nullptr) {
        report_open_error(console, table_name);
        return std::nullopt;
    }
    File appended = open_dos_file(environment, appended_name, "rb");
    if (appended == nullptr) return table_path;
    // Only the bytes the appended file holds now are copied, so that even a table file that
    // is the appended file itself ends.
    std::optional<std::uint64_t> appended_size = file_size(appended.get());
    if (!appended_size) return table_path;
    if (std::fseek(table.get(), 0, SEEK_END) != 0) {
        report_copy_failure(console, CopyOutcome::WriteFailed, appended_name, table_name);
        return std::nullopt;
    }
    CopyOutcome outcome = copy_stream(appended.get(), table.get(), *appended_size, buffer);
    if (!copy_succeeded(console, outcome, appended_name, table_name)) return std::nullopt;
    if (!close_file(table)) {
        report_copy_failure(console, CopyOutcome::WriteFailed, appended_name, table_name);
        return std::nullopt;
    }
    return table_path;
}
