// The encoder's items against the plain reference (tests/plain_encoder.h), item by item: every
// literal, match length and position code, on text, noise, real option ROMs and the long
// structured repeats (runs, short periods, picture rows) where the fast search takes its
// shortcuts, and on inputs coded one after another in one run, which find the text buffer as
// the input before left it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/lzh_corpus.h"
#include "tests/plain_encoder.h"
#include "tests/support/sample_sources.h"

namespace {

// The items the encoder sent for `input`, read back from its stream (no size limit).
std::vector<Item> encoder_items(const Bytes& input, Lh5Workspace& workspace) {
    const EncodeRun run = run_encoder(input, workspace, true);
    const StreamTrace trace = read_lh5_stream(run.data, input.size());
    EXPECT_EQ(trace.error, "");
    return all_items(trace);
}

// Shows where two item sequences first differ.
std::string first_difference(const std::vector<Item>& expected, const std::vector<Item>& got) {
    std::size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
    auto show = [](const std::vector<Item>& items, std::size_t k) {
        if (k >= items.size()) return std::string("(end)");
        const Item& item = items[k];
        return item.symbol < 256 ? "literal " + std::to_string(item.symbol)
                                 : "match " + std::to_string(item.symbol - 253) + " code " + std::to_string(item.position);
    };
    return "item " + std::to_string(i) + " of " + std::to_string(expected.size()) + ": expected " + show(expected, i) +
           ", got " + show(got, i);
}

// Codes the inputs one after another in one workspace, as a run does, and holds each input's
// items to the reference's.
void expect_reference_items(const std::vector<Sample>& samples) {
    std::vector<Bytes> inputs;
    for (const Sample& s : samples) inputs.push_back(s.input);
    const std::vector<std::vector<Item>> expected = plain_encoder_items(inputs);
    auto workspace = std::make_unique<Lh5Workspace>();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name);
        const std::vector<Item> got = encoder_items(samples[i].input, *workspace);
        EXPECT_TRUE(got == expected[i]) << first_difference(expected[i], got);
    }
}

Bytes repeated(const Bytes& unit, std::size_t size) {
    Bytes bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), unit.begin(), unit.end());
    bytes.resize(size);
    return bytes;
}

// The pixel rows of a 16-colour bitmap of diagonal bands, `width` pixels wide: rows that repeat
// with a shift, as a logo's do.
Bytes banded_rows(std::int32_t width, std::int32_t height) {
    const Bytes file = build_sample_bitmap(sample_banded_bitmap(width, height));
    return Bytes(file.begin() + 118, file.end());
}

// Noise with a block of it seen again `distance` bytes later: at the edge of the dictionary.
Bytes repeat_at(std::size_t distance) {
    const Bytes noise = random_bytes(distance + 600, 21);
    Bytes bytes(noise.begin(), noise.begin() + static_cast<long>(distance));
    bytes.insert(bytes.end(), noise.begin(), noise.begin() + 300);
    bytes.insert(bytes.end(), noise.begin() + 100, noise.begin() + 400);
    return bytes;
}

// Three copies of 255 bytes X, the first followed by 'a' and the other two by 'b', each after
// the same two bytes, among noise: the first two part at their 256th byte, under a node 255
// bytes deep, and the third is a run of 256-byte matches that reaches that node's child. A
// string with X's first 100 bytes before them and one after them then reports the position
// recorded at the node above: the one the third copy's step carried there.
Bytes repeat_under_a_deep_node() {
    const Bytes x = random_bytes(255, 7);
    const Bytes noise = random_bytes(2000, 8);
    auto part = [&noise](Bytes& b, std::size_t at, std::size_t n) {
        b.insert(b.end(), noise.begin() + static_cast<long>(at), noise.begin() + static_cast<long>(at + n));
    };
    auto prefix = [&x](Bytes& b, std::uint8_t after) {
        b.insert(b.end(), x.begin(), x.begin() + 100);
        b.push_back(after);
    };
    Bytes b;
    b.reserve(2000);
    part(b, 0, 300);
    prefix(b, 'W');
    part(b, 300, 50);
    for (const std::uint8_t end : {'a', 'b', 'b'}) {
        b.push_back('d');
        b.push_back('c');
        b.insert(b.end(), x.begin(), x.end());
        b.push_back(end);
        part(b, 400 + b.size() % 7 * 60, 50);
    }
    prefix(b, 'V');
    part(b, 1000, 300);
    return b;
}

}  // namespace

TEST(EncoderReference, StructuredRepeats) {
    Bytes rows_then_text = banded_rows(320, 90);
    const Bytes text = word_text(20000, 5);
    rows_then_text.insert(rows_then_text.end(), text.begin(), text.end());
    expect_reference_items({
        {"70000 zero bytes", Bytes(70000, 0)},
        {"a 2-byte period", repeated({'a', 'b'}, 40000)},
        {"a 3-byte period", repeated({1, 2, 3}, 20000)},
        {"a 32-byte period", repeated(random_bytes(32, 3), 30000)},
        {"a 255-byte period", repeated(random_bytes(255, 4), 30000)},
        {"a 257-byte period", repeated(random_bytes(257, 5), 30000)},
        {"640-pixel diagonal rows", banded_rows(640, 220)},
        {"33-pixel diagonal rows", banded_rows(33, 2000)},
        {"rows, then text", rows_then_text},
        {"a repeat that reaches a node 255 bytes deep", repeat_under_a_deep_node()},
        {"runs of 300 and 7 of changing bytes", [] {
             Bytes b;
             for (unsigned i = 0; b.size() < 60000; ++i) b.insert(b.end(), i % 3 == 0 ? 300 : 7, static_cast<std::uint8_t>(i % 5));
             return b;
         }()},
    });
}

TEST(EncoderReference, TextNoiseAndCopies) {
    std::vector<Sample> samples = {
        {"text", word_text(60000, 1)},
        {"noise", random_bytes(20000, 2)},
        {"a repeat 8191 bytes back", repeat_at(8191)},
        {"a repeat 8192 bytes back", repeat_at(8192)},
    };
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        samples.push_back({"copies, seed " + std::to_string(seed), copy_heavy_input(seed, 50000)});
    }
    expect_reference_items(samples);
}

TEST(EncoderReference, OptionRoms) {
    const std::vector<Sample> roms = option_roms();
    if (roms.empty()) GTEST_SKIP() << "no option ROMs (Debian packages seabios, ipxe-qemu)";
    expect_reference_items(roms);
}
