// The component catalogue table and its lookups.
#include "components/catalogue.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/ascii.h"

namespace {

// Table: component code - 1 => everything particular to that kind.
constexpr std::array<CatalogueEntry, kComponentCount> kCatalogue = {{
    {kCodeVga, "/vga", "VGA", "7000:0", 0x7000, "VGA ROM         ", false, SourceKind::NoSource,
     nullptr, nullptr, nullptr, nullptr, 0x03},
    {kCodeNcr, "/ncr", "NCR", "0800:0", 0x0800, "NCR ROM         ", true, SourceKind::ReadyFile,
     "i:\\eprom\\ncr307.rom", nullptr, nullptr, "i:\\eprom\\ncr307.rom", 0x01},
    {kCodeAha, "/aha", "AHA", "1000:0", 0x1000, "AHA/BusLogic ROM", true, SourceKind::ReadyFile,
     "i:\\eprom\\aha7850.rom", nullptr, nullptr, "i:\\eprom\\aha7850.rom", 0x01},
    {kCodeOther, "/other", "Other", nullptr, 0, nullptr, false, SourceKind::NoSource,
     nullptr, nullptr, nullptr, nullptr, 0},
    {kCodeLogo, "/logo", "Logo", "4000:0", 0x4000, "LOGO BitMap     ", true, SourceKind::ReadyFile,
     "i:\\eprom\\D4LOGO.BMP", nullptr, nullptr, "i:\\eprom\\D4LOGO.BMP", 0},
    {kCodeBlg, "/blg", "BLG", "1000:0", 0x1000, "AHA/BusLogic ROM", true, SourceKind::ReadyFile,
     "i:\\eprom\\ba81c15.rom", nullptr, nullptr, "i:\\eprom\\ba81c15.rom", 0x01},
    {kCodeList, "/d", "D", nullptr, 0xFFFF, nullptr, true, SourceKind::Listing,
     nullptr, nullptr, nullptr, nullptr, 0},
    {kCodeCpuCode, "/cpucode", "CPUCODE", "4001:0", 0x4001, "CPU micro code  ", true, SourceKind::ExePayload,
     "CPUCODE.EXE", "CPUCODE.BIN", nullptr, nullptr, 0},
    {kCodeEpa, "/epa", "EPA", "4002:0", 0x4002, "EPA pattern     ", true, SourceKind::ExePayload,
     "VERMOEPA.EXE", "VERMOEPA.BIN", nullptr, nullptr, 0},
    {kCodeAcpi, "/acpi", "ACPI", "4003:0", 0x4003, "ACPI table      ", true, SourceKind::CompressFile,
     "ACPITBL.BIN", nullptr, nullptr, "ACPITBL.BIN", 0},
    {kCodeAcpiTable, "/acpitbl", "ACPI", "4003:0", 0x4003, "ACPI table      ", true, SourceKind::AcpiAssembly,
     "ACPITBL.EXE", "ACPITBL.BIN", "DSDT.AML", nullptr, 0},
    {kCodeVsa, "/vsa", "VSA", "4004:0", 0x4004, "VSA driver      ", true, SourceKind::ReadyFile,
     "i:\\eprom\\vsa66.bin", nullptr, nullptr, "i:\\eprom\\vsa66.bin", 0},
}};

// Row i must hold code i + 1, because catalogue_entry indexes by code - 1 without searching. A row
// left out fails too: the array's last entry would be zero-initialised, with code 0 where 12 is
// due.
constexpr bool codes_follow_rows() {
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        if (kCatalogue[i].code != i + 1) return false;
    }
    return true;
}
static_assert(codes_follow_rows(), "catalogue rows must stand in code order");

}  // namespace

// The keywords are all different and are compared whole, so at most one row matches and "/acpi" is
// not taken for "/acpitbl".
ComponentCode lookup_component_code(std::string_view argument) {
    for (const CatalogueEntry& entry : kCatalogue) {
        if (equal_ignoring_ascii_case(argument, entry.keyword)) return entry.code;
    }
    return kCodeNone;
}

const CatalogueEntry& catalogue_entry(ComponentCode code) {
    // Every caller passes a code it has from the table; any other is a fault of the program,
    // never of its input, and taking some other row for it would act on the wrong component.
    if (code < 1 || code > kComponentCount) {
        std::fprintf(stderr, "catalogue_entry: %u is no component code\n", static_cast<unsigned>(code));
        std::abort();
    }
    return kCatalogue[code - 1];
}

std::string keyword_list() {
    std::string list;
    for (const CatalogueEntry& entry : kCatalogue) {
        // An empty list marks the first keyword, so no separator leads or trails.
        if (!list.empty()) list += ", ";
        list += entry.keyword;
    }
    return list;
}

std::string label_for_segment(std::uint16_t segment, std::uint16_t offset) {
    for (const CatalogueEntry& entry : kCatalogue) {
        // The null tests pass over "/other" and "/d", whose segments 0 and FFFFh are no real match
        // and whose null label could not become a string. Rows sharing a segment also share their
        // label, so the first match serves. The offset plays no part here.
        if (entry.label != nullptr && entry.load_address_text != nullptr && entry.load_segment == segment) {
            return entry.label;
        }
    }
    char text[32];
    // Four digits each give 16 characters, the width of the fixed labels: 5000h and 0 become
    // "Other(5000:0000)".
    std::snprintf(text, sizeof text, "Other(%04X:%04X)", segment, offset);
    return text;
}
