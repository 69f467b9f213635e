// Test support: bytes made up by rule, the same on every machine and in every run: noise from a
// seed, text of a small vocabulary, input full of long matches, and the benchmark's text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/files.h"

// Pseudo-random bytes from a seed.
Bytes random_bytes(std::size_t count, std::uint32_t seed);

// Text of words drawn from a small vocabulary, from a seed.
Bytes word_text(std::size_t size, std::uint32_t seed);

// Bytes from a small alphabet, two thirds of them copied from earlier in the input in
// stretches of 3 to 42 bytes: many long and overlapping matches.
Bytes copy_heavy_input(std::uint32_t seed, std::size_t size);

// The generated text of the benchmark corpus (words from a small vocabulary, as in a text
// file), shared by the encoder and decoder benchmarks and by the tests that round-trip their
// corpus: always the same `size` bytes.
Bytes generated_text(std::size_t size);
