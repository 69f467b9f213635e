// How the program reaches users: `make demo` on a machine without GoogleTest, `cmake --install`
// into a prefix, and the Debian package that `cpack -G DEB` makes, installed and removed again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace fs = std::filesystem;

namespace {

// Both the installed and the packaged program must print exactly this line, newline included, as
// the whole of their standard output.
const std::string kVersionLine = std::string("KELPIX v") + KELPIX_VERSION + "\n";

// The files an install lays out, relative to its prefix.
const char* const kInstalled[] = {"bin/kelpix", "share/man/man1/kelpix.1.gz", "share/doc/kelpix/README.md",
                                  "share/doc/kelpix/copyright", "share/bash-completion/completions/kelpix"};

// Returns the path, or an empty string when the program is missing. `reason` is written only on a
// miss, so several calls can share one string: with cpack and dpkg both absent it ends up naming
// dpkg, the later lookup.
std::string program_or_skip_reason(const char* name, std::string& reason) {
    std::optional<std::string> path = find_on_path(name);
    if (!path) reason = std::string(name) + " is not installed";
    return path.value_or("");
}

std::string text_of(const std::string& path) {
    std::optional<Bytes> bytes = read_file(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The licence's own words in LICENSE: everything after its copyright line and the blank line.
std::string licence_terms() {
    const std::string licence = text_of(std::string(KELPIX_SOURCE_DIR) + "/LICENSE");
    const std::size_t terms = licence.find("\n\n", licence.find("\nCopyright "));
    return terms == std::string::npos ? std::string() : licence.substr(terms + 2);
}

// What an installed tree must hold beside the program: the manual page as the build wrote it,
// gzipped without a name or a time stamp; the README; the licence in Debian's machine-readable
// copyright format, whose licence text is LICENSE's word for word; the bash completion.
void expect_documents(const std::string& root) {
    const std::string page = root + "/share/man/man1/kelpix.1.gz";
    const std::optional<Bytes> gz = read_file(page);
    ASSERT_TRUE(gz && gz->size() > 10) << page;
    EXPECT_EQ((*gz)[0], 0x1F);
    EXPECT_EQ((*gz)[1], 0x8B);
    EXPECT_EQ((*gz)[3], 0) << "the gzip header has flags (a file name?)";
    EXPECT_EQ(Bytes(gz->begin() + 4, gz->begin() + 8), Bytes(4, 0)) << "the gzip header has a time stamp";
    if (std::optional<std::string> gzip = find_on_path("gzip")) {
        ProgramRun unpacked = run_program(*gzip, {"-dc", page}, root);
        EXPECT_EQ(unpacked.out, text_of(std::string(KELPIX_BUILD_DIR) + "/kelpix.1"));
    }
    EXPECT_EQ(read_file(root + "/share/doc/kelpix/README.md"), read_file(std::string(KELPIX_SOURCE_DIR) + "/README.md"));
    EXPECT_EQ(read_file(root + "/share/bash-completion/completions/kelpix"), read_file(std::string(KELPIX_BUILD_DIR) + "/kelpix.bash"));

    const std::string copyright = text_of(root + "/share/doc/kelpix/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u) << copyright;
    EXPECT_NE(copyright.find("\n\nFiles: *\nCopyright: 2026-2027 the KELPIX authors\nLicense: Expat\n"), std::string::npos)
        << copyright;
    // The continuation lines of the License field, " ." standing for a blank line.
    std::string terms;
    std::size_t line = copyright.find("License: Expat\n");
    ASSERT_NE(line, std::string::npos);
    for (line = copyright.find('\n', line) + 1; line < copyright.size() && copyright[line] == ' ';) {
        const std::size_t end = copyright.find('\n', line);
        const std::string text = copyright.substr(line + 1, end - line - 1);
        terms += (text == "." ? std::string() : text) + "\n";
        line = end + 1;
    }
    EXPECT_EQ(line, copyright.size()) << "text after the licence's stanza";
    ASSERT_FALSE(licence_terms().empty());
    EXPECT_EQ(terms, licence_terms());
}

std::set<std::string> regular_files_under(const std::string& root) {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), root).generic_string());
    }
    return found;
}

