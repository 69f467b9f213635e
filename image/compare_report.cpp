// The --diff report, as text and as JSON.
#include "image/compare_report.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "image/check_report.h"
#include "platform/console.h"
#include "platform/json.h"

std::string half_words(const ImageInspection& first, const ImageInspection& second, int half) {
    if (half < 0 || (first.halves.size() < 2 && second.halves.size() < 2)) return {};
    return half == 0 ? " in the first 64 KB" : " in the second 64 KB";
}

std::string area_words(const ImageInspection& first, const ImageInspection& second, int half) {
    if (first.halves.size() < 2 && second.halves.size() < 2) return "the module area";
    return half == 0 ? "the first 64 KB" : "the second 64 KB";
}

namespace {

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// "Module 7000:0000 VGA.BIN in the second 64 KB", "System BIOS module SYS.BIN".
std::string pair_label(const ImageInspection& first, const ImageInspection& second, const ModulePair& pair) {
    const InspectedModule& module = pair.first != nullptr ? *pair.first : *pair.second;
    if (pair.half < 0) return "System BIOS module " + report_name(module.header);
    return "Module " + report_load_address(module.header) + " " + report_name(module.header) +
           half_words(first, second, pair.half);
}

template <typename T>
void add_change(std::string& list, const char* what, const T& before, const T& after) {
    if (!list.empty()) list += ", ";
    list += std::string(what) + " " + before + " -> " + after;
}

// What differs in a changed pair, in words: "original size 32768 -> 40960, CRC ...; the data differs".
std::string change_words(const ModulePair& pair) {
    const ModuleChange& c = pair.change;
    const MemberHeader& x = pair.first->header;
    const MemberHeader& y = pair.second->header;
    std::string list;
    if (c.name) add_change(list, "name", report_name(x), report_name(y));
    if (c.method) add_change(list, "method", report_method(x), report_method(y));
    if (c.load_offset) add_change(list, "load offset", hex(x.load_offset, 4), hex(y.load_offset, 4));
    if (c.original_size) add_change(list, "original size", std::to_string(x.original_size), std::to_string(y.original_size));
    if (c.compressed_size) {
        add_change(list, "compressed size", std::to_string(x.compressed_size), std::to_string(y.compressed_size));
    }
    if (c.crc) add_change(list, "CRC", hex(x.data_crc, 4) + "h", hex(y.data_crc, 4) + "h");
    if (c.data) {
        if (!list.empty()) list += "; ";
        list += *c.data ? "the data differs" : "the same data";
    }
    return list.empty() ? "other header bytes" : list;
}

std::string differing_words(std::uint64_t count, std::uint64_t first, std::uint64_t last) {
    return std::to_string(count) + (count == 1 ? " byte differs" : " bytes differ") + ", from file offset " +
           report_offset(first) + " to " + report_offset(last);
}

std::string region_title(const ImageInspection& first, const ImageInspection& second, const RegionComparison& region) {
    if (region.name == "free space") return "Free space of " + area_words(first, second, region.half);
    if (region.name == "module area behind the damage") {
        return "Bytes of " + area_words(first, second, region.half) + " behind the damage of its chain";
    }
    if (region.name == "other bytes") return "Other bytes";
    return std::string(1, static_cast<char>(region.name[0] - 'a' + 'A')) + region.name.substr(1);
}

std::string place_words(const RegionPlace& place) {
    return report_offset(place.start) + " up to " + report_offset(place.end);
}

void print_region(Console& console, const ImageInspection& first, const ImageInspection& second,
                  const RegionComparison& region) {
    const std::string title = region_title(first, second, region);
    const char* a = first.name.c_str();
    const char* b = second.name.c_str();
    if (!region.first.present || !region.second.present) {
        const RegionPlace& place = region.first.present ? region.first : region.second;
        console_printf(console, "%s: only in %s (%s)\n", title.c_str(), region.first.present ? a : b, place_words(place).c_str());
        return;
    }
    const bool free_space = region.name == "free space";
    const bool unerased = free_space && (region.first.unerased > 0 || region.second.unerased > 0);
    if (region.differing_bytes == 0 && !unerased) return;
    std::string line = title;
    const bool other = region.name == "other bytes";
    if (!other && (region.first.start != region.second.start || region.first.end != region.second.end)) {
        line += " (" + place_words(region.first) + " in " + first.name + ", " + place_words(region.second) + " in " +
                second.name + ")";
    }
    line += ": ";
    line += region.differing_bytes == 0 ? std::string("the same bytes")
                                        : differing_words(region.differing_bytes, region.first_difference,
                                                          region.last_difference);
    if (unerased) {
        line += "; not erased: " + std::to_string(region.first.unerased) + " bytes in " + first.name + ", " +
                std::to_string(region.second.unerased) + " in " + second.name;
    }
    console_printf(console, "%s\n", line.c_str());
}

// The words of a geometry field and its values.
std::string geometry_words(const GeometryChange& change, const std::string& a, const std::string& b) {
    const std::string field = change.field;
    auto value = [&](long long v) -> std::string {
        if (field == "file_size") return std::to_string(v);
        if (field == "decompression_marker") return v != 0 ? "found" : "not found";
        if (field == "boot_record_offset" && v < 0) return "none";
        return report_offset(static_cast<std::uint64_t>(v));
    };
    static const std::pair<const char*, const char*> kWords[] = {
        {"file_size", "file size"},
        {"image_base", "image base"},
        {"decompression_marker", "decompression-block marker"},
        {"area_start", "module area start"},
        {"area_end", "module area end"},
        {"decompression_offset", "decompression block offset"},
        {"boot_record_offset", "boot-block record offset in the scan range"},
    };
    std::string words = field;
    for (const auto& [key, text] : kWords) {
        if (field == key) words = text;
    }
    return words + " " + value(change.first) + " in " + a + ", " + value(change.second) + " in " + b;
}

std::string segment_list(const std::vector<std::uint16_t>& segments) {
    std::string list;
    for (std::uint16_t segment : segments) list += (list.empty() ? "" : ", ") + hex(segment, 4);
    return list;
}

// The damage of an image, one line each: its damaged chains and modules.
std::vector<std::string> damage_lines(const ImageInspection& inspection) {
    std::vector<std::string> lines;
    for (const InspectedHalf& half : inspection.halves) {
        if (half.stop != ChainStop::Damaged) continue;
        lines.push_back(inspection.name + ": damaged module chain at file offset " + report_offset(half.chain_end) + ": " +
                        half.damage);
    }
    for (const InspectedModule& module : inspection.modules) {
        if (module.check.fault == MemberFault::None) continue;
        lines.push_back(inspection.name + ": module " + std::to_string(module.number) + " (" + report_name(module.header) +
                        " at " + report_load_address(module.header) + ") is damaged: " + describe_member_check(module.check));
    }
    return lines;
}

std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

const char* status_of(PairKind kind) {
    switch (kind) {
        case PairKind::Same: return "same";
        case PairKind::Changed: return "changed";
        case PairKind::OnlyInFirst: return "only_in_image1";
        case PairKind::OnlyInSecond: return "only_in_image2";
    }
    return "";
}

void json_module(JsonWriter& w, const InspectedModule* module) {
    if (module == nullptr) {
        json_null(w);
        return;
    }
    json_begin_object(w);
    json_module_members(w, *module);
    json_end_object(w);
}

void json_place(JsonWriter& w, const RegionPlace& place) {
    if (!place.present) {
        json_null(w);
        return;
    }
    json_record(w, {{"start", place.start}, {"end", place.end}, {"unerased", place.unerased}});
}

}  // namespace

