// The page's way into the engine: the functions the page calls, each a whole command of the
// command line or a small question about the catalogue, over emscripten's in-memory file system.
//
// The page is a second front end over the same run driver. For every edit it lays out a folder
// in the in-memory file system as a user's folder would stand before the same command (the
// image, the step's input, the `bios.rom` the earlier steps left), runs the command through
// `run_kelpix` with the words the command line would have, and reads back the image and
// `bios.rom`: so the page writes byte for byte what the command line writes, and shows the
// messages as the command line prints them (both streams, in the order they were written).
//
//     page                         engine (this file)               in-memory file system
//     words "kelpix" "A.BIN" ...  → kelpix_page_run → run_kelpix  → /run/A.BIN, /run/VGA.BIN,
//     kelpix_page_text(...)       ← standard output, standard error   /run/bios.rom
//                                   and both as they were sent
//
// The page gives a run no environment: `_last` is never set and drive I: is no folder, so a
// default input on drive I: is not found, as on a machine without one. The functions keep what
// the last call gave in one record until the next call, for the page to read; the page is one
// thread and calls one function at a time.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "cli/run_driver.h"
#include "components/catalogue.h"
#include "components/logo_bitmap.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/memory.h"
#include "platform/web/page_host.h"

namespace {

// What the last call left for the page to read.
struct PageResult {
    std::string output;      // standard output, as the command line prints it
    std::string errors;      // standard error
    std::string transcript;  // both, in the order they were sent: what a terminal shows
    std::string answer;      // the text a question (label, catalogue) answered
    std::vector<std::uint8_t> picture;  // the bitmap a logo preview made
};

PageResult& page_result() {
    static PageResult result;
    return result;
}

// Starts a call: what the last one left is dropped, and the host is set up once.
PageResult& begin_call() {
    static const bool host_ready = (set_up_page_host(), true);
    (void)host_ready;
    PageResult& result = page_result();
    result = PageResult{};
    return result;
}

// The words of a command, each ended by a zero byte, as the page sends them.
std::vector<std::string> split_words(const char* words, std::size_t size) {
    std::vector<std::string> split;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (words[i] == '\0') {
            split.push_back(word);
            word.clear();
        } else {
            word.push_back(words[i]);
        }
    }
    if (!word.empty()) split.push_back(word);
    return split;
}

}  // namespace

