// The option ROMs among an image's modules in the reading commands: the line under each ROM's
// row and the count of wrong sums in --check, the "option_rom" objects of --check --json and
// modules.json.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/option_rom.h"
#include "end_to_end.h"
#include "tests/support/sample_image.h"
#include "tests/support/sample_sources.h"

namespace {

// A 256 KB image: Debian's stdvga VGA BIOS in the first half, and in the second a made-up
// network boot ROM (an x86 image with a PnP header and a sum of 3Fh, then an EFI image) beside
// an NCR module whose data is no option ROM; all stored.
class RomReport : public ImageEndToEnd {
protected:
    Bytes network;  // the network ROM

    void SetUp() override {
        const std::optional<Bytes> vga = read_file("/usr/share/seabios/vgabios-stdvga.bin");
        if (!vga) GTEST_SKIP() << "/usr/share/seabios/vgabios-stdvga.bin is missing (package seabios)";
        SampleRomImage legacy{.blocks = 8, .vendor = 0x8086, .device = 0x100e, .class_code = 0x020000, .pnp = true};
        SampleRomImage efi = legacy;
        efi.code_type = 3;
        efi.pnp = false;
        efi.blocks = 4;
        efi.seed = 9;
        network = build_sample_option_rom({legacy, efi});
        network[0x100] = static_cast<std::uint8_t>(network[0x100] + 0x3F);
        SampleImage layout;
        layout.size = 0x40000;
        layout.modules = {SampleMember{"VGA.BIN", 0x7000, 0, *vga, "-lh0-", {}, {}, {}}};
        layout.second_bank = {SampleMember{"PXE.ROM", 0x9000, 0, network, "-lh0-", {}, {}, {}},
                              SampleMember{"NCR.BIN", 0x0800, 0, sample_data(3000, 4), "-lh0-", {}, {}, {}}};
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), build_sample_image(layout)));
    }
};

}  // namespace

TEST_F(RomReport, CheckShowsEachOptionRomUnderItsRow) {
    const ProgramRun run = kelpix({"--check", "IMAGE.BIN"});
    EXPECT_EQ(run.status, 0) << run.err;  // a wrong sum leaves the image sound
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < run.out.size();) {
        const std::size_t end = run.out.find('\n', at);
        lines.push_back(run.out.substr(at, end - at));
        at = end == std::string::npos ? run.out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 11u) << run.out;
    EXPECT_EQ(lines[2].substr(0, 4), "   0");  // the system BIOS: no ROM
    EXPECT_EQ(lines[3].substr(lines[3].size() - 2), "ok");
    EXPECT_EQ(lines[4], "      option ROM 39936 bytes, checksum ok, PCI 1234:1111 class 030000, x86, 1 image");
    EXPECT_NE(lines[5].find("PXE.ROM       ok"), std::string::npos) << lines[5];
    EXPECT_EQ(lines[6], "      option ROM 4096 bytes, checksum 3Fh (not zero), PCI 8086:100e class 020000, x86 + EFI, 2 images");
    EXPECT_NE(lines[7].find("NCR.BIN       ok"), std::string::npos) << lines[7];  // and no line under it
    EXPECT_EQ(lines[10], "Sound: 4 modules decode and no chain is damaged; 1 option ROM has a wrong checksum.");

    // A damaged ROM module shows no ROM: its data is not trusted.
    Bytes image = read_file(dir.file("IMAGE.BIN")).value_or(Bytes{});
    image[0x10000 + 0x40] ^= 1;  // a data byte of PXE.ROM
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
    const ProgramRun damaged = kelpix({"--check", "IMAGE.BIN"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out.find("x86 + EFI"), std::string::npos) << damaged.out;
    EXPECT_NE(damaged.out.find("Not sound: 1 of 4 modules damaged.\n"), std::string::npos) << damaged.out;
}

// --check --json and modules.json carry the same "option_rom" for every module, read here by
// Python's json module.
TEST_F(RomReport, JsonReportsCarryTheOptionRomObjects) {
    const ProgramRun check = kelpix({"--check", "IMAGE.BIN", "--json"});
    EXPECT_EQ(check.status, 0) << check.err;
    ASSERT_TRUE(write_file(dir.file("check.json"), bytes_of(check.out)));
    const ProgramRun extract = kelpix({"--extract", "IMAGE.BIN", "OUT"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    const std::optional<std::string> python = find_on_path("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed";
    const ProgramRun fields = run_program(
        *python,
        {"-c",
         "import json\n"
         "c = json.load(open('check.json'))\n"
         "x = json.load(open('OUT/modules.json'))\n"
         "roms = [m['option_rom'] for m in c['modules']]\n"
         "print(roms == [m['option_rom'] for m in x['modules']], c['wrong_option_rom_checksums'])\n"
         "print(roms[0], roms[3])\n"
         "v, n = roms[1], roms[2]\n"
         "print(v['declared_size'], v['checksum'], v['checksum_ok'], v['pnp'], v['images'], v['problems'])\n"
         "print('%04x:%04x %06x' % (v['pci']['vendor'], v['pci']['device'], v['pci']['class']), v['pci']['class_text'],\n"
         "      v['pci']['code_type'], v['pci']['code_type_name'], v['pci']['last_image'], v['pci']['image_length'])\n"
         "print(n['declared_size'], n['checksum'], n['checksum_ok'], n['images'], n['problems'])\n"
         "print('%04x:%04x %06x' % (n['pci']['vendor'], n['pci']['device'], n['pci']['class']), n['pci']['last_image'])\n"
         "p = n['pnp']\n"
         "print(p['offset'], p['length'], p['checksum_ok'], p['manufacturer'], p['product'])\n"},
        dir.path);
    EXPECT_EQ(fields.out,
              "True 1\n"
              "None None\n"
              "39936 0 True None 1 []\n"
              "1234:1111 030000 030000 0 x86 True 39936\n"
              "4096 63 False 2 ['its option-ROM checksum is 3Fh, not 00h: a BIOS may skip it']\n"
              "8086:100e 020000 False\n"
              "64 32 True KELPIX Sample ROM\n")
        << fields.err << check.out;
}
