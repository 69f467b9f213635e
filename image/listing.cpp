// The listing of an image: heading, system BIOS row, module rows and the space report.
#include "image/listing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

#include "image/chain.h"
#include "platform/console.h"
#include "lzh/module_format.h"

namespace {

inline constexpr std::size_t kShareColumn = 40;  // "Compressed-Size"
inline constexpr std::size_t kNameColumn = 56;   // "Original-File-Name"
// A header's share of the module area: its module length, H + 3 + the whole 32-bit compressed
// size, in 32 bits.
std::uint32_t share_of(const std::uint8_t* header) { return static_cast<std::uint32_t>(module_length(header)); }

// A byte count as at least five upper-case hexadecimal digits and "h", then its size in
// kilobytes with two decimals: "1025Ch(64.59K)". A negative count gets a minus sign.
void print_size(Console& console, std::int64_t value) {
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    console_printf(console, "%s%01" PRIX64 "%04" PRIX64 "h(%.2fK)", value < 0 ? "-" : "", magnitude >> 16,
                   magnitude & 0xFFFF, static_cast<double>(value) / 1024.0);
}

// One row: number field, label, original size, cursor to column 40, share, column 56, name.
void print_row(Console& console, std::uint8_t number, const std::string& label, std::uint32_t original,
               std::uint32_t share, const std::string& name) {
    console_printf(console, " %2d. ", number);
    console_write(console, label);
    console_write(console, "  ");
    print_size(console, original);
    console_move_to_column(console, kShareColumn);
    print_size(console, share);
    console_move_to_column(console, kNameColumn);
    console_write(console, name);
    console_write(console, "\n");
}

// Heading and the system BIOS row, from a 48-byte copy of its header (the image's first bytes
// hold it: the image base is at most 20000h).
// Returns the system BIOS share S'.
std::uint32_t print_heading_and_system_bios(Console& console, const EditSession& image) {
    console_printf(console, "\n              ******** %12s BIOS component ********\n\n", image.name.c_str());
    console_write(console, " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n");
    console_write(console, std::string(kConsoleColumns, '='));

    static_assert(kLargeImageBase + kSystemBiosCopyBytes <= kGeometryReach, "a 256 KB image holds its system BIOS header");
    std::uint8_t copy[kSystemBiosCopyBytes];
    std::memcpy(copy, image.bytes.data() + image.geometry.image_base, sizeof copy);
    const std::uint32_t span = share_of(copy);
    const std::uint32_t share = span > 0xFFFF ? span + 1 : span;
    const std::size_t name_length = std::min<std::size_t>(name_length_of(copy), kSystemBiosNameMax);
    print_row(console, 0, "System BIOS     ", original_size_of(copy), share, printable_name(copy + kFieldName, name_length));
    return share;
}

// T, U and R are 32-bit values, worked out in 32-bit arithmetic, so that the three figures
// agree even when a damaged header has made a share wrap; R is shown as a signed number.
void print_totals(Console& console, const EditSession& image, std::uint32_t system_share, std::uint32_t used) {
    std::uint32_t total = 0;
    std::uint32_t remain = 0;
    if (has_two_banks(image.geometry)) {
        total = system_share + 2 * kBankSize;
        remain = 2 * kBankSize - (used - system_share);
    } else {
        total = (image.geometry.area_end & 0xFFFF) + kBankSize;
        remain = total - used;
    }
    console_write(console, "\n  Total compress code space  = ");
    print_size(console, total);
    console_write(console, "\n  Total compressed code size = ");
    print_size(console, used);
    console_write(console, "\n  Remain compress code space = ");
    print_size(console, static_cast<std::int32_t>(remain));
    console_write(console, "\n");
}

}  // namespace

bool list_modules(Console& console, EditSession& image, SegmentLabel label) {
    // The listing is laid out for an 80-column console: its rule and its longest names reach
    // column 80 and continue on the next line, as they would on such a console.
    const bool screen_model = console_set_screen_model(console, true);
    std::uint32_t system_share = 0;  // S'
    // The heading and the system BIOS row belong to the first 64 KB of an image with the marker
    // (bank 1); an image without it reaches bank 1 only by moving on to its second 64 KB.
    if (image.geometry.marker_found && image.window_bank == 1) system_share = print_heading_and_system_bios(console, image);
    std::uint32_t used = system_share;  // U
    std::uint8_t number = 0;

    const auto print_module = [&](std::uint32_t at) {
        const std::uint8_t* header = image.window.data() + at;
        const std::uint32_t share = share_of(header);
        ++number;
        print_row(console, number, label(load_segment_of(header), load_offset_of(header)),
                  original_size_of(header), share, printable_name(header + kFieldName, name_length_of(header)));
        used += share;
    };
    // The rows of the bank the window holds; a damaged header whose fields can be shown gets
    // its row before the rows end.
    const auto print_bank = [&] {
        ChainJudgement chain = judge_chain(window_chain_bank(image));
        for (const ChainModule& module : chain.modules) print_module(module.offset);
        if (shows_damaged_module(chain)) print_module(chain.end);
        return chain;
    };
    ChainJudgement chain = print_bank();
    // Only a 256 KB image with the marker has a module area in both banks to list.
    if (chain.stop == ChainStop::EndOfChain && image.geometry.marker_found && window_holds_first_of_two_banks(image)) {
        if (!move_to_second_bank(image, false)) {
            // The move could not write the first 64 KB: there are no totals to give.
            console_set_screen_model(console, screen_model);
            return false;
        }
        chain = print_bank();
    }
    print_totals(console, image, system_share, used);
    console_set_screen_model(console, screen_model);
    if (chain.stop != ChainStop::Damaged) return true;
    report_chain_damage(console, image.name, chain, "the listing ends there");
    return false;
}
