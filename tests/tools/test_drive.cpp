// The simulated host's drive must be one consistent motion, and its clock GPS time: the node's
// end-to-end tests compare what it publishes against these relations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/drive.h"
#include "tools/gps_time.h"

namespace orvex::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerDeg = kPi / 180.0;
// The central differences below have an error of about kStep² / 6 times the third derivative. In
// the tight case this is about 1e-6 / 6 × 9 × 0.75² ≈ 8e-7, well inside the 1e-5 tolerances.
constexpr double kStep = 1e-3;  // s, for the central differences

struct DriveCase {
    const char* name;
    DriveSettings settings;
};

DriveSettings settings_with(double radius, double speed, double lat, double lon) {
    DriveSettings s;
    s.radius_m = radius;
    s.speed_mps = speed;
    s.origin_lat_deg = lat;
    s.origin_lon_deg = lon;
    return s;
}

// The three drives vary radius, speed and hemisphere. The last one sits near longitude ±180, so
// longitude wrapping shows up in the geodetic checks.
const std::vector<DriveCase> kDrives = {
    {"default", DriveSettings{}},
    {"tight and fast, southern hemisphere", settings_with(12.0, 9.0, -33.9, 151.2)},
    {"wide and slow, near the date line", settings_with(400.0, 1.5, 64.1, -179.9)},
};

// Times that cover every quadrant of the circle and several laps.
const std::vector<double> kTimes = {0.0, 0.05, 3.3, 17.0, 31.4, 40.0, 77.7, 250.0, 1000.1};

// `field` is a pointer to a member, so one helper differentiates `pos` or `vel`: (f(t + kStep) −
// f(t − kStep)) / (2 kStep), taken on each axis.
Vec3 derivative(const DriveSettings& s, double t, Vec3 SolutionRecord::*field) {
    const Vec3 before = drive_at(s, t - kStep).record.*field;
    const Vec3 after = drive_at(s, t + kStep).record.*field;
    return {(after[0] - before[0]) / (2 * kStep), (after[1] - before[1]) / (2 * kStep),
            (after[2] - before[2]) / (2 * kStep)};
}

// `fmod` keeps the sign of a − b, so d starts in (−360, 360) and is folded into [−180, 180]. For
// example, a = 359 and b = 1 gives 358, which becomes −2; a = 1 and b = 359 gives −358, which
// becomes 2.
double wrapped_difference_deg(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) {
        d -= 360.0;
    } else if (d < -180.0) {
        d += 360.0;
    }
    return d;
}

TEST(Drive, MotionIsOneConsistentCircle) {
    for (const auto& c : kDrives) {
        const DriveSettings& s = c.settings;
        // Yaw rate is speed / radius, in degrees per second. The tight case gives 9 / 12 = 0.75
        // rad/s ≈ 42.97 °/s.
        const double yaw_rate_deg = s.speed_mps / s.radius_m / kRadPerDeg;
        for (const double t : kTimes) {
            SCOPED_TRACE(std::string(c.name) + ", t = " + std::to_string(t));
            const SolutionRecord r = drive_at(s, t).record;

            // On the circle through the origin whose centre lies radius_m east of it.
            EXPECT_NEAR(std::hypot(r.pos[0], r.pos[1] - s.radius_m), s.radius_m, 1e-9);
            // The drive stays in the horizontal plane, so down is exactly zero, not merely near
            // it.
            EXPECT_EQ(r.pos[2], 0.0);

            const Vec3 pos_rate = derivative(s, t, &SolutionRecord::pos);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(r.vel[k], pos_rate[k], 1e-5) << "vel " << k;
            }
            // The speed along the circle is constant, whatever point of the lap t falls on.
            EXPECT_NEAR(std::hypot(r.vel[0], r.vel[1]), s.speed_mps, 1e-9);

            const double heading = r.att_euler[0];
            EXPECT_GE(heading, 0.0);
            EXPECT_LT(heading, 360.0);
            // The heading must equal the direction of the velocity, compared through the wrap.
            // Otherwise a heading of 359.9° against an atan2 result of −0.1° would fail.
            EXPECT_NEAR(
                wrapped_difference_deg(heading, std::atan2(r.vel[1], r.vel[0]) / kRadPerDeg), 0.0,
                1e-9);
            EXPECT_EQ(r.att_euler[1], 0.0);
            EXPECT_EQ(r.att_euler[2], 0.0);

            // The angular rate about down is the heading's rate of change: turning right.
            const double heading_rate =
                wrapped_difference_deg(drive_at(s, t + kStep).record.att_euler[0],
                                       drive_at(s, t - kStep).record.att_euler[0]) /
                (2 * kStep);
            // The finite-difference heading rate also goes through the wrap, so a step from
            // 359.99° to 0.01° counts as +0.02° and not as −359.98°.
            EXPECT_NEAR(r.rate_block[2], heading_rate, 1e-6);
            EXPECT_NEAR(r.rate_block[2], yaw_rate_deg, 1e-9);
            EXPECT_EQ(r.rate_block[0], 0.0);
            EXPECT_EQ(r.rate_block[1], 0.0);

            // Body acceleration (pitch and roll 0): the derivative of vel along the direction
            // of travel, to its right and down.
            const Vec3 vel_rate = derivative(s, t, &SolutionRecord::vel);
            const double forward_n = std::cos(heading * kRadPerDeg);
            const double forward_e = std::sin(heading * kRadPerDeg);
            // This turns the NED velocity derivative into body axes by the heading alone, since
            // pitch and roll are zero: forward = N cos h + E sin h, right = −N sin h + E cos h.
            EXPECT_NEAR(r.acc[0], vel_rate[0] * forward_n + vel_rate[1] * forward_e, 1e-5);
            EXPECT_NEAR(r.acc[1], -vel_rate[0] * forward_e + vel_rate[1] * forward_n, 1e-5);
            EXPECT_NEAR(r.acc[2], vel_rate[2], 1e-5);
            // The sideways acceleration is v² / r and positive, pointing to the right, into the
            // turn. The tight case gives 81 / 12 = 6.75 m/s².
            EXPECT_NEAR(r.acc[1], s.speed_mps * s.speed_mps / s.radius_m, 1e-9);
        }
    }
}

