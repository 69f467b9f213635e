// Component input acquisition.
#include "components/acquire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "components/exe_payload.h"
#include "components/logo_bitmap.h"
#include "components/rom_check.h"
#include "components/write_guard.h"
#include "lzh/member_verify.h"
#include "lzh/module_format.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/system_reason.h"

namespace {

constexpr std::size_t kProbeSize = 32;

// Bytes 2 to 6 of a member: its method, exactly as the chain expects it.
bool is_ready_member(const std::uint8_t* probe, std::size_t count) {
    return count >= kFieldMethod + kMethodLength && has_module_method(probe);
}

bool is_bitmap(const std::uint8_t* probe, std::size_t count) { return count >= 2 && probe[0] == 'B' && probe[1] == 'M'; }

void print_combine(const AcquireContext& context, const std::string& source) {
    console_printf(*context.console, "Combine %s file to %s...\n", source.c_str(), context.image_name.c_str());
}

// What a source gave a step.
struct Obtained {
    std::optional<ModuleFile> file{};  // the module file, open at offset 0
    const char* fatal = nullptr;       // the compressor's fatal error: the run ends
    std::string fatal_reason{};        // its line for standard error
    bool refused = false;              // the step was refused and said so: a file it would write is the
                                       // image or an input, or a member is unsound or does not decode back
};

NamedFile image_file(const AcquireContext& context) { return {.path = context.image_name, .shown = context.image_name}; }
NamedFile staging_file() { return {.path = kStagingFileName, .shown = kStagingFileName}; }

// A catalogue name and the host path it was found under (empty when it was not found).
NamedFile catalogue_file(const std::optional<std::string>& path, const char* name) {
    return {.path = path.value_or(std::string()), .shown = name != nullptr ? name : ""};
}

// True when a member this step made decodes back to its input; otherwise says why on standard
// error, naming the input as `shown`.
bool stands_for_input(Console& console, const InputComparison& comparison, const std::string& shown) {
    if (comparison.matches) return true;
    if (!comparison.input_opened) {
        console_error_printf(console, "%s: it can no longer be read to check its compressed module; nothing was added.\n",
                             shown.c_str());
    } else {
        console_error_printf(console, "%s: its compressed module does not decode back to it (%s); nothing was added.\n",
                             shown.c_str(), describe_member_check(comparison.check).c_str());
    }
    return false;
}

// The step's load address as the messages show it: its load-address text, or for a step whose
// segment the text does not give (a `/D` step with a file, under segment FFFFh) that segment.
std::string step_address(const AcquireContext& context) {
    if (parse_load_address(*context.load_address_text).segment == context.load_segment) return *context.load_address_text;
    char text[8];
    std::snprintf(text, sizeof text, "%04X:0", static_cast<unsigned>(context.load_segment));
    return text;
}

// True when the ready-made member `file` is sound and made for the step's load segment, and then
// says on standard error what is wrong with the option ROM its data holds (components/rom_check.h);
// otherwise says why it is refused. The member is decoded once for both.
bool ready_member_fits(const AcquireContext& context, ComponentCode code, File& file, const std::string& shown) {
    MemberHeader header;
    RomCollector rom;  // the data, while it may be an option ROM
    const MemberCheck check = check_ready_member(*context.compressor, file, header,
                                                 [&rom](const std::uint8_t* bytes, std::size_t count) {
                                                     rom.take(bytes, count);
                                                     return true;  // the whole member is checked
                                                 });
    if (check.fault != MemberFault::None) {
        console_error_printf(*context.console, "%s is a damaged LZH member (%s); nothing was added.\n", shown.c_str(),
                             describe_member_check(check).c_str());
        return false;
    }
    // Placed under another segment than its own, it would replace nothing of the step's and
    // stand as a second module of the component its header names.
    if (header.load_segment != context.load_segment) {
        console_error_printf(*context.console, "%s is a module for %04X:%04X, not for %s; nothing was added.\n",
                             shown.c_str(), static_cast<unsigned>(header.load_segment),
                             static_cast<unsigned>(header.load_offset), step_address(context).c_str());
        return false;
    }
    check_rom_member(*context.console, code, rom, shown, context.fix_rom_checksum);
    return true;
}

// True when `input` is not the image; otherwise says so on standard error. Reading the image
// as a step's input would put a copy of the image's own bytes into it.
bool is_not_the_image(const AcquireContext& context, const NamedFile& input) {
    if (!same_file(input.path, context.image_name)) return true;
    console_error_printf(*context.console, "%s is the same file as the image %s; nothing was added.\n",
                         input.shown.c_str(), context.image_name.c_str());
    return false;
}

// Compresses the host file `input` into the staging file, with `name` in the member header,
// and hands on the stream the compression wrote, still open. The member must decode back to
// the input: with `check_now`, the member read back from that stream is checked here and the
// step refused when it fails; otherwise the module file carries the check, which the insertion
// runs on the module's bytes once it knows that the module goes into the image.
Obtained compress_and_open(const AcquireContext& context, const std::string& input, const std::string& name,
                           bool check_now) {
    Compression compression = compress_to_staging_file(*context.compressor, *context.console, *context.cleanup,
                                                       {.input_path = input,
                                                        .stored_name = name,
                                                        .load_address_text = *context.load_address_text,
                                                        .show_progress = true,
                                                        .encoder = context.encoder,
                                                        .keep_open = true,
                                                        .staging_path = written_path(*context.environment, kStagingFileName)});
    if (compression.outcome == CompressOutcome::Fatal) {
        return {.fatal = compression.fatal, .fatal_reason = std::move(compression.reason)};
    }
    if (compression.outcome != CompressOutcome::Staged) return {};  // the compressor has complained
    if (check_now) {
        if (!stands_for_input(*context.console, compare_staged_member(*context.compressor, compression.staged, input),
                              name)) {
            return {.refused = true};
        }
        return {.file = ModuleFile{.stream = std::move(compression.staged), .name = kStagingFileName, .compressed = true}};
    }
    ModuleFile file{.stream = std::move(compression.staged), .name = kStagingFileName, .compressed = true};
    file.check = [compressor = context.compressor, console = context.console, input, name](const std::uint8_t* module,
                                                                                            std::size_t size) {
        return stands_for_input(*console, compare_member_bytes(*compressor, module, size, input), name);
    };
    return {.file = std::move(file)};
}

Acquisition acquired(ModuleFile file) { return {.result = AcquireResult::Acquired, .file = std::move(file)}; }
Acquisition not_acquired(bool failed) { return {.result = AcquireResult::NotAcquired, .failed = failed}; }

Acquisition from(Obtained obtained) {
    if (obtained.file) return acquired(std::move(*obtained.file));
    Acquisition acquisition = not_acquired(true);
    acquisition.fatal = obtained.fatal;
    acquisition.fatal_reason = std::move(obtained.fatal_reason);
    return acquisition;
}

// A named bitmap becomes a logo file, which is compressed under the bitmap's name. The logo is
// written to a new temporary file of the run's own, so that no file of the user's (one named
// "VermoBmp.bmp" among them) is ever written or deleted for it; it lives only for this step,
// and the exit-time cleanup or a signal deletes it should the run end meanwhile. Its member is
// checked at once, for the logo goes right after it.
Obtained compress_bitmap(const AcquireContext& context, const NamedFile& bitmap) {
    ExitCleanup& cleanup = *context.cleanup;
    std::string logo_path;
    File logo = create_temporary_file(cleanup, logo_path);
    if (logo == nullptr) {
        return {.fatal = "Can't open temporary file",
                .fatal_reason = "No temporary file for the logo could be made in " + current_folder() + ": " +
                                std::strerror(errno) + "\n"};
    }
    LogoConversion conversion = convert_bitmap_to_logo(*context.console, bitmap.path, bitmap.shown, logo.get());
    if (!close_file(logo) && conversion == LogoConversion::Converted) {
        console_error_printf(*context.console, "Can't write the logo converted from %s: %s\n", bitmap.shown.c_str(),
                             std::strerror(errno));
        conversion = LogoConversion::LogoNotWritten;
    }
    Obtained obtained;
    if (conversion == LogoConversion::Converted) obtained = compress_and_open(context, logo_path, bitmap.shown, true);
    cleanup_delete(cleanup, logo_path);
    return obtained;
}

// Compresses the host file `input` under `name` once it has been checked as an option ROM, or
// the copy of it whose checksum has been made right (checked at once: the copy goes right after
// its compression).
Obtained compress_checked(const AcquireContext& context, ComponentCode code, const std::string& input,
                          const std::string& name) {
    const std::optional<std::string> fixed =
        check_rom_file(*context.console, *context.cleanup, code, input, name, context.fix_rom_checksum);
    if (!fixed) return compress_and_open(context, input, name, false);
    Obtained obtained = compress_and_open(context, *fixed, name, true);
    cleanup_delete(*context.cleanup, *fixed);
    return obtained;
}

// An input that is no ordinary file, taken in: its bytes in a temporary file of the run's own,
// or why there are none.
struct TakenIn {
    File file{};                  // the temporary file, open for reading at offset 0; empty when refused
    std::string path{};           // its name
    const char* fatal = nullptr;  // no temporary file could be made or written: the run ends
    std::string reason{};         // the line for standard error after the fatal text: file and reason
};

// Reads a pipe, a FIFO, a device or a socket once into a temporary file of the run's, so that
// the probe, the compression and the check after it all read the same bytes; such an input can
// be read only once, and may never end. It is read up to kLongestStream bytes: a module's load
// address is a real-mode segment:offset, and no module unpacks to more bytes than real-mode
// addresses reach (0 to FFFF:FFFF, 10FFF0h). An input that gives more, or nothing, or cannot be
// read, is refused with a message naming `kind`. The temporary file never holds more than the
// bound and goes at the end of the run.
TakenIn take_in_stream(const AcquireContext& context, File& stream, const std::string& shown, const char* kind) {
    constexpr std::uint64_t kLongestStream = 0x10FFF0;
    constexpr std::size_t kPiece = 65536;
    static_assert(kLongestStream == (std::uint64_t{0xFFFF} << 4) + 0xFFFF + 1);
    Console& console = *context.console;
    ExitCleanup& cleanup = *context.cleanup;
    TakenIn taken;
    taken.file = create_temporary_file(cleanup, taken.path);
    if (taken.file == nullptr) {
        return {.fatal = "Can't open temporary file",
                .reason = "No temporary copy of " + shown + " could be made in " + current_folder() + ": " +
                          std::strerror(errno) + "\n"};
    }
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
    std::uint64_t total = 0;
    bool too_long = false;
    for (;;) {
        const std::size_t got = std::fread(piece.get(), 1, kPiece, stream.get());
        if (got == 0) break;
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(got, kLongestStream - total));
        if (std::fwrite(piece.get(), 1, room, taken.file.get()) != room) break;
        total += room;
        if (room < got) {
            too_long = true;
            break;
        }
    }
    const int read_error = std::ferror(stream.get()) ? errno : 0;
    const bool written = std::fflush(taken.file.get()) == 0 && std::ferror(taken.file.get()) == 0 &&
                         std::fseek(taken.file.get(), 0, SEEK_SET) == 0;
    if (!written) {
        const int error = errno;
        taken.file.reset();
        cleanup_delete(cleanup, taken.path);
        return {.fatal = "Unable to write",
                .reason = "The temporary copy of " + shown + ", " + taken.path + ", could not be written: " +
                          std::strerror(error) + "\n"};
    }
    if (too_long) {
        console_error_printf(console, "%s is %s that gives more than %llu bytes, more than any module unpacks to; "
                             "nothing was added.\n", shown.c_str(), kind, static_cast<unsigned long long>(kLongestStream));
    } else if (read_error != 0) {
        console_error_printf(console, "%s could not be read (%s); nothing was added.\n", shown.c_str(),
                             std::strerror(read_error));
    } else if (total == 0) {
        console_error_printf(console, "%s is %s that gave no bytes; nothing was added.\n", shown.c_str(), kind);
    } else {
        return taken;
    }
    taken.file.reset();
    cleanup_delete(cleanup, taken.path);
    return {};
}

