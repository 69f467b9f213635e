// CRC-16/ARC by sliced tables, and by carry-less multiplication where the processor has it.
//
// Folding. Take the data as one polynomial over GF(2), its first bit the highest power (the
// CRC is reflected: bit 0 of a byte comes first). The CRC is that polynomial times x^16,
// modulo P = x^16 + x^15 + x^2 + 1, with the initial CRC added to the first sixteen bits.
// Sixteen bytes loaded little-endian into a 128-bit register R hold a polynomial N of degree
// below 128 reflected: bit j of R is the coefficient of x^(127 - j). Its low half holds the
// high part H and its high half the low part L of N = H x^64 + L. Appending the next sixteen
// bytes Y makes the data N x^128 + Y = H x^192 + L x^128 + Y, and modulo P that is
// H (x^192 mod P) + L (x^128 mod P) + Y: two products of 64 by 16 bits, at most 80 bits
// each, so the result fits R again. The carry-less product of two reflected 64-bit halves is
// the reflected product shifted by one place (it comes out times x), so the constants are
// x^191 mod P and x^127 mod P, reflected into 64 bits. Once no whole sixteen bytes are left,
// R's bytes are data whose CRC, from 0, is the CRC so far; the tables take those sixteen and
// the rest.
#include "lzh/crc16.h"

#include <utility>

#include "platform/compiler.h"

namespace {

// The CRC carried over the N bytes at `bytes` (N a slice count of the table): the CRC meets the
// first two, and each byte's remainder is then carried past the bytes behind it by the
// matching slice. One load and one exclusive or a byte, unrolled by the index pack.
template <std::size_t... K>
inline std::uint16_t fold(std::uint16_t crc, const std::uint8_t* bytes, std::index_sequence<K...>) {
    constexpr std::size_t n = sizeof...(K) + 2;
    const CrcTable& table = kCrcTable;
    const unsigned x = crc ^ (bytes[0] | (unsigned{bytes[1]} << 8));
    const unsigned first = table[n - 1][x & 0xFFu] ^ table[n - 2][x >> 8];
    return static_cast<std::uint16_t>((first ^ ... ^ table[n - 3 - K][bytes[K + 2]]));
}

std::uint16_t crc16_table(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) crc = fold(crc, bytes + i, std::make_index_sequence<14>());
    if (i + 8 <= count) {
        crc = fold(crc, bytes + i, std::make_index_sequence<6>());
        i += 8;
    }
    for (; i < count; ++i) {
        crc = static_cast<std::uint16_t>(kCrcTable[0][(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8));
    }
    return crc;
}

#if KELPIX_CARRYLESS

// x^n modulo P, as the 16 coefficients below x^16 (bit k: x^k).
constexpr std::uint32_t power_mod_p(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000u) r ^= 0x18005u;
    }
    return r;
}

// A remainder reflected into 64 bits: the coefficient of x^k in bit 63 - k.
constexpr std::uint64_t reflect_64(std::uint32_t remainder) {
    std::uint64_t r = 0;
    for (unsigned k = 0; k < 16; ++k) {
        if (remainder & (1u << k)) r |= std::uint64_t{1} << (63 - k);
    }
    return r;
}

// The constants that carry 128 bits of data `distance` bits further: low half x^(distance + 63)
// mod P, which multiplies H; high half x^(distance - 1) mod P, which multiplies L.
struct FoldConstants {
    std::uint64_t high;  // for R's low half, H
    std::uint64_t low;   // for R's high half, L
};

constexpr FoldConstants fold_constants(unsigned distance) {
    return {reflect_64(power_mod_p(distance + 63)), reflect_64(power_mod_p(distance - 1))};
}

static_assert(power_mod_p(16) == 0x8005u && power_mod_p(15) == 0x8000u, "x^n mod P");

// Below this many bytes the tables are as quick as setting up the folding.
constexpr std::size_t kCarrylessLeast = 48;
// From this many bytes on, four registers fold 64 bytes at a time: the four chains of
// multiplications run side by side, and the loop is taken a quarter as often.
constexpr std::size_t kFourWayLeast = 128;

KELPIX_CARRYLESS_TARGET inline Carryless128 constants_register(FoldConstants k) { return carryless_halves(k.high, k.low); }

// R carried `k`'s distance further: H (x^(distance + 64) mod P) + L (x^distance mod P).
KELPIX_CARRYLESS_TARGET inline Carryless128 fold_forward(Carryless128 r, Carryless128 k) {
    return carryless_multiply_halves(r, k);
}

KELPIX_CARRYLESS_TARGET std::uint16_t crc16_carryless(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    if (count < kCarrylessLeast) return crc16_table(crc, bytes, count);
    const Carryless128 by_128 = constants_register(fold_constants(128));
    Carryless128 r = carryless_xor(carryless_load(bytes), carryless_word(crc));
    std::size_t i = 16;
    if (count >= kFourWayLeast) {
        const Carryless128 by_512 = constants_register(fold_constants(512));
        Carryless128 r1 = carryless_load(bytes + 16);
        Carryless128 r2 = carryless_load(bytes + 32);
        Carryless128 r3 = carryless_load(bytes + 48);
        for (i = 64; i + 64 <= count; i += 64) {
            r = carryless_xor(fold_forward(r, by_512), carryless_load(bytes + i));
            r1 = carryless_xor(fold_forward(r1, by_512), carryless_load(bytes + i + 16));
            r2 = carryless_xor(fold_forward(r2, by_512), carryless_load(bytes + i + 32));
            r3 = carryless_xor(fold_forward(r3, by_512), carryless_load(bytes + i + 48));
        }
        // The four registers hold 64 consecutive bytes: the first three carried onto the last.
        r = carryless_xor(carryless_xor(fold_forward(r, constants_register(fold_constants(384))),
                                        fold_forward(r1, constants_register(fold_constants(256)))),
                          carryless_xor(fold_forward(r2, by_128), r3));
    }
    for (; i + 16 <= count; i += 16) r = carryless_xor(fold_forward(r, by_128), carryless_load(bytes + i));
    std::uint8_t folded[16];
    carryless_store(folded, r);
    return crc16_table(crc16_table(0, folded, sizeof folded), bytes + i, count - i);
}

#endif

}  // namespace

bool crc16_method_available(CrcMethod method) {
    if (method == CrcMethod::CarrylessMultiply) return processor_multiplies_carryless();
    return method == CrcMethod::Table;
}

std::uint16_t crc16_update_by(CrcMethod method, std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
#if KELPIX_CARRYLESS
    if (method == CrcMethod::CarrylessMultiply) return crc16_carryless(crc, bytes, count);
#endif
    (void)method;
    return crc16_table(crc, bytes, count);
}

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    // What the processor can do is fixed for the run: asked once, at the first CRC.
    static const CrcMethod best = crc16_method_available(CrcMethod::CarrylessMultiply) ? CrcMethod::CarrylessMultiply
                                                                                       : CrcMethod::Table;
    return crc16_update_by(best, crc, bytes, count);
}
