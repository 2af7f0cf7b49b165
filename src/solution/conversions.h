#pragma once

#include <array>

namespace orvex {

// The one place where the host's north-east-down conventions meet the east-north-up frames of
// ROS. Local frame NED (x north, y east, z down); body frame x forward, y right, z down;
// ENU x east, y north, z up.

constexpr double kDegToRad = 0.017453292519943295;  // pi / 180

using Vec3 = std::array<double, 3>;

// Stored as in geometry_msgs/Quaternion.
struct Quaternion {
    double x;
    double y;
    double z;
    double w;
};

// (north, east, down) -> (east, north, up). For positions, velocities and angular rates.
Vec3 enu_from_ned(const Vec3& ned);

// Orientation of the body in ENU from heading (from north towards east), pitch (nose up) and
// roll, all in radians. Non-finite angles propagate into the result; callers gate on
// all_finite beforehand.
Quaternion orientation_from_euler(double heading, double pitch, double roll);

// Inverse of a unit quaternion.
Quaternion conjugate(const Quaternion& q);

// q v q*: v rotated by q. With conjugate(orientation) it expresses an ENU vector in the body
// frame.
Vec3 rotate(const Quaternion& q, const Vec3& v);

// True when no element is NaN or infinite.
bool all_finite(const Vec3& v);

}  // namespace orvex
