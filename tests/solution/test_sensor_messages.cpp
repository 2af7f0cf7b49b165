// The sensor_msgs messages and the GNSS time of one solution, built without a master and
// checked against computations made here in another way: the NavSatFix covariance in its
// east-north-up order, the Imu's covariances and missing estimates, and the GNSS time through
// the calendar. The Imu axes through tf2's arithmetic: test_imu_axes.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sensor_cases.h"
#include "solution/gnss_time.h"
#include "solution/sensor_messages.h"
#include "solution/solution_messages.h"

namespace orvex {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using sensor_cases::imu_of;
using sensor_cases::rad;
using sensor_cases::record_with;

TEST(NavSatFix, PositionStatusAndCovarianceInEastNorthUpOrder) {
    const SolutionRecord r = record_with({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    msg::NavSatFix fix;
    build_navsatfix(r, msg::Time(11, 5), "antenna", fix);

    EXPECT_EQ(fix.header.frame_id, "antenna");
    EXPECT_EQ(fix.header.stamp, msg::Time(11, 5));
    EXPECT_EQ(fix.header.seq, 0U);
    EXPECT_EQ(fix.latitude, 48.137154);
    EXPECT_EQ(fix.longitude, 11.576124);
    EXPECT_EQ(fix.altitude, 519.25);
    EXPECT_EQ(fix.status.status, msg::NavSatStatus::kStatusFix);
    EXPECT_EQ(fix.status.service, msg::NavSatStatus::kServiceGps);
    // Deviations north 1, east 2, down 3: east 4, north 1, up 9 on the diagonal.
    const std::array<double, 9> expected{4.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 9.0};
    EXPECT_EQ(fix.position_covariance, expected);
    EXPECT_EQ(fix.position_covariance_type, msg::NavSatFix::kCovarianceTypeDiagonalKnown);
}

TEST(NavSatFix, NonFiniteValuesGiveNoFixOrUnknownCovariance) {
    struct Case {
        const char* name;
        Vec3 pos_llh;
        Vec3 pos_stddev;
        std::int8_t status;
        std::uint8_t covariance_type;
    };
    using msg::NavSatFix;
    using msg::NavSatStatus;
    const std::vector<Case> cases{
        {"latitude NaN",
         {kNaN, 11.0, 500.0},
         {1.0, 1.0, 1.0},
         NavSatStatus::kStatusNoFix,
         NavSatFix::kCovarianceTypeDiagonalKnown},
        {"height infinite",
         {48.0, 11.0, kInf},
         {1.0, 1.0, 1.0},
         NavSatStatus::kStatusNoFix,
         NavSatFix::kCovarianceTypeDiagonalKnown},
        {"down deviation NaN",
         {48.0, 11.0, 500.0},
         {1.0, 1.0, kNaN},
         NavSatStatus::kStatusFix,
         NavSatFix::kCovarianceTypeUnknown},
        {"east deviation infinite",
         {48.0, 11.0, 500.0},
         {1.0, -kInf, 1.0},
         NavSatStatus::kStatusFix,
         NavSatFix::kCovarianceTypeUnknown},
    };
    msg::NavSatFix fix;  // reused, as the publisher does
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolutionRecord r;
        r.pos_llh = c.pos_llh;
        r.pos_stddev = c.pos_stddev;
        build_navsatfix(r, msg::Time(1, 0), kNavSatFixFrame, fix);
        EXPECT_EQ(fix.header.frame_id, "gnss");
        EXPECT_EQ(fix.status.status, c.status);
        EXPECT_EQ(fix.position_covariance_type, c.covariance_type);
        if (c.covariance_type == NavSatFix::kCovarianceTypeUnknown) {
            for (double v : fix.position_covariance) {
                EXPECT_EQ(v, 0.0);
            }
        }
    }
}

TEST(Imu, HeaderCovariancesAndMissingEstimates) {
    const msg::Imu imu =
        imu_of(record_with({90.0, 0.0, 0.0}, {0.0, 0.0, 0.0}), msg::Time(1734566382, 500000000));
    EXPECT_EQ(imu.header.frame_id, "base_link");
    EXPECT_EQ(imu.header.stamp, msg::Time(1734566382, 500000000));
    // Deviations heading 1, pitch 2, roll 3 deg: about x roll, about y pitch, about z heading.
    const std::array<double, 9> orientation{
        rad(3) * rad(3), 0.0, 0.0, 0.0, rad(2) * rad(2), 0.0, 0.0, 0.0, rad(1) * rad(1)};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(imu.orientation_covariance[i], orientation[i], 1e-18) << i;
        EXPECT_EQ(imu.linear_acceleration_covariance[i], 0.0) << i;
    }

    SolutionRecord no_rate = record_with({90.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    no_rate.rate_block.fill(kNaN);  // the host sent no angular-rate block
    no_rate.att_euler_stddev[1] = kNaN;
    msg::Imu m = imu_of(no_rate);
    EXPECT_EQ(m.orientation.w, 1.0);              // heading 90: identity
    EXPECT_EQ(m.orientation_covariance[0], 0.0);  // deviations unknown, orientation known
    EXPECT_EQ(m.orientation_covariance[4], 0.0);
    EXPECT_TRUE(std::isnan(m.angular_velocity.x));
    EXPECT_EQ(m.angular_velocity_covariance[0], -1.0);

    SolutionRecord no_attitude = record_with({kNaN, 0.0, 0.0}, {0.0, 0.0, 10.0});
    no_attitude.acc[2] = kInf;
    m = imu_of(no_attitude);
    EXPECT_TRUE(std::isnan(m.orientation.w));
    EXPECT_EQ(m.orientation_covariance[0], -1.0);
    EXPECT_TRUE(std::isnan(m.angular_velocity.z));  // no attitude to turn the rate with
    EXPECT_EQ(m.angular_velocity_covariance[0], -1.0);
    EXPECT_EQ(m.linear_acceleration_covariance[0], -1.0);
}

// Seconds after 1970 of a UTC calendar time, by the C library's calendar.
std::int64_t unix_seconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&t));
}

