// kelpix-sample: writes a synthetic BIOS image, option ROM or logo bitmap, for the demo, the
// README's tour and the tests.
//
//   kelpix-sample IMAGE [--large] [--no-marker] [--module NAME@SSSS:O=SIZE]... [--second NAME@SSSS:O=SIZE]...
//   kelpix-sample --rom FILE SIZE
//   kelpix-sample --bitmap FILE WIDTH HEIGHT
//   kelpix-sample --help
//
// --large makes a 256 KB image; --no-marker leaves the marker out (a 128 KB image's module area
// is then its first 32 KB, whose chain begins with a 16 KB system BIOS module); --module adds a stored module to the first (or only) bank's
// chain and --second to the second 64 KB of a 256 KB image. --rom writes an option ROM without
// PCI data, whose sum is 00h. --bitmap writes a 16-colour bitmap of diagonal colour bands.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/sample_sources.h"
#include "tests/support/files.h"
#include "tests/support/sample_image.h"

namespace {

bool parse_module(const std::string& text, SampleMember& member, std::uint32_t seed) {
    std::size_t at = text.find('@');
    std::size_t colon = text.find(':', at == std::string::npos ? 0 : at);
    std::size_t equals = text.find('=', colon == std::string::npos ? 0 : colon);
    if (at == std::string::npos || colon == std::string::npos || equals == std::string::npos || at == 0) return false;
    member.name = text.substr(0, at);
    member.segment = static_cast<std::uint16_t>(std::strtoul(text.substr(at + 1, colon - at - 1).c_str(), nullptr, 16));
    member.offset = static_cast<std::uint16_t>(std::strtoul(text.substr(colon + 1, equals - colon - 1).c_str(), nullptr, 16));
    member.data = sample_data(std::strtoul(text.substr(equals + 1).c_str(), nullptr, 0), seed);
    return true;
}

// The system BIOS module of a 128 KB image without the marker, which stands in its 32 KB module area.
constexpr std::size_t kNoMarkerBiosSize = 0x4000;

constexpr const char* kUsage =
    "usage: kelpix-sample IMAGE [--large] [--no-marker] [--module NAME@SSSS:O=SIZE]... "
    "[--second NAME@SSSS:O=SIZE]...\n       kelpix-sample --rom FILE SIZE\n"
    "       kelpix-sample --bitmap FILE WIDTH HEIGHT\n";

constexpr const char* kHelp =
    "Writes made-up inputs to try kelpix on; nothing in them comes from a real BIOS.\n"
    "\n"
    "  IMAGE                    a 128 KB BIOS image: a stored 36 KB system BIOS module, the\n"
    "                           decompression block, the boot block and the module chain\n"
    "  --large                  a 256 KB image, whose module area has two 64 KB halves\n"
    "  --no-marker              without the decompression-block marker; the module area\n"
    "                           is then the first 32 KB, which in a 128 KB image begins\n"
    "                           with a 16 KB system BIOS module\n"
    "  --module NAME@SSSS:O=SIZE  a stored module of SIZE bytes named NAME, loaded at\n"
    "                           SSSS:O (hexadecimal), appended to the first half's chain\n"
    "  --second NAME@SSSS:O=SIZE  the same in the second half of a --large image\n"
    "  --rom FILE SIZE          an option ROM of SIZE bytes: 55h AAh, its length in 512-byte\n"
    "                           blocks, then made-up bytes, part text and part noise, the\n"
    "                           last of which makes the 8-bit sum of all of them 00h; its\n"
    "                           pointers to PCI data and a PnP header (18h, 1Ah) are 0\n"
    "  --bitmap FILE WIDTH HEIGHT  a 16-colour bitmap of diagonal colour bands\n"
    "  --help                   this text\n"
    "\n"
    "Exit status: 0 written, 1 the file could not be written, 2 wrong arguments.\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (args.size() == 3 && args[0] == "--rom") {
        std::vector<std::uint8_t> rom = sample_data(std::strtoul(args[2].c_str(), nullptr, 0), 7);
        if (rom.size() >= 3) {
            rom[0] = 0x55;
            rom[1] = 0xAA;
            rom[2] = static_cast<std::uint8_t>((rom.size() + 511) / 512);
            // No PCI data structure and no PnP header: an ISA ROM, whose pointers say so.
            for (std::size_t i = 0x18; i < 0x1C && i < rom.size(); ++i) rom[i] = 0;
            unsigned sum = 0;
            for (std::size_t i = 0; i + 1 < rom.size(); ++i) sum += rom[i];
            rom.back() = static_cast<std::uint8_t>(0x100 - sum % 0x100);
        }
        return write_file(args[1], rom) ? 0 : 1;
    }
    if (args.size() == 4 && args[0] == "--bitmap") {
        const long width = std::strtol(args[2].c_str(), nullptr, 0);
        const long height = std::strtol(args[3].c_str(), nullptr, 0);
        if (width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF) return usage();
        SampleBitmap bitmap = sample_banded_bitmap(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        return write_file(args[1], build_sample_bitmap(bitmap)) ? 0 : 1;
    }
    if (args.empty()) return usage();
    SampleImage image;
    image.bios.data = sample_data(0x9000, 1);
    std::string out;
    std::uint32_t seed = 100;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--large") {
            image.size = 0x40000;
        } else if (a == "--no-marker") {
            image.marker = false;
        } else if ((a == "--module" || a == "--second") && i + 1 < args.size()) {
            SampleMember member;
            if (!parse_module(args[++i], member, seed++)) return usage();
            (a == "--module" ? image.modules : image.second_bank).push_back(member);
        } else if (out.empty() && a[0] != '-') {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
    if (!image.marker && image.size != 0x40000) {
        // Without the marker the module area of a 128 KB image is the file's first 32 KB, where
        // the system BIOS module stands: a smaller one, as the first module of the chain, so
        // that the chain fits the area and room is left behind it.
        image.bios.data = sample_data(kNoMarkerBiosSize, 1);
        image.modules.insert(image.modules.begin(), image.bios);
        image.system_bios = false;
    }
    if (!write_file(out, build_sample_image(image))) {
        std::fprintf(stderr, "kelpix-sample: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
