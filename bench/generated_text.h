// The generated text of the benchmark corpus: words from a small vocabulary, as in a text file.
// Shared by the encoder and decoder benchmarks and by the tests that round-trip their corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

inline std::vector<std::uint8_t> generated_text(std::size_t size) {
    static const char* const words[] = {"module ", "segment ", "the ", "image ", "boot ", "block ", "of ", "BIOS ",
                                        "area ", "load ", "chain ", "ROM\r\n", "space ", "free ", "compressed "};
    std::vector<std::uint8_t> text;
    std::uint32_t x = 12345;
    while (text.size() < size) {
        x = x * 1103515245u + 12345u;
        for (const char* w = words[(x >> 16) % std::size(words)]; *w != '\0' && text.size() < size; ++w) {
            text.push_back(static_cast<std::uint8_t>(*w));
        }
    }
    return text;
}
