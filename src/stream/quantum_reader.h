#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "stream/stream_quantum.h"

namespace orvex {

// Cursor over a quantum's bytes with chained little-endian reads. A read that would not end
// strictly before the last byte of the frame fails: it yields 0 and leaves the cursor in place.
class QuantumReader {
public:
    // Throws std::bad_weak_ptr when no shared pointer owns the quantum.
    explicit QuantumReader(StreamQuantum& q) : quantum(q.shared_from_this()) {}
    explicit QuantumReader(std::shared_ptr<StreamQuantum> q) : quantum(std::move(q)) {}

    QuantumReader& skip(std::size_t n) {
        cursor += n;
        return *this;
    }
    QuantumReader& read(std::uint8_t& out);
    QuantumReader& read(std::int16_t& out);
    QuantumReader& read(std::int32_t& out);
    QuantumReader& read(double& out);

    std::shared_ptr<StreamQuantum> quantum;
    std::size_t cursor = 0;

private:
    // Little-endian value of n bytes at the cursor; false (and out 0) when the read fails.
    bool take(std::size_t n, std::uint64_t& out);
};

}  // namespace orvex
