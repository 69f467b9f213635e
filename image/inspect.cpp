// The read-only inspector: the halves of the image's bytes judged, where their chains stop and
// why, every module decoded (or its header alone read, for a reader that decodes the modules
// itself).
#include "image/inspect.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/console.h"

namespace {

// The sink of the inspection's own decoding of the module that takes place `index` in `modules`.
DecodeSink module_data_sink(const ImageInspection& inspection, std::size_t index) {
    if (!inspection.module_data) return DecodeSink{};
    return [&inspection, index](const std::uint8_t* bytes, std::size_t count) {
        inspection.module_data(index, bytes, count);
        return true;
    };
}

// Judges one half, records its modules (decoded) and where and why its chain stops. A damaged
// header whose fields can be shown (chain.h) is recorded as a module too, with its fault.
void inspect_half(ImageInspection& inspection, std::size_t index, std::uint32_t origin, int& number) {
    InspectedHalf& half = inspection.halves[index];
    const ChainBank bank = chain_bank_at(inspection.geometry, inspection.bytes, origin);
    const ChainJudgement chain = judge_chain(bank);
    const auto record = [&](std::uint32_t cursor) {
        InspectedModule module;
        module.number = ++number;
        module.half = static_cast<int>(index);
        module.file_offset = origin + cursor;
        module.bytes = half.bytes.data() + cursor;
        module.available = bank.area_end - cursor;
        module.check = inspection.decode_modules
                           ? decode_member(*inspection.decoder, module.bytes, module.available,
                                           module_data_sink(inspection, inspection.modules.size()), module.header)
                           : parse_member_header(module.bytes, module.available, module.header);
        inspection.modules.push_back(module);
    };
    for (const ChainModule& module : chain.modules) record(module.offset);
    if (shows_damaged_module(chain)) record(chain.end);
    half.stop = chain.stop;
    if (chain.stop == ChainStop::Damaged) half.damage = chain_damage_text(chain.damage);
    half.chain_end = chain_end_file_offset(chain);
    const bool appendable = chain.stop == ChainStop::EndOfChain || chain.stop == ChainStop::FreeSpace;
    half.room = appendable ? room_for_module(chain.end, bank.area_end) : 0;
    half.unerased_after_end = chain.unerased;
    if (chain.header_after_end) {
        half.header_after_end = origin + *chain.header_after_end;
        half.header_after_end_label = module_header_label(half.bytes, *chain.header_after_end);
    }
}

}  // namespace

bool image_is_damaged(const ImageInspection& inspection) {
    const bool module = std::any_of(inspection.modules.begin(), inspection.modules.end(),
                                    [](const InspectedModule& m) { return m.check.fault != MemberFault::None; });
    const bool chain = std::any_of(inspection.halves.begin(), inspection.halves.end(),
                                   [](const InspectedHalf& h) { return h.stop == ChainStop::Damaged; });
    return module || chain;
}

bool image_is_sound(const ImageInspection& inspection) {
    return !image_is_damaged(inspection) && inspection.geometry.edit_refusal == EditRefusal::None;
}

namespace {

// Decodes a module of the inspection, filling `header` as far as it is read.
MemberCheck decode_module(ImageInspection& inspection, const InspectedModule& module, const DecodeSink& sink,
                          MemberHeader& header) {
    if (module.bytes != nullptr) return decode_member(*inspection.decoder, module.bytes, module.available, sink, header);
    // The system BIOS module, which may be longer than the bytes held: from the file, where there is one.
    if (inspection.file == nullptr) {
        const std::size_t at = std::min<std::size_t>(module.file_offset, inspection.bytes.size());
        return decode_member(*inspection.decoder, inspection.bytes.data() + at, inspection.bytes.size() - at, sink, header);
    }
    if (std::fseek(inspection.file.get(), static_cast<long>(module.file_offset), SEEK_SET) != 0) {
        return {MemberFault::HeaderTruncated, kMemberLeadBytes, 0, 0};
    }
    return decode_member_file(*inspection.decoder, inspection.file, sink, header);
}

// Inspects the image `opened`, which the inspection takes.
void inspect(ImageInspection& inspection, const std::string& name, OpenedImage& opened) {
    inspection.name = name;
    inspection.file = std::move(opened.file);
    inspection.geometry = opened.geometry;
    inspection.bytes = std::move(opened.bytes);
    const ImageGeometry& geometry = inspection.geometry;
    int number = 0;
    if (geometry.marker_found) {
        InspectedModule bios;
        bios.file_offset = geometry.image_base;
        if (inspection.decode_modules) {
            bios.check = decode_module(inspection, bios, module_data_sink(inspection, 0), bios.header);
        } else {
            // Its header lies in the bytes held: the image base is at most 20000h of 256 KB.
            const std::size_t at = std::min<std::size_t>(bios.file_offset, inspection.bytes.size());
            bios.check = parse_member_header(inspection.bytes.data() + at, inspection.bytes.size() - at, bios.header);
        }
        inspection.modules.push_back(bios);
    }
    // A 256 KB image has a chain in each 64 KB of its first 128 KB; any other, in its one bank.
    const std::vector<std::uint32_t> origins = bank_origins(geometry);
    inspection.halves.resize(origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) {
        InspectedHalf& half = inspection.halves[i];
        half.bytes = std::span<const std::uint8_t>(inspection.bytes).subspan(origins[i], kWindowSize);
        half.area_start = origins[i] + geometry.area_start;
        half.area_end = origins[i] + geometry.area_end;
        inspect_half(inspection, i, origins[i], number);
    }
}

// Empties the inspection for a new image, keeping what was set before it (`decode_modules`,
// `module_data`).
void start_afresh(ImageInspection& inspection) {
    const bool decode_modules = inspection.decode_modules;
    auto module_data = std::move(inspection.module_data);
    inspection = ImageInspection{};
    inspection.decode_modules = decode_modules;
    inspection.module_data = std::move(module_data);
}

}  // namespace

SetupResult inspect_image(Console& console, const std::string& name, ImageInspection& inspection) {
    start_afresh(inspection);
    OpenedImage opened;
    const SetupResult result = open_image(console, name, ImageAccess::Read, opened);
    if (result == SetupResult::NotFound) {
        console_printf(console, "%s file not found\n", name.c_str());
        print_open_failure(console, name, opened.open_error);
    }
    if (result == SetupResult::Ready) inspect(inspection, name, opened);
    return result;
}

bool inspect_image_bytes(ImageInspection& inspection, const std::string& name, std::span<const std::uint8_t> bytes,
                         std::uint64_t file_size) {
    start_afresh(inspection);
    OpenedImage opened;
    if (!open_image_bytes(bytes, file_size, opened)) return false;
    inspect(inspection, name, opened);
    return true;
}

MemberCheck decode_inspected_module(ImageInspection& inspection, const InspectedModule& module, const DecodeSink& sink) {
    MemberHeader header;
    return decode_module(inspection, module, sink, header);
}
