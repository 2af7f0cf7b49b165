#pragma once

#include <chrono>
#include <ostream>

#include "convert/conversion_summary.h"
#include "convert/input_stream.h"

namespace orvex {

// The progress of a run on one line, rewritten in place, at most ten times a second: bytes read
// (of how many, when known), solutions written, their rate and the time left.
class ProgressLine {
public:
    // `out` null: no line at all.
    explicit ProgressLine(std::ostream* out) : out_(out) {}

    // Rewrites the line unless it was written less than a tenth of a second ago; `final`
    // always writes it, and ends it.
    void update(const InputStream& input, const Tally& tally, bool final);

private:
    std::ostream* out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace orvex
