// Runs of the kelpix binary on an image in a folder of its own, and what they leave in the image
// file: the modules found in its chain and decoded back by an independent LZH decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/programs.h"

// The text a run printed after the banner (which ends with an empty line).
inline std::string after_banner(const std::string& out) {
    const std::size_t end = out.find("\n\n");
    return end == std::string::npos ? out : out.substr(end + 2);
}

class ImageEndToEnd : public ::testing::Test {
protected:
    TempDir dir;  // the current directory of every run; the image is IMAGE.BIN there

    ProgramRun kelpix(const std::vector<std::string>& arguments) { return run_program(KELPIX_BINARY, arguments, dir.path); }

    // The member (without its 00h byte) of the first module of `segment` in the image file's
    // chain, which starts at file offset 10000h in a 128 KB sample image.
    std::vector<std::uint8_t> member_in_image(std::uint16_t segment) {
        const std::vector<std::uint8_t> image = read_file(dir.file("IMAGE.BIN")).value_or(std::vector<std::uint8_t>{});
        std::size_t at = 0x10000;
        while (image.size() >= at + 32 && !(image[at + 7] == 0xFF && image[at + 8] == 0xFF)) {
            const std::size_t member = image[at] + 2u + (image[at + 7] | (image[at + 8] << 8) | (image[at + 9] << 16));
            if ((image[at + 17] | (image[at + 18] << 8)) == segment && at + member <= image.size()) {
                return {image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + member)};
            }
            at += member + 1;
        }
        return {};
    }

    // Decodes the module of `segment` with every LZH decoder at hand and compares it with
    // `input`; skips the test when there is no decoder.
    void expect_module_decodes_to(std::uint16_t segment, const std::vector<std::uint8_t>& input) {
        std::vector<std::uint8_t> archive = member_in_image(segment);
        ASSERT_FALSE(archive.empty()) << "no module of segment " << std::hex << segment;
        archive.push_back(0x00);  // the end of an LZH archive
        ASSERT_TRUE(write_file(dir.file("CUT.LZH"), archive));
        int decoded = 0;
        const std::vector<std::vector<std::string>> decoders = {{"lha", "pq", "CUT.LZH"}, {"bsdtar", "-xOf", "CUT.LZH"}};
        for (const std::vector<std::string>& decoder : decoders) {
            std::optional<std::string> tool = find_on_path(decoder[0]);
            if (!tool) continue;
            ProgramRun run = run_program(*tool, {decoder.begin() + 1, decoder.end()}, dir.path);
            EXPECT_EQ(run.status, 0) << decoder[0] << ": " << run.err;
            EXPECT_TRUE(run.out == std::string(input.begin(), input.end()))
                << decoder[0] << " decodes module " << std::hex << segment << " otherwise";
            ++decoded;
        }
        std::remove(dir.file("CUT.LZH").c_str());
        if (decoded == 0) GTEST_SKIP() << "neither lha nor bsdtar is installed (make test-tools)";
    }
};
