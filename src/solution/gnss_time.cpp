#include "solution/gnss_time.h"

#include <cmath>
#include <limits>

namespace orvex {

std::optional<UnixTime> utc_from_gnss(std::uint16_t week, double tow, int leap_seconds) {
    constexpr double kLargestSeconds = std::numeric_limits<std::uint32_t>::max();
    if (!std::isfinite(tow) || tow < 0.0 || tow > kLargestSeconds) {
        return std::nullopt;
    }
    double whole = std::floor(tow);
    auto nsec = static_cast<std::int64_t>(std::llround((tow - whole) * 1e9));
    if (nsec >= 1'000'000'000) {
        whole += 1.0;
        nsec -= 1'000'000'000;
    }
    const std::int64_t sec = kGpsEpochUnixSeconds +
                             static_cast<std::int64_t>(week) * kSecondsPerWeek +
                             static_cast<std::int64_t>(whole) - leap_seconds;
    if (sec < 0 || sec > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        return std::nullopt;
    }
    return UnixTime{sec, static_cast<std::uint32_t>(nsec)};
}

}  // namespace orvex
