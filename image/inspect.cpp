// The read-only inspector: halves read from the file, their chains walked and classified,
// every module decoded.
#include "image/inspect.h"

#include <algorithm>

#include "image/chain.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// The walk's view of one half: a geometry whose window holds that half's bytes. Nothing of it
// reaches the file; `move_to_second_bank` is never called on it.
ImageState half_view(const ImageState& geometry, const InspectedHalf& half) {
    ImageState view;
    view.image_base = geometry.image_base;
    view.marker_found = geometry.marker_found;
    view.area_start = geometry.area_start;
    view.area_end = geometry.area_end;
    view.window = half.bytes;
    view.window_bank = 2;  // no walk may move on from here
    view.read_only = true;
    return view;
}

bool is_blank(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0x00; }) ||
           std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0xFF; });
}

// Why a half's chain stopped where the walk ended, and for a damaged header what is wrong.
// `past_area` tells that the walk was ended at a module reaching past the module-area end.
ChainStop classify_chain_stop(const ImageState& view, const WalkResult& end, bool past_area, std::string& damage) {
    switch (end.stop) {
        case WalkStop::ChainEnd: return ChainStop::EndOfChain;
        case WalkStop::Limit: return ChainStop::AreaFull;
        case WalkStop::NotAModule:
            if (is_blank(view.window.data() + end.cursor, kHeaderBytes)) return ChainStop::FreeSpace;
            damage = "its method is neither -lh5- nor -lh0-";
            return ChainStop::DamagedHeader;
        case WalkStop::Chosen:
        case WalkStop::Damaged:
            break;
    }
    if (past_area) {
        damage = "the module runs past the module-area end";
    } else if (static_cast<std::uint64_t>(end.cursor) + kHeaderBytes > view.area_end) {
        damage = "no room for a header's 32 bytes before the module-area end";
    } else {
        damage = "a span of 0, so no next module";
    }
    return ChainStop::DamagedHeader;
}

// The largest module an insertion appending at `position` could place: p + 20h < end - 20h,
// and p + span < end.
std::uint32_t room_at(std::uint32_t position, std::uint32_t area_end) {
    if (static_cast<std::int64_t>(position) + kHeaderBytes >= static_cast<std::int64_t>(area_end) - kHeaderBytes) return 0;
    return area_end - position - 1;
}

// Walks one half, records its modules (decoded) and where and why its chain stops.
void inspect_half(ImageInspection& inspection, std::size_t index, std::uint64_t origin, int& number) {
    InspectedHalf& half = inspection.halves[index];
    const ImageState view = half_view(inspection.geometry, half);
    ImageState walker = view;
    bool past_area = false;
    ChainWalk walk;
    walk.at_module = [&](std::uint32_t cursor) {
        InspectedModule module;
        module.number = ++number;
        module.half = static_cast<int>(index);
        module.file_offset = origin + cursor;
        module.bytes = half.bytes.data() + cursor;
        module.available = view.area_end - cursor;
        module.check = decode_member(*inspection.decoder, module.bytes, module.available, DecodeSink{}, module.header);
        inspection.modules.push_back(module);
        past_area = static_cast<std::uint64_t>(cursor) + module_span(view, cursor) > view.area_end;
        return past_area;
    };
    const WalkResult end = walk_chain(walker, walk);
    half.stop = classify_chain_stop(view, end, past_area, half.damage);
    half.chain_end = origin + end.cursor;
    const bool appendable = end.stop == WalkStop::ChainEnd || end.stop == WalkStop::NotAModule;
    half.room = appendable ? room_at(end.cursor, view.area_end) : 0;
}

}  // namespace

const char* chain_stop_text(ChainStop stop) {
    switch (stop) {
        case ChainStop::EndOfChain: return "end of chain";
        case ChainStop::FreeSpace: return "free space";
        case ChainStop::AreaFull: return "area full";
        case ChainStop::DamagedHeader: return "damaged header";
    }
    return "";
}

bool image_is_sound(const ImageInspection& inspection) {
    const bool modules_sound = std::all_of(inspection.modules.begin(), inspection.modules.end(),
                                           [](const InspectedModule& m) { return m.check.fault == MemberFault::None; });
    const bool chains_sound = std::none_of(inspection.halves.begin(), inspection.halves.end(),
                                           [](const InspectedHalf& h) { return h.stop == ChainStop::DamagedHeader; });
    return modules_sound && chains_sound;
}

SetupResult inspect_image(Console& console, const std::string& name, ImageInspection& inspection) {
    ImageState& geometry = inspection.geometry;
    geometry = ImageState{};
    geometry.name = name;
    geometry.read_only = true;
    geometry.file = open_for_reading(name);
    if (geometry.file == nullptr) {
        console_printf(console, "%s file not found\n", name.c_str());
        return SetupResult::NotFound;
    }
    const SetupResult found = find_module_area(console, geometry);
    if (found != SetupResult::Ready) return found;
    geometry.window.clear();  // the halves are read anew; the run's window plays no part

    int number = 0;
    if (geometry.marker_found) {
        InspectedModule bios;
        bios.file_offset = geometry.image_base;
        if (std::fseek(geometry.file, static_cast<long>(bios.file_offset), SEEK_SET) == 0) {
            bios.check = decode_member_file(*inspection.decoder, geometry.file, DecodeSink{}, bios.header);
        } else {
            bios.check = {MemberFault::HeaderTruncated, kMemberLeadBytes, 0, 0};
        }
        inspection.modules.push_back(bios);
    }
    // A 256 KB image has a chain in each 64 KB of its first 128 KB; any other, in the one bank
    // the run's window holds.
    std::vector<std::uint64_t> origins = {geometry.window_origin};
    if (geometry.image_base == 0x20000) origins = {0, kWindowSize};
    inspection.halves.resize(origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) {
        InspectedHalf& half = inspection.halves[i];
        half.bytes.assign(kWindowSize, 0xFF);
        read_image_bytes(geometry.file, origins[i], half.bytes.data(), kWindowSize);
        half.area_start = origins[i] + geometry.area_start;
        half.area_end = origins[i] + geometry.area_end;
        inspect_half(inspection, i, origins[i], number);
    }
    return SetupResult::Ready;
}

MemberCheck decode_inspected_module(ImageInspection& inspection, const InspectedModule& module, const DecodeSink& sink) {
    MemberHeader header;
    if (module.bytes != nullptr) return decode_member(*inspection.decoder, module.bytes, module.available, sink, header);
    if (std::fseek(inspection.geometry.file, static_cast<long>(module.file_offset), SEEK_SET) != 0) {
        return {MemberFault::HeaderTruncated, kMemberLeadBytes, 0, 0};
    }
    return decode_member_file(*inspection.decoder, inspection.geometry.file, sink, header);
}

void end_inspection(ImageInspection& inspection) { close_image(inspection.geometry); }
