// Option ROM headers read from bytes: the images, their PCI data and PnP headers, and what is
// wrong with them.
#include "components/option_rom.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/little_endian.h"

namespace {

// Table: image header field => offset from the image's first byte.
constexpr std::size_t kRomLength = 0x02;       // length in blocks (16-bit in an EFI image)
constexpr std::size_t kRomPciPointer = 0x18;   // pointer to the PCI data structure
constexpr std::size_t kRomPnpPointer = 0x1A;   // pointer to the PnP expansion header

// Table: PCI data structure field => offset from its "PCIR".
constexpr std::size_t kPciVendor = 0x04;
constexpr std::size_t kPciDevice = 0x06;
constexpr std::size_t kPciLength = 0x0A;
constexpr std::size_t kPciRevision = 0x0C;
constexpr std::size_t kPciClass = 0x0D;        // 3 bytes, programming interface first
constexpr std::size_t kPciImageLength = 0x10;  // in blocks
constexpr std::size_t kPciCodeRevision = 0x12;
constexpr std::size_t kPciCodeType = 0x14;
constexpr std::size_t kPciIndicator = 0x15;
constexpr std::size_t kPciSize = 0x18;         // the structure's fields up to here
constexpr std::uint8_t kPciLastImage = 0x80;   // indicator bit of the last image

// Table: PnP expansion header field => offset from its "$PnP".
constexpr std::size_t kPnpRevision = 0x04;
constexpr std::size_t kPnpLength = 0x05;       // in 16-byte units
constexpr std::size_t kPnpManufacturer = 0x0E;
constexpr std::size_t kPnpProduct = 0x10;
constexpr std::size_t kPnpSize = 0x20;         // the header's fields
constexpr std::size_t kPnpUnit = 16;
constexpr std::size_t kLongestPnpName = 64;    // bytes of a PnP name kept

static_assert(kPciIndicator < kPciSize && kPnpProduct + 2 <= kPnpSize, "the fields lie inside the structures");
static_assert(kRomPciPointer + 2 == kRomPnpPointer, "the two pointers of the image header are neighbours");

bool has_signature(const std::uint8_t* data, std::size_t size, std::size_t at, const char* signature) {
    const std::size_t length = std::strlen(signature);
    return at <= size && size - at >= length && std::memcmp(data + at, signature, length) == 0;
}

std::uint8_t byte_sum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

// The zero-terminated name at `at` within `size` bytes of an image, up to kLongestPnpName bytes.
std::string pnp_name(const std::uint8_t* image, std::size_t size, std::size_t at) {
    std::string name;
    if (at == 0) return name;
    for (std::size_t i = at; i < size && name.size() < kLongestPnpName && image[i] != 0; ++i) {
        name.push_back(static_cast<char>(image[i]));
    }
    return name;
}

// One reading: the data and what has been found so far.
struct Reader {
    const std::uint8_t* data = nullptr;  // the whole ROM
    std::size_t size = 0;                // its bytes
    OptionRom rom;                       // the result, growing
    bool broken = false;                 // the images end in a fault: what follows is no padding question

