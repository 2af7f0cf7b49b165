/*
 * Builds the little-endian value of a read that reaches past the quantum's recorded length, byte
 * by byte.
 */
#include "stream/quantum_reader.h"

namespace orvex {

void QuantumReader::take_beyond_length(std::size_t n, std::uint64_t& out) const {
    const StreamQuantum::Bytes& bytes = *quantum->bytes;
    out = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t index = cursor + k;
        // Bytes at or past length count as 0, even where the vector still holds them.
        const std::uint64_t value = index < quantum->length ? bytes[index] : 0;
        out |= value << (8 * k);
    }
}

}  // namespace orvex
