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

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = ~crc;
    while (size >= 8) {
        const std::uint32_t low = load_le32(data) ^ c;
        const std::uint32_t high = load_le32(data + 4);
        c = kTables[7][low & 0xFFU] ^ kTables[6][(low >> 8) & 0xFFU] ^
            kTables[5][(low >> 16) & 0xFFU] ^ kTables[4][low >> 24] ^ kTables[3][high & 0xFFU] ^
            kTables[2][(high >> 8) & 0xFFU] ^ kTables[1][(high >> 16) & 0xFFU] ^
            kTables[0][high >> 24];
        data += 8;
        size -= 8;
    }
    while (size > 0) {
        c = (c >> 8) ^ kTables[0][(c ^ *data) & 0xFFU];
        ++data;
        --size;
    }
    return ~c;
}

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
    // The CRC is affine in the data: crc(A || B) = crc(A) * x^(8|B|) + crc(B) over GF(2), the
    // pre- and post-inversions cancelling out.
    return multiply_mod(x_to_8n_mod(length_b), crc_a) ^ crc_b;
}

}  // namespace orvex::mcap