extern "C" {

// Runs one command of the command line: `words` holds `size` bytes, the words each ended by a
// zero byte, the first the program's name ("kelpix"). Returns the exit status; the texts are
// then read with kelpix_page_text. A run that runs out of memory ends as the program's does.
EMSCRIPTEN_KEEPALIVE int kelpix_page_run(const char* words, std::size_t size) {
    PageResult& result = begin_call();
    Console console = capturing_console(&result.output, &result.errors, &result.transcript);
    try {
        const Environment environment;
        return run_kelpix(split_words(words, size), environment, console);
    } catch (const std::bad_alloc&) {
        console_last_words(console, kOutOfMemory);
        return 1;
    }
}

// The texts of the last call: 0 standard output, 1 standard error, 2 both as they were sent,
// 3 a question's answer. kelpix_page_text_size gives the number of bytes (a text may hold any
// byte a name held).
EMSCRIPTEN_KEEPALIVE const char* kelpix_page_text(int which) {
    const PageResult& result = page_result();
    switch (which) {
    case 0: return result.output.data();
    case 1: return result.errors.data();
    case 2: return result.transcript.data();
    default: return result.answer.data();
    }
}

EMSCRIPTEN_KEEPALIVE std::size_t kelpix_page_text_size(int which) {
    const PageResult& result = page_result();
    switch (which) {
    case 0: return result.output.size();
    case 1: return result.errors.size();
    case 2: return result.transcript.size();
    default: return result.answer.size();
    }
}

// The listing's label of a module by its load address: "VGA ROM", "Other(9000:0000)".
EMSCRIPTEN_KEEPALIVE const char* kelpix_page_label(unsigned segment, unsigned offset) {
    PageResult& result = begin_call();
    result.answer = label_for_segment(static_cast<std::uint16_t>(segment), static_cast<std::uint16_t>(offset));
    while (!result.answer.empty() && result.answer.back() == ' ') result.answer.pop_back();
    return result.answer.c_str();
}

// The load segment of an /other address as the command line reads it (cli/run_driver.h), or -1
// for an address the command line refuses with "Input parameter ADDRESS error.".
EMSCRIPTEN_KEEPALIVE int kelpix_page_other_segment(const char* address) {
    std::uint16_t segment = 0;
    return parse_other_segment(address, segment) ? segment : -1;
}

// The keywords that add or release a component, as one JSON array of objects: the keyword, the
// component's name, its load address (null for /other), its label, whether it releases with
// another keyword's module (the same load segment) and the PCI class of the option ROM it
// takes (0: none), and where its input comes from without a file.
EMSCRIPTEN_KEEPALIVE const char* kelpix_page_catalogue() {
    PageResult& result = begin_call();
    static constexpr const char* kSources[] = {"none", "listing", "ready file", "compressed file",
                                               "executable payload", "ACPI assembly"};
    JsonWriter w;
    json_begin_array(w);
    for (ComponentCode code = 1; code <= kComponentCount; ++code) {
        const CatalogueEntry& entry = catalogue_entry(code);
        if (code == kCodeList) continue;
        json_new_line(w, 1);
        json_record(w, {{"keyword", entry.keyword},
                        {"name", entry.name},
                        {"load_address", entry.load_address_text == nullptr ? JsonValue() : JsonValue(entry.load_address_text)},
                        {"load_segment", entry.load_address_text == nullptr ? JsonValue() : JsonValue(entry.load_segment)},
                        {"rom_class", entry.rom_class},
                        {"source", kSources[static_cast<int>(entry.source)]},
                        {"source_file", entry.source_file == nullptr ? JsonValue() : JsonValue(entry.source_file)},
                        {"payload_file", entry.payload_file == nullptr ? JsonValue() : JsonValue(entry.payload_file)},
                        {"appended_file", entry.appended_file == nullptr ? JsonValue() : JsonValue(entry.appended_file)}});
    }
    json_end_array(w);
    result.answer = w.text;
    return result.answer.c_str();
}

// The picture a bitmap would give as the logo, before it is added: the bitmap file
// `bitmap_path` converted as /logo converts it, in the in-memory file `logo_path`, and that logo
// made a bitmap again as --extract writes it (the logo keeps colour indices only, so the picture
// shows them in the VGA palette, as the BIOS does). Returns the size of that bitmap, read with
// kelpix_page_picture, or 0 when the bitmap is refused; the reason is then the text of standard
// error, as /logo would say it.
EMSCRIPTEN_KEEPALIVE std::size_t kelpix_page_logo_preview(const char* bitmap_path, const char* logo_path) {
    PageResult& result = begin_call();
    Console console = capturing_console(&result.output, &result.errors, &result.transcript);
    try {
        File logo = open_file(logo_path, "w+b");
        if (logo == nullptr) return 0;
        const bool converted = convert_bitmap_to_logo(console, bitmap_path, bitmap_path, logo.get()) == LogoConversion::Converted;
        std::vector<std::uint8_t> bytes;
        if (converted) {
            const std::optional<std::uint64_t> size = file_size(logo.get());
            bytes.resize(size.value_or(0));
            std::rewind(logo.get());
            if (std::fread(bytes.data(), 1, bytes.size(), logo.get()) != bytes.size()) bytes.clear();
        }
        logo.reset();
        remove_file(logo_path);
        std::string reason;
        if (!bytes.empty()) result.picture = bitmap_from_logo(bytes.data(), bytes.size(), reason);
        if (converted && result.picture.empty()) console_error_printf(console, "No picture of the logo: %s\n", reason.c_str());
        console_flush(console);
        return result.picture.size();
    } catch (const std::bad_alloc&) {
        console_last_words(console, kOutOfMemory);
        return 0;
    }
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kelpix_page_picture() { return page_result().picture.data(); }

}  // extern "C"
