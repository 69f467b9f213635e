// kelpix.exe as Windows shows it: the version resource in the file's properties, taken from the
// build's one version setting, the manifest the loader reads, and a released executable without
// symbols or debugging sections.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"

#ifdef _WIN32
#include "platform/windows/host.h"

#include <cstdint>
#include <cstring>

namespace {

// A string value of the version resource's US English (Unicode) table.
std::string version_string(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // value points into info itself, so the text is read while info is alive. A missing or empty
    // string gives an empty result, which then fails the caller's comparison.
    if (!::VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return {};
    return narrow(static_cast<const wchar_t*>(value));
}

// The four numbers of a version "1.12C": 1, 12, the letter counted from A = 1 (0 without one), 0.
std::uint64_t packed_version(const std::string& text) {
    const std::size_t dot = text.find('.');
    std::size_t end = dot + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const std::uint64_t major = std::stoul(text.substr(0, dot));
    const std::uint64_t minor = std::stoul(text.substr(dot + 1, end - dot - 1));
    const std::uint64_t letter = end < text.size() ? static_cast<std::uint64_t>(text[end] - 'A' + 1) : 0;
    // Each number takes 16 bits, highest first, as in the resource's fixed part: "1.12C" gives 1,
    // 12, 3, 0, or 0x0001000C00030000.
    return major << 48 | minor << 32 | letter << 16;
}

// Reads four bytes, lowest first, without a bounds check: the caller makes sure that at + 3 is
// inside. The top byte is cast before its shift because, as an int, a value of 80h or more would
// run into the sign bit.
std::uint32_t le32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(WindowsExecutable, CarriesTheVersionResourceOfTheBuild) {
    const std::wstring exe = widen(KELPIX_BINARY);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << KELPIX_BINARY;
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // fixed points into info, so the length is checked before its fields are read.
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::uint64_t expected = packed_version(KELPIX_VERSION);
    // The MS half holds the first two numbers and the LS half the last two; joined, they compare
    // with the packed version in one step.
    EXPECT_EQ((std::uint64_t{fixed->dwFileVersionMS} << 32) | fixed->dwFileVersionLS, expected);
    EXPECT_EQ((std::uint64_t{fixed->dwProductVersionMS} << 32) | fixed->dwProductVersionLS, expected);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(version_string(info, L"FileVersion"), KELPIX_VERSION);
    EXPECT_EQ(version_string(info, L"ProductVersion"), KELPIX_VERSION);
    EXPECT_EQ(version_string(info, L"ProductName"), "KELPIX");
    EXPECT_EQ(version_string(info, L"OriginalFilename"), "kelpix.exe");
    EXPECT_NE(version_string(info, L"FileDescription").find("BIOS image module editor"), std::string::npos);
    // The copyright line of LICENSE, and the licence's name.
    std::optional<Bytes> licence = read_file(std::string(KELPIX_SOURCE_DIR) + "/LICENSE");
    ASSERT_TRUE(licence);
    const std::string text(licence->begin(), licence->end());
    const std::size_t line = text.find("Copyright (c) ");
    ASSERT_NE(line, std::string::npos);
    const std::string copyright = version_string(info, L"LegalCopyright");
    // Only the start has to match: the LICENSE line up to its newline, then the licence's name.
    // More text may follow in the resource.
    EXPECT_EQ(copyright.rfind(text.substr(line, text.find('\n', line) - line) + ". MIT licence", 0), 0u) << copyright;
}

TEST(WindowsExecutable, HasOneManifestThatIsLongPathAwareAndRunsAsInvoker) {
    // Mapped as data, the executable is only read for its resources and none of its code runs.
    HMODULE module = ::LoadLibraryExW(widen(KELPIX_BINARY).c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    int manifests = 0;
    ::EnumResourceNamesW(module, MAKEINTRESOURCEW(24),
                         [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL {
                             // The counter's address travels through the LONG_PTR parameter;
                             // returning TRUE keeps the enumeration going, so a second manifest
                             // would be counted too.
                             ++*reinterpret_cast<int*>(count);
                             return TRUE;
                         },
                         reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    // The bytes lie in the mapped module and have no terminating NUL, so they are copied by their
    // size before the module is freed.
    const std::string manifest(bytes, ::SizeofResource(module, found));
    ::FreeLibrary(module);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
}

TEST(WindowsExecutable, ReleasedWithoutSymbolsOrDebuggingSections) {
#ifndef KELPIX_RELEASE_BUILD
    // The skip returns from the test, so in other builds the checks below are compiled but not
    // run.
    GTEST_SKIP() << "only the Release build is stripped";
#endif
    std::optional<Bytes> exe = read_file(KELPIX_BINARY);
    // The offset at 3Ch takes four bytes, up to 3Fh, so a larger file makes that read valid.
    ASSERT_TRUE(exe && exe->size() > 0x40);
    const std::size_t pe = le32(*exe, 0x3C);
    // 24 bytes are the 4-byte signature and the 20-byte COFF header; every header field read below
    // lies within them.
    ASSERT_LT(pe + 24, exe->size());
    ASSERT_EQ(std::memcmp(exe->data() + pe, "PE\0\0", 4), 0);
    const std::size_t coff = pe + 4;
    const unsigned sections = (*exe)[coff + 2] | (*exe)[coff + 3] << 8;
    EXPECT_EQ(le32(*exe, coff + 8), 0u) << "a COFF symbol table";
    EXPECT_EQ(le32(*exe, coff + 12), 0u) << "COFF symbols";
    const std::size_t optional_size = (*exe)[coff + 16] | (*exe)[coff + 17] << 8;
    // The section table follows the optional header, whose size varies. With pe at 80h and an
    // optional header of F0h bytes, it starts at 84h + 14h + F0h = 188h.
    const std::size_t table = coff + 20 + optional_size;
    ASSERT_LE(table + 40 * sections, exe->size());
    for (unsigned i = 0; i < sections; ++i) {
        // A name fills eight bytes, padded with NULs but not ended by one when it is full, so the
        // length is given.
        const std::string name(reinterpret_cast<const char*>(exe->data() + table + 40 * i), 8);
        // A long name ("/4") points into the symbols' string table: only debugging sections have one.
        EXPECT_NE(name[0], '/') << "section " << i;
        EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
    }
}

}  // namespace
#else
// Elsewhere this one test keeps its name and reports a skip; the other two exist only on Windows.
TEST(WindowsExecutable, CarriesTheVersionResourceOfTheBuild) { GTEST_SKIP() << "a resource of the Windows executable"; }
#endif
