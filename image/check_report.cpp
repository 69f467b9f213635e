// The --check report, as text and as JSON.
#include "image/check_report.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "image/chain.h"
#include "platform/console.h"
#include "platform/json.h"

namespace {

// "First 64 KB", "Second 64 KB", or "Module area" for the one bank of a smaller image.
std::string half_name(const ImageInspection& inspection, std::size_t index) {
    if (inspection.halves.size() == 1) return "Module area";
    return index == 0 ? "First 64 KB" : "Second 64 KB";
}

// The title of a half's line: "First 64 KB, module area", or "Module area".
std::string half_title(const ImageInspection& inspection, std::size_t index) {
    if (inspection.halves.size() == 1) return "Module area";
    return half_name(inspection, index) + ", module area";
}

std::size_t damaged_modules(const ImageInspection& inspection) {
    std::size_t count = 0;
    for (const InspectedModule& m : inspection.modules) count += m.check.fault != MemberFault::None ? 1 : 0;
    return count;
}

}  // namespace

std::string report_offset(std::uint64_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "%05" PRIX64 "h", offset);
    return text;
}

std::string report_load_address(const MemberHeader& header) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", header.load_segment, header.load_offset);
    return text;
}

std::string report_method(const MemberHeader& header) {
    return printable_name(header.method_bytes.data(), header.method_bytes.size());
}

std::string report_name(const MemberHeader& header) {
    return printable_name(reinterpret_cast<const std::uint8_t*>(header.name.data()), header.name.size());
}

void print_image_heading(Console& console, const ImageInspection& inspection) {
    const ImageGeometry& g = inspection.geometry;
    console_printf(console, "%s: %s image, %s\n", inspection.name.c_str(), has_two_banks(g) ? "256 KB" : "128 KB",
                   g.marker_found ? "decompression block found" : "no decompression block (module area 0 up to 8000h)");
}

void json_module_members(JsonWriter& w, const InspectedModule& m) {
    const bool ok = m.check.fault == MemberFault::None;
    const MemberHeader& h = m.header;
    json_members(w, {{"number", m.number}, {"half", m.half < 0 ? JsonValue() : JsonValue(m.half)},
                     {"file_offset", m.file_offset}, {"load_segment", h.load_segment}, {"load_offset", h.load_offset},
                     {"load_address", report_load_address(h)},
                     {"method", std::string(h.method_bytes.begin(), h.method_bytes.end())},
                     {"original_size", h.original_size}, {"compressed_size", h.compressed_size}, {"crc", h.data_crc},
                     {"name", h.name}, {"status", ok ? "ok" : "damaged"},
                     {"reason", ok ? JsonValue() : JsonValue(describe_member_check(m.check))}});
}

