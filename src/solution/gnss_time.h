#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvex {

// The GPS time scale starts at 1980-01-06 00:00:00 UTC and has no leap seconds; UTC is behind
// it by the leap seconds inserted since (18 from 2017 on).
inline constexpr std::int64_t kGpsEpochUnixSeconds = 315964800;
inline constexpr std::int64_t kSecondsPerWeek = 604800;

// A time as whole seconds and nanoseconds after 1970-01-01 00:00:00 UTC.
struct UnixTime {
    std::int64_t sec = 0;
    std::uint32_t nsec = 0;  // 0 to 999999999
};

// UTC of a GPS week and time of week: GPS epoch + week * 604800 s + tow - leap_seconds. The
// fraction of tow is rounded to the nearest nanosecond. Nothing when tow is not finite or
// negative, or when the result lies outside what a ROS time holds (0 to 2^32 - 1 seconds).
std::optional<UnixTime> utc_from_gnss(std::uint16_t week, double tow, int leap_seconds);

// Room that put_unix_time and put_utc_iso8601 need at most, each.
inline constexpr std::size_t kTimeTextCapacity = 40;

// "1709294400.250000000": seconds, a point and nine digits of nanoseconds (printf's
// "%lld.%09u"), written at `at`; returns the end.
char* put_unix_time(char* at, std::int64_t sec, std::uint32_t nsec);

// "2024-03-01T12:00:00.250000000Z": the UTC date and time of seconds and nanoseconds after
// 1970 in ISO 8601, the year with at least four digits (printf's "%04d"), written at `at`;
// returns the end.
char* put_utc_iso8601(char* at, std::int64_t sec, std::uint32_t nsec);

// put_utc_iso8601 as a string.
std::string format_utc(std::int64_t sec, std::uint32_t nsec);

}  // namespace orvex