// Says on standard error why a named input did not open when the host refused it for what it
// is, or another program holds it: never to be taken for a missing file.
void explain_unopened_input(Console& console, const std::string& name, int error) {
    const char* kind = error == ENODEV ? refused_file_kind(name) : nullptr;
    if (error != EBUSY && kind == nullptr) return;
    if (!console.line.empty()) console_write(console, "\n");  // after "Can't open %s file", which has none
    if (error == EBUSY) {
        const std::string reason = system_reason(error);
        console_error_printf(console, "%s is in use by another program, which keeps others from opening it: %s; nothing was added.\n",
                             name.c_str(), reason.c_str());
    } else {
        console_error_printf(console, "%s is %s, not a file: nothing was added.\n", name.c_str(), kind);
    }
}

Acquisition acquire_named_file(const AcquireContext& context, ComponentCode code, const std::string& name) {
    // In a dry run a file that a step before wrote is read from where that step put it.
    const std::string path = read_path(*context.environment, name);
    if (!is_not_the_image(context, {.path = path, .shown = name})) return not_acquired(true);
    File file = open_for_reading(path);
    if (file == nullptr) {
        const int error = errno;
        console_printf(*context.console, "Can't open %s file", name.c_str());
        explain_unopened_input(*context.console, name, error);
        return {.result = AcquireResult::StopRequested, .failed = true};
    }
    // The input as the steps below read it: the named file, or what a stream gave.
    NamedFile input{.path = path, .shown = name};
    if (const char* kind = other_file_kind(file.get())) {
        TakenIn taken = take_in_stream(context, file, name, kind);
        if (taken.file == nullptr) {
            return from({.fatal = taken.fatal, .fatal_reason = std::move(taken.reason), .refused = true});
        }
        input.path = taken.path;
        file = std::move(taken.file);
    }
    std::uint8_t probe[kProbeSize];
    const std::size_t count = std::fread(probe, 1, sizeof probe, file.get());
    if (std::ferror(file.get())) {
        // What the file is cannot be told from bytes that were not read.
        console_error_printf(*context.console, "Can't read %s: %s; nothing was added.\n", name.c_str(), std::strerror(errno));
        return not_acquired(true);
    }
    if (is_ready_member(probe, count) && std::fseek(file.get(), 0, SEEK_SET) == 0) {
        if (!ready_member_fits(context, code, file, name)) return not_acquired(true);
        print_combine(context, name);
        return acquired({.stream = std::move(file), .name = name});
    }
    file.reset();

    if (!may_write(*context.console, staging_file(), {image_file(context), input})) return not_acquired(true);
    // The compressor's progress line stands for the "Combine" message here.
    if (is_bitmap(probe, count)) {
        check_not_a_rom(*context.console, code, name);
        return from(compress_bitmap(context, input));
    }
    return from(compress_checked(context, code, input.path, name));
}