TEST(Drive, GeodeticAndEcefPositionsAgreeWithTheLocalPosition) {
    for (const auto& c : kDrives) {
        const DriveSettings& s = c.settings;
        const double lat = s.origin_lat_deg * kRadPerDeg;
        const double lon = s.origin_lon_deg * kRadPerDeg;
        const Vec3 origin = geodetic_to_ecef(s.origin_lat_deg, s.origin_lon_deg, s.origin_height_m);
        for (const double t : kTimes) {
            SCOPED_TRACE(std::string(c.name) + ", t = " + std::to_string(t));
            const SolutionRecord r = drive_at(s, t).record;
            const Vec3 from_llh = geodetic_to_ecef(r.pos_llh[0], r.pos_llh[1], r.pos_llh[2]);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(r.pos_xyz[k], from_llh[k], 1e-6);
            }
            // The ECEF offset from the origin, turned into north-east-down at the origin.
            const double dx = r.pos_xyz[0] - origin[0];
            const double dy = r.pos_xyz[1] - origin[1];
            const double dz = r.pos_xyz[2] - origin[2];
            const double north = -std::sin(lat) * std::cos(lon) * dx -
                                 std::sin(lat) * std::sin(lon) * dy + std::cos(lat) * dz;
            const double east = -std::sin(lon) * dx + std::cos(lon) * dy;
            const double down = -std::cos(lat) * std::cos(lon) * dx -
                                std::cos(lat) * std::sin(lon) * dy - std::sin(lat) * dz;
            // Up to the second-order terms of the tangent-plane approximation: the ellipsoid
            // falls away below the plane and the parallels bend towards the pole.
            const double distance = std::hypot(r.pos[0], r.pos[1]);
            // The 1e-3 m floor covers the rounding of ECEF values near 6.4e6 m. The second term
            // grows with distance squared over about the Earth's radius. For the wide drive, with
            // distance up to 800 m at 64.1°, it is 2 × 640000 / 6.35e6 × (1 + 2.06) ≈ 0.62 m.
            const double tolerance =
                1e-3 + 2.0 * distance * distance / 6.35e6 * (1.0 + std::fabs(std::tan(lat)));
            EXPECT_NEAR(north, r.pos[0], tolerance);
            EXPECT_NEAR(east, r.pos[1], tolerance);
            EXPECT_NEAR(down, r.pos[2], tolerance);
            // Height is the origin's height minus the local down offset, checked for exact
            // equality.
            EXPECT_EQ(r.pos_llh[2], s.origin_height_m - r.pos[2]);
        }
    }
}

