#include "mcap/crc32.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVEX_CRC32_CLMUL 1
#endif

namespace orvex::mcap {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320U;

// Eight tables for slicing by eight bytes: table[k][b] is the CRC register after byte b
// followed by k zero bytes.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SliceTables make_tables() {
    SliceTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
        }
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[k - 1][byte];
            tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFU];
        }
    }
    return tables;
}

constexpr SliceTables kTables = make_tables();

std::uint32_t load_le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Polynomials modulo the CRC polynomial, in the register's reflected bit order: bit 31 is x^0.
// a * b mod P.
std::uint32_t multiply_mod(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1U << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) {
            product ^= b;
        }
        b = (b & 1U) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

// x^(8 * length) mod P by squaring: appending `length` zero bytes multiplies the register by it.
std::uint32_t x_to_8n_mod(std::uint64_t length) {
    std::uint32_t result = 1U << 31;  // x^0
    std::uint32_t power = 1U << 23;   // x^8, one zero byte
    while (length != 0) {
        if ((length & 1U) != 0) {
            result = multiply_mod(power, result);
        }
        power = multiply_mod(power, power);
        length >>= 1;
    }
    return result;
}

// One step of slicing by eight: the register after eight more bytes.
inline std::uint32_t step8(std::uint32_t c, const std::uint8_t* data) {
    const std::uint32_t low = load_le32(data) ^ c;
    const std::uint32_t high = load_le32(data + 4);
    return kTables[7][low & 0xFFU] ^ kTables[6][(low >> 8) & 0xFFU] ^
           kTables[5][(low >> 16) & 0xFFU] ^ kTables[4][low >> 24] ^ kTables[3][high & 0xFFU] ^
           kTables[2][(high >> 8) & 0xFFU] ^ kTables[1][(high >> 16) & 0xFFU] ^
           kTables[0][high >> 24];
}

std::uint32_t update_serial(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = ~crc;
    for (; size >= 8; data += 8, size -= 8) {
        c = step8(c, data);
    }
    for (; size > 0; ++data, --size) {
        c = (c >> 8) ^ kTables[0][(c ^ *data) & 0xFFU];
    }
    return ~c;
}

#ifdef ORVEX_CRC32_CLMUL
// Folding with carry-less multiplication (PCLMULQDQ), the method of Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction" for the reflected
// polynomial: four 128-bit accumulators fold 64 bytes per step, are folded into one, which is
// reduced to 64 and then, by Barrett reduction, to 32 bits. Several bytes per cycle against
// one to two for the tables. The constants are x^n mod P for the fold distances (bit-reflected,
// as the instruction sees reflected data) and P and floor(x^64 / P) for the reduction.
struct alignas(16) ClmulConstants {
    std::uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};  // fold by 64 bytes
    std::uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};  // fold by 16 bytes
    std::uint64_t k5k0[2] = {0x0163cd6124, 0x0000000000};  // 64 to 32 bits
    std::uint64_t poly[2] = {0x01db710641, 0x01f7011641};  // P' and mu
};
constexpr ClmulConstants kClmul{};

// `a` moved forward by the distance of the constants `k` and added to the 128 bits there.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i a, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(a, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(a, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The CRC register (not inverted) after `size` bytes, a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse2"))) std::uint32_t update_clmul(std::uint32_t c,
                                                                  const std::uint8_t* data,
                                                                  std::size_t size) {
    const auto load = [](const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    size -= 64;

    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kClmul.k1k2));
    for (; size >= 64; data += 64, size -= 64) {
        x1 = fold(x1, k, load(data));
        x2 = fold(x2, k, load(data + 16));
        x3 = fold(x3, k, load(data + 32));
        x4 = fold(x4, k, load(data + 48));
    }

    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kClmul.k3k4));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    for (; size >= 16; data += 16, size -= 16) {
        x1 = fold(x1, k, load(data));
    }

    // 128 to 64 bits, then to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x = _mm_xor_si128(_mm_clmulepi64_si128(x1, k, 0x10), _mm_srli_si128(x1, 8));
    const __m128i k5 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kClmul.k5k0));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00),
                      _mm_srli_si128(x, 4));

    // Barrett reduction.
    const __m128i poly = _mm_load_si128(reinterpret_cast<const __m128i*>(kClmul.poly));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

bool has_clmul() {
    static const bool supported = __builtin_cpu_supports("pclmul") != 0;
    return supported;
}
#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#ifdef ORVEX_CRC32_CLMUL
    constexpr std::size_t kClmulMinimum = 64;
    if (size >= kClmulMinimum && has_clmul()) {
        const std::size_t folded = size & ~std::size_t{15};
        const std::uint32_t c = update_clmul(~crc, data, folded);
        return update_serial(~c, data + folded, size - folded);
    }
#endif
    // Each step waits for the previous one's table lookups, so one run uses a fraction of what
    // the processor could do; four runs over four quarters, interleaved, keep it busy, and
    // their CRCs are joined afterwards.
    constexpr std::size_t kLanes = 4;
    constexpr std::size_t kMinimumLane = 1024;
    const std::size_t lane = (size / kLanes) & ~std::size_t{7};
    if (lane < kMinimumLane) {
        return update_serial(crc, data, size);
    }
    std::uint32_t c0 = ~crc;
    std::uint32_t c1 = ~0U;
    std::uint32_t c2 = ~0U;
    std::uint32_t c3 = ~0U;
    for (std::size_t at = 0; at < lane; at += 8) {
        c0 = step8(c0, data + at);
        c1 = step8(c1, data + lane + at);
        c2 = step8(c2, data + 2 * lane + at);
        c3 = step8(c3, data + 3 * lane + at);
    }
    const std::uint32_t shift = x_to_8n_mod(lane);
    std::uint32_t result = multiply_mod(shift, ~c0) ^ ~c1;
    result = multiply_mod(shift, result) ^ ~c2;
    result = multiply_mod(shift, result) ^ ~c3;
    return update_serial(result, data + kLanes * lane, size - kLanes * lane);
}

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
    // The CRC is affine in the data: crc(A || B) = crc(A) * x^(8|B|) + crc(B) over GF(2), the
    // pre- and post-inversions cancelling out.
    return multiply_mod(x_to_8n_mod(length_b), crc_a) ^ crc_b;
}

}  // namespace orvex::mcap