// The module file from a default source, or nothing; the source's own messages are printed.
// `refused` is set when the source was there but the step was refused (a file it would write
// is the image or an input, a fixed file is no sound member, or a compressed member does not
// decode back to its input): then there is no not-found message.
Obtained acquire_default(const AcquireContext& context, const CatalogueEntry& entry) {
    const Environment& environment = *context.environment;
    Console& console = *context.console;
    const NamedFile image = image_file(context);
    std::optional<std::string> payload;  // host path of the file to compress
    switch (entry.source) {
        case SourceKind::ReadyFile: {
            std::optional<std::string> path = resolve_dos_name(environment, entry.source_file);
            if (path && !is_not_the_image(context, {.path = *path, .shown = entry.source_file})) return {.refused = true};
            File file = path ? open_file(*path, "rb") : File();
            if (file == nullptr) return {};
            if (!ready_member_fits(context, entry.code, file, entry.source_file)) return {.refused = true};
            print_combine(context, entry.source_file);
            return {.file = ModuleFile{.stream = std::move(file), .name = entry.source_file}};
        }
        case SourceKind::CompressFile: {
            // A missing file goes to the compressor under its own name, which it then reports.
            payload = resolve_dos_name(environment, entry.source_file).value_or(entry.source_file);
            if (!is_not_the_image(context, {.path = *payload, .shown = entry.source_file}) ||
                !may_write(console, staging_file(), {image, {*payload, entry.source_file}})) {
                return {.refused = true};
            }
            // A table file that is a stream is taken in first, as a named one is.
            File file = open_for_reading(*payload);
            const char* kind = file != nullptr ? other_file_kind(file.get()) : nullptr;
            if (kind != nullptr) {
                TakenIn taken = take_in_stream(context, file, entry.source_file, kind);
                if (taken.file == nullptr) {
                    return {.fatal = taken.fatal, .fatal_reason = std::move(taken.reason), .refused = true};
                }
                payload = taken.path;
            }
            break;
        }
        case SourceKind::ExePayload:
        case SourceKind::AcpiAssembly: {
            // The payload or table file is written from the executable (and the appended file):
            // it must be none of them, nor the image; nor may "bios.rom" be any of the four.
            const NamedFile executable = catalogue_file(resolve_dos_name(environment, entry.source_file), entry.source_file);
            const NamedFile appended = catalogue_file(
                entry.appended_file != nullptr ? resolve_dos_name(environment, entry.appended_file) : std::nullopt,
                entry.appended_file);
            const NamedFile target = catalogue_file(dos_name_for_writing(environment, entry.payload_file), entry.payload_file);
            if (!is_not_the_image(context, executable) || !is_not_the_image(context, appended) ||
                !may_write(console, target, {image, executable, appended}) ||
                !may_write(console, staging_file(), {image, executable, appended, target})) {
                return {.refused = true};
            }
            payload = entry.source == SourceKind::ExePayload
                          ? extract_exe_payload(console, environment, entry.source_file, entry.payload_file,
                                                context.cleanup)
                          : assemble_acpi_table(console, environment, entry.source_file, entry.payload_file,
                                                entry.appended_file, context.cleanup);
            break;
        }
        case SourceKind::NoSource:
        case SourceKind::Listing:
            return {};
    }
    if (!payload) return {};
    // The payload or table file, as the catalogue names it.
    const std::string name = entry.source == SourceKind::CompressFile ? entry.source_file : entry.payload_file;
    Obtained staged = compress_checked(context, entry.code, *payload, name);
    if (staged.file) print_combine(context, name);
    return staged;
}

}  // namespace

Acquisition acquire_module_file(const AcquireContext& context, ComponentCode code, const std::string* named_file) {
    if (named_file != nullptr) return acquire_named_file(context, code, *named_file);
    const CatalogueEntry& entry = catalogue_entry(code);
    if (entry.source == SourceKind::Listing) return {.result = AcquireResult::ListingRequested};
    if (code == kCodeOther) {
        // An address with nothing after it names no module to add: the step failed.
        console_error_printf(*context.console, "/other %s needs a file (or release) after the address; nothing was added.\n",
                             context.load_address_text->c_str());
        return not_acquired(true);
    }
    if (entry.source == SourceKind::NoSource) return not_acquired(false);
    Obtained obtained = acquire_default(context, entry);
    const bool not_found = !obtained.file && !obtained.refused && obtained.fatal == nullptr;
    if (not_found && entry.not_found_text != nullptr) {
        console_printf(*context.console, "Not found %s file !!!\n", entry.not_found_text);
    }
    return from(std::move(obtained));
}
