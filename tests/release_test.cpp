// Module release: the gap is closed and erased, the messages, the walk into the second 64 KB of
// a 256 KB image, and damaged chains.
#include <gtest/gtest.h>

#include <algorithm>

#include "components/catalogue.h"
#include "edit_bench.h"
#include "image/chain.h"
#include "image/release.h"

namespace {

// Offset in the window where the module area of the 128 KB sample image ends. Bytes from here to
// the window's end aren't part of the chain, and a release must leave them alone.
constexpr std::uint32_t kEnd = 0xB000;

// `large` makes it a 256 KB image, which the tests use whenever the second bank matters, even if
// that bank stays empty.
SampleImage image_of(std::vector<SampleMember> first, std::vector<SampleMember> second = {}, bool large = false) {
    SampleImage layout;
    if (large) layout.size = 0x40000;
    layout.modules = std::move(first);
    layout.second_bank = std::move(second);
    return layout;
}

// Also true for an empty vector, so it proves something only when the window really returned
// bytes.
bool all_ff(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace

// The modules start at 0, 1000h and 1900h. Without NCR.BIN, AHA.BIN must move from 1900h to 1000h
// byte for byte, and the last 900h bytes of the area, A700h to AFFFh, must read FFh.
TEST(Release, RemovesTheModuleAndClosesTheGap) {
    SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x900, 2);
    SampleMember aha = member_of_span("AHA.BIN", 0x1000, 0x700, 3);
    EditBench bench(image_of({member_of_span("VGA.BIN", 0x7000, 0x1000), ncr, aha}));
    const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
    EXPECT_EQ(release_module(bench.console, bench.image, 0x0800, catalogue_entry(kCodeNcr).name), ReleaseResult::Released);
    EXPECT_EQ(bench.printed(), "[NCR] ROM is released");
    EXPECT_EQ(bench.window(0x1000, 0x700), module_bytes(aha));
    EXPECT_TRUE(all_ff(bench.window(kEnd - 0x900, 0x900)));
    EXPECT_EQ(chain_positions(bench.image), (std::vector<std::uint32_t>{0, 0x1000}));
    // What lies above the module area must not shift along with the modules.
    EXPECT_TRUE(std::equal(before.begin() + kEnd, before.end(), bench.image.window.begin() + kEnd));
    EXPECT_TRUE(bench.image.window_dirty);

    // Releasing the last module leaves the chain ending where it began.
    EXPECT_EQ(release_module(bench.console, bench.image, 0x1000, catalogue_entry(kCodeAha).name), ReleaseResult::Released);
    EXPECT_EQ(chain_positions(bench.image), (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(all_ff(bench.window(0x1000, kEnd - 0x1000)));
}

// The name in the message comes from the caller; the module is found by its segment alone. No
// message ends in a line feed, so four calls in a row give one line. Releasing the same segment a
// second time is NotFound, with a message of its own.
TEST(Release, MessagesNameTheKeywordsComponentAndFollowOnOneLine) {
    // "/blg" inserted the AHA/BusLogic module; "/aha" releases it under its own name.
    EditBench bench(image_of({member_of_span("NCR.BIN", 0x0800, 0x900), member_of_span("BLG.BIN", 0x1000, 0x700, 2)}));
    EXPECT_EQ(release_module(bench.console, bench.image, 0x1000, catalogue_entry(kCodeAha).name), ReleaseResult::Released);
    EXPECT_EQ(release_module(bench.console, bench.image, 0xFFFF, catalogue_entry(kCodeList).name), ReleaseResult::NotFound);
    EXPECT_EQ(release_module(bench.console, bench.image, 0x0800, catalogue_entry(kCodeNcr).name), ReleaseResult::Released);
    EXPECT_EQ(release_module(bench.console, bench.image, 0x0800, catalogue_entry(kCodeNcr).name), ReleaseResult::NotFound);
    EXPECT_EQ(bench.printed(), "[AHA] ROM is releasedCan't found [D] ROM...[NCR] ROM is releasedCan't found [NCR] ROM...");
}

// The first match, at 0, goes, and what follows moves down by 800h. NCR.BIN then fills 0 to 5FFh,
// which puts the second module of segment 7000h, unchanged, at 600h.
TEST(Release, OnlyTheFirstModuleOfTheSegmentGoes) {
    SampleMember second = member_of_span("VGA2.BIN", 0x7000, 0x500, 3);
    EditBench bench(image_of({member_of_span("VGA1.BIN", 0x7000, 0x800), member_of_span("NCR.BIN", 0x0800, 0x600, 2), second}));
    EXPECT_EQ(release_module(bench.console, bench.image, 0x7000, catalogue_entry(kCodeVga).name), ReleaseResult::Released);
    EXPECT_EQ(bench.window(0x600, 0x500), module_bytes(second));
}

// A header whose method fails the test, with data behind it, is a damaged chain: nothing is
// released, neither in front of it nor behind it.
TEST(Release, AHeaderThatFailsTheMethodTestIsDamageAndNothingIsReleased) {
    SampleMember odd = member_of_span("ODD.BIN", 0x4000, 0x400, 2);
    odd.method = "-lh1-";
    for (std::uint16_t segment : {0x7000, 0x0800}) {
        EditBench bench(image_of({member_of_span("VGA.BIN", 0x7000, 0x800), odd, member_of_span("NCR.BIN", 0x0800, 0x400, 3)}));
        const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
        EXPECT_EQ(release_module(bench.console, bench.image, segment, "X"), ReleaseResult::Damaged);
        EXPECT_EQ(bench.printed(), "");
        EXPECT_EQ(bench.err, bench.image.name + ": damaged module chain at file offset 10800h: its method is neither "
                                                "-lh5- nor -lh0-; nothing was released.\n");
        EXPECT_EQ(bench.window(0, kWindowSize), before);
        EXPECT_FALSE(bench.image.window_dirty);
    }
}

TEST(Release, AModuleReachingPastTheAreaEndIsNotRemoved) {
    SampleMember damaged = member_of_span("NCR.BIN", 0x0800, 0x400, 2);
    // Only the size in the header is raised. The claimed span is 7 + 25 + A000h + 3 = A023h.
    damaged.compressed_size = 0xA000;  // at 1000h it would end 23h bytes past the area end
    EditBench bench(image_of({member_of_span("VGA.BIN", 0x7000, 0x1000), damaged}));
    const std::vector<std::uint8_t> before = bench.window(0, kWindowSize);
    // Closing the gap would mean moving bytes from beyond the module area, so the release refuses
    // before it changes anything. The window stays clean, and the message goes to the error output
    // instead of the usual line.
    EXPECT_EQ(release_module(bench.console, bench.image, 0x0800, catalogue_entry(kCodeNcr).name), ReleaseResult::Damaged);
    EXPECT_EQ(bench.window(0, kWindowSize), before);
    EXPECT_FALSE(bench.image.window_dirty);
    EXPECT_EQ(bench.printed(), "");
    // The message gives a file offset: 1000h in the window plus the 10000h at which the window
    // starts in the file.
    EXPECT_EQ(bench.err, bench.image.name +
                             ": damaged module chain at file offset 11000h: its span runs past the module-area end; "
                             "nothing was released.\n");
}

// The window holds one 64 KB bank at a time. Moving on to the second must first save the changes
// made in the first, or the released logo would be back in the file. The walk doesn't return, so a
// later search for a module of the first bank finds nothing.
TEST(Release, FindsAModuleOfTheSecondBankAfterWritingTheFirst) {
    SampleMember ncr = member_of_span("NCR.BIN", 0x0800, 0x900, 2);
    SampleMember aha = member_of_span("AHA.BIN", 0x1000, 0x700, 3);
    EditBench bench(image_of({member_of_span("VGA.BIN", 0x7000, 0x1000), member_of_span("LOGO.BIN", 0x4000, 0x800, 4)},
                             {ncr, aha}, true));
    // A release in the first 64 KB, then one that has to walk on into the second.
    EXPECT_EQ(release_module(bench.console, bench.image, 0x4000, catalogue_entry(kCodeLogo).name), ReleaseResult::Released);
    const std::vector<std::uint8_t> first_bank = bench.window(0, kWindowSize);
    EXPECT_EQ(release_module(bench.console, bench.image, 0x0800, catalogue_entry(kCodeNcr).name), ReleaseResult::Released);
    EXPECT_EQ(bench.printed(), "[Logo] ROM is released[NCR] ROM is released");
    EXPECT_EQ(bench.image.window_origin, 0x10000u);
    EXPECT_EQ(bench.image.window_bank, 2);
    // NCR.BIN stood first in this bank, so AHA.BIN now starts at 0.
    EXPECT_EQ(bench.window(0, 0x700), module_bytes(aha));
    const std::vector<std::uint8_t> file = bench.file_bytes();
    EXPECT_TRUE(std::equal(first_bank.begin(), first_bank.end(), file.begin()));  // the first release is kept

    // The first 64 KB is out of reach now.
    EXPECT_EQ(release_module(bench.console, bench.image, 0x7000, catalogue_entry(kCodeVga).name), ReleaseResult::NotFound);
}

// An empty first chain, or one that ends at free space, does not move the walk on; the second
// 64 KB is looked at in the file, and the window moves on only to a module of the segment
// there. A damaged first chain stops the release before the second 64 KB is looked at.
TEST(Release, FindsTheModuleOfTheSecondBankBehindAFirstChainThatDoesNotMoveOn) {
    const SampleMember aha = member_of_span("AHA.BIN", 0x1000, 0x700, 3);
    SampleMember odd = member_of_span("ODD.BIN", 0x4000, 0x400, 4);
    odd.method = "-lh1-";
    SampleMember stray = member_of_span("", 0x4000, 28, 4);  // a 28-byte stray header, erased space behind
    stray.method = "-lh1-";
    struct Case {
        const char* what;
        std::vector<SampleMember> first;
        std::uint16_t segment;
        ReleaseResult result;
        const char* printed;
    };
    const Case cases[] = {
        {"empty first chain", {}, 0x0800, ReleaseResult::Released, "[NCR] ROM is released"},
        {"first chain ends at free space", {stray}, 0x0800, ReleaseResult::Released, "[NCR] ROM is released"},
        {"first chain damaged by a failing header", {odd}, 0x0800, ReleaseResult::Damaged, ""},
        {"no module of the segment in either", {}, 0x4000, ReleaseResult::NotFound, "Can't found [Logo] ROM..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditBench bench(image_of(c.first, {member_of_span("NCR.BIN", 0x0800, 0x900, 2), aha}, true));
        const ComponentCode code = c.segment == 0x0800 ? kCodeNcr : kCodeLogo;
        EXPECT_EQ(release_module(bench.console, bench.image, c.segment, catalogue_entry(code).name), c.result);
        EXPECT_EQ(bench.printed(), c.printed);
        const bool found = c.result == ReleaseResult::Released;
        EXPECT_EQ(bench.image.window_origin, found ? 0x10000u : 0u);
        EXPECT_EQ(bench.image.window_bank, found ? 2 : 1);
        if (found) {
            EXPECT_EQ(bench.window(0, 0x700), module_bytes(aha));
        }
        EXPECT_EQ(bench.file_bytes(), bench.original);  // nothing written yet
    }
}

// Here the first chain holds a module and ends normally, so the walk does move the window on, even
// though the second bank turns out to be empty. That differs from the empty first chain above,
// where a search without a hit leaves the window in place.
TEST(Release, AnEmptySecondBankFindsNothing) {
    EditBench bench(image_of({member_of_span("VGA.BIN", 0x7000, 0x1000)}, {}, true));
    EXPECT_EQ(release_module(bench.console, bench.image, 0x0800, catalogue_entry(kCodeNcr).name), ReleaseResult::NotFound);
    EXPECT_EQ(bench.image.window_origin, 0x10000u);
    EXPECT_EQ(bench.file_bytes(), bench.original);  // nothing changed, nothing written
}