void print_check_text(Console& console, const ImageInspection& inspection, const CheckAdditions& additions) {
    print_image_heading(console, inspection);
    console_write(console, " No.  Offset  Load       Method  Original  Compressed  Name          Status\n");
    for (const InspectedModule& m : inspection.modules) {
        const std::string status =
            m.check.fault == MemberFault::None ? "ok" : "damaged: " + describe_member_check(m.check);
        console_printf(console, " %3d  %s  %s  %-6s %9" PRIu32 "  %10" PRIu32 "  %-12s  %s\n", m.number,
                       report_offset(m.file_offset).c_str(), report_load_address(m.header).c_str(), report_method(m.header).c_str(),
                       m.header.original_size, m.header.compressed_size, report_name(m.header).c_str(), status.c_str());
        const std::size_t index = static_cast<std::size_t>(&m - inspection.modules.data());
        const std::string line = additions.line ? additions.line(index) : std::string();
        if (!line.empty()) console_printf(console, "      %s\n", line.c_str());
    }
    for (std::size_t i = 0; i < inspection.halves.size(); ++i) {
        const InspectedHalf& h = inspection.halves[i];
        std::string why = chain_stop_text(h.stop);
        if (h.stop == ChainStop::Damaged) why += ": " + h.damage;
        console_printf(console, "%s %s up to %s: the chain ends at %s (%s); ", half_title(inspection, i).c_str(),
                       report_offset(h.area_start).c_str(), report_offset(h.area_end).c_str(), report_offset(h.chain_end).c_str(),
                       why.c_str());
        if (h.room == 0) {
            console_write(console, "no room for a new module\n");
        } else {
            console_printf(console, "room for a module of up to %" PRIu32 " bytes\n", h.room);
        }
        if (h.unerased_after_end == 0) continue;
        std::string among;
        if (h.header_after_end) {
            among = ", among them a module header at " + report_offset(*h.header_after_end) + " (" + h.header_after_end_label +
                    ") that the chain does not reach";
        }
        console_printf(console, "%s: %" PRIu32 " bytes behind the chain end are not erased%s\n",
                       half_name(inspection, i).c_str(), h.unerased_after_end, among.c_str());
    }
    const std::string clause = additions.last_line_clause.empty() ? "" : "; " + additions.last_line_clause;
    if (image_is_sound(inspection)) {
        console_printf(console, "Sound: %zu modules decode and no chain is damaged%s.\n", inspection.modules.size(),
                       clause.c_str());
        return;
    }
    std::string faults;
    const std::size_t damaged = damaged_modules(inspection);
    if (damaged > 0) faults = std::to_string(damaged) + " of " + std::to_string(inspection.modules.size()) + " modules damaged";
    for (std::size_t i = 0; i < inspection.halves.size(); ++i) {
        if (inspection.halves[i].stop != ChainStop::Damaged) continue;
        if (!faults.empty()) faults += "; ";
        faults += inspection.halves.size() == 1 ? "the chain is damaged"
                                                : i == 0 ? "the chain of the first 64 KB is damaged"
                                                         : "the chain of the second 64 KB is damaged";
    }
    if (inspection.geometry.edit_refusal != EditRefusal::None) {
        if (!faults.empty()) faults += "; ";
        faults += "its geometry cannot be trusted for editing";
    }
    console_printf(console, "Not sound: %s%s.\n", faults.c_str(), clause.c_str());
}

void print_check_json(Console& console, const ImageInspection& inspection, const CheckAdditions& additions) {
    const ImageGeometry& g = inspection.geometry;
    JsonWriter w;
    json_begin_object(w);
    json_key(w, "image");
    json_string(w, inspection.name);
    json_key(w, "file_size");
    json_number(w, g.file_size);
    json_key(w, "image_base");
    json_number(w, g.image_base);
    json_key(w, "decompression_marker");
    json_bool(w, g.marker_found);
    json_new_line(w, 1);
    json_key(w, "modules");
    json_begin_array(w);
    for (const InspectedModule& m : inspection.modules) {
        json_new_line(w, 2);
        json_begin_object(w);
        json_module_members(w, m);
        if (additions.module_members) additions.module_members(w, static_cast<std::size_t>(&m - inspection.modules.data()));
        json_end_object(w);
    }
    json_end_array(w);
    json_new_line(w, 1);
    json_key(w, "halves");
    json_begin_array(w);
    for (const InspectedHalf& h : inspection.halves) {
        json_new_line(w, 2);
        json_record(w, {{"area_start", h.area_start}, {"area_end", h.area_end}, {"chain_end", h.chain_end},
                        {"stop", chain_stop_text(h.stop)},
                        {"damage", h.stop == ChainStop::Damaged ? JsonValue(h.damage) : JsonValue()},
                        {"room", h.room}, {"unerased_after_end", h.unerased_after_end},
                        {"header_after_end", h.header_after_end ? JsonValue(*h.header_after_end) : JsonValue()}});
    }
    json_end_array(w);
    json_new_line(w, 1);
    if (additions.report_members) additions.report_members(w);
    json_key(w, "editable");
    json_bool(w, g.edit_refusal == EditRefusal::None);
    json_key(w, "sound");
    json_bool(w, image_is_sound(inspection));
    json_end_object(w);
    w.text += '\n';
    console_write(console, w.text);
}