TEST(Install, LaysOutTheProgramItsManualPageTheReadmeAndTheLicence) {
    std::string reason;
    const std::string cmake = program_or_skip_reason("cmake", reason);
    if (cmake.empty()) GTEST_SKIP() << reason;
    TempDir prefix;
    ProgramRun install = run_program(cmake, {"--install", KELPIX_BUILD_DIR, "--prefix", prefix.path}, prefix.path);
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    EXPECT_EQ(regular_files_under(prefix.path), std::set<std::string>(std::begin(kInstalled), std::end(kInstalled)));
    expect_documents(prefix.path);
    ProgramRun version = run_program(prefix.file("bin/kelpix"), {"--version"}, prefix.path);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(kVersionLine, 0), 0u) << version.out;
}

// Removes the package at the end of the test, however the test ends.
struct InstalledPackage {
    std::string dpkg;
    // An empty `dpkg` means there is nothing to remove. A failed ASSERT returns from the test
    // body, so this destructor still runs then.
    ~InstalledPackage() {
        if (!dpkg.empty()) run_program(dpkg, {"--remove", "kelpix"}, "/");
    }
};

TEST(DebianPackage, ListsInstallsRunsAndIsRemoved) {
#ifdef _WIN32
    GTEST_SKIP() << "the Debian package is made and installed on Linux only";
#else
    std::string reason;
    const std::string cpack = program_or_skip_reason("cpack", reason);
    const std::string dpkg_deb = program_or_skip_reason("dpkg-deb", reason);
    const std::string dpkg = program_or_skip_reason("dpkg", reason);
    if (cpack.empty() || dpkg_deb.empty() || dpkg.empty()) GTEST_SKIP() << reason << " (not a Debian system)";

    TempDir out;
    ProgramRun pack = run_program(cpack, {"-G", "DEB", "--config", std::string(KELPIX_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path},
                                  out.path);
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::vector<std::string> debs;
    for (const std::string& name : folder_entries(out.path)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0) debs.push_back(out.file(name));
    }
    ASSERT_EQ(debs.size(), 1u) << pack.out;

    ProgramRun contents = run_program(dpkg_deb, {"-c", debs[0]}, out.path);
    ASSERT_EQ(contents.status, 0) << contents.err;
    for (const char* file : kInstalled) {
        EXPECT_NE(contents.out.find(std::string("./usr/") + file + "\n"), std::string::npos) << file << "\n" << contents.out;
    }
    TempDir unpacked;
    ASSERT_EQ(run_program(dpkg_deb, {"-x", debs[0], unpacked.path}, out.path).status, 0);
    expect_documents(unpacked.path + "/usr");

    ProgramRun field = run_program(dpkg_deb, {"--field", debs[0], "Package", "Version", "Section"}, out.path);
    EXPECT_EQ(field.out, std::string("Package: kelpix\nVersion: ") + KELPIX_VERSION + "\nSection: utils\n");
    // A maintainer with a name and an address, not the address of no one.
    ProgramRun maintainer = run_program(dpkg_deb, {"--field", debs[0], "Maintainer"}, out.path);
    EXPECT_TRUE(std::regex_match(maintainer.out, std::regex("[^<>\n]*[^ <>\n] <[^@<> \n]+@[^@<> \n]+\\.[^@<> \n]+>\n")))
        << maintainer.out;
    EXPECT_EQ(maintainer.out.find("localhost"), std::string::npos) << maintainer.out;
    // A synopsis, then a long description of whole paragraphs (Debian's " ." between them).
    ProgramRun description = run_program(dpkg_deb, {"--field", debs[0], "Description"}, out.path);
    const std::string synopsis = description.out.substr(0, description.out.find('\n'));
    EXPECT_LT(synopsis.size(), 80u) << synopsis;
    EXPECT_NE(synopsis.find("BIOS"), std::string::npos) << synopsis;
    EXPECT_GE(std::count(description.out.begin(), description.out.end(), '\n'), 6) << description.out;
    EXPECT_NE(description.out.find("\n .\n"), std::string::npos) << description.out;

    if (geteuid() != 0) GTEST_SKIP() << "installing the package needs root (CI runs as root)";
    if (run_program(dpkg, {"--status", "kelpix"}, "/").status == 0) {
        GTEST_SKIP() << "a kelpix package is installed already; it is left alone";
    }
    InstalledPackage installed;
    ProgramRun install = run_program(dpkg, {"--install", debs[0]}, out.path);
    installed.dpkg = dpkg;
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    ProgramRun version = run_program("/usr/bin/kelpix", {"--version"}, out.path);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(kVersionLine, 0), 0u) << version.out;
    EXPECT_TRUE(fs::exists("/usr/share/man/man1/kelpix.1.gz"));
    EXPECT_TRUE(fs::exists("/usr/share/doc/kelpix/copyright"));

    ProgramRun remove = run_program(dpkg, {"--remove", "kelpix"}, "/");
    installed.dpkg.clear();
    EXPECT_EQ(remove.status, 0) << remove.out << remove.err;
    EXPECT_FALSE(fs::exists("/usr/bin/kelpix"));
