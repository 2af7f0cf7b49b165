#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace orvex::msg {

// A point in time as ROS 1 carries it: unsigned seconds and nanoseconds since 1970-01-01 UTC,
// nsec below one second. ROS 2 reads the same two fields (its seconds signed).
struct Time {
    static constexpr std::uint32_t kNsecPerSec = 1000000000U;

    std::uint32_t sec = 0;
    std::uint32_t nsec = 0;

    constexpr Time() = default;
    // Whole seconds of nsec carry into sec. Throws std::out_of_range beyond 2^32 seconds.
    Time(std::uint32_t seconds, std::uint32_t nanoseconds) {
        *this = from_nsec(static_cast<std::uint64_t>(seconds) * kNsecPerSec + nanoseconds);
    }

    // Seconds as a double, rounded to the nearest nanosecond (half away from zero). Throws
    // std::out_of_range for a value that is not finite or outside [0, 2^32) seconds.
    static Time from_sec(double seconds) {
        const double whole = std::floor(seconds);
        if (!(whole >= 0.0 && whole <= 4294967295.0)) {
            throw std::out_of_range("time out of the unsigned 32-bit range of seconds");
        }
        Time time;
        time.sec = static_cast<std::uint32_t>(whole);
        const auto fraction = static_cast<std::uint32_t>(std::round((seconds - time.sec) * 1e9));
        time.sec += fraction / kNsecPerSec;
        time.nsec = fraction % kNsecPerSec;
        return time;
    }
    // Throws std::out_of_range beyond 2^32 seconds.
    static Time from_nsec(std::uint64_t nanoseconds) {
        const std::uint64_t seconds = nanoseconds / kNsecPerSec;
        if (seconds > 0xFFFFFFFFULL) {
            throw std::out_of_range("time out of the unsigned 32-bit range of seconds");
        }
        Time time;
        time.sec = static_cast<std::uint32_t>(seconds);
        time.nsec = static_cast<std::uint32_t>(nanoseconds % kNsecPerSec);
        return time;
    }

    double to_sec() const { return static_cast<double>(sec) + 1e-9 * static_cast<double>(nsec); }
    std::uint64_t to_nsec() const { return static_cast<std::uint64_t>(sec) * kNsecPerSec + nsec; }
    bool is_zero() const { return sec == 0 && nsec == 0; }

    friend bool operator==(const Time& a, const Time& b) {
        return a.sec == b.sec && a.nsec == b.nsec;
    }
    friend bool operator!=(const Time& a, const Time& b) { return !(a == b); }
    friend bool operator<(const Time& a, const Time& b) { return a.to_nsec() < b.to_nsec(); }
    friend bool operator>(const Time& a, const Time& b) { return b < a; }
    friend bool operator<=(const Time& a, const Time& b) { return !(b < a); }
    friend bool operator>=(const Time& a, const Time& b) { return !(a < b); }
};

// The host's wall clock (CLOCK_REALTIME), as ROS 1 reads it for its time without simulated time.
inline Time wall_clock_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return Time::from_nsec(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()));
}

}  // namespace orvex::msg