TEST(Drive, EcefOfKnownPoints) {
    struct Case {
        double lat, lon, height;
        Vec3 ecef;
    };
    // These are WGS84 axes. Height adds along the surface normal, so at longitude 90° y = 6378137
    // + 100, and at longitude 180° with −50 m, x = −(6378137 − 50).
    const std::vector<Case> cases = {
        {0.0, 0.0, 0.0, {6378137.0, 0.0, 0.0}},
        {0.0, 90.0, 100.0, {0.0, 6378237.0, 0.0}},
        {90.0, 0.0, 0.0, {0.0, 0.0, 6356752.314245}},  // semi-minor axis
        {-90.0, 0.0, 10.0, {0.0, 0.0, -6356762.314245}},
        {0.0, 180.0, -50.0, {-6378087.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        const Vec3 ecef = geodetic_to_ecef(c.lat, c.lon, c.height);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(ecef[k], c.ecef[k], 1e-5) << c.lat << ' ' << c.lon << ' ' << k;
        }
    }
}

TEST(Drive, NedToBodyTurnsThroughHeadingPitchAndRoll) {
    struct Case {
        Vec3 att;
        Vec3 ned;
        Vec3 body;
    };
    const double half_root3 = std::sqrt(3.0) / 2.0;
    // Body axes are forward, right and down. In the first case, heading 90° faces east, so a north
    // vector lies along −right. With 30° pitch, the down vector gets forward component −sin 30° =
    // −0.5 and down component cos 30°.
    const std::vector<Case> cases = {
        {{90.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}},  // facing east: north is left
        {{180.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, -1.0, 0.0}},
        {{0.0, 30.0, 0.0}, {0.0, 0.0, 1.0}, {-0.5, 0.0, half_root3}},  // nose up
        {{0.0, 0.0, 90.0}, {0.0, 0.0, 1.0}, {0.0, 1.0, 0.0}},          // right wing down
        {{90.0, 0.0, 90.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}},
    };
    for (const auto& c : cases) {
        const Vec3 body = ned_to_body(c.att, c.ned);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(body[k], c.body[k], 1e-12)
                << c.att[0] << ' ' << c.att[1] << ' ' << c.att[2] << ", axis " << k;
        }
    }
}

TEST(Drive, StatusAndExtensionDescribeTheSameVehicle) {
    const DriveSettings s;
    const DriveSample sample = drive_at(s, 12.0);
    const SolutionRecord& r = sample.record;
    // The default drive must set bit 6 of the status word, a value of 3 in the two bits from bit
    // 9, and a value of 2 in the two bits from bit 11.
    EXPECT_NE(r.status_word & (1u << 6), 0u);
    EXPECT_EQ((r.status_word >> 9) & 3u, 3u);
    EXPECT_EQ((r.status_word >> 11) & 3u, 2u);
    EXPECT_EQ(r.num_sats, s.num_sats);

    ASSERT_EQ(sample.extension.stations.size(), 1u);
    EXPECT_NE(sample.extension.stations[0].position_flag, 0);
    // The extension's single station and single sensor must repeat the record's own reference
    // station position and rate block.
    EXPECT_EQ(sample.extension.stations[0].position, r.pos_reference_station);
    ASSERT_EQ(sample.extension.sensors.size(), 1u);
    const SensorEntry& sensor = sample.extension.sensors[0];
    EXPECT_NE(sensor.content_mask & (1u << 7), 0u);
    EXPECT_NE(sensor.present, 0);
    EXPECT_EQ(sensor.rate_block, r.rate_block);

    // Deviations stay plausible and move slowly.
    for (const double t : kTimes) {
        const SolutionRecord now = drive_at(s, t).record;
        const SolutionRecord later = drive_at(s, t + 1.0).record;
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(now.pos_stddev[k], 0.0);
            EXPECT_LT(now.pos_stddev[k], 0.1);
            EXPECT_GT(now.att_euler_stddev[k], 0.0);
            // Each standard deviation may change by less than 0.002 over one second of drive.
            EXPECT_LT(std::fabs(later.pos_stddev[k] - now.pos_stddev[k]), 0.002);
        }
        EXPECT_GT(now.accuracy, 0.0);
    }
}

