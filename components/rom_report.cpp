// The option ROMs among an image's modules, for the reading commands.
#include "components/rom_report.h"

#include "platform/json.h"

namespace {

void write_pnp(JsonWriter& w, const std::optional<RomPnpHeader>& pnp) {
    if (!pnp) {
        json_null(w);
        return;
    }
    json_record(w, {{"offset", pnp->offset}, {"revision", pnp->revision}, {"length", pnp->length},
                    {"checksum", pnp->checksum}, {"checksum_ok", pnp->whole ? JsonValue(pnp->checksum == 0) : JsonValue()},
                    {"manufacturer", pnp->manufacturer}, {"product", pnp->product}});
}

void write_pci(JsonWriter& w, const std::optional<RomPciData>& pci) {
    if (!pci) {
        json_null(w);
        return;
    }
    const std::string class_text = pci_class_text(pci->class_code);
    const std::string type_name = rom_code_type_name(pci->code_type);
    json_record(w, {{"offset", pci->offset}, {"vendor", pci->vendor}, {"device", pci->device}, {"class", pci->class_code},
                    {"class_text", class_text}, {"code_type", pci->code_type}, {"code_type_name", type_name},
                    {"revision", pci->revision}, {"code_revision", pci->code_revision},
                    {"image_length", pci->image_length}, {"last_image", pci->last_image}});
}

}  // namespace

std::optional<OptionRom> data_option_rom(const std::uint8_t* data, std::size_t size) {
    if (!begins_option_rom(data, size) || size > kLargestOptionRom) return std::nullopt;
    return read_option_rom(data, size);
}

namespace {

// The option ROM of data that `collector` took in, or nothing.
std::optional<OptionRom> collected_option_rom(const RomCollector& collector) {
    if (collector.seen != RomCollector::Seen::Rom) return std::nullopt;
    return read_option_rom(collector.bytes.data(), collector.bytes.size());
}

// Reads the ROM of the module whose data the collector took, and frees the collector.
void finish_module(OptionRomGathering& gathering) {
    if (gathering.module >= gathering.roms.size()) gathering.roms.resize(gathering.module + 1);
    gathering.roms[gathering.module] = collected_option_rom(gathering.collector);
    gathering.collector = RomCollector{};
}

}  // namespace

void gather_option_roms(ImageInspection& inspection, OptionRomGathering& gathering) {
    gathering = OptionRomGathering{};
    inspection.module_data = [&gathering](std::size_t module, const std::uint8_t* bytes, std::size_t count) {
        if (module != gathering.module) {
            if (gathering.collector.seen != RomCollector::Seen::Nothing) finish_module(gathering);
            gathering.module = module;
        }
        // Once the data is no ROM, or too large for one, the collector keeps nothing more of it.
        gathering.collector.take(bytes, count);
    };
}

std::vector<std::optional<OptionRom>> module_option_roms(const ImageInspection& inspection, OptionRomGathering& gathering) {
    if (gathering.collector.seen != RomCollector::Seen::Nothing) finish_module(gathering);
    std::vector<std::optional<OptionRom>> roms;
    for (std::size_t i = 0; i < inspection.modules.size(); ++i) {
        // A ROM counts only when its module decoded whole and sound.
        const bool sound = inspection.modules[i].check.fault == MemberFault::None;
        roms.push_back(sound && i < gathering.roms.size() ? gathering.roms[i] : std::nullopt);
    }
    return roms;
}

std::string option_rom_line(const OptionRom& rom) { return option_rom_summary(rom, "the module"); }

void write_option_rom_json(JsonWriter& w, const std::optional<OptionRom>& rom) {
    if (!rom || rom->images.empty()) {
        json_null(w);
        return;
    }
    const RomImage& first = rom->images.front();
    json_begin_object(w);
    json_members(w, {{"declared_size", first.declared_size}, {"checksum", first.checksum},
                     {"checksum_ok", first.checksum_counts ? JsonValue(first.checksum == 0) : JsonValue()}});
    json_key(w, "pnp");
    write_pnp(w, first.pnp);
    json_key(w, "pci");
    write_pci(w, first.pci);
    json_members(w, {{"images", rom->images.size()}});
    json_key(w, "problems");
    json_begin_array(w);
    for (const RomProblem& problem : rom->problems) json_string(w, describe_rom_problem(problem, *rom, "the module"));
    json_end_array(w);
    json_end_object(w);
}

std::size_t wrong_rom_checksums(const std::vector<std::optional<OptionRom>>& roms) {
    std::size_t count = 0;
    for (const std::optional<OptionRom>& rom : roms) {
        if (rom && !rom->images.empty() && rom->images.front().checksum_counts && rom->images.front().checksum != 0) ++count;
    }
    return count;
}

std::string wrong_checksum_clause(std::size_t count) {
    if (count == 0) return {};
    return std::to_string(count) + (count == 1 ? " option ROM has" : " option ROMs have") + " a wrong checksum";
}
