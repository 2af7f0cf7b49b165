#include "stream/quantum_reader.h"

#include <cstring>

namespace orvex {

bool QuantumReader::take(std::size_t n, std::uint64_t& out) {
    out = 0;
    const StreamQuantum::Bytes* bytes = quantum ? quantum->bytes.get() : nullptr;
    // Strict bound: a read may not end on the frame's last byte.
    if (bytes == nullptr || cursor >= bytes->size() || n >= bytes->size() - cursor) {
        return false;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t index = cursor + k;
        const std::uint64_t value = index < quantum->length ? (*bytes)[index] : 0;
        out |= value << (8 * k);
    }
    cursor += n;
    return true;
}

QuantumReader& QuantumReader::read(std::uint8_t& out) {
    std::uint64_t raw = 0;
    take(1, raw);
    out = static_cast<std::uint8_t>(raw);
    return *this;
}

QuantumReader& QuantumReader::read(std::int16_t& out) {
    std::uint64_t raw = 0;
    take(2, raw);
    out = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
    return *this;
}

QuantumReader& QuantumReader::read(std::int32_t& out) {
    std::uint64_t raw = 0;
    take(4, raw);
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    return *this;
}

QuantumReader& QuantumReader::read(double& out) {
    std::uint64_t raw = 0;
    take(8, raw);
    std::memcpy(&out, &raw, sizeof out);
    return *this;
}

}  // namespace orvex