TEST(GpsTime, SystemClockToWeekAndTimeOfWeek) {
    // 2023-11-14 22:13:20 UTC, a Tuesday of GPS week 2288: 2 days, 22:13:20 and 18 leap s.
    const std::int64_t unix_ns = 1'700'000'000LL * kNanosPerSecond;
    const EpochClock clock = EpochClock::starting_at_gps_ns(1, gps_ns_from_unix_ns(unix_ns));
    EXPECT_EQ(clock.time_of(0).week, 2288);
    EXPECT_EQ(clock.time_of(0).tow, 2 * 86400 + 22 * 3600 + 13 * 60 + 20 + 18);
}

TEST(GpsTime, EpochsStepByTheRateAndRollOverTheWeek) {
    // At 10 Hz from tow 604799.8, epoch 2 reaches 604800.0, a full week, so it becomes week 2001
    // at tow 0.0.
    const EpochClock clock = EpochClock::starting_at(10, 2000, 604799.8);
    const std::vector<GpsTime> expected = {
        {2000, 604799.8}, {2000, 604799.9}, {2001, 0.0}, {2001, 0.1}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(clock.time_of(static_cast<std::int64_t>(k)).week, expected[k].week) << k;
        EXPECT_NEAR(clock.time_of(static_cast<std::int64_t>(k)).tow, expected[k].tow, 1e-9) << k;
    }

    // A rate that does not divide a second: no drift over many epochs.
    const EpochClock seven = EpochClock::starting_at(7, 2100, 1000.0);
    // Each step must be 1/7 s. Epoch 7000 must then land exactly on 1000 + 7000 / 7 = 2000, which
    // holds only if each time is computed from the epoch count and not by adding steps.
    for (std::int64_t k = 0; k < 7000; ++k) {
        const double step = seven.time_of(k + 1).tow - seven.time_of(k).tow;
        ASSERT_NEAR(step, 1.0 / 7.0, 1e-9) << k;
    }
    EXPECT_EQ(seven.time_of(7000).tow, 2000.0);
    EXPECT_EQ(seven.seconds_since_start(7000), 1000.0);
}

TEST(GpsTime, EpochGridAgreesWithNanoseconds) {
    for (const int rate : {1, 3, 10, 1000}) {
        SCOPED_TRACE(rate);
        // Started 0.123 s into second 86400 of week 2300: epoch 0 is the next grid point.
        const std::int64_t start_ns =
            (2300 * kSecondsPerWeek + 86400) * kNanosPerSecond + 123'000'000;
        // At 10 Hz the grid points fall every 0.1 s, so a start 0.123 s into the second puts epoch
        // 0 at 0.2 s, 77 ms later. That is below the bound of one period plus 1 ns.
        const EpochClock clock = EpochClock::starting_at_gps_ns(rate, start_ns);
        EXPECT_GE(clock.gps_ns_of(0), start_ns);
        EXPECT_LT(clock.gps_ns_of(0) - start_ns, kNanosPerSecond / rate + 1);
        EXPECT_EQ(clock.time_of(0).week, 2300);
        // Each epoch's time must map back to that epoch. One nanosecond later gives the next
        // epoch, and one nanosecond earlier still gives this one, because the lookup is "at or
        // after". The last value is a full week of epochs.
        for (const std::int64_t epoch : {0LL, 1LL, 2LL, 999LL, 604800LL * rate}) {
            const std::int64_t ns = clock.gps_ns_of(epoch);
            EXPECT_EQ(clock.first_epoch_at_or_after(ns), epoch);
            EXPECT_EQ(clock.first_epoch_at_or_after(ns + 1), epoch + 1);
            EXPECT_EQ(clock.first_epoch_at_or_after(ns - 1), epoch);
        }
        EXPECT_EQ(clock.time_of(604800LL * rate).week, 2301);
    }
}

TEST(GpsTime, RejectsRatesAndTimesOutsideTheGrid) {
    // The rate must be between 1 and 1000 Hz, the tow in [0, 604800) and the week non-negative.
    EXPECT_THROW(EpochClock::starting_at(0, 2000, 0.0), std::invalid_argument);
    EXPECT_THROW(EpochClock::starting_at(1001, 2000, 0.0), std::invalid_argument);
    EXPECT_THROW(EpochClock::starting_at(10, 2000, 604800.0), std::invalid_argument);
    EXPECT_THROW(EpochClock::starting_at(10, 2000, -0.1), std::invalid_argument);
    EXPECT_THROW(EpochClock::starting_at(10, -1, 0.0), std::invalid_argument);
}

}  // namespace
}  // namespace orvex::sim