TEST(GnssTime, UtcOfWeekAndTimeOfWeek) {
    // Week 2345 began on Sunday 2024-12-15; 345600.5 s is 4 days and half a second later,
    // Thursday 2024-12-19 00:00:00.5 GPS time, 18 s ahead of UTC.
    const std::optional<UnixTime> t = utc_from_gnss(2345, 345600.5, 18);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sec, unix_seconds(2024, 12, 18, 23, 59, 42));
    EXPECT_EQ(t->sec, 315964800 + 2345 * 604800 + 345600 - 18);  // 1734566382
    EXPECT_EQ(t->nsec, 500000000U);

    struct Case {
        std::uint16_t week;
        double tow;
        int leap_seconds;
        std::int64_t sec;
        std::uint32_t nsec;
    };
    const std::vector<Case> cases{
        {0, 0.0, 0, unix_seconds(1980, 1, 6, 0, 0, 0), 0},
        {0, 0.0, 18, unix_seconds(1980, 1, 5, 23, 59, 42), 0},
        {2345, 604799.25, 18, unix_seconds(2024, 12, 21, 23, 59, 41), 250000000},
        {2346, 0.0, 18, unix_seconds(2024, 12, 21, 23, 59, 42), 0},
        {2345, 12.9999999999, 18, unix_seconds(2024, 12, 15, 0, 0, 13 - 18), 0},  // rounds up
        {2345, 1.000000001, 17, unix_seconds(2024, 12, 15, 0, 0, 1 - 17), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.week) + " " + std::to_string(c.tow));
        const std::optional<UnixTime> u = utc_from_gnss(c.week, c.tow, c.leap_seconds);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->sec, c.sec);
        EXPECT_EQ(u->nsec, c.nsec);
    }
}

TEST(GnssTime, NothingOutsideWhatAROSTimeHolds) {
    EXPECT_FALSE(utc_from_gnss(2345, kNaN, 18));
    EXPECT_FALSE(utc_from_gnss(2345, kInf, 18));
    EXPECT_FALSE(utc_from_gnss(2345, -0.5, 18));
    EXPECT_FALSE(utc_from_gnss(0, 0.0, 315964801));  // before 1970
    EXPECT_FALSE(utc_from_gnss(65535, 0.0, 18));     // after 2106
    // The last week a ROS time holds: 2106-02-07 06:28:15 UTC.
    EXPECT_TRUE(utc_from_gnss(6579, 0.0, 18));
    EXPECT_FALSE(utc_from_gnss(6580, 0.0, 18));
}

}  // namespace
}  // namespace orvex
