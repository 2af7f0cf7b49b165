#include "stream/held_bytes.h"

namespace orvex {

void FletcherPrefix::clear() {
    s1_.assign(1, 0);
    s2_.assign(1, 0);
}

void FletcherPrefix::drop_front(std::size_t count) {
    if (count >= s1_.size()) {
        // Nothing summed is kept: the new first byte is the origin.
        clear();
        return;
    }
    const auto cut = static_cast<std::ptrdiff_t>(count);
    s1_.erase(s1_.begin(), s1_.begin() + cut);
    s2_.erase(s2_.begin(), s2_.begin() + cut);
}

FletcherSums FletcherPrefix::span(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
    if (s1_.size() <= to) {
        std::size_t k = s1_.size() - 1;
        std::uint8_t s1 = s1_.back();
        std::uint8_t s2 = s2_.back();
        s1_.reserve(to + 1);
        s2_.reserve(to + 1);
        for (; k < to; ++k) {
            s1 = static_cast<std::uint8_t>(s1 + bytes[k]);
            s2 = static_cast<std::uint8_t>(s2 + s1);
            s1_.push_back(s1);
            s2_.push_back(s2);
        }
    }
    const std::uint8_t s1_from = s1_[from];
    const auto count = static_cast<std::uint8_t>(to - from);  // only its value modulo 256 counts
    FletcherSums sums;
    sums.a = static_cast<std::uint8_t>(s1_[to] - s1_from);
    sums.b = static_cast<std::uint8_t>(s2_[to] - s2_[from] - count * s1_from);
    return sums;
}

}  // namespace orvex
