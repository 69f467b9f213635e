// Extraction of the modules of an image into a folder.
#include "components/extract.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "components/catalogue.h"
#include "components/logo_bitmap.h"
#include "components/rom_report.h"
#include "components/write_guard.h"
#include "image/check_report.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/leftovers.h"
#include "platform/little_endian.h"

namespace {

// A module's decoded data kept in memory, at most: it is written from there, and a logo's
// picture made from it. A larger module is decoded twice, once to judge it and once as it is
// written, and gets no picture.
constexpr std::size_t kLargestKept = 16u << 20;
// A module too large to keep is too large to be an option ROM: only kept data is read as one.
static_assert(kLargestKept >= kLargestOptionRom, "every option ROM's data is kept");

bool is_kept(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}


// Why a file could not be created, in the message's words.
std::string creation_failure(int error) {
    return error == EEXIST ? "it exists, and nothing is overwritten without --force" : std::strerror(error);
}

// What the extraction works with.
struct Extraction {
    ImageInspection* inspection = nullptr;  // the image, open and locked, and its modules
    ExitCleanup* cleanup = nullptr;         // the output file being written, for a signal to remove
    bool force = false;                     // a file that exists is replaced
};

// What became of one module, for the index.
struct Written {
    const InspectedModule* module = nullptr;  // the module
    std::string file;                         // its data file, or empty
    std::string picture;                      // its picture, or empty
    std::string reason;                       // why it was skipped or not written, or empty
    std::optional<OptionRom> rom;             // the option ROM its data holds, when it was written
};

// An output file while it is written: under a temporary name beside its own, which it takes
// only once it is whole.
struct Output {
    std::string path;       // the name it is written for
    std::string temporary;  // the name it is written under
    File file;              // open for writing; empty when it could not be made
};

// Creates the output file for `path`, under a temporary name beside it, registered with
// `cleanup` while it is written, so that neither a signal nor a kill ever leaves a part of it
// under its own name. Nothing may have that name yet (unless the extraction replaces files), and
// it may not be the image under another name; an empty file, with a message, when it cannot be
// made. Files of an earlier run that was
// killed while it wrote this one are removed first.
Output begin_output(Console& console, Extraction& extraction, const std::string& path) {
    Output output;
    output.path = path;
    const std::string& image = extraction.inspection->name;
    if (!may_write(console, {path, path}, {{image, image}})) return output;
    if (!extraction.force && name_taken(path)) {
        console_error_printf(console, "Can't create %s: %s\n", path.c_str(), creation_failure(EEXIST).c_str());
        return output;
    }
    remove_leftovers(path, true);
    output.file = create_file_beside(*extraction.cleanup, path, output.temporary);
    if (output.file == nullptr) {
        console_error_printf(console, "Can't create %s: %s\n", path.c_str(), creation_failure(errno).c_str());
    }
    return output;
}

// Closes an output file and, when it was `written` whole, gives it its name; removes it
// otherwise (with a message).
bool end_output(Console& console, Extraction& extraction, Output& output, bool written) {
    ExitCleanup& cleanup = *extraction.cleanup;
    if (!close_file(output.file) || !written) {
        cleanup_delete(cleanup, output.temporary);
        console_error_printf(console, "Can't write %s\n", output.path.c_str());
        return false;
    }
    if (extraction.force ? cleanup_rename(cleanup, output.temporary, output.path)
                         : cleanup_place(cleanup, output.temporary, output.path)) {
        return true;
    }
    const int error = errno;
    cleanup_delete(cleanup, output.temporary);
    console_error_printf(console, "Can't create %s: %s\n", output.path.c_str(), creation_failure(error).c_str());
    return false;
}

// Writes `bytes` into a new file `path`; false, with a message, when it cannot.
bool write_new_file(Console& console, Extraction& extraction, const std::string& path, const std::uint8_t* bytes,
                    std::size_t count) {
    Output output = begin_output(console, extraction, path);
    if (output.file == nullptr) return false;
    // An empty module's data has no address: nothing is handed to the stream then.
    const bool written = count == 0 || std::fwrite(bytes, 1, count, output.file.get()) == count;
    return end_output(console, extraction, output, written);
}

// Decodes a module into a new file, as it goes: for a module too large to hold in memory, whose
// decoding has judged it sound already.
bool write_module(Console& console, Extraction& extraction, const InspectedModule& module, const std::string& path) {
    Output output = begin_output(console, extraction, path);
    if (output.file == nullptr) return false;
    bool written = true;
    const DecodeSink sink = [&](const std::uint8_t* bytes, std::size_t count) {
        written = std::fwrite(bytes, 1, count, output.file.get()) == count;
        return written;
    };
    const MemberCheck check = decode_inspected_module(*extraction.inspection, module, sink);
    return end_output(console, extraction, output, written && check.fault == MemberFault::None);
}

// Decodes a module and judges it, once: into `data` when its data is at most kLargestKept bytes
// (and so is written from there), else without keeping it, to be decoded again as it is written.
MemberCheck decode_module(Extraction& extraction, const InspectedModule& module, std::vector<std::uint8_t>& data) {
    if (module.header.original_size > kLargestKept) return decode_inspected_module(*extraction.inspection, module, DecodeSink{});
    data.reserve(module.header.original_size);  // pages the decoding does not fill are never touched
    return decode_inspected_module(*extraction.inspection, module, [&data](const std::uint8_t* bytes, std::size_t count) {
        data.insert(data.end(), bytes, bytes + count);
        return true;
    });
}

// Writes the picture of a logo module's data, when it is a logo file.
std::string write_picture(Console& console, Extraction& extraction, const InspectedModule& module,
                          const std::vector<std::uint8_t>& logo, const std::string& folder, const std::string& file,
                          bool& failed) {
    const std::string reason = logo.size() == module.header.original_size ? logo_fault(logo.data(), logo.size())
                                                                          : "too large to keep in memory";
    if (!reason.empty()) {
        console_error_printf(console, "No picture of module %d: %s\n", module.number, reason.c_str());
        return {};
    }
    const std::string picture = file + ".bmp";
    const std::string path = path_in_folder(folder, picture);
    Output output = begin_output(console, extraction, path);
    if (output.file == nullptr) {
        failed = true;
        return {};
    }
    const bool written = write_bitmap_of_logo(logo.data(), logo.size(), [&output](const std::uint8_t* bytes, std::size_t count) {
        return std::fwrite(bytes, 1, count, output.file.get()) == count;
    });
    if (!end_output(console, extraction, output, written)) {
        failed = true;
        return {};
    }
    console_printf(console, "Wrote %s (%u x %u picture)\n", path.c_str(), read_le16(logo.data() + kLogoFieldWidth),
                   read_le16(logo.data() + kLogoFieldHeight));
    return picture;
}

std::string index_json(const ImageInspection& inspection, const std::vector<Written>& written) {
    JsonWriter json;
    json_begin_object(json);
    json_key(json, "image");
    json_string(json, inspection.name);
    json_new_line(json, 1);
    json_key(json, "modules");
    json_begin_array(json);
    for (const Written& w : written) {
        const MemberHeader& h = w.module->header;
        const char* status = !w.file.empty() ? "written" : w.module->check.fault != MemberFault::None ? "skipped" : "not written";
        json_new_line(json, 2);
        json_begin_object(json);
        json_members(json, {{"number", w.module->number}, {"load_segment", h.load_segment}, {"load_offset", h.load_offset},
                            {"load_address", report_load_address(h)}, {"stored_name", h.name}, {"file", json_text_or_null(w.file)},
                            {"picture", json_text_or_null(w.picture)}, {"original_size", h.original_size},
                            {"compressed_size", h.compressed_size}, {"crc", h.data_crc},
                            {"method", std::string(h.method_bytes.begin(), h.method_bytes.end())}, {"status", status},
                            {"reason", json_text_or_null(w.reason)}});
        json_key(json, "option_rom");
        write_option_rom_json(json, w.rom);
        json_end_object(json);
    }
    json_end_array(json);
    json_end_object(json);
    return json.text + "\n";
}

}  // namespace

