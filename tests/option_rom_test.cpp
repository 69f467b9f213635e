// The option-ROM header reader on real ROMs (Debian's seabios VGA BIOSes and iPXE network ROMs)
// and on made-up ROMs with one thing wrong each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "components/option_rom.h"
#include "tests/support/files.h"
#include "tests/support/sample_sources.h"

namespace {

using Problem = std::tuple<RomFault, std::size_t, std::uint64_t, std::uint64_t>;

std::vector<Problem> problems_of(const OptionRom& rom) {
    std::vector<Problem> problems;
    for (const RomProblem& p : rom.problems) problems.emplace_back(p.fault, p.image, p.a, p.b);
    return problems;
}

std::string code_types(const OptionRom& rom) {
    std::string types;
    for (const RomImage& image : rom.images) {
        if (!types.empty()) types += " + ";
        types += image.pci ? rom_code_type_name(image.pci->code_type) : "-";
    }
    return types;
}

// The 8-bit sum of the first `count` bytes.
std::uint8_t sum_of(const Bytes& bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

OptionRom read(const Bytes& bytes) { return read_option_rom(bytes.empty() ? nullptr : bytes.data(), bytes.size()); }

// The first image, x86, with a PnP header; the second, EFI, 12 blocks.
std::vector<SampleRomImage> legacy_and_efi() {
    SampleRomImage legacy;
    legacy.blocks = 8;
    legacy.pnp = true;
    legacy.class_code = 0x020000;
    legacy.vendor = 0x8086;
    legacy.device = 0x100e;
    SampleRomImage efi = legacy;
    efi.blocks = 12;
    efi.pnp = false;
    efi.code_type = 3;
    efi.seed = 8;
    return {legacy, efi};
}

}  // namespace

// The values lspci shows for these devices, and the layout the packages' ROMs have: one x86
// image whose sum is 00h (the VGA BIOSes, iPXE's legacy ROMs), or an x86 image and an EFI image
// (iPXE's efi- ROMs, whose EFI image needs no sum). Every ROM's images take the whole file.
TEST(OptionRomReader, ReadsEveryPackagedRom) {
    struct Case {
        const char* path;
        std::optional<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> pci;  // vendor, device, class
        const char* types;  // code types of the images, "-" for one without PCI data
        bool pnp;           // the first image has a PnP header
    };
    const Case cases[] = {
        {"/usr/share/seabios/vgabios-ati.bin", {{0x1002, 0x5159, 0x030000}}, "x86", false},
        {"/usr/share/seabios/vgabios-bochs-display.bin", {{0x1234, 0x1111, 0x030000}}, "x86", false},
        {"/usr/share/seabios/vgabios-cirrus.bin", {{0x1013, 0x00b8, 0x030000}}, "x86", false},
        {"/usr/share/seabios/vgabios-isavga.bin", std::nullopt, "-", false},
        {"/usr/share/seabios/vgabios-qxl.bin", {{0x1b36, 0x0100, 0x030000}}, "x86", false},
        {"/usr/share/seabios/vgabios-ramfb.bin", std::nullopt, "-", false},
        {"/usr/share/seabios/vgabios-stdvga.bin", {{0x1234, 0x1111, 0x030000}}, "x86", false},
        {"/usr/share/seabios/vgabios-virtio.bin", {{0x1af4, 0x1050, 0x030000}}, "x86", false},
        {"/usr/share/seabios/vgabios-vmware.bin", {{0x15ad, 0x0405, 0x030000}}, "x86", false},
        {"/usr/share/seabios/vgabios.bin", std::nullopt, "-", false},
        {"/usr/lib/ipxe/qemu/pxe-e1000.rom", {{0x8086, 0x100e, 0x020000}}, "x86", true},
        {"/usr/lib/ipxe/qemu/pxe-e1000e.rom", {{0x8086, 0x10d3, 0x020000}}, "x86", true},
        {"/usr/lib/ipxe/qemu/pxe-eepro100.rom", {{0x8086, 0x1229, 0x020000}}, "x86", true},
        // iPXE's ne2k ROM names its devices in a device list and leaves the IDs 0.
        {"/usr/lib/ipxe/qemu/pxe-ne2k_pci.rom", {{0x0000, 0x0000, 0x020000}}, "x86", true},
        {"/usr/lib/ipxe/qemu/pxe-pcnet.rom", {{0x1022, 0x2000, 0x020000}}, "x86", true},
        {"/usr/lib/ipxe/qemu/pxe-rtl8139.rom", {{0x10ec, 0x8139, 0x020000}}, "x86", true},
        {"/usr/lib/ipxe/qemu/pxe-virtio.rom", {{0x1af4, 0x1041, 0x020000}}, "x86", true},
        {"/usr/lib/ipxe/qemu/pxe-vmxnet3.rom", {{0x15ad, 0x07b0, 0x020000}}, "x86", true},
        {"/usr/lib/ipxe/qemu/efi-e1000.rom", {{0x8086, 0x100e, 0x020000}}, "x86 + EFI", true},
        {"/usr/lib/ipxe/qemu/efi-e1000e.rom", {{0x8086, 0x10d3, 0x020000}}, "x86 + EFI", true},
        {"/usr/lib/ipxe/qemu/efi-eepro100.rom", {{0x8086, 0x1229, 0x020000}}, "x86 + EFI", true},
        {"/usr/lib/ipxe/qemu/efi-ne2k_pci.rom", {{0x0000, 0x0000, 0x020000}}, "x86 + EFI", true},
        {"/usr/lib/ipxe/qemu/efi-pcnet.rom", {{0x1022, 0x2000, 0x020000}}, "x86 + EFI", true},
        {"/usr/lib/ipxe/qemu/efi-rtl8139.rom", {{0x10ec, 0x8139, 0x020000}}, "x86 + EFI", true},
        {"/usr/lib/ipxe/qemu/efi-virtio.rom", {{0x1af4, 0x1041, 0x020000}}, "x86 + EFI", true},
        {"/usr/lib/ipxe/qemu/efi-vmxnet3.rom", {{0x15ad, 0x07b0, 0x020000}}, "x86 + EFI", true},
    };
    int read_any = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<Bytes> bytes = read_file(c.path);
        if (!bytes) continue;
        ++read_any;
        const OptionRom rom = read(*bytes);
        ASSERT_TRUE(rom.signature);
        EXPECT_EQ(problems_of(rom), std::vector<Problem>{});
        EXPECT_EQ(code_types(rom), c.types);
        ASSERT_FALSE(rom.images.empty());
        const RomImage& first = rom.images.front();
        EXPECT_TRUE(first.checksum_counts);
        EXPECT_EQ(first.checksum, 0);
        EXPECT_EQ(rom.extent, bytes->size());
        EXPECT_EQ(first.pnp.has_value(), c.pnp);
        if (c.pnp) {
            EXPECT_TRUE(first.pnp->whole);
            EXPECT_EQ(first.pnp->checksum, 0);
            EXPECT_EQ(first.pnp->manufacturer, "http://ipxe.org");
            EXPECT_EQ(first.pnp->product, "iPXE");
        }
        ASSERT_EQ(first.pci.has_value(), c.pci.has_value());
        if (!c.pci) continue;
        EXPECT_EQ(std::make_tuple(first.pci->vendor, first.pci->device, first.pci->class_code), *c.pci);
        EXPECT_EQ(first.pci->last_image, rom.images.size() == 1);
        if (rom.images.size() == 2) {
            // The EFI image follows the x86 one where its PCI image length says, declares the
            // rest of the file with its 16-bit length, and is the last.
            const RomImage& efi = rom.images[1];
            EXPECT_EQ(efi.offset, first.pci->image_length);
            EXPECT_EQ(efi.offset + efi.declared_size, bytes->size());
            EXPECT_FALSE(efi.checksum_counts);
            EXPECT_TRUE(efi.pci && efi.pci->last_image);
        }
    }
    if (read_any == 0) GTEST_SKIP() << "no ROMs in /usr/share/seabios or /usr/lib/ipxe/qemu (packages seabios, ipxe-qemu)";
}

