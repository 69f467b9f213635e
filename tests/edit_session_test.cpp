// The edit session: its set-up from a file, the window on the image's bytes, the move to the
// second 64 KB, the write-back to the working copy, the commit, and a session on bytes alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "image/edit_session.h"
#include "tests/support/sample_image.h"
#include "platform/console.h"
#include "tests/support/files.h"

namespace {

struct Opened {
    SetupResult result;
    EditSession session;
    std::string out;     // what set-up printed on standard output
    std::string err;     // what it printed on standard error
};

Opened set_up(const std::string& path) {
    Opened s;
    Console console = capturing_console(&s.out, &s.err);
    s.result = open_edit_session(console, path, s.session);
    console_flush(console);
    return s;
}

Opened set_up_bytes(const TempDir& dir, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir.file("IMAGE.BIN");
    EXPECT_TRUE(write_file(path, bytes));
    return set_up(path);
}

}  // namespace

TEST(EditSession, TheWindowHoldsTheFirstBankOfTheImagesBytes) {
    struct Case {
        const char* what;
        std::uint32_t size;
        std::uint32_t origin;
        int bank;
    };
    for (const Case& c : {Case{"128 KB", 0x20000, 0x10000, 1}, Case{"256 KB", 0x40000, 0, 1}, Case{"a longer file", 0x50000, 0x10000, 1}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SampleImage layout;
        layout.size = c.size == 0x40000 ? 0x40000 : 0x20000;
        std::vector<std::uint8_t> bytes = build_sample_image(layout);
        bytes.resize(c.size, 0x77);
        bytes[c.origin + 0x25C] = 0x5A;
        Opened s = set_up_bytes(dir, bytes);
        ASSERT_EQ(s.result, SetupResult::Ready);
        EXPECT_EQ(s.session.geometry.file_size, c.size);
        EXPECT_EQ(s.session.bytes.size(), std::min<std::size_t>(c.size, 0x40000));  // 256 KB at most
        EXPECT_EQ(s.session.window_origin, c.origin);
        EXPECT_EQ(s.session.window_bank, c.bank);
        ASSERT_EQ(s.session.window.size(), kWindowSize);
        EXPECT_EQ(s.session.window[0x25C], 0x5A);
        EXPECT_EQ(0, std::memcmp(s.session.window.data(), bytes.data() + c.origin, kWindowSize));
        EXPECT_FALSE(s.session.read_only);
        EXPECT_EQ(s.out + s.err, "");
    }
}

TEST(EditSession, FilesShorterThan128KAreRefusedUntouched) {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    std::vector<std::uint8_t> bytes(0x1FFFF, 0xFF);
    ASSERT_TRUE(write_file("IMAGE.BIN", bytes));
    Opened s = set_up("IMAGE.BIN");
    EXPECT_EQ(s.result, SetupResult::TooShort);
    EXPECT_EQ(s.err, std::string("IMAGE.BIN") + " is 131071 bytes long, too short for a BIOS image (128 KB or 256 KB).\n");
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.session.file, nullptr);
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);

    Opened missing = set_up("MISSING.BIN");
    EXPECT_EQ(missing.result, SetupResult::NotFound);
    EXPECT_EQ(missing.out, "MISSING.BIN file not found");
}

// The move writes back first what the window holds that the file lacks (with or without being
// asked to), a clean window only when asked, and then shows the second 64 KB.
TEST(EditSession, TheMoveToTheSecondBankWritesBackOnlyWhatTheFileLacks) {
    const std::vector<std::uint8_t> bytes = large_image_with_marked_banks();
    for (bool write_first : {false, true}) {
        for (bool dirty : {false, true}) {
            SCOPED_TRACE(std::to_string(write_first) + std::to_string(dirty));
            TempDir dir;
            Opened s = set_up_bytes(dir, bytes);
            ASSERT_EQ(s.result, SetupResult::Ready);
            if (dirty) {
                s.session.window[0x9000] = 0x5A;
                s.session.window_dirty = true;
            }
            ASSERT_TRUE(move_to_second_bank(s.session, write_first));
            EXPECT_EQ(s.session.window_origin, 0x10000u);
            EXPECT_EQ(s.session.window_bank, 2);
            EXPECT_EQ(s.session.window[0x10], 0x22);
            EXPECT_FALSE(s.session.window_dirty);
            EXPECT_EQ(s.session.working.path.empty(), !(write_first || dirty));
            EXPECT_TRUE(commit_edit_session(s.session));
            std::vector<std::uint8_t> expected = bytes;
            if (dirty) expected[0x9000] = 0x5A;
            EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), expected);
        }
    }
}

// Another program cuts the image short while the run holds it: the run's writes are refused
// rather than put into a working copy of a file that is no longer the one it read.
TEST(EditSession, AnImageCutShortSinceTheSetUpTakesNoWrite) {
    TempDir dir;
    Opened s = set_up_bytes(dir, large_image_with_marked_banks());
    ASSERT_EQ(s.result, SetupResult::Ready);
    std::filesystem::resize_file(dir.file("IMAGE.BIN"), 0x18000);
    s.session.window[0] = 0x12;
    s.session.window_dirty = true;
    EXPECT_FALSE(move_to_second_bank(s.session, false));
    EXPECT_TRUE(s.session.write_failed);
    EXPECT_EQ(s.session.window_origin, 0u);
    EXPECT_FALSE(write_back(s.session));
    EXPECT_FALSE(commit_edit_session(s.session));
    EXPECT_EQ(std::filesystem::file_size(dir.file("IMAGE.BIN")), 0x18000u);  // nothing was written or committed
}

