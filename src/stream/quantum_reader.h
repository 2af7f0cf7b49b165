#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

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
    QuantumReader& read(std::uint8_t& out) {
        std::uint64_t raw = 0;
        take<1>(raw);
        out = static_cast<std::uint8_t>(raw);
        return *this;
    }
    QuantumReader& read(std::int16_t& out) {
        std::uint64_t raw = 0;
        take<2>(raw);
        out = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
        return *this;
    }
    QuantumReader& read(std::int32_t& out) {
        std::uint64_t raw = 0;
        take<4>(raw);
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
        return *this;
    }
    QuantumReader& read(double& out) {
        std::uint64_t raw = 0;
        take<8>(raw);
        std::memcpy(&out, &raw, sizeof out);
        return *this;
    }

    std::shared_ptr<StreamQuantum> quantum;
    std::size_t cursor = 0;

private:
    // Little-endian value of N bytes at the cursor; false (and out 0) when the read fails.
    template <std::size_t N>
    bool take(std::uint64_t& out) {
        out = 0;
        const StreamQuantum::Bytes* bytes = quantum ? quantum->bytes.get() : nullptr;
        // Strict bound: a read may not end on the frame's last byte.
        if (bytes == nullptr || cursor >= bytes->size() || N >= bytes->size() - cursor) {
            return false;
        }
        if (cursor + N > quantum->length) {
            take_beyond_length(N, out);
        } else {
            const std::uint8_t* at = bytes->data() + cursor;
            std::uint64_t value = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // The wire order is the host's: the N bytes are the low bytes of value.
            std::memcpy(&value, at, N);
#else
            for (std::size_t k = 0; k < N; ++k) {
                value |= static_cast<std::uint64_t>(at[k]) << (8 * k);
            }
#endif
            out = value;
        }
        cursor += N;
        return true;
    }

    // The rare read that reaches past the recorded length: those bytes count as 0.
    void take_beyond_length(std::size_t n, std::uint64_t& out) const;
};

}  // namespace orvex