TEST(OptionRomReader, FindsWhatIsWrongWithAMadeUpRom) {
    const Bytes sound = build_sample_option_rom({SampleRomImage{.pnp = true}});
    ASSERT_EQ(sound.size(), 4096u);
    // Bytes changed, and the first image's last byte set again so that its sum stays 00h.
    auto changed = [](std::size_t at, std::vector<std::uint8_t> bytes, Bytes rom) {
        std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<long>(at));
        rom[4095] = static_cast<std::uint8_t>(rom[4095] - sum_of(rom, 4096));
        return rom;
    };
    auto cut = [](Bytes rom, std::size_t size) {
        rom.resize(size);
        return rom;
    };
    auto appended = [](Bytes rom, std::size_t count, std::uint8_t value) {
        rom.insert(rom.end(), count, value);
        return rom;
    };
    Bytes wrong_sum = sound;
    ++wrong_sum[0x100];  // the sum is 01h
    Bytes two = build_sample_option_rom(legacy_and_efi());
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t images;
        std::vector<Problem> problems;
    };
    const Case cases[] = {
        {"sound", sound, 1, {}},
        {"padded with FFh", appended(sound, 4096, 0xFF), 1, {}},
        {"padded with 00h", appended(sound, 100, 0x00), 1, {}},
        {"a wrong sum", wrong_sum, 1, {{RomFault::Checksum, 0, 0x01, 0}}},
        // 3000 of the 4096 bytes: the sum of what is there is whatever it is.
        {"cut short", cut(sound, 3000), 1,
         {{RomFault::CutShort, 0, 4096, 3000}, {RomFault::Checksum, 0, sum_of(sound, 3000), 0}}},
        {"the PCI pointer past the end", changed(0x18, {0x00, 0x20}, sound), 1, {{RomFault::PciPastEnd, 0, 0x2000, 0}}},
        // At FF0h the 24-byte structure would end 8 bytes past the end.
        {"the PCI structure past the end", changed(0x18, {0xF0, 0x0F}, sound), 1, {{RomFault::PciPastEnd, 0, 0xFF0, 0}}},
        {"no PCIR where the pointer leads", changed(0x18, {0x20, 0x00}, sound), 1,
         {{RomFault::PciSignature, 0, 0x20, 0}}},
        {"a PCI structure of 16 bytes", changed(0x1C + 0x0A, {0x10, 0x00}, sound), 1,
         {{RomFault::PciLength, 0, 16, 0}}},
        {"a wrong PnP checksum", changed(0x49, {static_cast<std::uint8_t>(sound[0x49] + 5)}, sound), 1,
         {{RomFault::PnpChecksum, 0, 0x40, 0x05}}},
        {"a PnP header of 16 bytes", changed(0x45, {0x01}, sound), 1, {{RomFault::PnpLength, 0, 0x40, 16}}},
        {"a PnP header past the end", changed(0x45, {0xFF}, sound), 1, {{RomFault::PnpPastEnd, 0, 0x40, 0}}},
        // "$PnP" in the last 5 bytes but one (the last keeps the sum): its length byte is past the end.
        {"a PnP header cut by the end", changed(0x1A, {0xFB, 0x0F}, changed(0xFFB, {'$', 'P', 'n', 'P'}, sound)), 1,
         {{RomFault::PnpPastEnd, 0, 0xFFB, 0}}},
        {"a declared length of 0", changed(0x02, {0x00}, sound), 1, {{RomFault::ZeroLength, 0, 0, 0}}},
        {"bytes past it that are no padding", appended(sound, 10, 0x41), 1, {{RomFault::NotPadding, 0, 10, 4096}}},
        {"two images", two, 2, {}},
        // The first image's last-image bit clear, and nothing behind it.
        {"no second image", cut(two, 4096), 1, {{RomFault::NoNextImage, 0, 4096, 0}}},
        {"no signature on the second image", changed(4096, {0x00}, two), 1, {{RomFault::NoNextImage, 0, 4096, 0}}},
        {"an image length of 0", changed(0x1C + 0x10, {0x00, 0x00}, cut(two, 4096)), 1,
         {{RomFault::ZeroImageLength, 0, 0, 0}}},
        {"the second image cut short", cut(two, 4096 + 5000), 2, {{RomFault::CutShort, 1, 12 * 512, 5000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OptionRom rom = read(c.bytes);
        EXPECT_TRUE(rom.signature);
        EXPECT_EQ(rom.images.size(), c.images);
        EXPECT_EQ(problems_of(rom), c.problems);
    }

    // What a sound made-up ROM holds, field by field.
    const OptionRom rom = read(two);
    ASSERT_EQ(rom.images.size(), 2u);
    const RomImage& first = rom.images[0];
    EXPECT_EQ(first.declared_size, 4096u);
    ASSERT_TRUE(first.pci && first.pnp);
    EXPECT_EQ(first.pci->offset, 0x1Cu);
    EXPECT_EQ(std::make_tuple(first.pci->vendor, first.pci->device, first.pci->class_code, first.pci->image_length,
                              first.pci->code_type, first.pci->last_image),
              std::make_tuple(std::uint16_t{0x8086}, std::uint16_t{0x100e}, std::uint32_t{0x020000}, std::size_t{4096},
                              std::uint8_t{0}, false));
    EXPECT_EQ(std::make_tuple(first.pnp->offset, first.pnp->revision, first.pnp->length, first.pnp->manufacturer,
                              first.pnp->product),
              std::make_tuple(std::size_t{0x40}, std::uint8_t{1}, std::size_t{32}, std::string("KELPIX"),
                              std::string("Sample ROM")));
    EXPECT_EQ(rom.images[1].offset, 4096u);
    EXPECT_EQ(rom.images[1].declared_size, 12u * 512);
    EXPECT_EQ(rom.extent, two.size());
}

TEST(OptionRomReader, TakesNoOtherBytesForARom) {
    const std::vector<Bytes> cases = {{}, {0x55}, {0xAA, 0x55, 0x08}, bytes_of("MZ\x90"), bytes_of("-lh5-"), Bytes(4096, 0xFF)};
    for (const Bytes& bytes : cases) {
        const OptionRom rom = read(bytes);
        EXPECT_FALSE(rom.signature);
        EXPECT_TRUE(rom.images.empty());
        EXPECT_TRUE(rom.problems.empty());
    }
    // Two bytes are a ROM whose header ends at once: it declares nothing.
    EXPECT_EQ(problems_of(read({0x55, 0xAA})), (std::vector<Problem>{{RomFault::ZeroLength, 0, 0, 0}}));
}

TEST(OptionRomReader, SaysWhatIsWrongInWords) {
    Bytes rom = build_sample_option_rom(legacy_and_efi());
    rom[0x49] = static_cast<std::uint8_t>(rom[0x49] + 1);  // the PnP header's sum 01h, the image's 01h
    rom[0x100] = static_cast<std::uint8_t>(rom[0x100] + 0x3E);  // and the image's 3Fh
    rom.resize(4096 + 5000);
    const OptionRom read_rom = read(rom);
    std::vector<std::string> texts;
    for (const RomProblem& p : read_rom.problems) texts.push_back(describe_rom_problem(p, read_rom, "the file"));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "its PnP header (at 40h) sums to 01h, not 00h",
                         "its option-ROM checksum is 3Fh, not 00h: a BIOS may skip it",
                         "the declared length (6144 bytes) of its image 2 (at offset 1000h) runs 1144 bytes past the end of the file",
                     }));
    EXPECT_EQ(option_rom_summary(read_rom, "the module"),
              "option ROM 4096 bytes, checksum 3Fh (not zero), PCI 8086:100e class 020000, x86 + EFI, 2 images; "
              "its PnP header (at 40h) sums to 01h, not 00h; the declared length (6144 bytes) of its image 2 (at offset "
              "1000h) runs 1144 bytes past the end of the module");
    EXPECT_EQ(option_rom_summary(read(build_sample_option_rom({SampleRomImage{.pci = false}})), "the module"),
              "option ROM 4096 bytes, checksum ok, no PCI data structure, 1 image");
}