    void problem(RomFault fault, std::size_t image, std::uint64_t a = 0, std::uint64_t b = 0) {
        rom.problems.push_back({fault, image, a, b});
    }
};

// The PCI data structure of the image `index`, which has `available` bytes at `image`.
void read_pci_data(Reader& reader, std::size_t index, const std::uint8_t* image, std::size_t available,
                   RomImage& result) {
    if (available < kRomPciPointer + 2) return;
    const std::uint16_t pointer = read_le16(image + kRomPciPointer);
    result.pci_pointer = pointer;
    if (pointer == 0) return;
    if (pointer > available || available - pointer < kPciSize) {
        reader.problem(RomFault::PciPastEnd, index, pointer);
        return;
    }
    if (!has_signature(image, available, pointer, "PCIR")) {
        reader.problem(RomFault::PciSignature, index, pointer);
        return;
    }
    const std::uint8_t* p = image + pointer;
    RomPciData pci;
    pci.offset = pointer;
    pci.vendor = read_le16(p + kPciVendor);
    pci.device = read_le16(p + kPciDevice);
    pci.length = read_le16(p + kPciLength);
    pci.revision = p[kPciRevision];
    pci.class_code = static_cast<std::uint32_t>(p[kPciClass + 2]) << 16 | static_cast<std::uint32_t>(p[kPciClass + 1]) << 8 |
                     p[kPciClass];
    pci.image_length = std::size_t{read_le16(p + kPciImageLength)} * kRomBlockSize;
    pci.code_revision = read_le16(p + kPciCodeRevision);
    pci.code_type = p[kPciCodeType];
    pci.last_image = (p[kPciIndicator] & kPciLastImage) != 0;
    if (pci.length < kPciSize) reader.problem(RomFault::PciLength, index, pci.length);
    result.pci = pci;
}

// The PnP expansion header of an x86 image, when its pointer leads to "$PnP". A pointer that
// leads elsewhere is no fault: the header is optional, and an ISA ROM may keep code there.
void read_pnp_header(Reader& reader, std::size_t index, const std::uint8_t* image, std::size_t available,
                     RomImage& result) {
    if (available < kRomPnpPointer + 2) return;
    const std::uint16_t pointer = read_le16(image + kRomPnpPointer);
    if (pointer == 0 || !has_signature(image, available, pointer, "$PnP")) return;
    RomPnpHeader pnp;
    pnp.offset = pointer;
    const std::size_t left = available - pointer;
    if (left <= kPnpLength) {
        reader.problem(RomFault::PnpPastEnd, index, pointer);
        result.pnp = pnp;
        return;
    }
    pnp.revision = image[pointer + kPnpRevision];
    pnp.length = std::size_t{image[pointer + kPnpLength]} * kPnpUnit;
    if (pnp.length < kPnpSize) {
        reader.problem(RomFault::PnpLength, index, pointer, pnp.length);
    } else if (pnp.length > left) {
        reader.problem(RomFault::PnpPastEnd, index, pointer);
    } else {
        pnp.whole = true;
        pnp.checksum = byte_sum(image + pointer, pnp.length);
        if (pnp.checksum != 0) reader.problem(RomFault::PnpChecksum, index, pointer, pnp.checksum);
        pnp.manufacturer = pnp_name(image, available, read_le16(image + pointer + kPnpManufacturer));
        pnp.product = pnp_name(image, available, read_le16(image + pointer + kPnpProduct));
    }
    result.pnp = pnp;
}

// Reads the image at `offset` (which begins with 55h AAh) and returns where the next one
// begins, or nothing when this one is the last or the chain of images breaks here.
std::optional<std::size_t> read_image(Reader& reader, std::size_t offset) {
    const std::size_t index = reader.rom.images.size();
    const std::uint8_t* image = reader.data + offset;
    const std::size_t available = reader.size - offset;
    RomImage result;
    result.offset = offset;
    read_pci_data(reader, index, image, available, result);
    const bool efi = result.pci && result.pci->code_type == kRomCodeTypeEfi;
    if (available > kRomLength) {
        const std::size_t blocks = efi && available > kRomLength + 1 ? read_le16(image + kRomLength) : image[kRomLength];
        result.declared_size = blocks * kRomBlockSize;
    }
    result.checksum_counts = !result.pci || result.pci->code_type == kRomCodeTypeX86;
    result.checksum = byte_sum(image, std::min(result.declared_size, available));
    if (result.checksum_counts) read_pnp_header(reader, index, image, available, result);

    // Where this image ends: its PCI image length, or its declared length when that is longer.
    const std::size_t length = std::max(result.declared_size, result.pci ? result.pci->image_length : 0);
    if (length > available) reader.problem(RomFault::CutShort, index, length, available);
    if (result.checksum_counts && result.declared_size == 0) {
        reader.problem(RomFault::ZeroLength, index);
        reader.broken = true;
    } else if (result.checksum_counts && result.checksum != 0) {
        reader.problem(RomFault::Checksum, index, result.checksum);
    }
    reader.rom.extent = offset + std::uint64_t{length};
    const std::optional<RomPciData> pci = result.pci;
    reader.rom.images.push_back(std::move(result));

    if (!pci || pci->last_image) return std::nullopt;
    if (pci->image_length == 0) {
        reader.problem(RomFault::ZeroImageLength, index);
        reader.broken = true;
        return std::nullopt;
    }
    const std::uint64_t next = offset + std::uint64_t{pci->image_length};
    if (next >= reader.size || !begins_option_rom(reader.data + next, reader.size - static_cast<std::size_t>(next))) {
        reader.problem(RomFault::NoNextImage, index, next);
        reader.broken = true;
        return std::nullopt;
    }
    return static_cast<std::size_t>(next);
}

std::string hex(std::uint64_t value, int digits = 0) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*" PRIX64 "h", digits, value);
    return text;
}

// "its WHAT" for the first image, "the WHAT of its image N (at offset XXXXh)" for another.
std::string of_image(const OptionRom& rom, std::size_t image, const std::string& what) {
    if (image == 0) return "its " + what;
    const std::uint64_t offset = image < rom.images.size() ? rom.images[image].offset : 0;
    return "the " + what + " of its image " + std::to_string(image + 1) + " (at offset " + hex(offset) + ")";
}

}  // namespace

OptionRom read_option_rom(const std::uint8_t* data, std::size_t size) {
    Reader reader;
    reader.data = data;
    reader.size = size;
    if (!begins_option_rom(data, size)) return reader.rom;
    reader.rom.signature = true;
    // Each next image begins at least one block after the one before, so the walk ends.
    std::optional<std::size_t> next = 0;
    while (next) next = read_image(reader, *next);
    // Bytes past the last image are padding when they are all 00h or all FFh. Past a broken
    // chain of images they are whatever failed to be an image, which has been said already.
    if (!reader.broken && reader.rom.extent < size) {
        const std::uint8_t* tail = data + reader.rom.extent;
        const std::size_t count = size - static_cast<std::size_t>(reader.rom.extent);
        const bool padding = std::all_of(tail, tail + count, [](std::uint8_t b) { return b == 0x00; }) ||
                             std::all_of(tail, tail + count, [](std::uint8_t b) { return b == 0xFF; });
        if (!padding) reader.problem(RomFault::NotPadding, 0, count, reader.rom.extent);
    }
    return reader.rom;
}

