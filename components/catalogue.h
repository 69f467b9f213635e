// The component catalogue: the twelve kinds of component, their keywords, load addresses,
// listing labels and default sources, as one constant table with three lookups.
//
// The load segment is a kind's identity inside an image: insertion replaces the module that
// carries it, release removes that module, and the listing labels a module by it. Kinds that
// share a load address ("/aha" and "/blg", "/acpi" and "/acpitbl") share one module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 1 to 12 name the kinds; 0 means a text is no keyword.
using ComponentCode = std::uint8_t;

enum : ComponentCode {
    kCodeNone = 0,
    kCodeVga = 1,
    kCodeNcr = 2,
    kCodeAha = 3,
    kCodeOther = 4,
    kCodeLogo = 5,
    kCodeBlg = 6,
    kCodeList = 7,
    kCodeCpuCode = 8,
    kCodeEpa = 9,
    kCodeAcpi = 10,
    kCodeAcpiTable = 11,
    kCodeVsa = 12,
};

inline constexpr ComponentCode kComponentCount = 12;

// Where a kind's input comes from when no file name follows its keyword.
enum class SourceKind : std::uint8_t {
    NoSource,      // nothing is inserted and nothing is printed
    Listing,       // the image is listed instead
    ReadyFile,     // a fixed file that already is one member, inserted unchanged
    CompressFile,  // a fixed file, compressed
    ExePayload,    // the load image of a DOS executable, written to a payload file and compressed
    AcpiAssembly,  // as ExePayload, with a second file appended before compression
};

struct CatalogueEntry {
    ComponentCode code;              // 1 to 12
    const char* keyword;             // option text in lower case, beginning with "/"
    const char* name;                // name in the release messages
    const char* load_address_text;   // "SSSS:O", or null when the kind has none of its own
    std::uint16_t load_segment;      // segment of the load-address text (FFFFh for "/d")
    const char* label;               // listing label, 16 characters, or null
    bool stand_alone;                // may end the command line with nothing after it
    SourceKind source;               // default source
    const char* source_file;         // fixed file, executable, or null
    const char* payload_file;        // payload or table file written from the executable, or null
    const char* appended_file;       // file appended to the payload, or null
    const char* not_found_text;      // text of "Not found %s file !!!\n", or null
    std::uint8_t rom_class;          // the PCI base class of the option ROM the kind takes (03h display,
                                     // 01h mass storage), or 0 when it takes no option ROM
};

// The code of a keyword (ASCII letters compared without case, whole text), 0 for any other text.
ComponentCode lookup_component_code(std::string_view argument);

// The entry of a code from 1 to 12. Any other code is a fault of the program: it says so on
// standard error and ends the process (abort).
const CatalogueEntry& catalogue_entry(ComponentCode code);

// Every keyword in code order, separated by ", ": "/vga, /ncr, ..., /vsa".
std::string keyword_list();

// The 16-character listing label of a module by its load segment and load offset.
std::string label_for_segment(std::uint16_t segment, std::uint16_t offset);