// The collector keeps decoded data that begins with 55h AAh, whatever the pieces, and nothing
// else; data past the largest option ROM is dropped.
TEST(OptionRomReader, CollectsDecodedDataOnlyWhenItIsARom) {
    const Bytes rom = build_sample_option_rom({SampleRomImage{}});
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        RomCollector::Seen seen;
        std::size_t kept;
    };
    const Case cases[] = {
        {"a ROM in one piece", {rom}, RomCollector::Seen::Rom, 4096},
        {"a ROM in three pieces", {Bytes(rom.begin(), rom.begin() + 2), Bytes(rom.begin() + 2, rom.begin() + 100),
                                   Bytes(rom.begin() + 100, rom.end())},
         RomCollector::Seen::Rom, 4096},
        {"no ROM", {bytes_of("MZ\x90\x00"), rom}, RomCollector::Seen::NoRom, 0},
        {"one byte", {Bytes{0x55}}, RomCollector::Seen::NoRom, 0},
        {"nothing", {}, RomCollector::Seen::Nothing, 0},
        {"larger than the largest ROM", {rom, Bytes(kLargestOptionRom - rom.size(), 0xFF), Bytes{0xFF}},
         RomCollector::Seen::TooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RomCollector collector;
        bool wanted = true;
        for (const Bytes& piece : c.pieces) wanted = collector.take(piece.data(), piece.size());
        EXPECT_EQ(collector.seen, c.seen);
        EXPECT_EQ(collector.bytes.size(), c.kept);
        EXPECT_EQ(wanted, c.seen == RomCollector::Seen::Rom || c.seen == RomCollector::Seen::Nothing);
        if (c.seen == RomCollector::Seen::Rom) {
            EXPECT_TRUE(std::equal(rom.begin(), rom.end(), collector.bytes.begin()));
        }
    }
}
