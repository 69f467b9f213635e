// Crafted and damaged images: whatever the headers of a chain say, listing, release and
// insertion stay inside the window, change nothing outside the module area, and never send a
// control byte other than the line feed to the console. Run under AddressSanitizer, any read
// or write outside a buffer fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "components/catalogue.h"
#include "image/chain.h"
#include "image/edit_session.h"
#include "image/insert.h"
#include "image/listing.h"
#include "image/release.h"
#include "tests/support/sample_image.h"
#include "platform/console.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

// Builds one image for each seed from 1 to 400 and applies four random operations to it: listing,
// release or insertion. After each, the bytes outside the module area are compared with those
// before it, and at the end the collected output is searched for control bytes. All random choices
// of a round come from one generator, so a failing seed repeats its round in the same build, while
// adding or moving a draw changes what follows it. Generated modules and operations share this
// list of segments, so that releases and insertions often meet a module that is there.
constexpr std::uint16_t kSegments[] = {0x7000, 0x0800, 0x1000, 0x4000, 0xC800};

// A header of random shape: mostly plausible, sometimes not at all.
SampleMember random_member(std::mt19937& rng) {
    // Gives 0 to n - 1; n must not be 0.
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    SampleMember m;
    std::string name(pick(12), 'N');
    // About a quarter of the characters are control bytes 00h to 1Fh, which give expect_printable
    // something to catch. The name may also be empty.
    for (char& c : name) c = static_cast<char>(pick(4) == 0 ? pick(0x20) : 'A' + pick(26));
    m.name = name;
    m.segment = kSegments[pick(5)];
    m.offset = static_cast<std::uint16_t>(pick(3));
    m.data = sample_data(pick(4) == 0 ? pick(0x6000) : pick(0x800), pick(1000));
    static const char* const methods[] = {"-lh5-", "-lh0-", "-lh5-", "-lh1-", "-LH5-"};
    m.method = methods[pick(5)];
    // From here on a header may contradict its member: the fields set replace the true values,
    // while the data stays as it is.
    if (pick(6) == 0) m.header_size = static_cast<std::uint8_t>(pick(256));
    // One in eight of these sizes lies just below 2^32, where a 32-bit sum wraps: FFFFF000h +
    // 1000h gives 0. The others reach 11FFFh, more than 16 bits hold.
    if (pick(6) == 0) m.compressed_size = pick(8) == 0 ? 0xFFFF0000u + pick(0x10000) : pick(0x12000);
    if (pick(8) == 0) m.original_size = static_cast<std::uint32_t>(rng());
    return m;
}

SampleImage random_image(std::mt19937& rng) {
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    SampleImage layout;
    layout.size = pick(2) == 0 ? 0x20000 : 0x40000;
    layout.marker = pick(5) != 0;
    // A third of the images take any 16-bit value as the end of the area, even a very low one; the
    // rest stay within 8000h to FFFFh.
    layout.area_end = static_cast<std::uint16_t>(pick(3) == 0 ? rng() : 0x8000 + pick(0x8000));
    layout.bios.data = sample_data(pick(0x400), 5);
    if (pick(4) == 0) layout.bios.compressed_size = pick(0x14000);
    if (pick(8) == 0) layout.bios.header_size = static_cast<std::uint8_t>(pick(256));
    for (std::uint32_t n = pick(8); n > 0; --n) layout.modules.push_back(random_member(rng));
    for (std::uint32_t n = pick(6); n > 0; --n) layout.second_bank.push_back(random_member(rng));
    return layout;
}

// The window bytes outside the module area of the bank it holds.
std::vector<std::uint8_t> outside_area(const EditSession& image) {
    std::vector<std::uint8_t> bytes(image.window.begin(), image.window.begin() + std::min(image.geometry.area_start, kWindowSize));
    if (image.geometry.area_end < kWindowSize) bytes.insert(bytes.end(), image.window.begin() + image.geometry.area_end, image.window.end());
    return bytes;
}

void expect_printable(const std::string& text, std::uint32_t seed) {
    for (char c : text) {
        // Where char is signed, bytes from 80h up would be negative and fail the comparison,
        // though they are allowed.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') continue;
        ASSERT_TRUE(u >= 0x20 && u != 0x7F) << "control byte " << int(u) << " with seed " << seed;
    }
}

}  // namespace

TEST(CraftedImages, EditsAndListingsStayInsideTheWindowAndTheModuleArea) {
    TempDir dir;
    const std::string path = dir.file("CRAFTED.BIN");
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        ASSERT_TRUE(write_file(path, build_sample_image(random_image(rng))));
        std::string out, err;
        Console console = capturing_console(&out, &err);
        EditSession image;
        ASSERT_EQ(open_edit_session(console, path, image), SetupResult::Ready);

        for (int op = 0; op < 4; ++op) {
            const int bank = image.window_bank;
            const std::vector<std::uint8_t> before = outside_area(image);
            const std::uint16_t segment = kSegments[rng() % 5];
            switch (rng() % 3) {
            case 0:
                list_modules(console, image, label_for_segment);
                break;
            case 1:
                release_module(console, image, segment, catalogue_entry(kCodeVga).name);
                break;
            default: {
                std::vector<std::uint8_t> bytes = build_member(random_member(rng));
                bytes.resize(bytes.size() * (1 + rng() % 3) / 2);  // short, whole, or with surplus
                File stream(std::tmpfile());
                ASSERT_NE(stream, nullptr);
                if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
                std::rewind(stream.get());
                ModuleFile file{std::move(stream), "NEW.ROM"};
                insert_module(console, image, file, segment, "CRAFTED.BIN");
                break;
            }
            }
            if (image.window_bank == bank) {
                EXPECT_EQ(outside_area(image), before) << "seed " << seed << " changed bytes outside the module area";
            }
        }
        console_flush(console);
        expect_printable(out, seed);
        commit_edit_session(image);
    }
}