std::string extracted_file_name(int number, const std::string& stored_name) {
    const std::size_t cut = stored_name.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? stored_name : stored_name.substr(cut + 1);
    for (char& c : name) {
        if (!is_kept(c)) c = '_';
    }
    // Windows drops dots (and blanks, replaced already) at the end of a file name, so that
    // "A.ROM." would be written as "A.ROM" but shown and listed as it was asked: they are
    // replaced on every host, and the name written, shown and listed is one.
    for (std::size_t end = name.size(); end > 0 && name[end - 1] == '.'; --end) name[end - 1] = '_';
    if (name.empty()) name = "module";
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", number);
    return prefix + name;
}

std::optional<ModuleChoice> parse_module_choice(const std::string& what) {
    ModuleChoice choice;
    choice.given = what;
    auto digits = [](std::string_view text, int base) {
        const bool all = !text.empty() && std::all_of(text.begin(), text.end(), [base](char c) {
            return base == 10 ? c >= '0' && c <= '9' : hex_digit_value(c) >= 0;
        });
        return all ? std::optional<unsigned long>(std::stoul(std::string(text), nullptr, base)) : std::nullopt;
    };
    const std::size_t colon = what.find(':');
    if (colon != std::string::npos) {
        const std::string_view segment = std::string_view(what).substr(0, colon);
        const std::string_view offset = std::string_view(what).substr(colon + 1);
        if (segment.size() > 4 || offset.size() > 4) return std::nullopt;
        const std::optional<unsigned long> s = digits(segment, 16), o = digits(offset, 16);
        if (!s || !o) return std::nullopt;
        choice.segment = static_cast<std::uint16_t>(*s);
        choice.offset = static_cast<std::uint16_t>(*o);
        return choice;
    }
    if (what.size() <= 4) {
        if (const std::optional<unsigned long> n = digits(what, 10)) {
            choice.number = static_cast<int>(*n);
            return choice;
        }
    }
    const ComponentCode code = lookup_component_code(what);
    if (code == kCodeNone || code == kCodeOther || catalogue_entry(code).source == SourceKind::Listing) return std::nullopt;
    choice.segment = catalogue_entry(code).load_segment;
    return choice;
}

