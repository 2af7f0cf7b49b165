// The sensor_msgs messages and the GNSS time of one solution, built without a master and
// checked against computations made here in another way: the NavSatFix covariance in its
// east-north-up order, the Imu axes through tf2's own quaternion arithmetic and the physical
// meaning of each axis, and the GNSS time through the calendar.
#include <gtest/gtest.h>

#include <tf2/LinearMath/Quaternion.h>
#include <tf2/LinearMath/Vector3.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "solution/gnss_time.h"
#include "solution/sensor_messages.h"
#include "solution/solution_messages.h"

namespace orvex {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

double rad(double degrees) { return degrees * kPi / 180.0; }

SolutionRecord record_with(const Vec3& att_deg, const Vec3& rate_deg_s) {
    SolutionRecord r;
    r.tow = 345600.5;
    r.week = 2345;
    r.pos_llh = {48.137154, 11.576124, 519.25};
    r.pos_stddev = {1.0, 2.0, 3.0};  // north, east, down
    r.att_euler = att_deg;
    r.att_euler_stddev = {1.0, 2.0, 3.0};  // heading, pitch, roll
    r.acc = {1.5, 2.5, -9.75};             // forward, right, down
    r.rate_block = {rate_deg_s[0], rate_deg_s[1], rate_deg_s[2], 0.0, 0.0, 0.0};
    return r;
}

sensor_msgs::Imu imu_of(const SolutionRecord& r, const ros::Time& stamp = ros::Time(7, 0)) {
    sensor_msgs::Imu imu;
    build_imu(r, make_call_context(r, false, stamp), kBaseLinkFrame, imu);
    return imu;
}

// A body axis of the REP-103 frame (x forward, y left, z up) turned into ENU by the message's
// orientation, computed by tf2.
tf2::Vector3 body_axis_in_enu(const sensor_msgs::Imu& imu, const tf2::Vector3& axis) {
    const tf2::Quaternion q(imu.orientation.x, imu.orientation.y, imu.orientation.z,
                            imu.orientation.w);
    return tf2::quatRotate(q, axis);
}

void expect_near(const tf2::Vector3& actual, double x, double y, double z) {
    EXPECT_NEAR(actual.x(), x, 1e-12);
    EXPECT_NEAR(actual.y(), y, 1e-12);
    EXPECT_NEAR(actual.z(), z, 1e-12);
}

TEST(NavSatFix, PositionStatusAndCovarianceInEastNorthUpOrder) {
    const SolutionRecord r = record_with({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    sensor_msgs::NavSatFix fix;
    build_navsatfix(r, ros::Time(11, 5), "antenna", fix);

    EXPECT_EQ(fix.header.frame_id, "antenna");
    EXPECT_EQ(fix.header.stamp, ros::Time(11, 5));
    EXPECT_EQ(fix.header.seq, 0U);
    EXPECT_EQ(fix.latitude, 48.137154);
    EXPECT_EQ(fix.longitude, 11.576124);
    EXPECT_EQ(fix.altitude, 519.25);
    EXPECT_EQ(fix.status.status, sensor_msgs::NavSatStatus::STATUS_FIX);
    EXPECT_EQ(fix.status.service, sensor_msgs::NavSatStatus::SERVICE_GPS);
    // Deviations north 1, east 2, down 3: east 4, north 1, up 9 on the diagonal.
    const boost::array<double, 9> expected{4.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 9.0};
    EXPECT_EQ(fix.position_covariance, expected);
    EXPECT_EQ(fix.position_covariance_type, sensor_msgs::NavSatFix::COVARIANCE_TYPE_DIAGONAL_KNOWN);
}

TEST(NavSatFix, NonFiniteValuesGiveNoFixOrUnknownCovariance) {
    struct Case {
        const char* name;
        Vec3 pos_llh;
        Vec3 pos_stddev;
        std::int8_t status;
        std::uint8_t covariance_type;
    };
    using sensor_msgs::NavSatFix;
    using sensor_msgs::NavSatStatus;
    const std::vector<Case> cases{
        {"latitude NaN",
         {kNaN, 11.0, 500.0},
         {1.0, 1.0, 1.0},
         NavSatStatus::STATUS_NO_FIX,
         NavSatFix::COVARIANCE_TYPE_DIAGONAL_KNOWN},
        {"height infinite",
         {48.0, 11.0, kInf},
         {1.0, 1.0, 1.0},
         NavSatStatus::STATUS_NO_FIX,
         NavSatFix::COVARIANCE_TYPE_DIAGONAL_KNOWN},
        {"down deviation NaN",
         {48.0, 11.0, 500.0},
         {1.0, 1.0, kNaN},
         NavSatStatus::STATUS_FIX,
         NavSatFix::COVARIANCE_TYPE_UNKNOWN},
        {"east deviation infinite",
         {48.0, 11.0, 500.0},
         {1.0, -kInf, 1.0},
         NavSatStatus::STATUS_FIX,
         NavSatFix::COVARIANCE_TYPE_UNKNOWN},
    };
    sensor_msgs::NavSatFix fix;  // reused, as the publisher does
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolutionRecord r;
        r.pos_llh = c.pos_llh;
        r.pos_stddev = c.pos_stddev;
        build_navsatfix(r, ros::Time(1, 0), kNavSatFixFrame, fix);
        EXPECT_EQ(fix.header.frame_id, "gnss");
        EXPECT_EQ(fix.status.status, c.status);
        EXPECT_EQ(fix.position_covariance_type, c.covariance_type);
        if (c.covariance_type == NavSatFix::COVARIANCE_TYPE_UNKNOWN) {
            for (double v : fix.position_covariance) {
                EXPECT_EQ(v, 0.0);
            }
        }
    }
}

TEST(Imu, OrientationTurnsTheRep103BodyAxesIntoEnu) {
    struct Case {
        Vec3 att_deg;  // heading, pitch, roll
    };
    const std::vector<Case> cases{
        {{0.0, 0.0, 0.0}},   {{90.0, 0.0, 0.0}},  {{30.0, 0.0, 0.0}},     {{200.0, 0.0, 0.0}},
        {{30.0, 10.0, 0.0}}, {{30.0, 0.0, 20.0}}, {{300.0, -15.0, 25.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.att_deg[0]) + " " + std::to_string(c.att_deg[1]) + " " +
                     std::to_string(c.att_deg[2]));
        const sensor_msgs::Imu imu = imu_of(record_with(c.att_deg, {0.0, 0.0, 0.0}));
        const double h = rad(c.att_deg[0]);
        const double p = rad(c.att_deg[1]);
        const double r = rad(c.att_deg[2]);
        // Forward points along the heading (from north towards east), raised by the pitch.
        expect_near(body_axis_in_enu(imu, {1, 0, 0}), std::sin(h) * std::cos(p),
                    std::cos(h) * std::cos(p), std::sin(p));
        if (c.att_deg[1] == 0.0) {
            // Left lies level towards heading - 90 deg and rises as the right side rolls down.
            expect_near(body_axis_in_enu(imu, {0, 1, 0}), -std::cos(h) * std::cos(r),
                        std::sin(h) * std::cos(r), std::sin(r));
        }
        // The same orientation as /pose_enu.
        const Quaternion pose = orientation_from_euler(h, p, r);
        EXPECT_DOUBLE_EQ(imu.orientation.x, pose.x);
        EXPECT_DOUBLE_EQ(imu.orientation.y, pose.y);
        EXPECT_DOUBLE_EQ(imu.orientation.z, pose.z);
        EXPECT_DOUBLE_EQ(imu.orientation.w, pose.w);
    }
}

TEST(Imu, AngularRateInTheBodyFrameAndAccelerationTurnedToRep103) {
    struct Case {
        const char* name;
        Vec3 att_deg;
        Vec3 rate_deg_s;         // about north, east, down
        Vec3 expected_body_deg;  // about forward, left, up
    };
    const std::vector<Case> cases{
        // Facing east and turning right (clockwise seen from above).
        {"yaw rate facing east", {90.0, 0.0, 0.0}, {0.0, 0.0, 10.0}, {0.0, 0.0, -10.0}},
        // Facing north, rolling right: about forward.
        {"roll rate facing north", {0.0, 0.0, 0.0}, {5.0, 0.0, 0.0}, {5.0, 0.0, 0.0}},
        // Facing north, about east = about right = minus about left.
        {"about east facing north", {0.0, 0.0, 0.0}, {0.0, 4.0, 0.0}, {0.0, -4.0, 0.0}},
        // Facing east, about north = about left.
        {"about north facing east", {90.0, 0.0, 0.0}, {3.0, 0.0, 0.0}, {0.0, 3.0, 0.0}},
        // Pitched up 90 deg facing north: a turn about down is a turn about backward.
        {"pitched up", {0.0, 90.0, 0.0}, {0.0, 0.0, 6.0}, {-6.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sensor_msgs::Imu imu = imu_of(record_with(c.att_deg, c.rate_deg_s));
        EXPECT_NEAR(imu.angular_velocity.x, rad(c.expected_body_deg[0]), 1e-12);
        EXPECT_NEAR(imu.angular_velocity.y, rad(c.expected_body_deg[1]), 1e-12);
        EXPECT_NEAR(imu.angular_velocity.z, rad(c.expected_body_deg[2]), 1e-12);
        for (double v : imu.angular_velocity_covariance) {
            EXPECT_EQ(v, 0.0);  // known rate, no deviation sent: unknown covariance
        }
        // Forward 1.5, right 2.5, down -9.75 become forward 1.5, left -2.5, up 9.75.
        EXPECT_EQ(imu.linear_acceleration.x, 1.5);
        EXPECT_EQ(imu.linear_acceleration.y, -2.5);
        EXPECT_EQ(imu.linear_acceleration.z, 9.75);
    }
}

TEST(Imu, HeaderCovariancesAndMissingEstimates) {
    const sensor_msgs::Imu imu =
        imu_of(record_with({90.0, 0.0, 0.0}, {0.0, 0.0, 0.0}), ros::Time(1734566382, 500000000));
    EXPECT_EQ(imu.header.frame_id, "base_link");
    EXPECT_EQ(imu.header.stamp, ros::Time(1734566382, 500000000));
    // Deviations heading 1, pitch 2, roll 3 deg: about x roll, about y pitch, about z heading.
    const boost::array<double, 9> orientation{
        rad(3) * rad(3), 0.0, 0.0, 0.0, rad(2) * rad(2), 0.0, 0.0, 0.0, rad(1) * rad(1)};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(imu.orientation_covariance[i], orientation[i], 1e-18) << i;
        EXPECT_EQ(imu.linear_acceleration_covariance[i], 0.0) << i;
    }

    SolutionRecord no_rate = record_with({90.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    no_rate.rate_block.fill(kNaN);  // the host sent no angular-rate block
    no_rate.att_euler_stddev[1] = kNaN;
    sensor_msgs::Imu m = imu_of(no_rate);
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
