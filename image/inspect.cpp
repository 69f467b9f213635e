// The read-only inspector: halves read from the file, their chains walked and classified,
// every module decoded (or its header alone read, for a reader that decodes the modules itself).
#include "image/inspect.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/console.h"

namespace {

// The largest module an insertion appending at `position` could place: p + 20h < end - 20h,
// and p + span < end.
std::uint32_t room_at(std::uint32_t position, std::uint32_t area_end) {
    if (static_cast<std::int64_t>(position) + kHeaderBytes >= static_cast<std::int64_t>(area_end) - kHeaderBytes) return 0;
    return area_end - position - 1;
}

// Judges one half, records its modules (decoded) and where and why its chain stops. A damaged
// header whose fields can be shown (chain.h) is recorded as a module too, with its fault.
void inspect_half(ImageInspection& inspection, std::size_t index, std::uint32_t origin, int& number) {
    InspectedHalf& half = inspection.halves[index];
    const ImageState& geometry = inspection.geometry;
    const ChainBank bank{half.bytes, geometry.area_start, geometry.area_end, origin};
    const ChainJudgement chain = judge_chain(bank);
    const auto record = [&](std::uint32_t cursor) {
        InspectedModule module;
        module.number = ++number;
        module.half = static_cast<int>(index);
        module.file_offset = origin + cursor;
        module.bytes = half.bytes.data() + cursor;
        module.available = bank.area_end - cursor;
        module.check = inspection.decode_modules
                           ? decode_member(*inspection.decoder, module.bytes, module.available, DecodeSink{}, module.header)
                           : parse_member_header(module.bytes, module.available, module.header);
        inspection.modules.push_back(module);
    };
    for (const ChainModule& module : chain.modules) record(module.offset);
    if (shows_damaged_module(chain)) record(chain.end);
    half.stop = chain.stop;
    if (chain.stop == ChainStop::Damaged) half.damage = chain_damage_text(chain.damage);
    half.chain_end = chain_end_file_offset(chain);
    const bool appendable = chain.stop == ChainStop::EndOfChain || chain.stop == ChainStop::FreeSpace;
    half.room = appendable ? room_at(chain.end, bank.area_end) : 0;
    half.unerased_after_end = chain.unerased;
    if (chain.header_after_end) {
        half.header_after_end = origin + *chain.header_after_end;
        half.header_after_end_label = module_header_label(half.bytes, *chain.header_after_end);
    }
}

}  // namespace

bool image_is_sound(const ImageInspection& inspection) {
    const bool modules_sound = std::all_of(inspection.modules.begin(), inspection.modules.end(),
                                           [](const InspectedModule& m) { return m.check.fault == MemberFault::None; });
    const bool chains_sound = std::none_of(inspection.halves.begin(), inspection.halves.end(),
                                           [](const InspectedHalf& h) { return h.stop == ChainStop::Damaged; });
    return modules_sound && chains_sound && inspection.geometry.edit_refusal == EditRefusal::None;
}

SetupResult inspect_image(Console& console, const std::string& name, ImageInspection& inspection) {
    ImageState& geometry = inspection.geometry;
    const SetupResult opened = open_image_locked(console, name, geometry, ImageAccess::Read);
    geometry.read_only = true;  // so that no write, and no working copy, can ever happen
    if (opened == SetupResult::NotFound) {
        const int error = errno;
        console_printf(console, "%s file not found\n", name.c_str());
        print_open_failure(console, name, error);
    }
    if (opened != SetupResult::Ready) return opened;
    const SetupResult found = find_module_area(console, geometry);
    if (found != SetupResult::Ready) return found;
    geometry.window.clear();  // the halves are read anew; the run's window plays no part

    int number = 0;
    if (geometry.marker_found) {
        InspectedModule bios;
        bios.file_offset = geometry.image_base;
        if (std::fseek(geometry.file.get(), static_cast<long>(bios.file_offset), SEEK_SET) != 0) {
            bios.check = {MemberFault::HeaderTruncated, kMemberLeadBytes, 0, 0};
        } else if (inspection.decode_modules) {
            bios.check = decode_member_file(*inspection.decoder, geometry.file, DecodeSink{}, bios.header);
        } else {
            std::uint8_t head[kMemberLeadBytes + kLargestHeaderSize];
            const std::size_t got = std::fread(head, 1, sizeof head, geometry.file.get());
            bios.check = parse_member_header(head, got, bios.header);
        }
        inspection.modules.push_back(bios);
    }
    // A 256 KB image has a chain in each 64 KB of its first 128 KB; any other, in the one bank
    // the run's window holds.
    std::vector<std::uint32_t> origins = {geometry.window_origin};
    if (has_two_banks(geometry)) origins = {0, kSecondBankOrigin};
    inspection.halves.resize(origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) {
        InspectedHalf& half = inspection.halves[i];
        half.bytes.resize(kWindowSize);  // the read writes every byte, FFh where the file ends
        if (!read_image_bytes(geometry.file.get(), origins[i], half.bytes.data(), kWindowSize)) {
            console_error_printf(console, "Can't read %s: %s\n", name.c_str(), std::strerror(errno));
            return SetupResult::ReadFailed;
        }
        half.area_start = origins[i] + geometry.area_start;
        half.area_end = origins[i] + geometry.area_end;
        inspect_half(inspection, i, origins[i], number);
    }
    return SetupResult::Ready;
}

MemberCheck decode_inspected_module(ImageInspection& inspection, const InspectedModule& module, const DecodeSink& sink) {
    MemberHeader header;
    if (module.bytes != nullptr) return decode_member(*inspection.decoder, module.bytes, module.available, sink, header);
    if (std::fseek(inspection.geometry.file.get(), static_cast<long>(module.file_offset), SEEK_SET) != 0) {
        return {MemberFault::HeaderTruncated, kMemberLeadBytes, 0, 0};
    }
    return decode_member_file(*inspection.decoder, inspection.geometry.file, sink, header);
}

void end_inspection(ImageInspection& inspection) { close_image(inspection.geometry); }