std::string describe_rom_problem(const RomProblem& problem, const OptionRom& rom, const char* whole) {
    const std::size_t i = problem.image;
    const std::string pnp = "PnP header (at " + hex(problem.a) + ")";
    switch (problem.fault) {
        case RomFault::CutShort:
            return of_image(rom, i, "declared length (" + std::to_string(problem.a) + " bytes)") + " runs " +
                   std::to_string(problem.a - problem.b) + " bytes past the end of " + whole;
        case RomFault::ZeroLength:
            return of_image(rom, i, "declared length") + " is 0: a BIOS skips it";
        case RomFault::Checksum:
            return of_image(rom, i, "option-ROM checksum") + " is " + hex(problem.a, 2) + ", not 00h: a BIOS may skip it";
        case RomFault::PciPastEnd:
            return of_image(rom, i, "PCI data structure pointer (at 18h)") + " reads " + hex(problem.a) +
                   ", past the end of " + whole;
        case RomFault::PciSignature:
            return of_image(rom, i, "PCI data structure pointer (at 18h)") + " reads " + hex(problem.a) +
                   ", where no \"PCIR\" structure begins";
        case RomFault::PciLength:
            return of_image(rom, i, "PCI data structure") + " gives its length as " + std::to_string(problem.a) +
                   " bytes, less than 24";
        case RomFault::PnpPastEnd:
            return of_image(rom, i, pnp) + " runs past the end of " + whole;
        case RomFault::PnpLength:
            return of_image(rom, i, pnp) + " gives its length as " + std::to_string(problem.b) + " bytes, less than 32";
        case RomFault::PnpChecksum:
            return of_image(rom, i, pnp) + " sums to " + hex(problem.b, 2) + ", not 00h";
        case RomFault::ZeroImageLength:
            return of_image(rom, i, "PCI data structure") + " gives an image length of 0 and does not mark the last image";
        case RomFault::NoNextImage:
            return of_image(rom, i, "PCI data structure") + " does not mark the last image, but no image begins at offset " +
                   hex(problem.a);
        case RomFault::NotPadding:
            return std::string(whole) + " has " + std::to_string(problem.a) + " bytes past the " +
                   std::to_string(problem.b) + " its option ROM declares, and they are not padding";
    }
    return {};
}

std::string pci_class_text(std::uint32_t class_code) {
    char text[16];
    std::snprintf(text, sizeof text, "%06" PRIx32, class_code & 0xFFFFFFu);
    return text;
}

std::string rom_code_type_name(std::uint8_t code_type) {
    switch (code_type) {
        case 0x00: return "x86";
        case 0x01: return "Open Firmware";
        case 0x02: return "PA-RISC";
        case kRomCodeTypeEfi: return "EFI";
        default: return "type " + hex(code_type, 2);
    }
}

std::string option_rom_summary(const OptionRom& rom, const char* whole) {
    if (rom.images.empty()) return {};
    const RomImage& first = rom.images.front();
    std::string line = "option ROM " + std::to_string(first.declared_size) + " bytes";
    if (first.checksum_counts) line += first.checksum == 0 ? ", checksum ok" : ", checksum " + hex(first.checksum, 2) + " (not zero)";
    if (first.pci) {
        char id[16];
        std::snprintf(id, sizeof id, "%04x:%04x", first.pci->vendor, first.pci->device);
        line += std::string(", PCI ") + id + " class " + pci_class_text(first.pci->class_code) + ", ";
        for (std::size_t i = 0; i < rom.images.size(); ++i) {
            if (i > 0) line += " + ";
            const RomImage& image = rom.images[i];
            line += image.pci ? rom_code_type_name(image.pci->code_type) : "no PCI data";
        }
    } else {
        line += ", no PCI data structure";
    }
    line += ", " + std::to_string(rom.images.size()) + (rom.images.size() == 1 ? " image" : " images");
    for (const RomProblem& problem : rom.problems) {
        if (problem.fault == RomFault::Checksum && problem.image == 0) continue;  // said above
        line += "; " + describe_rom_problem(problem, rom, whole);
    }
    return line;
}

bool RomCollector::take(const std::uint8_t* piece, std::size_t count) {
    if (seen == Seen::Nothing) {
        // A first piece of one byte is all the data there is: no ROM.
        seen = begins_option_rom(piece, count) ? Seen::Rom : Seen::NoRom;
    }
    if (seen != Seen::Rom) return false;
    if (count > kLargestOptionRom - bytes.size()) {
        seen = Seen::TooLarge;
        bytes.clear();
        return false;
    }
    bytes.insert(bytes.end(), piece, piece + count);
    return true;
}
