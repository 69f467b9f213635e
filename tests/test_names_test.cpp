// CTest's names for the tests are readable and stable: no parameter is shown by its bytes, and
// every name is a plain GoogleTest name.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "tests/support/programs.h"

namespace {

TEST(TestNames, AreReadableAndStable) {
    std::optional<std::string> ctest = find_on_path("ctest");
    if (!ctest) GTEST_SKIP() << "ctest is not installed";
    ProgramRun list = run_program(*ctest, {"-N"}, KELPIX_BUILD_DIR);
    ASSERT_EQ(list.status, 0) << list.err;
    // "  Test #12: Suite.Name" or "  Test #12: Prefix/Suite.Name/param".
    static const std::regex kLine("\\s*Test\\s+#\\d+: (.*)");
    static const std::regex kName("[A-Za-z0-9_]+(/[A-Za-z0-9_]+)?\\.[A-Za-z0-9_]+(/[A-Za-z0-9_]+)?");
    std::size_t names = 0;  // test lines seen
    std::size_t start = 0;
    while (start < list.out.size()) {
        std::size_t end = list.out.find('\n', start);
        const std::string line = list.out.substr(start, end - start);
        start = end == std::string::npos ? list.out.size() : end + 1;
        std::smatch match;
        if (!std::regex_match(line, match, kLine)) continue;
        ++names;
        EXPECT_TRUE(std::regex_match(match[1].str(), kName)) << match[1].str();
    }
    EXPECT_GT(names, 0u) << list.out;
}

}  // namespace
