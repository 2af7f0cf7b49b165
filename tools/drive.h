#pragma once

#include <cstdint>

#include "ubx/solution_record.h"
#include "ubx/status_word.h"
#include "ubx/ubx_encoder.h"

// The synthetic drive of the simulated fusion host: a vehicle going round a flat circle at
// constant speed, with every field of the solution derived from that one motion so that the
// fields agree with one another.
namespace orvex::sim {

using Vec3 = SolutionRecord::Vec3;

struct DriveSettings {
    // Local origin: the geodetic point at north = east = down = 0.
    double origin_lat_deg = 48.137154;
    double origin_lon_deg = 11.576124;
    double origin_height_m = 519.0;
    double radius_m = 50.0;
    double speed_mps = 5.0;
    std::uint8_t num_sats = 12;
};

// Status word sent: IMU calibrated, attitude state 3, RTK state 2.
constexpr std::uint16_t kDriveStatusWord = make_status_word(true, 3, 2);

// Fields of the vehicle t seconds after the start of the drive.
//
// The vehicle starts at the origin heading north and turns right (clockwise seen from above)
// round the centre radius_m east of the origin, at constant height, with pitch and roll 0.
// acc is the kinematic acceleration (the derivative of vel, gravity not included) expressed
// in the body frame: the centripetal speed^2 / radius_m along +y, to the right. The angular
// rate about down is speed / radius_m. pos_llh comes from pos by the local tangent-plane
// approximation at the origin, pos_xyz from pos_llh on the WGS-84 ellipsoid. The deviations
// and the accuracy vary slowly around plausible values.
struct DriveSample {
    // Every fixed-part field but id, week and tow (left 0), plus pos_reference_station and
    // rate_block as the extension carries them and the extension counts.
    SolutionRecord record;
    // num_sats satellite blocks (their count is record.num_sats), one reference station with
    // a position, one auxiliary block and one sensor entry whose content_mask has bit 7 set,
    // carrying the angular rate about north, east, down in deg/s.
    SolutionExtension extension;
};

DriveSample drive_at(const DriveSettings& settings, double t);

// WGS-84 geodetic latitude and longitude (degrees) and ellipsoidal height (m) to ECEF (m).
Vec3 geodetic_to_ecef(double lat_deg, double lon_deg, double height_m);

// A north-east-down vector expressed in the body frame of the attitude heading, pitch, roll
// (degrees; rotation about down, then the new y axis, then the new x axis).
Vec3 ned_to_body(const Vec3& att_euler_deg, const Vec3& ned);

}  // namespace orvex::sim
