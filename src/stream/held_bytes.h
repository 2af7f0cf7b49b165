#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvex {

// The 8-bit Fletcher sums (a, b) of a span of bytes: for each byte, a += byte, then b += a,
// both modulo 256, starting from 0.
struct FletcherSums {
    std::uint8_t a = 0;
    std::uint8_t b = 0;
};

// Running Fletcher sums of a byte sequence that grows at its end and is cut at its front, so
// that the sums of any span cost O(1). With S1[k] the sum of the bytes before k and S2[k] the
// sum of S1[1..k] (modulo 256), the span [i, j) has a = S1[j] - S1[i] and
// b = S2[j] - S2[i] - (j - i) * S1[i]. The prefix is extended only as far as a span asks, so
// each byte is summed at most once while it is kept.
class FletcherPrefix {
public:
    // Forget every sum: the sequence starts anew.
    void clear();
    // The sequence lost its first `count` bytes: positions move down by that much.
    void drop_front(std::size_t count);
    // Sums of bytes[from, to); bytes is the whole sequence, of which at least `to` bytes exist.
    FletcherSums span(const std::uint8_t* bytes, std::size_t from, std::size_t to);

private:
    // S1 and S2 at positions 0 .. count_ - 1 (the first is the origin, any value will do since
    // only differences count); the vectors beyond count_ are room.
    std::vector<std::uint8_t> s1_ = std::vector<std::uint8_t>(1, 0);
    std::vector<std::uint8_t> s2_ = std::vector<std::uint8_t>(1, 0);
    std::size_t count_ = 1;
};

// The bytes the multi-protocol parser holds after a failed attempt, offered again to a
// sub-parser through SubParser::take_held_in_progress, with the sums of any span at hand.
class HeldBytes {
public:
    HeldBytes(const std::vector<std::uint8_t>& bytes, FletcherPrefix& prefix)
        : bytes_(bytes), prefix_(prefix) {}

    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::uint8_t operator[](std::size_t at) const { return bytes_[at]; }
    // Fletcher sums of the held bytes [from, to), O(1) amortized.
    FletcherSums fletcher(std::size_t from, std::size_t to) const {
        return prefix_.span(bytes_.data(), from, to);
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    FletcherPrefix& prefix_;
};

}  // namespace orvex