#endif
}

// `make demo` on a copy of the source tree where CMake cannot find GoogleTest: it builds kelpix
// and the sample maker alone and runs the demo.
TEST(Demo, BuildsAndRunsWithoutGoogleTest) {
#ifdef KELPIX_SANITIZED
    GTEST_SKIP() << "the demo builds its own Release programs; the plain build's tests run this";
#endif
    std::string reason;
    const std::string git = program_or_skip_reason("git", reason);
    const std::string make = program_or_skip_reason("make", reason);
    if (git.empty() || make.empty()) GTEST_SKIP() << reason;
    // With -z git ends each name with a zero byte and does not quote it, so names with spaces or
    // unusual characters arrive unchanged.
    ProgramRun files = run_program(git, {"-C", KELPIX_SOURCE_DIR, "ls-files", "-z"}, KELPIX_SOURCE_DIR);
    if (files.status != 0) GTEST_SKIP() << "the source tree is not a git checkout: " << files.err;

    // A copy of the tracked files as they stand in the work tree.
    TempDir copy;
    std::size_t start = 0;
    std::size_t copied = 0;
    while (start < files.out.size()) {
        // For "a\0bc\0" (5 bytes) the first pass finds end 1, takes "a" and moves start to 2; the
        // second finds end 4, takes "bc" and moves start to 5, which ends the loop. Without a
        // final zero byte, end is npos, substr stops at the end of the text and start becomes the
        // size.
        std::size_t end = files.out.find('\0', start);
        const std::string name = files.out.substr(start, end - start);
        start = end == std::string::npos ? files.out.size() : end + 1;
        const fs::path from = fs::path(KELPIX_SOURCE_DIR) / name;
        if (!fs::is_regular_file(from)) continue;  // removed from the work tree
        // copy_file does not create missing folders, and git lists files only, so each parent is
        // made first.
        fs::create_directories((fs::path(copy.path) / name).parent_path());
        fs::copy_file(from, fs::path(copy.path) / name);
        ++copied;
    }
    ASSERT_GT(copied, 0u);

    // The CMake variable makes find_package(GTest) report the package as not found even where it
    // is installed, which imitates a machine without it.
    ProgramRun demo = run_program(make, {"-C", copy.path, "demo", "JOBS=2", "CMAKE_EXTRA=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"},
                                  copy.path);
    ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("$ kelpix --check SAMPLE.BIN"), std::string::npos) << demo.out;
    EXPECT_NE(demo.out.find("Sound:"), std::string::npos) << demo.out;
    EXPECT_TRUE(fs::exists(copy.file("build-demo/kelpix")));
    EXPECT_TRUE(fs::exists(copy.file("build-demo/kelpix-sample")));
    // These targets must be absent: their presence would mean the demo built more than the two
    // programs checked above.
    for (const char* unbuilt : {"build-demo/kelpix_tests", "build-demo/kelpix-bench", "build-demo/kelpix-decode-bench"}) {
        EXPECT_FALSE(fs::exists(copy.file(unbuilt))) << unbuilt;
    }
}

}  // namespace
