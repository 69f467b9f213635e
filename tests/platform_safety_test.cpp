// The platform pieces of safe editing on their own: file identity, the standard descriptors
// filled at start-up, the table of files a terminating signal removes, and the copy that fills
// a working copy. What touches the
// process as a whole (descriptors, signal dispositions) runs in a forked child.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <functional>

#include "platform/commit.h"
#include "platform/file_identity.h"
#include "platform/leftovers.h"
#include "platform/signal_cleanup.h"
#include "platform/standard_descriptors.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Runs `body` in a forked child and returns its wait status; the child exits with what `body`
// returns.
int in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}
#endif

}  // namespace

TEST(FileIdentity, NamesOfOneFileAreTheSameFile) {
#ifdef _WIN32
    GTEST_SKIP() << "makes symbolic links, which wine cannot make";
#else
    TempDir dir;
    ScopedCwd cwd(dir.path);
    ASSERT_TRUE(write_file("A.BIN", {1, 2, 3}));
    ASSERT_TRUE(write_file("COPY.BIN", {1, 2, 3}));
    fs::create_hard_link("A.BIN", "HARD.BIN");
    fs::create_symlink("A.BIN", "SOFT.BIN");
    fs::create_directory("sub");
    struct Case {
        const char* other;
        bool same;
    };
    const Case cases[] = {
        {"A.BIN", true},   {"./A.BIN", true},   {"sub/../A.BIN", true}, {"HARD.BIN", true},
        {"SOFT.BIN", true}, {"COPY.BIN", false}, {"MISSING.BIN", false}, {"sub", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_file("A.BIN", c.other), c.same) << c.other;
        EXPECT_EQ(same_file(c.other, "A.BIN"), c.same) << c.other;
    }
    EXPECT_FALSE(same_file("MISSING.BIN", "MISSING.BIN"));  // nothing is no file
    std::FILE* open = std::fopen("A.BIN", "rb");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(same_file(open, "SOFT.BIN"));
    EXPECT_FALSE(same_file(open, "COPY.BIN"));
    fs::rename("COPY.BIN", "A.BIN");  // the name now denotes another file; the open one is unchanged
    EXPECT_FALSE(same_file(open, "A.BIN"));
    EXPECT_TRUE(same_file(open, "HARD.BIN"));
    std::fclose(open);
#endif
}

