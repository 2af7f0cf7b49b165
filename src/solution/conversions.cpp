#include "solution/conversions.h"

#include <cmath>
#include <cstddef>

namespace orvex {

namespace {

constexpr double kHalfPi = 1.5707963267948966;

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Rz(yaw) * Ry(pitch) * Rx(roll), term for term as tf2::Matrix3x3::setEulerYPR.
Matrix3 matrix_from_ypr(double yaw, double pitch, double roll) {
    const double ci = std::cos(roll);
    const double cj = std::cos(pitch);
    const double ch = std::cos(yaw);
    const double si = std::sin(roll);
    const double sj = std::sin(pitch);
    const double sh = std::sin(yaw);
    const double cc = ci * ch;
    const double cs = ci * sh;
    const double sc = si * ch;
    const double ss = si * sh;
    return {{{cj * ch, sj * sc - cs, sj * cc + ss},
             {cj * sh, sj * ss + cc, sj * cs - sc},
             {-sj, cj * si, cj * ci}}};
}

// Rotation matrix to quaternion with the branches and signs of tf2::Matrix3x3::getRotation;
// the result is not normalised further.
Quaternion quaternion_from_matrix(const Matrix3& m) {
    std::array<double, 4> q{};  // x, y, z, w
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0) {
        double s = std::sqrt(trace + 1.0);
        q[3] = s * 0.5;
        s = 0.5 / s;
        q[0] = (m[2][1] - m[1][2]) * s;
        q[1] = (m[0][2] - m[2][0]) * s;
        q[2] = (m[1][0] - m[0][1]) * s;
    } else {
        std::size_t i = 0;
        if (m[0][0] < m[1][1]) {
            i = m[1][1] < m[2][2] ? 2 : 1;
        } else {
            i = m[0][0] < m[2][2] ? 2 : 0;
        }
        const std::size_t j = (i + 1) % 3;
        const std::size_t k = (i + 2) % 3;
        double s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0);
        q[i] = s * 0.5;
        s = 0.5 / s;
        q[3] = (m[k][j] - m[j][k]) * s;
        q[j] = (m[j][i] + m[i][j]) * s;
        q[k] = (m[k][i] + m[i][k]) * s;
    }
    return {q[0], q[1], q[2], q[3]};
}

// Hamilton product a * b.
Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

}  // namespace

Vec3 enu_from_ned(const Vec3& ned) { return {ned[1], ned[0], -ned[2]}; }

Quaternion orientation_from_euler(double heading, double pitch, double roll) {
    // Heading turns clockwise from north, ENU yaw counter-clockwise from east; pitch is nose up
    // in NED, a negative turn about the ENU y axis.
    const double yaw = kHalfPi - heading;
    return quaternion_from_matrix(matrix_from_ypr(yaw, -pitch, roll));
}

Quaternion conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

Vec3 rotate(const Quaternion& q, const Vec3& v) {
    const Quaternion rotated = multiply(multiply(q, {v[0], v[1], v[2], 0.0}), conjugate(q));
    return {rotated.x, rotated.y, rotated.z};
}

bool all_finite(const Vec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace orvex
