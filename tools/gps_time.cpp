/*
 * Converts system time to GPS nanoseconds and maps the integer epoch numbers of an EpochClock to
 * GPS week, time of week and nanoseconds, and back. Each clock stores one absolute epoch count
 * from the GPS epoch; each query adds the epoch number to it and splits the sum by epochs per
 * week, so no floating-point time accumulates.
 */
#include "tools/gps_time.h"

#include <cmath>
#include <stdexcept>

namespace orvex::sim {

namespace {

constexpr std::int64_t kNanosPerWeek = kSecondsPerWeek * kNanosPerSecond;

// The limit keeps every product of nanoseconds and rate inside 64 bits.
constexpr int kMaxRateHz = 1000;

void check_rate(int rate_hz) {
    if (rate_hz < 1 || rate_hz > kMaxRateHz) {
        throw std::invalid_argument("rate must lie between 1 and 1000 Hz");
    }
}

}  // namespace

std::int64_t gps_ns_from_unix_ns(std::int64_t unix_ns) {
    // Moves the origin to the GPS epoch and adds the leap seconds, so the result runs 18 s ahead
    // of UTC.
    return unix_ns - (kGpsEpochUnixSeconds - kGpsLeapSeconds) * kNanosPerSecond;
}

EpochClock::EpochClock(int rate_hz, std::int64_t week, std::int64_t epoch_in_week)
    : rate_hz_(rate_hz), epochs_per_week_(kSecondsPerWeek * rate_hz) {
    check_rate(rate_hz);
    if (week < 0 || epoch_in_week < 0) {
        throw std::invalid_argument("week and epoch must not be negative");
    }
    start_ = week * epochs_per_week_ + epoch_in_week;
}

EpochClock EpochClock::starting_at(int rate_hz, std::int64_t week, double tow) {
    check_rate(rate_hz);
    if (!(tow >= 0.0 && tow < static_cast<double>(kSecondsPerWeek))) {
        throw std::invalid_argument("time of week must lie in [0, 604800)");
    }
    return {rate_hz, week, std::llround(tow * rate_hz)};
}

EpochClock EpochClock::starting_at_gps_ns(int rate_hz, std::int64_t gps_ns) {
    check_rate(rate_hz);
    const EpochClock at_zero(rate_hz, 0, 0);
    // A clock starting at the GPS epoch turns gps_ns into an absolute epoch count, which becomes
    // the epoch in week 0; the constructor accepts counts beyond one week.
    return {rate_hz, 0, at_zero.first_epoch_at_or_after(gps_ns)};
}

GpsTime EpochClock::time_of(std::int64_t epoch) const {
    const std::int64_t abs = absolute(epoch);
    GpsTime t;
    t.week = abs / epochs_per_week_;
    t.tow = static_cast<double>(abs % epochs_per_week_) / rate_hz_;
    return t;
}

std::int64_t EpochClock::gps_ns_of(std::int64_t epoch) const {
    const std::int64_t abs = absolute(epoch);
    // Split by week so that the products stay far inside 64 bits.
    return abs / epochs_per_week_ * kNanosPerWeek +
           abs % epochs_per_week_ * kNanosPerSecond / rate_hz_;
}

std::int64_t EpochClock::first_epoch_at_or_after(std::int64_t gps_ns) const {
    const std::int64_t week = gps_ns / kNanosPerWeek;
    const std::int64_t ns_in_week = gps_ns % kNanosPerWeek;
    const std::int64_t epoch_in_week =
        (ns_in_week * rate_hz_ + kNanosPerSecond - 1) / kNanosPerSecond;
    return week * epochs_per_week_ + epoch_in_week - start_;
}

}  // namespace orvex::sim