void print_diff_text(Console& console, const ImageInspection& first, const ImageInspection& second,
                     const ImageComparison& comparison) {
    print_image_heading(console, first);
    print_image_heading(console, second);
    const char* a = first.name.c_str();
    const char* b = second.name.c_str();
    for (const GeometryChange& change : comparison.geometry) {
        console_printf(console, "Geometry: %s\n", geometry_words(change, first.name, second.name).c_str());
    }
    std::size_t same = 0, changed = 0, only_first = 0, only_second = 0;
    for (const ModulePair& pair : comparison.modules) {
        const std::string label = pair_label(first, second, pair);
        const InspectedModule* only = pair.first != nullptr ? pair.first : pair.second;
        switch (pair.kind) {
            case PairKind::Same:
                ++same;
                break;
            case PairKind::Changed:
                ++changed;
                console_printf(console, "%s: changed (%s); %s\n", label.c_str(), change_words(pair).c_str(),
                               differing_words(pair.change.differing_bytes, pair.change.first_difference,
                                               pair.change.last_difference).c_str());
                break;
            case PairKind::OnlyInFirst:
            case PairKind::OnlyInSecond:
                ++(pair.kind == PairKind::OnlyInFirst ? only_first : only_second);
                console_printf(console, "%s: only in %s (%" PRIu32 " bytes, %" PRIu32 " compressed)\n", label.c_str(),
                               pair.kind == PairKind::OnlyInFirst ? a : b, only->header.original_size,
                               only->header.compressed_size);
                break;
        }
    }
    for (const OrderChange& order : comparison.order) {
        console_printf(console, "Modules of %s in another order: %s in %s; %s in %s\n",
                       area_words(first, second, order.half).c_str(), segment_list(order.first).c_str(), a,
                       segment_list(order.second).c_str(), b);
    }
    std::size_t regions = 0;
    for (const RegionComparison& region : comparison.regions) {
        print_region(console, first, second, region);
        if (region.differing_bytes > 0 || !region.first.present || !region.second.present) ++regions;
    }
    for (const ImageInspection* inspection : {&first, &second}) {
        for (const std::string& line : damage_lines(*inspection)) console_printf(console, "%s\n", line.c_str());
    }
    if (!images_differ(comparison)) {
        console_printf(console, "%s and %s are the same: %s, and every other byte.\n", a, b,
                       counted(same, "module", "modules").c_str());
        return;
    }
    std::string summary = counted(changed, "module changed", "modules changed") + ", " + std::to_string(only_first) +
                          " only in " + first.name + ", " + std::to_string(only_second) + " only in " + second.name + ", " +
                          std::to_string(same) + " the same";
    std::string rest;
    if (!comparison.geometry.empty()) rest += "; their geometry differs";
    if (!comparison.order.empty()) rest += "; modules stand in another order";
    rest += "; " + counted(regions, "region differs", "regions differ");
    console_printf(console, "%s and %s differ: %s%s.\n", a, b, summary.c_str(), rest.c_str());
}

