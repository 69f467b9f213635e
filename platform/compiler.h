// What the code asks of the compiler and the processor beyond standard C++, in one place.
//
// Each request has a portable form that any C++20 compiler takes; GCC and Clang (the native,
// the MinGW and the fuzzing builds) get the real one. No other file of the product names an
// attribute, a builtin, an optimisation pragma, asm or a processor's intrinsics. Every request
// here stays because the instruction counts of whole kelpix processes show that it pays:
//
//   KELPIX_ALWAYS_INLINE  the match search's steps inside the encoder's loop, whose arrays and
//                         cursor then stay in registers (without it the encoder runs about a
//                         quarter more instructions)
//   KELPIX_NOINLINE       rare or long paths kept out of the loops that call them (the block
//                         coder's item loop and slow store, the decoder's slow refill and long
//                         or near match copies), so that they take no registers there
//   KELPIX_UNROLL(n)      a loop unrolled n times where the copies let two values change
//                         places without moves (the match search's climb)
//   assume(fact)          a fact for the optimiser (a match's symbol is no literal's)
//   hold_in_register(x)   a value the optimiser must take as made anew, so that it gets a
//                         register of its own instead of a copy on the stack
//   byte_swap_64(v)       a byte swap the inliner knows to be one instruction (the portable
//                         shifts become that instruction too, but only after inlining has
//                         been decided on their larger size)
//   KELPIX_PRINTF_FORMAT  printf-style checks of the console's format arguments (no code)
//   carry-less multiply   PCLMULQDQ on x86-64, for the CRC of long data (lzh/crc16.cpp); the
//                         processor is asked whether it has the instruction, and the CRC takes
//                         its tables where it has not or the build cannot name it
//
// The encoder's loop is also compiled with GCC flags of its own, which a header cannot carry:
// they are set in CMakeLists.txt, where the reason is written.
#pragma once

#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#define KELPIX_ALWAYS_INLINE inline __attribute__((always_inline))
#define KELPIX_NOINLINE __attribute__((noinline))
#define KELPIX_PRAGMA(text) _Pragma(#text)
#define KELPIX_UNROLL(n) KELPIX_PRAGMA(GCC unroll n)
#define KELPIX_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#elif defined(_MSC_VER)
#define KELPIX_ALWAYS_INLINE __forceinline
#define KELPIX_NOINLINE __declspec(noinline)
#define KELPIX_UNROLL(n)
#define KELPIX_PRINTF_FORMAT(format_index, first_argument)
#else
#define KELPIX_ALWAYS_INLINE inline
#define KELPIX_NOINLINE
#define KELPIX_UNROLL(n)
#define KELPIX_PRINTF_FORMAT(format_index, first_argument)
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#include <stdlib.h>
#endif

// Tells the optimiser that `fact` holds, so that it may leave out what would follow from the
// contrary. The behaviour is undefined if it does not hold.
KELPIX_ALWAYS_INLINE void assume(bool fact) {
#if defined(__GNUC__) || defined(__clang__)
    if (!fact) __builtin_unreachable();
#elif defined(_MSC_VER)
    __assume(fact);
#else
    (void)fact;
#endif
}

// Leaves `x` as it is, but the optimiser must take it as computed here: it cannot merge it
// with a copy of the same value held elsewhere.
KELPIX_ALWAYS_INLINE void hold_in_register(unsigned& x) {
#if defined(__GNUC__) || defined(__clang__)
    asm("" : "+r"(x));
#else
    (void)x;
#endif
}

// `v` with its eight bytes in the opposite order.
KELPIX_ALWAYS_INLINE std::uint64_t byte_swap_64(std::uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(v);
#elif defined(_MSC_VER)
    return _byteswap_uint64(v);
#else
    v = (v >> 32) | (v << 32);
    v = ((v & 0xFFFF0000FFFF0000u) >> 16) | ((v & 0x0000FFFF0000FFFFu) << 16);
    return ((v & 0xFF00FF00FF00FF00u) >> 8) | ((v & 0x00FF00FF00FF00FFu) << 8);
#endif
}

// Carry-less multiplication of 64-bit halves of a 128-bit register, where the build can name
// the instruction (KELPIX_CARRYLESS is then 1); code that uses it is marked
// KELPIX_CARRYLESS_TARGET and runs only once processor_multiplies_carryless() said yes.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define KELPIX_CARRYLESS 1
#include <cpuid.h>
#include <immintrin.h>

#define KELPIX_CARRYLESS_TARGET __attribute__((target("pclmul")))

using Carryless128 = __m128i;

// The register whose low 64 bits are `low` and high 64 bits `high`.
KELPIX_CARRYLESS_TARGET inline Carryless128 carryless_halves(std::uint64_t low, std::uint64_t high) {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// The register holding `value` in its low 32 bits, zeros above.
KELPIX_CARRYLESS_TARGET inline Carryless128 carryless_word(std::uint32_t value) {
    return _mm_cvtsi32_si128(static_cast<int>(value));
}

// Sixteen bytes, little-endian, from any address.
KELPIX_CARRYLESS_TARGET inline Carryless128 carryless_load(const std::uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The sixteen bytes of `r`, little-endian.
KELPIX_CARRYLESS_TARGET inline void carryless_store(std::uint8_t* bytes, Carryless128 r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), r);
}

KELPIX_CARRYLESS_TARGET inline Carryless128 carryless_xor(Carryless128 a, Carryless128 b) { return _mm_xor_si128(a, b); }

// The carry-less products of the low halves and of the high halves of `a` and `k`, added
// (exclusive or): 127 bits each at the most.
KELPIX_CARRYLESS_TARGET inline Carryless128 carryless_multiply_halves(Carryless128 a, Carryless128 k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// Whether the processor has PCLMULQDQ (CPUID leaf 1, ECX bit 1).
inline bool processor_multiplies_carryless() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0;
}
#else
#define KELPIX_CARRYLESS 0
inline bool processor_multiplies_carryless() { return false; }
#endif
