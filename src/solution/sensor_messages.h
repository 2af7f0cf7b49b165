#pragma once

#include <string>

#include "msg/messages.h"
#include "solution/conversions.h"
#include "solution/solution_messages.h"
#include "ubx/solution_record.h"

namespace orvex {

// Default frame of /fix.
inline constexpr const char* kNavSatFixFrame = "gnss";

// A body-frame vector of the host (x forward, y right, z down) in the REP-103 body frame of
// /odom and /imu (x forward, y left, z up): (x, y, z) -> (x, -y, -z).
Vec3 flu_from_frd(const Vec3& frd);

// sensor_msgs/NavSatFix of one solution, stamped `stamp` in `frame`: latitude, longitude (deg)
// and ellipsoidal height (m) from pos_llh; status kStatusFix when all three are finite,
// kStatusNoFix otherwise, service GPS. Position covariance east, north, up (row-major 3x3):
// the squared east, north and down deviations on the diagonal, kCovarianceTypeDiagonalKnown;
// all zero and kCovarianceTypeUnknown when a deviation is not finite.
void build_navsatfix(const SolutionRecord& record, const msg::Time& stamp, const std::string& frame,
                     msg::NavSatFix& out);

// sensor_msgs/Imu of one solution in `frame`, the REP-103 body frame (x forward, y left,
// z up), stamped context.stamp:
// - orientation: the body in ENU, as on /pose_enu; covariance diagonal roll, pitch, heading
//   deviations squared (rad^2) about x, y, z, all zero (unknown) when a deviation is not
//   finite; orientation NaN and covariance[0] = -1 when the attitude is not finite.
// - angular_velocity: the host's NED angular rate turned into the body frame by the inverse
//   orientation, as the twist of /odom (rad/s); NaN and covariance[0] = -1 without a finite
//   rate block or attitude; covariance otherwise all zero (unknown).
// - linear_acceleration: `acc` from x forward, y right, z down to x forward, y left, z up
//   (m/s^2), as the host sends it; covariance all zero (unknown), covariance[0] = -1 when not
//   finite.
void build_imu(const SolutionRecord& record, const CallContext& context, const std::string& frame,
               msg::Imu& out);

}  // namespace orvex