bool extract_modules(Console& console, ImageInspection& inspection, const std::string& folder,
                     const ExtractRequest& request, ExitCleanup& cleanup) {
    Extraction extraction{&inspection, &cleanup, request.force};
    bool failed = false;
    std::vector<Written> written;
    std::vector<bool> named(request.only.size(), false);  // which choices named a module
    // Whether the request asks for `module`; marks the choices that name it.
    auto asked = [&](const InspectedModule& module) {
        if (request.only.empty()) return true;
        bool any = false;
        for (std::size_t i = 0; i < request.only.size(); ++i) {
            const ModuleChoice& choice = request.only[i];
            const bool names = choice.number ? *choice.number == module.number
                                             : *choice.segment == module.header.load_segment &&
                                                   (!choice.offset || *choice.offset == module.header.load_offset);
            if (names) named[i] = any = true;
        }
        return any;
    };
    for (InspectedModule& module : inspection.modules) {
        if (!asked(module)) continue;
        Written w;
        w.module = &module;
        // The inspection has judged the header; the decoding here judges the data.
        std::vector<std::uint8_t> data;
        if (module.check.fault == MemberFault::None) module.check = decode_module(extraction, module, data);
        if (module.check.fault != MemberFault::None) {
            w.reason = describe_member_check(module.check);
            console_error_printf(console, "Module %d (%s at %s) skipped: %s\n", module.number,
                                 report_name(module.header).c_str(), report_load_address(module.header).c_str(),
                                 w.reason.c_str());
            failed = true;
            written.push_back(w);
            continue;
        }
        const std::string file = extracted_file_name(module.number, module.header.name);
        const std::string path = path_in_folder(folder, file);
        const bool kept = data.size() == module.header.original_size;
        if (kept ? write_new_file(console, extraction, path, data.data(), data.size())
                 : write_module(console, extraction, module, path)) {
            console_printf(console, "Wrote %s (%" PRIu32 " bytes)\n", path.c_str(), module.header.original_size);
            w.file = file;
            if (kept) w.rom = data_option_rom(data.data(), data.size());
            if (module.header.load_segment == catalogue_entry(kCodeLogo).load_segment) {
                w.picture = write_picture(console, extraction, module, data, folder, file, failed);
            }
        } else {
            w.reason = "the file could not be written";
            failed = true;
        }
        written.push_back(w);
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (named[i]) continue;
        console_error_printf(console, "--only %s names no module of %s.\n", request.only[i].given.c_str(),
                             inspection.name.c_str());
        failed = true;
    }
    // The index tells of the whole image; a run that takes out some modules leaves it alone.
    if (!request.only.empty()) return !failed;
    const std::string index = index_json(inspection, written);
    const std::string index_path = path_in_folder(folder, "modules.json");
    if (write_new_file(console, extraction, index_path, reinterpret_cast<const std::uint8_t*>(index.data()), index.size())) {
        console_printf(console, "Wrote %s\n", index_path.c_str());
    } else {
        failed = true;
    }
    return !failed;
}
