/*
 * Turns a GNSS week and time of week into a Unix seconds and nanoseconds pair, and writes such
 * times as text. utc_from_gnss gives a UnixTime, or nothing when the input or the result is out of
 * range. put_unix_time and put_utc_iso8601 write into the caller's buffer without a terminating
 * zero and return the end. format_utc builds a string through a kTimeTextCapacity buffer, and
 * put_padded fills zero-padded fields for both writers.
 */
#include "solution/gnss_time.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace orvex {
namespace {

// Writes `value` with at least `width` digits, zeros in front, as printf's %0*u; returns the
// end.
char* put_padded(char* at, std::uint32_t value, int width) {
    std::array<char, 16> digits{};
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    const auto length = static_cast<int>(end - digits.data());
    // A value with more digits than `width` is written whole: 42 at width 4 gives "0042", while
    // 12345 at width 4 gives "12345".
    for (int i = length; i < width; ++i) {
        *at++ = '0';
    }
    return std::copy(digits.data(), end, at);
}

}  // namespace

std::optional<UnixTime> utc_from_gnss(std::uint16_t week, double tow, int leap_seconds) {
    constexpr double kLargestSeconds = std::numeric_limits<std::uint32_t>::max();
    if (!std::isfinite(tow) || tow < 0.0 || tow > kLargestSeconds) {
        return std::nullopt;
    }
    double whole = std::floor(tow);
    auto nsec = static_cast<std::int64_t>(std::llround((tow - whole) * 1e9));
    // Rounding can reach a full second: tow 5.9999999999 gives nsec 1e9, so one second is carried
    // and nsec stays below 1e9.
    if (nsec >= 1'000'000'000) {
        whole += 1.0;
        nsec -= 1'000'000'000;
    }
    const std::int64_t sec = kGpsEpochUnixSeconds +
                             static_cast<std::int64_t>(week) * kSecondsPerWeek +
                             static_cast<std::int64_t>(whole) - leap_seconds;
    // The sum is taken in 64 bits, so a large week cannot overflow it; only results that fit an
    // unsigned 32-bit count are kept.
    if (sec < 0 || sec > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        return std::nullopt;
    }
    return UnixTime{sec, static_cast<std::uint32_t>(nsec)};
}

char* put_unix_time(char* at, std::int64_t sec, std::uint32_t nsec) {
    // The caller leaves room for up to 24 characters of seconds, then the '.' and nine nanosecond
    // digits.
    at = std::to_chars(at, at + 24, static_cast<long long>(sec)).ptr;
    *at++ = '.';
    return put_padded(at, nsec, 9);
}

char* put_utc_iso8601(char* at, std::int64_t sec, std::uint32_t nsec) {
    const auto seconds = static_cast<std::time_t>(sec);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    const int year = parts.tm_year + 1900;
    // Only years 0 to 9999 are sure to fit four padded digits; others keep printf's sign and
    // width.
    if (year >= 0 && year <= 9999) {
        at = put_padded(at, static_cast<std::uint32_t>(year), 4);
    } else {  // the sign and padding of printf's %04d, rarely needed
        std::array<char, 16> text{};
        const int length = std::snprintf(text.data(), text.size(), "%04d", year);
        at = std::copy(text.data(), text.data() + length, at);
    }
    *at++ = '-';
    at = put_padded(at, static_cast<std::uint32_t>(parts.tm_mon + 1), 2);
    *at++ = '-';
    at = put_padded(at, static_cast<std::uint32_t>(parts.tm_mday), 2);
    *at++ = 'T';
    at = put_padded(at, static_cast<std::uint32_t>(parts.tm_hour), 2);
    *at++ = ':';
    at = put_padded(at, static_cast<std::uint32_t>(parts.tm_min), 2);
    *at++ = ':';
    at = put_padded(at, static_cast<std::uint32_t>(parts.tm_sec), 2);
    *at++ = '.';
    at = put_padded(at, nsec, 9);
    *at++ = 'Z';
    return at;
}

std::string format_utc(std::int64_t sec, std::uint32_t nsec) {
    std::array<char, kTimeTextCapacity> text{};
    const char* end = put_utc_iso8601(text.data(), sec, nsec);
    return {text.data(), static_cast<std::size_t>(end - text.data())};
}

}  // namespace orvex