TEST(StandardDescriptors, ClosedOnesTakeTheNullDeviceAndNoFile) {
#ifdef _WIN32
    GTEST_SKIP() << "runs its check in a forked child, and Windows has no fork, nor /dev/null";
#else
    TempDir dir;
    const std::string path = dir.file("IMAGE.BIN");
    ASSERT_TRUE(write_file(path, Bytes{0}));
    for (int closed : {0, 1, 2}) {
        SCOPED_TRACE(closed);
        const int status = in_child([&] {
            ::close(closed);
            open_missing_standard_descriptors();
            const int file = ::open(path.c_str(), O_RDWR);
            struct stat standard {}, null_device {};
            if (::fstat(closed, &standard) != 0 || ::stat("/dev/null", &null_device) != 0) return 2;
            const bool is_null = S_ISCHR(standard.st_mode) && standard.st_rdev == null_device.st_rdev;
            return file > 2 && is_null ? 0 : 1;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
#endif
}

TEST(SignalCleanup, ATerminatingSignalRemovesTheFilesAndEndsTheProcess) {
#ifdef _WIN32
    GTEST_SKIP() << "sends POSIX signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT), which Windows does not have";
#else
    TempDir dir;
    const std::string entered = dir.file("kelpixAAAAAA");
    const std::string other = dir.file("KEEP.BIN");
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        ASSERT_TRUE(write_file(entered, {1}));
        ASSERT_TRUE(write_file(other, {2}));
        const int status = in_child([&] {
            struct rlimit no_core {0, 0};  // SIGQUIT would dump core
            ::setrlimit(RLIMIT_CORE, &no_core);
            std::signal(signal_number, SIG_DFL);
            if (!signal_cleanup_add(entered)) return 2;
            install_signal_handlers();
            ::raise(signal_number);
            return 3;  // not reached: the signal ends the process
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_FALSE(fs::exists(entered));
        EXPECT_TRUE(fs::exists(other));
    }
#endif
}

TEST(SignalCleanup, IgnoredSignalsStayIgnoredAndPipesNoLongerKill) {
#ifdef _WIN32
    GTEST_SKIP() << "raises SIGPIPE and SIGXFSZ, which Windows does not have";
#else
    TempDir dir;
    const std::string entered = dir.file("kelpixBBBBBB");
    ASSERT_TRUE(write_file(entered, {1}));
    const int status = in_child([&] {
        std::signal(SIGINT, SIG_IGN);  // as a shell starts a background job
        std::signal(SIGPIPE, SIG_DFL);
        signal_cleanup_add(entered);
        install_signal_handlers();
        ::raise(SIGINT);
        ::raise(SIGPIPE);
        ::raise(SIGXFSZ);
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(entered));
#endif
}

TEST(SignalCleanup, TheTableHoldsWhatFitsAndTakesFilesOutAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "runs its check in a forked child, and Windows has no fork";
#else
    TempDir dir;
    auto entry = [&](std::size_t i) { return dir.file(std::to_string(i) + ".TMP"); };
    const int status = in_child([&] {
        // Fills every free slot: all of them, unless an earlier test of this process left files
        // in the table.
        std::size_t added = 0;
        while (added <= kSignalCleanupSlots && signal_cleanup_add(entry(added))) ++added;
        if (added == 0 || added > kSignalCleanupSlots) return 1;
        if (signal_cleanup_add(dir.file("ONE.MORE"))) return 2;  // full
        signal_cleanup_remove(entry(added / 2));
        if (!signal_cleanup_add(dir.file("ONE.MORE"))) return 3;  // a slot is free again
        signal_cleanup_remove(dir.file("ONE.MORE"));
        if (signal_cleanup_add(std::string(kSignalCleanupPathSize, 'x'))) return 4;  // too long
        if (!signal_cleanup_add(std::string(kSignalCleanupPathSize - 1, 'x'))) return 5;  // just fits
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

// The copy that fills a working copy: every byte of the source from its start, behind what the
// destination holds, the source's position kept. A destination the system copies into within
// its own cache (another file), and one it cannot (a pipe), where the bytes go through a buffer.
TEST(WorkingCopyFill, CopiesEveryByteFromTheStartBehindTheDestinationsBytes) {
    TempDir dir;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{0x8001}, std::size_t{0x40003}}) {
        SCOPED_TRACE(size);
        Bytes source(size);
        for (std::size_t i = 0; i < size; ++i) source[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        ASSERT_TRUE(write_file(dir.file("FROM.BIN"), source));
        File from = open_file(dir.file("FROM.BIN"), "rb");
        ASSERT_NE(from, nullptr);
        ASSERT_EQ(std::fseek(from.get(), static_cast<long>(size / 2), SEEK_SET), 0);

        File to = open_file(dir.file("TO.BIN"), "w+b");
        ASSERT_NE(to, nullptr);
        ASSERT_EQ(std::fwrite("AB", 1, 2, to.get()), 2u);  // buffered in the stream, not yet in the file
        EXPECT_TRUE(copy_whole_file(from.get(), to.get()));
        EXPECT_EQ(std::ftell(from.get()), static_cast<long>(size / 2));
        ASSERT_TRUE(close_file(to));
        Bytes expected = bytes_of("AB");
        expected.insert(expected.end(), source.begin(), source.end());
        EXPECT_EQ(read_file(dir.file("TO.BIN")), expected);

#ifndef _WIN32
        if (size > 0x10000) continue;  // what the pipe holds without a reader
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        File into_pipe(::fdopen(ends[1], "wb"));
        ASSERT_NE(into_pipe, nullptr);
        EXPECT_TRUE(copy_whole_file(from.get(), into_pipe.get()));
        into_pipe.reset();
        Bytes piped;
        std::uint8_t piece[4096];
        for (ssize_t n; (n = ::read(ends[0], piece, sizeof piece)) > 0;) piped.insert(piped.end(), piece, piece + n);
        ::close(ends[0]);
        EXPECT_EQ(piped, source);
#endif
    }
}

// The owners of a run's own files remove them when they go, on whatever way out of their scope:
// the clean-up list its registered files, a working copy that was never committed its file (and
// one that another is moved into, its own first). The names are the image's (a dot, its name,
// ".kelpix-" and six characters).
TEST(RunFileOwners, RemoveTheirFilesWhenTheyGo) {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), Bytes(1000, 0x5A)));
    File image = open_file(dir.file("IMAGE.BIN"), "rb");
    ASSERT_NE(image, nullptr);
    const std::string stem = run_file_stem(image_target(image.get(), "IMAGE.BIN"));
    EXPECT_EQ(stem, ".IMAGE.BIN.kelpix-");
    std::string member;
    std::string copy_name;
    {
        ExitCleanup cleanup;
        cleanup.stem = stem;
        File file = create_temporary_file(cleanup, member);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(member.rfind(stem, 0), 0u) << member;
        EXPECT_EQ(member.size(), stem.size() + 6);
        WorkingCopy copy;
        ASSERT_EQ(make_working_copy(copy, image.get(), "IMAGE.BIN"), WorkingCopyStart::Made);
        copy_name = copy.path;
        EXPECT_EQ(fs::path(copy_name).filename().string().rfind(stem, 0), 0u) << copy_name;
        EXPECT_EQ(read_file(copy_name), Bytes(1000, 0x5A));
        WorkingCopy other;
        ASSERT_EQ(make_working_copy(other, image.get(), "IMAGE.BIN"), WorkingCopyStart::Made);
        const std::string replaced = other.path;
        other = std::move(copy);
        EXPECT_FALSE(fs::exists(replaced));
        EXPECT_TRUE(fs::exists(copy_name));
        EXPECT_TRUE(fs::exists(member));
        // Both are the run's own, and open: nothing left behind to remove yet.
        EXPECT_TRUE(find_leftovers(image_target(image.get(), "IMAGE.BIN")).empty());
    }
    EXPECT_FALSE(fs::exists(member));
    EXPECT_FALSE(fs::exists(copy_name));
    // A long image name is cut short where a file name could not hold the rest.
    const std::string long_stem = run_file_stem(std::string(300, 'n'));
    EXPECT_EQ(long_stem.size() + 6, 255u);
    EXPECT_EQ(run_file_stem("/a/b/c.rom"), ".c.rom.kelpix-");
}

// A working copy whose filling fails (a full disk, a file-size limit) is discarded at once: no
// stream is left to read the part that was copied from, and no file.
TEST(WorkingCopyFill, AFillThatFailsLeavesNoCopyToReadFrom) {
#ifdef _WIN32
    GTEST_SKIP() << "makes the copy fail with a file-size limit (RLIMIT_FSIZE), which Windows does not have";
#else
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), Bytes(0x40000, 0xA5)));
    const int status = in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {0x8000, 0x8000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        File image = open_file(dir.file("IMAGE.BIN"), "rb");
        WorkingCopy copy;
        if (make_working_copy(copy, image.get(), dir.file("IMAGE.BIN")) != WorkingCopyStart::Failed) return 3;
        if (copy.stream != nullptr || !copy.path.empty()) return 4;
        return names_beginning(dir.path, ".IMAGE.BIN.kelpix-").empty() ? 0 : 5;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}
