#include "stream/held_bytes.h"

#include <algorithm>

namespace orvex {

void FletcherPrefix::clear() { count_ = 1; }

void FletcherPrefix::drop_front(std::size_t count) {
    if (count >= count_) {
        // Nothing summed is kept: the new first byte is the origin.
        clear();
        return;
    }
    const auto cut = static_cast<std::ptrdiff_t>(count);
    const auto end = static_cast<std::ptrdiff_t>(count_);
    std::copy(s1_.begin() + cut, s1_.begin() + end, s1_.begin());
    std::copy(s2_.begin() + cut, s2_.begin() + end, s2_.begin());
    count_ -= count;
}

FletcherSums FletcherPrefix::span(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
    const std::size_t summed = count_ - 1;  // bytes summed so far
    if (summed < to) {
        if (s1_.size() < to + 1) {
            // Grown step by step as spans reach further: at least double, or the copies of
            // the sums would add up to quadratic work.
            const std::size_t room = std::max(to + 1, 2 * s1_.size());
            s1_.resize(room);
            s2_.resize(room);
        }
        std::uint8_t* s1 = s1_.data();
        std::uint8_t* s2 = s2_.data();
        std::uint8_t a = s1[summed];
        std::uint8_t b = s2[summed];
        for (std::size_t k = summed; k < to; ++k) {
            a = static_cast<std::uint8_t>(a + bytes[k]);
            b = static_cast<std::uint8_t>(b + a);
            s1[k + 1] = a;
            s2[k + 1] = b;
        }
        count_ = to + 1;
    }
    const std::uint8_t s1_from = s1_[from];
    const auto count = static_cast<std::uint8_t>(to - from);  // only its value modulo 256 counts
    FletcherSums sums;
    sums.a = static_cast<std::uint8_t>(s1_[to] - s1_from);
    sums.b = static_cast<std::uint8_t>(s2_[to] - s2_[from] - count * s1_from);
    return sums;
}

}  // namespace orvex