TEST(EditSession, WriteBackStoresTheWindowAtItsOriginAndAfterNoChangeLeavesTheFileIdentical) {
    for (std::uint32_t size : {0x20000u, 0x40000u}) {
        SCOPED_TRACE(size);
        TempDir dir;
        SampleImage layout;
        layout.size = size;
        layout.bios.data = sample_data(0x3000, 9);
        layout.modules.push_back({"VGA.BIN", 0x7000, 0, sample_data(0x900, 3), "-lh0-", {}, {}, {}});
        std::vector<std::uint8_t> bytes = build_sample_image(layout);
        Opened s = set_up_bytes(dir, bytes);
        ASSERT_EQ(s.result, SetupResult::Ready);
        EXPECT_TRUE(write_back(s.session));
        if (size == 0x40000) {
            EXPECT_TRUE(move_to_second_bank(s.session, true));
        }
        s.session.window[0] = 0x12;
        s.session.window[0xFFFF] = 0x34;
        EXPECT_TRUE(write_back(s.session));
        EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);  // not before the commit
        EXPECT_TRUE(commit_edit_session(s.session));
        bytes[0x10000] = 0x12;
        bytes[0x1FFFF] = 0x34;
        EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);
    }
}

// The 64 KB the window does not hold are the run's bytes: the first 64 KB as the run left it
// once the window has moved on, while the image itself keeps its old bytes until the commit.
// A session that goes without its commit leaves the image as it was and no working copy.
TEST(EditSession, TheOtherBankIsTheRunsAndAnUncommittedSessionLeavesNothing) {
    TempDir dir;
    const std::vector<std::uint8_t> bytes = large_image_with_marked_banks();
    {
        Opened s = set_up_bytes(dir, bytes);
        ASSERT_EQ(s.result, SetupResult::Ready);
        std::optional<ChainBank> other = other_chain_bank(s.session);
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(other->file_origin, 0x10000u);
        EXPECT_EQ(other->bytes[0x10], 0x22);

        s.session.window[0x10] = 0x33;
        s.session.window_dirty = true;
        ASSERT_TRUE(move_to_second_bank(s.session, false));
        ASSERT_FALSE(s.session.working.path.empty());  // the write went to a working copy
        other = other_chain_bank(s.session);
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(other->file_origin, 0u);
        EXPECT_EQ(other->bytes[0x10], 0x33);
        EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);
    }
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path)) ++files;
    EXPECT_EQ(files, 1u);  // the image alone: the working copy went with the session
}

// The other 64 KB of a 256 KB image written whole: into the run's bytes and the working copy at
// once, in either half, and refused for an image without another 64 KB.
TEST(EditSession, TheOtherBankWrittenWholeGoesIntoTheRunsBytesAndTheWorkingCopy) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = large_image_with_marked_banks();
    Opened s = set_up_bytes(dir, bytes);
    ASSERT_EQ(s.result, SetupResult::Ready);
    const std::vector<std::uint8_t> second(kWindowSize, 0x5E);
    ASSERT_TRUE(write_other_bank(s.session, second));
    EXPECT_EQ(s.session.bytes[0x10010], 0x5E);
    EXPECT_FALSE(s.session.window_dirty);  // the window's bytes are not written by it
    ASSERT_TRUE(move_to_second_bank(s.session, false));
    EXPECT_EQ(s.session.window[0x10], 0x5E);
    const std::vector<std::uint8_t> first(kWindowSize, 0x1F);
    ASSERT_TRUE(write_other_bank(s.session, first));
    EXPECT_TRUE(commit_edit_session(s.session));
    std::copy(first.begin(), first.end(), bytes.begin());
    std::copy(second.begin(), second.end(), bytes.begin() + 0x10000);
    EXPECT_EQ(read_file(dir.file("IMAGE.BIN")), bytes);

    Opened small = set_up_bytes(dir, build_sample_image(SampleImage{}));
    ASSERT_EQ(small.result, SetupResult::Ready);
    EXPECT_FALSE(write_other_bank(small.session, second));
    EXPECT_TRUE(small.session.write_failed);
}

// A session on bytes alone: the geometry, the window and the move work as on a file; writes
// keep the edits in the bytes, and nothing else is touched.
TEST(EditSession, ASessionOnBytesAloneEditsItsBytes) {
    const std::vector<std::uint8_t> bytes = large_image_with_marked_banks();
    EditSession session;
    ASSERT_TRUE(start_session_on_bytes(session, "MEMORY.BIN", bytes, bytes.size()));
    EXPECT_EQ(session.file, nullptr);
    EXPECT_EQ(session.window[0x10], 0x11);
    session.window[0x10] = 0x44;
    session.window_dirty = true;
    ASSERT_TRUE(move_to_second_bank(session, false));
    EXPECT_EQ(session.window[0x10], 0x22);
    EXPECT_EQ(session.bytes[0x10], 0x44);
    EXPECT_FALSE(session.write_failed);
    EXPECT_TRUE(commit_edit_session(session));

    // Bytes shorter than the image's size: what they lack reads as erased.
    EditSession cut;
    ASSERT_TRUE(start_session_on_bytes(cut, "CUT.BIN", std::span(bytes).first(0x18000), 0x40000));
    ASSERT_TRUE(move_to_second_bank(cut, false));
    EXPECT_EQ(cut.window[0x10], 0x22);
    EXPECT_EQ(cut.window[0xFFFF], 0xFF);
    EditSession small;
    EXPECT_FALSE(start_session_on_bytes(small, "SMALL.BIN", std::vector<std::uint8_t>(0x1FFFF, 0xFF), 0x1FFFF));
}
