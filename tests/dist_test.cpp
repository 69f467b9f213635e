// The release files that `make dist` writes into dist/: each archive unpacked in a fresh folder
// holds what it should, and the README's tour runs from it (the Windows program under wine);
// the Linux program needs no shared library; SHA256SUMS holds the sum of each file.
//
// They run when KELPIX_DIST_DIR names the folder (`make dist` sets it) and are skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/tour.h"

namespace fs = std::filesystem;

namespace {

const char* const kTourVgaBios = "/usr/share/seabios/vgabios-stdvga.bin";

std::string text_of(const std::string& path) {
    std::optional<Bytes> bytes = read_file(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The version the build's kelpix prints ("KELPIX v1.12C").
std::string version() {
    const ProgramRun run = run_program(KELPIX_BINARY, {"--version"}, KELPIX_BUILD_DIR);
    const std::string line = run.out.substr(0, run.out.find('\n'));
    return line.rfind("KELPIX v", 0) == 0 ? line.substr(8) : std::string();
}

std::string program(const char* name) { return find_on_path(name).value_or(""); }

class Dist : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the release files are made and unpacked on Linux";
#endif
        const char* dir = std::getenv("KELPIX_DIST_DIR");
        if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "KELPIX_DIST_DIR is not set (make dist runs these)";
        dist = dir;
        name = version();
        ASSERT_FALSE(name.empty());
    }

    // Unpacked files relative to the archive's one top folder, which must be `top`.
    std::set<std::string> files_under(const std::string& root, const std::string& top) {
        std::set<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(root)) found.insert(entry.path().filename().string());
        EXPECT_EQ(found, std::set<std::string>{top});
        found.clear();
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root + "/" + top)) {
            found.insert(fs::relative(entry.path(), root + "/" + top).generic_string());
        }
        return found;
    }

    // Runs the README's tour in a fresh folder with `bin` first on the PATH (where `kelpix` is
    // the program under test) and the sample maker after it; the transcript on failure.
    void run_tour(const std::string& bin, const std::vector<std::string>& environment = {}) {
        if (!fs::exists(kTourVgaBios)) GTEST_SKIP() << "the tour's VGA BIOS " << kTourVgaBios << " is missing (package seabios)";
        const std::vector<std::string> commands = tour_commands(text_of(std::string(KELPIX_SOURCE_DIR) + "/README.md"));
        ASSERT_GE(commands.size(), 5u);
        // The sample maker alone in a folder of its own, so that `kelpix` is only ever the one in `bin`.
        TempDir tools;
        fs::copy_file(KELPIX_SAMPLE_BINARY, tools.file("kelpix-sample"));
        TempDir folder;
        std::vector<std::string> env = environment;
        env.push_back("PATH=" + bin + ":" + tools.path + ":/usr/bin:/bin");
        std::string transcript;
        for (const std::string& command : commands) {
            const ProgramRun run = run_program("/bin/sh", {"-c", command}, folder.path, env);
            transcript += "$ " + command + "\n" + run.out + run.err;
            ASSERT_EQ(run.status, 0) << transcript;
        }
        EXPECT_EQ(tour_misses(transcript), std::vector<std::string>()) << transcript;
        EXPECT_TRUE(fs::exists(folder.file("7k2mq000.bin.modules/modules.json"))) << transcript;
    }

    std::string dist;  // the folder make dist wrote
    std::string name;  // the version, as the files are named
};

