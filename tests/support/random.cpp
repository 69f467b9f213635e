// Test support: bytes made up by rule.
#include "tests/support/random.h"

#include <iterator>
#include <random>

Bytes random_bytes(std::size_t count, std::uint32_t seed) {
    Bytes bytes(count);
    // The product wraps modulo 2^32. Adding 1 makes seed 0 start from 1, since the shifts below
    // would never leave a state of 0.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

Bytes word_text(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"module ", "segment ", "the ", "image ", "boot ", "block ", "of ",
                                        "BIOS ", "area ", "load ", "chain ", "ROM\r\n", "space ", "free "};
    Bytes text;
    Bytes pick = random_bytes(size, seed);
    // Each word adds at least one byte, so `i` stays below `size`. With size 0 the loop is not
    // entered and the modulo by an empty `pick` is never computed.
    for (std::size_t i = 0; text.size() < size; ++i) {
        const char* w = words[pick[i % pick.size()] % std::size(words)];
        for (; *w != '\0' && text.size() < size; ++w) text.push_back(static_cast<std::uint8_t>(*w));
    }
    return text;
}

Bytes copy_heavy_input(std::uint32_t seed, std::size_t size) {
    std::mt19937 rng(seed);
    const unsigned alphabet = 2 + rng() % 6;
    Bytes bytes;
    while (bytes.size() < size) {
        // The first four bytes are always single letters, so a copy has something to draw from.
        // The order of the rng() calls fixes the output; an added or moved draw changes the bytes
        // for every seed.
        if (rng() % 3 == 0 || bytes.size() < 4) {
            bytes.push_back(static_cast<std::uint8_t>('a' + rng() % alphabet));
            continue;
        }
        const std::size_t length = 3 + rng() % 40;
        const std::size_t from = rng() % bytes.size();
        // The source may run into bytes this loop has just appended: from "abcd", from = 3 and
        // length = 3 give "abcdddd".
        for (std::size_t i = 0; i < length && bytes.size() < size; ++i) bytes.push_back(bytes[from + i]);
    }
    return bytes;
}

Bytes generated_text(std::size_t size) {
    static const char* const words[] = {"module ", "segment ", "the ", "image ", "boot ", "block ", "of ", "BIOS ",
                                        "area ", "load ", "chain ", "ROM\r\n", "space ", "free ", "compressed "};
    Bytes text;
    std::uint32_t x = 12345;
    while (text.size() < size) {
        // The state does not depend on `size`, so a shorter text is a prefix of a longer one.
        x = x * 1103515245u + 12345u;
        for (const char* w = words[(x >> 16) % std::size(words)]; *w != '\0' && text.size() < size; ++w) {
            text.push_back(static_cast<std::uint8_t>(*w));
        }
    }
    return text;
}
