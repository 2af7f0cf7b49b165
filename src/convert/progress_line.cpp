/*
 * Draws one self-overwriting progress line on a terminal stream. A carriage return goes back to
 * the line's start, and an erase-to-end code clears what a longer earlier line left behind.
 * Updates are throttled, except the final one, which also ends the line with a newline.
 */
#include "convert/progress_line.h"

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>

namespace orvex {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);  // at most 10 updates a second

std::string format_bytes(std::uint64_t bytes) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / 1e6 << " MB";
    return text.str();
}

}  // namespace

void ProgressLine::update(const InputStream& input, const Tally& tally, bool final) {
    if (out_ == nullptr) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Calls within 100 ms of the last drawn line return without drawing, unless final is set.
    if (!final && now - last_ < kProgressInterval) {
        return;
    }
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::ostringstream line;
    line << '\r' << format_bytes(input.bytes_read());
    // The percentage needs a known, non-zero total; a zero total skips it rather than dividing by
    // zero.
    if (input.size_known() && input.total_size() > 0) {
        line << " of " << format_bytes(input.total_size()) << " (" << std::fixed
             << std::setprecision(1)
             << 100.0 * static_cast<double>(input.bytes_read()) /
                    static_cast<double>(input.total_size())
             << "%)";
    }
    line << ", " << tally.written << " solutions";
    if (elapsed > 0.0) {
        line << ", " << std::fixed << std::setprecision(0)
             << static_cast<double>(tally.written) / elapsed << " solutions/s";
        // Requiring the total to be at least the bytes read keeps the unsigned subtraction from
        // wrapping when more was read than the sizes counted.
        if (input.size_known() && input.bytes_read() > 0 &&
            input.total_size() >= input.bytes_read()) {
            // This assumes the rate so far continues: 2 s for 50 MB of 200 MB gives 2 × 150 / 50 =
            // 6 s left.
            const double left = elapsed *
                                static_cast<double>(input.total_size() - input.bytes_read()) /
                                static_cast<double>(input.bytes_read());
            line << ", " << std::setprecision(0) << left << " s left";
        }
    }
    line << "\x1b[K";
    *out_ << line.str();
    if (final) {
        *out_ << '\n';
    }
    out_->flush();
}

}  // namespace orvex
