#include "mcap/crc32.h"

#include <array>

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

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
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