void print_diff_json(Console& console, const ImageInspection& first, const ImageInspection& second,
                     const ImageComparison& comparison) {
    JsonWriter w;
    json_begin_object(w);
    json_members(w, {{"image1", first.name}, {"image2", second.name}});
    json_new_line(w, 1);
    json_key(w, "geometry");
    json_begin_array(w);
    for (const GeometryChange& change : comparison.geometry) {
        json_new_line(w, 2);
        json_record(w, {{"field", change.field}, {"image1", change.first}, {"image2", change.second}});
    }
    json_end_array(w);
    json_new_line(w, 1);
    json_key(w, "modules");
    json_begin_array(w);
    for (const ModulePair& pair : comparison.modules) {
        json_new_line(w, 2);
        json_begin_object(w);
        json_members(w, {{"status", status_of(pair.kind)}, {"half", pair.half < 0 ? JsonValue() : JsonValue(pair.half)},
                         {"load_segment", pair.segment}});
        json_key(w, "image1");
        json_module(w, pair.first);
        json_key(w, "image2");
        json_module(w, pair.second);
        const ModuleChange& c = pair.change;
        json_key(w, "changes");
        json_begin_array(w);
        if (pair.kind == PairKind::Changed) {
            for (const auto& [changed, name] : {std::pair{c.name, "name"}, std::pair{c.method, "method"},
                                                std::pair{c.load_offset, "load_offset"},
                                                std::pair{c.original_size, "original_size"},
                                                std::pair{c.compressed_size, "compressed_size"}, std::pair{c.crc, "crc"},
                                                std::pair{c.data.value_or(false), "data"}}) {
                if (changed) json_string(w, name);
            }
        }
        json_end_array(w);
        const bool known = pair.kind == PairKind::Same || (pair.kind == PairKind::Changed && c.data.has_value());
        json_members(w, {{"same_data", known ? JsonValue(pair.kind == PairKind::Same || !*c.data) : JsonValue()},
                         {"differing_bytes", c.differing_bytes},
                         {"first_difference", c.differing_bytes > 0 ? JsonValue(c.first_difference) : JsonValue()},
                         {"last_difference", c.differing_bytes > 0 ? JsonValue(c.last_difference) : JsonValue()}});
        json_end_object(w);
    }
    json_end_array(w);
    json_new_line(w, 1);
    json_key(w, "order");
    json_begin_array(w);
    for (const OrderChange& order : comparison.order) {
        json_new_line(w, 2);
        json_begin_object(w);
        json_key(w, "half");
        json_number(w, order.half);
        for (const auto& [key, segments] : {std::pair{"image1", &order.first}, std::pair{"image2", &order.second}}) {
            json_key(w, key);
            json_begin_array(w);
            for (std::uint16_t segment : *segments) json_number(w, segment);
            json_end_array(w);
        }
        json_end_object(w);
    }
    json_end_array(w);
    json_new_line(w, 1);
    json_key(w, "regions");
    json_begin_array(w);
    for (const RegionComparison& region : comparison.regions) {
        json_new_line(w, 2);
        json_begin_object(w);
        json_members(w, {{"region", region.name}, {"half", region.half < 0 ? JsonValue() : JsonValue(region.half)}});
        json_key(w, "image1");
        json_place(w, region.first);
        json_key(w, "image2");
        json_place(w, region.second);
        const bool differ = region.differing_bytes > 0;
        json_members(w, {{"differing_bytes", region.differing_bytes},
                         {"first_difference", differ ? JsonValue(region.first_difference) : JsonValue()},
                         {"last_difference", differ ? JsonValue(region.last_difference) : JsonValue()}});
        json_end_object(w);
    }
    json_end_array(w);
    json_new_line(w, 1);
    json_key(w, "damage");
    json_begin_array(w);
    for (const ImageInspection* inspection : {&first, &second}) {
        for (const std::string& line : damage_lines(*inspection)) {
            json_new_line(w, 2);
            json_record(w, {{"image", inspection->name}, {"what", line.substr(inspection->name.size() + 2)}});
        }
    }
    json_end_array(w);
    json_new_line(w, 1);
    json_key(w, "differ");
    json_bool(w, images_differ(comparison));
    json_key(w, "damaged");
    json_bool(w, image_is_damaged(first) || image_is_damaged(second));
    json_end_object(w);
    console_write(console, w.text + "\n");
}
