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
// What no image or option ROM can hold (modules past their module area, a name longer than a
// header holds, a ROM longer than its length byte counts) is refused with status 2, unwritten.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "image/geometry.h"
#include "lzh/module_format.h"
#include "tests/support/sample_sources.h"
#include "tests/support/files.h"
#include "tests/support/sample_image.h"

namespace {

// The whole number `text` spells in `base` (0: decimal, or hexadecimal after 0x), if it is one
// of at most `most`; nothing for a sign, other characters or an empty word.
std::optional<unsigned long> parse_number(const std::string& text, int base, unsigned long most) {
    if (text.empty() || std::isxdigit(static_cast<unsigned char>(text[0])) == 0) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || value > most) return std::nullopt;
    return value;
}

// The largest module SIZE read: more than any module area holds, so that the fit says no.
constexpr unsigned long kLargestModuleSize = 0x100000;

bool parse_module(const std::string& text, SampleMember& member, std::uint32_t seed) {
    std::size_t at = text.find('@');
    std::size_t colon = text.find(':', at == std::string::npos ? 0 : at);
    std::size_t equals = text.find('=', colon == std::string::npos ? 0 : colon);
    if (at == std::string::npos || colon == std::string::npos || equals == std::string::npos || at == 0) return false;
    const std::optional<unsigned long> segment = parse_number(text.substr(at + 1, colon - at - 1), 16, 0xFFFF);
    const std::optional<unsigned long> offset = parse_number(text.substr(colon + 1, equals - colon - 1), 16, 0xFFFF);
    const std::optional<unsigned long> size = parse_number(text.substr(equals + 1), 0, kLargestModuleSize);
    if (!segment || !offset || !size) return false;
    member.name = text.substr(0, at);
    member.segment = static_cast<std::uint16_t>(*segment);
    member.offset = static_cast<std::uint16_t>(*offset);
    member.data = sample_data(*size, seed);
    return true;
}

// Whether the chain `modules` fits a module area of `area` bytes; if not, says so on standard
// error, naming the half (`where`).
bool chain_fits(const std::vector<SampleMember>& modules, std::uint32_t area, const char* where) {
    std::uint64_t taken = 0;
    for (const SampleMember& member : modules) {
        if (member.name.size() > kMaxDisplayName) {
            std::fprintf(stderr, "kelpix-sample: the name %s has %zu bytes; a module's name holds at most %zu\n",
                         member.name.c_str(), member.name.size(), kMaxDisplayName);
            return false;
        }
        taken += member_span(member);
    }
    if (taken <= area) return true;
    std::fprintf(stderr, "kelpix-sample: the modules of %s take %llu bytes of the module area, which holds %u\n", where,
                 static_cast<unsigned long long>(taken), area);
    return false;
}

// The size of the module area of `image` without its modules, as the geometry finds it.
std::uint32_t module_area_size(const SampleImage& image) {
    SampleImage bare = image;
    bare.modules.clear();
    bare.second_bank.clear();
    const std::vector<std::uint8_t> bytes = build_sample_image(bare);
    const std::optional<ImageGeometry> geometry = find_geometry(bytes, bytes.size());
    return geometry ? geometry->area_end - geometry->area_start : 0;
}

// The largest option ROM: 255 blocks of 512 bytes, all its length byte counts.
constexpr unsigned long kLargestRomSize = 255 * 512;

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
    "Modules that do not fit their module area, a name of more than 230 bytes and a ROM\n"
    "SIZE outside 3 to 130560 (255 blocks) are refused, and nothing is written.\n"
    "\n"
    "Exit status: 0 written, 1 the file could not be written, 2 wrong arguments.\n";

// Returns the status for wrong arguments, so main can print the usage and leave in one statement.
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
        const std::optional<unsigned long> size = parse_number(args[2], 0, kLargestRomSize);
        if (!size || *size < 3) {
            std::fprintf(stderr, "kelpix-sample: give the option ROM a SIZE from 3 to %lu bytes (255 blocks of 512)\n",
                         kLargestRomSize);
            return usage();
        }
        std::vector<std::uint8_t> rom = sample_data(*size, 7);
        rom[0] = 0x55;
        rom[1] = 0xAA;
        rom[2] = static_cast<std::uint8_t>((rom.size() + 511) / 512);
        // No PCI data structure and no PnP header: an ISA ROM, whose pointers say so.
        for (std::size_t i = 0x18; i < 0x1C && i < rom.size(); ++i) rom[i] = 0;
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < rom.size(); ++i) sum += rom[i];
        rom.back() = static_cast<std::uint8_t>(0x100 - sum % 0x100);
        return write_file(args[1], rom) ? 0 : 1;
    }
    if (args.size() == 4 && args[0] == "--bitmap") {
        const std::optional<unsigned long> width = parse_number(args[2], 0, 0xFFFF);
        const std::optional<unsigned long> height = parse_number(args[3], 0, 0xFFFF);
        if (!width || !height) {
            std::fputs("kelpix-sample: give the bitmap a WIDTH and HEIGHT from 0 to 65535\n", stderr);
            return usage();
        }
        SampleBitmap bitmap = sample_banded_bitmap(static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height));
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
            if (!parse_module(args[++i], member, seed++)) {
                std::fprintf(stderr, "kelpix-sample: give %s as NAME@SSSS:O=SIZE (SSSS and O hexadecimal)\n", a.c_str());
                return usage();
            }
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
    const bool large = image.size == kLargeImageSize;
    if (!large && !image.second_bank.empty()) {
        std::fputs("kelpix-sample: --second goes with --large, a 256 KB image\n", stderr);
        return 2;
    }
    // Nothing that overruns its module area or its header is written: it would stand over the
    // decompression block, or in the other half, of an image that says it is sound.
    const std::uint32_t area = module_area_size(image);
    if (!chain_fits(image.modules, area, large ? "the first 64 KB" : "the image") ||
        !chain_fits(image.second_bank, area, "the second 64 KB")) {
        return 2;
    }
    if (!write_file(out, build_sample_image(image))) {
        std::fprintf(stderr, "kelpix-sample: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