// An ELF program that the system loads with no other file: no interpreter (the dynamic loader)
// and no shared library it names.
void expect_static_elf(const std::string& path) {
    const std::optional<Bytes> elf = read_file(path);
    ASSERT_TRUE(elf && elf->size() > 64) << path;
    ASSERT_EQ(std::memcmp(elf->data(), "\x7f" "ELF\x02\x01", 6), 0) << "not a 64-bit little-endian ELF file";
    auto u16 = [&](std::size_t at) { return static_cast<std::uint64_t>((*elf)[at] | (*elf)[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    auto u64 = [&](std::size_t at) { return u32(at) | u32(at + 4) << 32; };
    const std::uint64_t table = u64(32), entry_size = u16(54), count = u16(56);
    ASSERT_LE(table + entry_size * count, elf->size());
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t header = table + i * entry_size;
        const std::uint64_t type = u32(header);
        EXPECT_NE(type, 3u) << "a program interpreter (PT_INTERP): the program is linked dynamically";
        if (type != 2) continue;  // PT_DYNAMIC: its entries must name no library (DT_NEEDED)
        const std::uint64_t offset = u64(header + 8), size = u64(header + 32);
        ASSERT_LE(offset + size, elf->size());
        for (std::uint64_t at = offset; at + 16 <= offset + size && u64(at) != 0; at += 16) {
            EXPECT_NE(u64(at), 1u) << "a shared library is needed (DT_NEEDED)";
        }
    }
}

TEST_F(Dist, SumsNameEveryFileAndMatch) {
    const std::string sha256sum = program("sha256sum");
    if (sha256sum.empty()) GTEST_SKIP() << "sha256sum is not installed";
    const std::set<std::string> expected = {"kelpix-" + name + "-linux-x86_64.tar.gz", "kelpix-" + name + "-win64.zip",
                                            "kelpix_" + name + "_amd64.deb", "SHA256SUMS"};
    EXPECT_EQ(folder_entries(dist), expected);
    const ProgramRun check = run_program(sha256sum, {"--check", "--strict", "SHA256SUMS"}, dist);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "kelpix-" + name + "-linux-x86_64.tar.gz: OK\nkelpix-" + name + "-win64.zip: OK\nkelpix_" + name +
                             "_amd64.deb: OK\n");
}

TEST_F(Dist, LinuxArchiveHoldsAStaticProgramAndItsDocumentsAndRunsTheTour) {
    const std::string tar = program("tar");
    if (tar.empty()) GTEST_SKIP() << "tar is not installed";
    TempDir unpacked;
    const std::string top = "kelpix-" + name + "-linux-x86_64";
    const ProgramRun untar = run_program(tar, {"-xzf", dist + "/" + top + ".tar.gz", "-C", unpacked.path}, unpacked.path);
    ASSERT_EQ(untar.status, 0) << untar.err;
    EXPECT_EQ(files_under(unpacked.path, top), (std::set<std::string>{"kelpix", "kelpix.1", "README.md", "LICENSE", "kelpix.bash"}));
    const std::string folder = unpacked.file(top);
    expect_static_elf(folder + "/kelpix");
    EXPECT_EQ(text_of(folder + "/LICENSE"), text_of(std::string(KELPIX_SOURCE_DIR) + "/LICENSE"));
    EXPECT_EQ(text_of(folder + "/README.md"), text_of(std::string(KELPIX_SOURCE_DIR) + "/README.md"));
    EXPECT_EQ(text_of(folder + "/kelpix.1"), text_of(std::string(KELPIX_BUILD_DIR) + "/kelpix.1"));
    EXPECT_EQ(text_of(folder + "/kelpix.bash"), text_of(std::string(KELPIX_BUILD_DIR) + "/kelpix.bash"));
    // The program alone, with an empty environment and nowhere to find a library.
    const ProgramRun alone = run_program(folder + "/kelpix", {"--version"}, folder, {"PATH=/nonexistent", "LD_LIBRARY_PATH=/nonexistent"});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out.rfind("KELPIX v" + name + "\nCopyright", 0), 0u) << alone.out;
    run_tour(folder);
}

