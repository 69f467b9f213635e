// A sample image on disk, opened as a run opens it, with a captured console: the bench on which
// the insertion and release tests edit the window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/edit_session.h"
#include "image/insert.h"
#include "tests/support/sample_image.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

// A member whose module span is exactly `span` (H = name length + 25, one 00h byte after it).
inline SampleMember member_of_span(const std::string& name, std::uint16_t segment, std::uint32_t span,
                                   std::uint32_t seed = 1) {
    SampleMember member;
    member.name = name;
    member.segment = segment;
    member.data = sample_data(span - name.size() - 28, seed);
    return member;
}

// A stored member of `size` bytes of made-up data.
inline SampleMember stored_member(const std::string& name, std::uint16_t segment, std::size_t size, std::uint32_t seed = 1) {
    SampleMember member;
    member.name = name;
    member.segment = segment;
    member.data = sample_data(size, seed);
    return member;
}

// The bytes of a module file: the member and its 00h byte.
inline std::vector<std::uint8_t> module_bytes(const SampleMember& member) {
    std::vector<std::uint8_t> bytes = build_member(member);
    bytes.push_back(0x00);
    return bytes;
}

// The bytes of a module file of any span, beyond what a sample member holds: a stored member
// of `span` - 1 bytes whose data after the first bytes reads FFh, and its 00h byte. Its CRC
// covers the filler, so that the member is sound.
inline std::vector<std::uint8_t> module_bytes_of_span(const std::string& name, std::uint16_t segment, std::uint32_t span) {
    SampleMember member = member_of_span(name, segment, 0x100);
    member.compressed_size = member.original_size = span - static_cast<std::uint32_t>(name.size()) - 28;
    member.data.resize(*member.compressed_size, 0xFF);
    std::vector<std::uint8_t> bytes = build_member(member);
    bytes.resize(span - 1, 0xFF);
    bytes.push_back(0x00);
    return bytes;
}

// A 256 KB image with the marker and the given chains in its two 64 KB halves.
inline SampleImage two_half_layout(std::vector<SampleMember> first, std::vector<SampleMember> second) {
    SampleImage layout;
    layout.size = 0x40000;
    layout.modules = std::move(first);
    layout.second_bank = std::move(second);
    return layout;
}

struct EditBench {
    TempDir dir;
    std::string out, err;
    Console console = capturing_console(&out, &err);
    EditSession image;
    std::vector<std::uint8_t> original;  // the image file as written

    explicit EditBench(const SampleImage& layout) : EditBench(build_sample_image(layout)) {}
    explicit EditBench(const std::vector<std::uint8_t>& bytes) : original(bytes) {
        EXPECT_TRUE(write_file(image_path(), bytes));
        EXPECT_EQ(open_edit_session(console, image_path(), image), SetupResult::Ready);
    }
    ~EditBench() { commit_edit_session(image); }

    std::string image_path() const { return dir.file("IMAGE.BIN"); }

    // Everything printed so far on standard output.
    std::string printed() {
        console_flush(console);
        return out;
    }

    // Inserts a module file holding `bytes`, named `name`, carrying `check`.
    InsertResult insert_bytes(const std::vector<std::uint8_t>& bytes, std::uint16_t segment,
                              const std::string& name = "NEW.ROM", PlacementCheck check = {}) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(write_file(path, bytes));
        ModuleFile file{open_file(path, "rb"), name, std::move(check)};
        EXPECT_NE(file.stream, nullptr);
        return insert_module(console, image, file, segment, "IMAGE.BIN");
    }
    InsertResult insert(const SampleMember& member, std::uint16_t segment) {
        return insert_bytes(module_bytes(member), segment);
    }

    // The image as the run has written it so far: its working copy, once a write has made one
    // (the image itself changes only when the run commits).
    std::vector<std::uint8_t> file_bytes() const {
        const std::string written = image.working.path.empty() ? image_path() : image.working.path;
        return read_file(written).value_or(std::vector<std::uint8_t>{});
    }
    // The window bytes from `at`, `count` of them.
    std::vector<std::uint8_t> window(std::uint32_t at, std::uint32_t count) const {
        return {image.window.begin() + at, image.window.begin() + at + count};
    }
};

// A step's surroundings: a current directory of its own (compressions write there), a captured
// console and an environment the test fills.
struct StepSurroundings {
    TempDir dir;
    ScopedCwd cwd{dir.path};
    std::string out, err;
    Console console = capturing_console(&out, &err);
    Environment environment;
};

// The window offsets of the modules of the bank the window holds, found by stepping over spans.
inline std::vector<std::uint32_t> chain_positions(const EditSession& image) {
    std::vector<std::uint32_t> positions;
    std::uint32_t at = image.geometry.area_start;
    while (at + 32 <= image.geometry.area_end && !(image.window[at + 7] == 0xFF && image.window[at + 8] == 0xFF)) {
        positions.push_back(at);
        const std::uint32_t span = image.window[at] + (image.window[at + 7] | (image.window[at + 8] << 8)) + 3;
        at += span;
    }
    return positions;
}
