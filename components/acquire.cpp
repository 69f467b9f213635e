// Component input acquisition.
#include "components/acquire.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "components/exe_payload.h"
#include "components/logo_bitmap.h"
#include "lzh/member_verify.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/files.h"

namespace {

constexpr const char* kLogoFileName = "VermoBmp.bmp";  // the logo file made from a named bitmap
constexpr std::size_t kProbeSize = 32;

// Bytes 2 to 6 of a member: its method, exactly as the chain expects it.
bool is_ready_member(const std::uint8_t* probe, std::size_t count) {
    return count >= 7 && (std::memcmp(probe + 2, "-lh5-", 5) == 0 || std::memcmp(probe + 2, "-lh0-", 5) == 0);
}

bool is_bitmap(const std::uint8_t* probe, std::size_t count) { return count >= 2 && probe[0] == 'B' && probe[1] == 'M'; }

void print_combine(const AcquireContext& context, const std::string& source) {
    console_printf(*context.console, "Combine %s file to %s...\n", source.c_str(), context.image_name.c_str());
}

// Compresses the host file `input` into the staging file, with `name` in the member header,
// and opens the staging file once its member is found to decode back to the input. Nothing
// when the input did not open, the staging file does not, or the member does not match (then
// `refused`, when given, is set).
std::optional<ModuleFile> compress_and_open(const AcquireContext& context, const std::string& input,
                                            const std::string& name, bool* refused = nullptr) {
    std::string input_name = input;
    compress_to_staging_file(*context.compressor, input_name, true, name == input ? nullptr : &name,
                             *context.load_address_text);
    if (input_name.empty()) return std::nullopt;  // the compressor has complained
    std::FILE* staged = std::fopen(kStagingFileName, "rb");
    if (staged == nullptr) {
        console_error_printf(*context.console, "Can't open %s after compressing %s; nothing was added.\n",
                             kStagingFileName, input.c_str());
        return std::nullopt;
    }
    if (!staged_member_matches_input(*context.compressor, staged, input, name)) {
        std::fclose(staged);
        if (refused != nullptr) *refused = true;
        return std::nullopt;
    }
    return ModuleFile{staged, kStagingFileName};
}

Acquisition acquired(ModuleFile file) { return {AcquireResult::Acquired, std::move(file), false}; }
Acquisition not_acquired(bool failed) { return {AcquireResult::NotAcquired, {}, failed}; }

Acquisition acquire_named_file(const AcquireContext& context, const std::string& name) {
    std::FILE* file = open_for_reading(name);
    if (file == nullptr) {
        console_printf(*context.console, "Can't open %s file", name.c_str());
        return {AcquireResult::StopRequested, {}, true};
    }
    std::uint8_t probe[kProbeSize];
    const std::size_t count = std::fread(probe, 1, sizeof probe, file);
    if (is_ready_member(probe, count) && std::fseek(file, 0, SEEK_SET) == 0) {
        if (!ready_member_is_sound(*context.compressor, file, name)) {
            std::fclose(file);
            return not_acquired(true);
        }
        print_combine(context, name);
        return acquired({file, name});
    }
    std::fclose(file);

    std::optional<ModuleFile> staged;
    if (is_bitmap(probe, count)) {
        // The logo file lives only for this step: deleted after its compression, whether that
        // succeeded or not, and by the exit-time cleanup should the compressor end the program.
        // A refused bitmap wrote nothing, so nothing is deleted: the refused file may be one
        // named like the logo file.
        if (convert_bitmap_to_logo(*context.console, name, kLogoFileName) == LogoConversion::Converted) {
            ExitCleanup& cleanup = *context.compressor->cleanup;
            cleanup_register(cleanup, kLogoFileName, nullptr);
            staged = compress_and_open(context, kLogoFileName, name);
            std::remove(kLogoFileName);
            cleanup_forget(cleanup, kLogoFileName);
        }
    } else {
        staged = compress_and_open(context, name, name);
    }
    // The compressor's progress line stands for the "Combine" message here.
    return staged ? acquired(std::move(*staged)) : not_acquired(true);
}

// The module file from a default source, or nothing; the source's own messages are printed.
// `refused` is set when a fixed file was found but is no sound member, or when a compressed
// member did not decode back to its input: the source was there, so no not-found message.
std::optional<ModuleFile> acquire_default(const AcquireContext& context, const CatalogueEntry& entry, bool& refused) {
    const Environment& environment = *context.environment;
    std::optional<std::string> payload;  // host path of the file to compress
    switch (entry.source) {
        case SourceKind::ReadyFile: {
            std::optional<std::string> path = resolve_dos_name(environment, entry.source_file);
            std::FILE* file = path ? std::fopen(path->c_str(), "rb") : nullptr;
            if (file == nullptr) return std::nullopt;
            if (!ready_member_is_sound(*context.compressor, file, entry.source_file)) {
                std::fclose(file);
                refused = true;
                return std::nullopt;
            }
            print_combine(context, entry.source_file);
            return ModuleFile{file, entry.source_file};
        }
        case SourceKind::CompressFile:
            // A missing file goes to the compressor under its own name, which it then reports.
            payload = resolve_dos_name(environment, entry.source_file).value_or(entry.source_file);
            break;
        case SourceKind::ExePayload:
            payload = extract_exe_payload(*context.console, environment, entry.source_file, entry.payload_file);
            break;
        case SourceKind::AcpiAssembly:
            payload = assemble_acpi_table(*context.console, environment, entry.source_file, entry.payload_file,
                                          entry.appended_file);
            break;
        case SourceKind::NoSource:
        case SourceKind::Listing:
            return std::nullopt;
    }
    if (!payload) return std::nullopt;
    // The payload or table file, as the catalogue names it.
    const std::string name = entry.source == SourceKind::CompressFile ? entry.source_file : entry.payload_file;
    std::optional<ModuleFile> staged = compress_and_open(context, *payload, name, &refused);
    if (staged) print_combine(context, name);
    return staged;
}

}  // namespace

Acquisition acquire_module_file(const AcquireContext& context, ComponentCode code, const std::string* named_file) {
    if (named_file != nullptr) return acquire_named_file(context, *named_file);
    const CatalogueEntry& entry = catalogue_entry(code);
    if (entry.source == SourceKind::Listing) return {AcquireResult::ListingRequested, {}, false};
    if (entry.source == SourceKind::NoSource) return not_acquired(false);
    bool refused = false;
    std::optional<ModuleFile> file = acquire_default(context, entry, refused);
    if (file) return acquired(std::move(*file));
    if (entry.not_found_text != nullptr && !refused) {
        console_printf(*context.console, "Not found %s file !!!\n", entry.not_found_text);
    }
    return not_acquired(true);
}
