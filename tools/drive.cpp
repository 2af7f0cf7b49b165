/*
 * Computes every field of the simulated solution from one closed-form motion, so drive_at can be
 * called for any t in any order, with no state carried between calls. drive_at places the vehicle
 * on the circle in north-east-down metres and differentiates that position for velocity and
 * acceleration. It takes heading from the direction of travel and rotates the acceleration into
 * the body frame with ned_to_body. The local position is then mapped to latitude, longitude and
 * height with the curvature radii at the origin, and geodetic_to_ecef turns that into ECEF.
 */
#include "tools/drive.h"

#include <cmath>

namespace orvex::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerDeg = kPi / 180.0;

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;
// First eccentricity squared, e^2 = f(2 - f), used both for ECEF and for the curvature radii at
// the origin.
constexpr double kWgs84E2 = kWgs84F * (2.0 - kWgs84F);

// Slow variation around a value: amplitude a, period p seconds, phase in radians.
double wobble(double t, double base, double a, double p, double phase) {
    // Periods of a few tens of seconds keep neighbouring epochs close; base 0.012, a 0.003, p 47,
    // phase 0 gives 0.012 at t = 0 and 0.015 at t = 11.75 s.
    return base + a * std::sin(2.0 * kPi * t / p + phase);
}

double wrap_degrees(double deg) {
    const double wrapped = std::fmod(deg, 360.0);
    // fmod keeps the sign of its argument, so a negative remainder is moved up: -30 gives 330, and
    // 370 gives 10.
    return wrapped < 0.0 ? wrapped + 360.0 : wrapped;
}

// Reference station about 1.5 km from the origin.
constexpr double kStationDeltaLatDeg = 0.0123;
constexpr double kStationDeltaLonDeg = -0.0087;
constexpr double kStationDeltaHeightM = 12.3;

// Sensor entry: a three-byte name and blocks before and after the angular-rate block, as a
// fusion host fills them.
constexpr std::uint8_t kSensorNameLength = 3;
constexpr std::uint32_t kSensorContentMask = (1u << 0) | (1u << 2) | (1u << 7) | (1u << 9);

}  // namespace

Vec3 geodetic_to_ecef(double lat_deg, double lon_deg, double height_m) {
    const double lat = lat_deg * kRadPerDeg;
    const double lon = lon_deg * kRadPerDeg;
    const double sin_lat = std::sin(lat);
    // n is the prime-vertical radius of curvature; z uses n(1 - e^2) in place of n, as the usual
    // geodetic-to-ECEF conversion does.
    const double n = kWgs84A / std::sqrt(1.0 - kWgs84E2 * sin_lat * sin_lat);
    return {(n + height_m) * std::cos(lat) * std::cos(lon),
            (n + height_m) * std::cos(lat) * std::sin(lon),
            (n * (1.0 - kWgs84E2) + height_m) * sin_lat};
}

Vec3 ned_to_body(const Vec3& att_euler_deg, const Vec3& ned) {
    const double cy = std::cos(att_euler_deg[0] * kRadPerDeg);
    const double sy = std::sin(att_euler_deg[0] * kRadPerDeg);
    const double cp = std::cos(att_euler_deg[1] * kRadPerDeg);
    const double sp = std::sin(att_euler_deg[1] * kRadPerDeg);
    const double cr = std::cos(att_euler_deg[2] * kRadPerDeg);
    const double sr = std::sin(att_euler_deg[2] * kRadPerDeg);
    // Rows of the NED-to-body rotation, the transpose of Rz(heading) Ry(pitch) Rx(roll).
    const double n = ned[0];
    const double e = ned[1];
    const double d = ned[2];
    // With heading 90 and pitch and roll 0, north (1, 0, 0) comes out as (0, -1, 0): north lies to
    // the left of a vehicle facing east.
    return {cp * cy * n + cp * sy * e - sp * d,
            (sr * sp * cy - cr * sy) * n + (sr * sp * sy + cr * cy) * e + sr * cp * d,
            (cr * sp * cy + sr * sy) * n + (cr * sp * sy - sr * cy) * e + cr * cp * d};
}

