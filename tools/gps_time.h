#pragma once

#include <cstdint>

// GPS time and the epoch grid on which the simulated host sends its solutions.
namespace orvex::sim {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerWeek = 604'800;
constexpr std::int64_t kGpsEpochUnixSeconds = 315'964'800;  // 1980-01-06 00:00:00 UTC
constexpr std::int64_t kGpsLeapSeconds = 18;                // GPS minus UTC since 2017

// Nanoseconds since the GPS epoch for a CLOCK_REALTIME reading in nanoseconds.
std::int64_t gps_ns_from_unix_ns(std::int64_t unix_ns);

struct GpsTime {
    std::int64_t week = 0;
    double tow = 0.0;  // seconds into the week, [0, 604800)
};

// Solution epochs every 1/rate_hz seconds of GPS time, counted from epoch 0, the first one the
// host sends. Times are computed from integer epoch numbers, so the time of week of
// consecutive epochs differs by exactly 1/rate_hz (up to the rounding of one division) and
// never drifts; the week rolls over at 604800 s.
class EpochClock {
public:
    // Epoch 0 at the epoch_in_week-th epoch (tow = epoch_in_week / rate_hz) of week. Throws
    // std::invalid_argument for a rate outside 1 to 1000 Hz or a negative week or epoch.
    EpochClock(int rate_hz, std::int64_t week, std::int64_t epoch_in_week);

    // Epoch 0 at week and tow, tow rounded to the nearest epoch of the rate's grid.
    // Throws std::invalid_argument as the constructor does, and for a tow outside [0, 604800).
    static EpochClock starting_at(int rate_hz, std::int64_t week, double tow);
    // Epoch 0 at the first epoch of the rate's grid at or after gps_ns (not negative).
    static EpochClock starting_at_gps_ns(int rate_hz, std::int64_t gps_ns);

    int rate_hz() const { return rate_hz_; }
    GpsTime time_of(std::int64_t epoch) const;
    // GPS time of the epoch in nanoseconds since the GPS epoch.
    std::int64_t gps_ns_of(std::int64_t epoch) const;
    // The first epoch whose time is at or after gps_ns (negative when before epoch 0).
    std::int64_t first_epoch_at_or_after(std::int64_t gps_ns) const;
    double seconds_since_start(std::int64_t epoch) const {
        return static_cast<double>(epoch) / rate_hz_;
    }

private:
    std::int64_t absolute(std::int64_t epoch) const { return start_ + epoch; }

    int rate_hz_;
    std::int64_t epochs_per_week_;
    std::int64_t start_;  // epochs since the GPS epoch at epoch 0
};

}  // namespace orvex::sim
