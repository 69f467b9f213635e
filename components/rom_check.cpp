// The option ROMs an adding step puts into a module: warnings, and the checksum fixed in a copy.
#include "components/rom_check.h"

#include <cstdio>

#include "components/option_rom.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

struct ClassName {
    std::uint8_t base;  // PCI base class
    const char* name;   // what it is, in messages
};

// Table: PCI base class a kind may take => its name.
constexpr ClassName kClassNames[] = {
    {kPciClassStorage, "a mass storage controller"},
    {kPciClassDisplay, "a display controller"},
};

const char* class_name(std::uint8_t base) {
    for (const ClassName& entry : kClassNames) {
        if (entry.base == base) return entry.name;
    }
    return "another controller";
}

// The data of a ready member that is no option ROM, for the kinds that take one.
void say_member_not_a_rom(Console& console, ComponentCode code, const std::string& shown) {
    if (catalogue_entry(code).rom_class == 0) return;
    console_error_printf(console, "%s: its data does not begin with 55h AAh: it is not an option ROM\n", shown.c_str());
}

// What holds the bytes judged.
enum class Held {
    File,    // a file to be compressed
    Member,  // the decoded data of a ready member
};

// The warnings on what a step of kind `code` adds, read as `rom`.
void warn(Console& console, ComponentCode code, const OptionRom& rom, const std::string& shown, Held held) {
    if (!rom.signature) {
        if (held == Held::Member) say_member_not_a_rom(console, code, shown);
        else check_not_a_rom(console, code, shown);
        return;
    }
    const char* whole = held == Held::Member ? "the module" : "the file";
    for (const RomProblem& problem : rom.problems) {
        console_error_printf(console, "%s: %s\n", shown.c_str(), describe_rom_problem(problem, rom, whole).c_str());
    }
    const CatalogueEntry& entry = catalogue_entry(code);
    const std::optional<RomPciData>& pci = rom.images.front().pci;
    if (entry.rom_class != 0 && pci && pci->class_code >> 16 != entry.rom_class) {
        console_error_printf(console, "%s: its PCI class is %s, not %s (%02Xh) as %s expects\n", shown.c_str(),
                             pci_class_text(pci->class_code).c_str(), class_name(entry.rom_class), entry.rom_class,
                             entry.keyword);
    }
}

void say_too_large(Console& console, const std::string& shown) {
    console_error_printf(console, "%s: it is larger than 16 MB, the most an option ROM can be: it is not checked as one\n",
                         shown.c_str());
}

void say_not_fixed(Console& console, const std::string& shown, const std::string& why) {
    console_error_printf(console, "%s: its option-ROM checksum is not fixed: %s\n", shown.c_str(), why.c_str());
}

// The fixed copy of the `size` bytes at `bytes`, which hold `rom`: a temporary file in the current
// directory, or nothing (with the reason) when the ROM cannot be fixed. `bytes` is changed.
std::optional<std::string> fixed_copy(Console& console, ExitCleanup& cleanup, const OptionRom& rom, std::uint8_t* bytes,
                                      std::size_t size, const std::string& shown) {
    const RomImage& first = rom.images.front();
    if (!first.checksum_counts || first.checksum == 0) return std::nullopt;
    if (first.declared_size == 0) {
        say_not_fixed(console, shown, "its declared length is 0");
        return std::nullopt;
    }
    if (first.declared_size > size) {
        say_not_fixed(console, shown, "its declared length (" + std::to_string(first.declared_size) +
                                          " bytes) runs past the end of the file (" + std::to_string(size) + " bytes)");
        return std::nullopt;
    }
    // The sum of the declared length loses the checksum when its last byte does.
    const std::size_t at = first.declared_size - 1;
    const std::uint8_t old_byte = bytes[at];
    bytes[at] = static_cast<std::uint8_t>(old_byte - first.checksum);
    std::string path;
    File copy = create_temporary_file(cleanup, path);
    if (copy == nullptr) {
        say_not_fixed(console, shown, "no temporary copy can be made in the current directory");
        return std::nullopt;
    }
    const bool written = std::fwrite(bytes, 1, size, copy.get()) == size;
    if (!close_file(copy) || !written) {
        cleanup_delete(cleanup, path);
        say_not_fixed(console, shown, "its temporary copy could not be written");
        return std::nullopt;
    }
    console_error_printf(console,
                         "%s: its option-ROM checksum is made 00h in the module: byte %zXh changed from %02Xh to %02Xh "
                         "(the file itself is unchanged)\n",
                         shown.c_str(), at, old_byte, bytes[at]);
    return path;
}

// Checks the decoded data of a ready member, which is inserted as it is; with `fix`, says that a
// wrong sum stays as it is.
void check_rom_data(Console& console, ComponentCode code, const std::uint8_t* data, std::size_t size,
                    const std::string& shown, bool fix) {
    const OptionRom rom = read_option_rom(data, size);
    warn(console, code, rom, shown, Held::Member);
    if (fix && rom.signature && rom.images.front().checksum_counts && rom.images.front().checksum != 0) {
        say_not_fixed(console, shown, "it is a ready LZH member, inserted as it is");
    }
}

}  // namespace

void check_not_a_rom(Console& console, ComponentCode code, const std::string& shown) {
    if (catalogue_entry(code).rom_class == 0) return;
    console_error_printf(console, "%s does not begin with 55h AAh: it is not an option ROM\n", shown.c_str());
}

std::optional<std::string> check_rom_file(Console& console, ExitCleanup& cleanup, ComponentCode code,
                                          const std::string& path, const std::string& shown, bool fix) {
    File file = open_for_reading(path);
    if (file == nullptr) return std::nullopt;  // the compressor says so
    std::uint8_t signature[2] = {};
    if (!begins_option_rom(signature, std::fread(signature, 1, sizeof signature, file.get()))) {
        check_not_a_rom(console, code, shown);
        return std::nullopt;
    }
    const std::optional<std::uint64_t> size = file_size(file.get());
    if (!size || *size > kLargestOptionRom) {
        say_too_large(console, shown);
        return std::nullopt;
    }
    RomBytes bytes(static_cast<std::size_t>(*size));
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;  // the compressor reads it, and says so
    // A file that changes meanwhile is judged by what was read of it.
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
    file.reset();
    const OptionRom rom = read_option_rom(bytes.data(), read);
    warn(console, code, rom, shown, Held::File);
    if (!fix || !rom.signature) return std::nullopt;
    return fixed_copy(console, cleanup, rom, bytes.data(), read, shown);
}

void check_rom_member(Console& console, ComponentCode code, const RomCollector& collector, const std::string& shown,
                      bool fix) {
    switch (collector.seen) {
        case RomCollector::Seen::Nothing:  // no data at all
        case RomCollector::Seen::NoRom: say_member_not_a_rom(console, code, shown); break;
        case RomCollector::Seen::Rom:
            check_rom_data(console, code, collector.bytes.data(), collector.bytes.size(), shown, fix);
            break;
        case RomCollector::Seen::TooLarge: say_too_large(console, shown); break;
    }
}