DriveSample drive_at(const DriveSettings& s, double t) {
    DriveSample sample;
    SolutionRecord& r = sample.record;
    const double radius = s.radius_m;
    const double speed = s.speed_mps;
    const double omega = speed / radius;  // rad/s, positive: turning right
    // Angle turned since the start; the centre lies radius_m east of the origin.
    const double turned = omega * t;
    const double sin_turned = std::sin(turned);
    const double cos_turned = std::cos(turned);

    r.status_word = kDriveStatusWord;
    // At 5 m/s round 50 m, omega = 0.1 rad/s; at t = 1 s the vehicle is at north 50 sin 0.1 = 4.99
    // m and east 50(1 - cos 0.1) = 0.25 m.
    r.pos = {radius * sin_turned, radius * (1.0 - cos_turned), 0.0};
    r.vel = {speed * cos_turned, speed * sin_turned, 0.0};
    // The derivative of vel, of magnitude speed * omega = speed^2 / radius (0.5 m/s^2 in the
    // example), always at right angles to vel.
    const Vec3 acc_ned = {-speed * omega * sin_turned, speed * omega * cos_turned, 0.0};
    // Heading is atan2(east, north) of the velocity: 0 at the start and about 5.73 deg after 1 s
    // in the example; with pitch and roll 0 the acceleration then lies wholly on body +y.
    r.att_euler = {wrap_degrees(std::atan2(r.vel[1], r.vel[0]) / kRadPerDeg), 0.0, 0.0};
    r.acc = ned_to_body(r.att_euler, acc_ned);

    // Local tangent plane at the origin: meridian and prime-vertical radii of curvature.
    const double lat0 = s.origin_lat_deg * kRadPerDeg;
    // w = 1 - e^2 sin^2(lat0); the meridian radius divides by w^(3/2), the prime-vertical radius
    // by w^(1/2).
    const double w = 1.0 - kWgs84E2 * std::sin(lat0) * std::sin(lat0);
    const double meridian_radius = kWgs84A * (1.0 - kWgs84E2) / (w * std::sqrt(w));
    const double prime_vertical_radius = kWgs84A / std::sqrt(w);
    // North over (meridian radius + height) gives radians of latitude, east over the radius of the
    // parallel gives radians of longitude, and down is subtracted from height; this holds well
    // only near the origin.
    r.pos_llh = {
        s.origin_lat_deg + r.pos[0] / (meridian_radius + s.origin_height_m) / kRadPerDeg,
        s.origin_lon_deg +
            r.pos[1] / ((prime_vertical_radius + s.origin_height_m) * std::cos(lat0)) / kRadPerDeg,
        s.origin_height_m - r.pos[2]};
    r.pos_xyz = geodetic_to_ecef(r.pos_llh[0], r.pos_llh[1], r.pos_llh[2]);

    r.pos_stddev = {wobble(t, 0.012, 0.003, 47.0, 0.0), wobble(t, 0.014, 0.003, 53.0, 1.0),
                    wobble(t, 0.025, 0.005, 61.0, 2.0)};
    r.vel_stddev = {wobble(t, 0.006, 0.001, 43.0, 0.5), wobble(t, 0.006, 0.001, 59.0, 1.5),
                    wobble(t, 0.009, 0.002, 67.0, 2.5)};
    r.att_euler_stddev = {wobble(t, 0.15, 0.03, 71.0, 0.3), wobble(t, 0.05, 0.01, 73.0, 1.3),
                          wobble(t, 0.05, 0.01, 79.0, 2.3)};
    // The 3-D norm of the three position deviations: about 0.036 m at t = 0, from 0.012, 0.0165
    // and 0.0295.
    r.accuracy = std::sqrt(r.pos_stddev[0] * r.pos_stddev[0] + r.pos_stddev[1] * r.pos_stddev[1] +
                           r.pos_stddev[2] * r.pos_stddev[2]);
    r.num_sats = s.num_sats;

    StationEntry station;
    station.position_flag = 1;
    station.position = {s.origin_lat_deg + kStationDeltaLatDeg,
                        s.origin_lon_deg + kStationDeltaLonDeg,
                        s.origin_height_m + kStationDeltaHeightM};
    SensorEntry sensor;
    sensor.name_length = kSensorNameLength;
    sensor.content_mask = kSensorContentMask;
    // Rates in deg/s about north, east, down: omega about down only, about 5.73 deg/s at 5 m/s
    // round 50 m.
    sensor.rate_block = {0.0, 0.0, omega / kRadPerDeg, 0.0, 0.0, 0.0};
    sample.extension.stations = {station};
    sample.extension.aux_block_count = 1;
    sample.extension.sensors = {sensor};

    // The counts and the copied station position and rate block keep the fixed part consistent
    // with the extension built above.
    r.ref_station_count = 1;
    r.aux_block_count = 1;
    r.sensor_entry_count = 1;
    r.pos_reference_station = station.position;
    r.rate_block = sensor.rate_block;
    return sample;
}

}  // namespace orvex::sim
