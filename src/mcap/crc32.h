#pragma once

#include <cstddef>
#include <cstdint>

namespace orvex::mcap {

// CRC-32 as zip, PNG and the container's chunk, data and summary checksums use it (reflected
// polynomial 0xEDB88320, initial value and final xor 0xFFFFFFFF).

// The CRC of `size` bytes following bytes whose CRC was `crc` (0 for none).
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// The CRC of A followed by B, from the CRCs of A and B and B's length, without reading B.
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

}  // namespace orvex::mcap