TEST_F(Dist, DebianPackageUnpackedRunsTheTour) {
    const std::string dpkg_deb = program("dpkg-deb");
    if (dpkg_deb.empty()) GTEST_SKIP() << "dpkg-deb is not installed (not a Debian system)";
    TempDir unpacked;
    const std::string deb = dist + "/kelpix_" + name + "_amd64.deb";
    ASSERT_EQ(run_program(dpkg_deb, {"-x", deb, unpacked.path}, unpacked.path).status, 0);
    const ProgramRun field = run_program(dpkg_deb, {"--field", deb, "Version"}, unpacked.path);
    EXPECT_EQ(field.out, name + "\n");
    for (const char* file : {"usr/share/doc/kelpix/copyright", "usr/share/man/man1/kelpix.1.gz",
                             "usr/share/bash-completion/completions/kelpix", "usr/share/doc/kelpix/README.md"}) {
        EXPECT_TRUE(fs::is_regular_file(unpacked.file(file))) << file;
    }
    expect_static_elf(unpacked.file("usr/bin/kelpix"));
    run_tour(unpacked.file("usr/bin"));
}

// Text written for Windows: every line ends in CR LF, and with LF alone it is `original`.
void expect_crlf_of(const std::string& text, const std::string& original, const std::string& what) {
    std::string lf;
    std::size_t bare = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf += text[i];
    }
    EXPECT_EQ(bare, 0u) << what << " has lines that end in LF alone";
    EXPECT_FALSE(text.empty() || text.back() != '\n') << what;
    EXPECT_EQ(lf, original) << what;
}

TEST_F(Dist, WindowsArchiveHoldsTheProgramAndCrLfTextsAndRunsTheTourUnderWine) {
    const std::string cmake = program("cmake");
    const std::string wine = program("wine");
    if (cmake.empty()) GTEST_SKIP() << "cmake is not installed";
    TempDir unpacked;
    const std::string top = "kelpix-" + name + "-win64";
    const ProgramRun unzip = run_program(cmake, {"-E", "tar", "xf", dist + "/" + top + ".zip"}, unpacked.path);
    ASSERT_EQ(unzip.status, 0) << unzip.err;
    EXPECT_EQ(files_under(unpacked.path, top),
              (std::set<std::string>{"kelpix.exe", "README.txt", "LICENSE.txt", "README-Windows.txt"}));
    const std::string folder = unpacked.file(top);
    expect_crlf_of(text_of(folder + "/README.txt"), text_of(std::string(KELPIX_SOURCE_DIR) + "/README.md"), "README.txt");
    expect_crlf_of(text_of(folder + "/LICENSE.txt"), text_of(std::string(KELPIX_SOURCE_DIR) + "/LICENSE"), "LICENSE.txt");
    const std::string windows_readme = text_of(folder + "/README-Windows.txt");
    std::string readme_source = text_of(std::string(KELPIX_SOURCE_DIR) + "/tools/README-Windows.txt");
    readme_source.replace(readme_source.find("@VERSION@"), 9, name);
    expect_crlf_of(windows_readme, readme_source, "README-Windows.txt");
    const std::optional<Bytes> exe = read_file(folder + "/kelpix.exe");
    ASSERT_TRUE(exe && exe->size() > 2 && (*exe)[0] == 'M' && (*exe)[1] == 'Z');

    if (wine.empty()) GTEST_SKIP() << "wine is not installed (make windows installs it)";
    // `kelpix` in the tour is the archive's kelpix.exe, run by wine in the prefix of make windows.
    TempDir bin;
    ASSERT_TRUE(write_file(bin.file("kelpix"), "#!/bin/sh\nexec " + wine + " '" + folder + "/kelpix.exe' \"$@\"\n"));
    fs::permissions(bin.file("kelpix"), fs::perms::owner_all);
    std::vector<std::string> environment;
    for (const char* variable : {"HOME", "WINEPREFIX", "WINEDEBUG", "DISPLAY"}) {
        if (const char* value = std::getenv(variable)) environment.push_back(std::string(variable) + "=" + value);
    }
    const ProgramRun version_run = run_program(bin.file("kelpix"), {"--version"}, folder, environment);
    EXPECT_EQ(version_run.out.rfind("KELPIX v" + name + "\r\n", 0), 0u) << version_run.out << version_run.err;
    run_tour(bin.path, environment);
}

}  // namespace
