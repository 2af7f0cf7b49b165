/*
 * Tests the geometry helpers that the solution messages rely on: orientation_from_euler turns
 * heading, pitch and roll into an east-north-up quaternion, and enu_from_ned, all_finite,
 * conjugate and rotate handle vectors. Quaternions are checked against worked values and against
 * tf2's Matrix3x3 over a grid of angles, down to their sign. The body-frame rotation is checked
 * against a two-link tf2 BufferCore lookup. The helpers below are shared by every test here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <geometry_msgs/TransformStamped.h>
#include <ros/duration.h>
#include <ros/time.h>
#include <tf2/LinearMath/Matrix3x3.h>
#include <tf2/LinearMath/Quaternion.h>
#include <tf2/buffer_core.h>

#include "solution/conversions.h"

namespace orvex {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Formats a quaternion as (x, y, z, w) for failure messages; std::to_string keeps six decimals.
std::string describe(const Quaternion& q) {
    return "(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ", " + std::to_string(q.z) +
           ", " + std::to_string(q.w) + ")";
}

// Compares each component against an absolute tolerance, so q and -q fail even though they are the
// same rotation; the tests therefore fix the sign as well.
void expect_near(const Quaternion& expected, const Quaternion& actual, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << describe(actual);
    EXPECT_NEAR(actual.y, expected.y, tolerance) << describe(actual);
    EXPECT_NEAR(actual.z, expected.z, tolerance) << describe(actual);
    EXPECT_NEAR(actual.w, expected.w, tolerance) << describe(actual);
}

void expect_near(const Vec3& expected, const Vec3& actual, double tolerance) {
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(actual[k], expected[k], tolerance) << "element " << k;
    }
}

// Takes angles in degrees and converts them with kDegToRad before calling orientation_from_euler.
Quaternion orientation_from_degrees(double heading, double pitch, double roll) {
    return orientation_from_euler(heading * kDegToRad, pitch * kDegToRad, roll * kDegToRad);
}

// Body x lies along ENU east, so heading 90 is the identity and heading 0 is a 90 degree turn
// about up, giving (0, 0, sqrt(0.5), sqrt(0.5)). Nose up 10 degrees is a turn of -10 degrees about
// y, which gives -sin 5 in y. Rolling right 10 degrees is +10 degrees about x, which gives +sin 5
// in x.
TEST(Conversions, KnownOrientations) {
    const double half = std::sqrt(0.5);
    const double s5 = std::sin(5 * M_PI / 180);
    const double c5 = std::cos(5 * M_PI / 180);
    struct Case {
        const char* name;
        double heading, pitch, roll;  // degrees
        Quaternion expected;
    };
    const std::vector<Case> cases = {
        {"facing north, level", 0, 0, 0, {0, 0, half, half}},
        {"facing east, level", 90, 0, 0, {0, 0, 0, 1}},
        {"facing south", 180, 0, 0, {0, 0, -half, half}},
        {"facing west", 270, 0, 0, {0, 0, 1, 0}},
        {"facing east, nose up", 90, 10, 0, {0, -s5, 0, c5}},
        {"facing east, rolled right", 90, 0, 10, {s5, 0, 0, c5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(c.expected, orientation_from_degrees(c.heading, c.pitch, c.roll), 1e-15);
    }

    // Facing west the trace is -1: the z branch runs, and w keeps the sign of the rounding
    // of sin(-pi) instead of becoming +0.
    const Quaternion west = orientation_from_degrees(270, 0, 0);
    EXPECT_LT(west.w, 0.0);
    EXPECT_GT(west.w, -1e-15);

    // A NaN heading reaches all four components; it is not replaced by a default orientation.
    const Quaternion nan = orientation_from_euler(kNaN, 0, 0);
    EXPECT_TRUE(std::isnan(nan.x) && std::isnan(nan.y) && std::isnan(nan.z) && std::isnan(nan.w));
}

// Swaps the first two components and negates the third, so (10, 20, -5) becomes (20, 10, 5). These
// steps are exact, which lets EXPECT_EQ compare the results.
TEST(Conversions, EnuFromNed) {
    struct Case {
        Vec3 ned;
        Vec3 enu;
    };
    const std::vector<Case> cases = {
        {{10, 20, -5}, {20, 10, 5}},
        {{-1.5, 0.25, 3}, {0.25, -1.5, -3}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enu_from_ned(c.ned), c.enu);
    }
}

// The largest doubles and the smallest denormal still count as finite. A single NaN or infinity in
// any of the three positions makes the result false.
TEST(Conversions, AllFinite) {
    EXPECT_TRUE(all_finite({1, -2, 3}));
    EXPECT_TRUE(all_finite({std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min()}));
    for (const double bad : {kNaN, kInf, -kInf}) {
        EXPECT_FALSE(all_finite({bad, 0, 0}));
        EXPECT_FALSE(all_finite({0, bad, 0}));
        EXPECT_FALSE(all_finite({0, 0, bad}));
    }
}

// orientation_from_euler is tf2's setEulerYPR + getRotation on the ENU angles, down to the
// branch of the matrix-to-quaternion rule and the sign of the result.
TEST(Conversions, OrientationMatchesTf2) {
    // This builds 25 steps of 30 degrees from -360 to 360, plus 9 odd angles near the branch and
    // sign boundaries, giving 34 values per axis.
    std::vector<double> angles;
    for (double a = -360; a <= 360; a += 30) {
        angles.push_back(a);
    }
    for (const double odd : {-179.99, -89.9, -37.25, 1e-9, 12.5, 89.9, 90.01, 179.99, 271.3}) {
        angles.push_back(odd);
    }
    int compared = 0;
    for (const double heading : angles) {
        for (const double pitch : angles) {
            for (const double roll : angles) {
                tf2::Matrix3x3 m;
                // tf2's yaw is measured from east towards north, so it is pi/2 - heading; tf2's
                // positive pitch lowers the nose, so pitch is negated; roll is used unchanged.
                m.setEulerYPR(M_PI / 2 - heading * kDegToRad, -pitch * kDegToRad, roll * kDegToRad);
                tf2::Quaternion expected;
                m.getRotation(expected);
                const Quaternion q = orientation_from_degrees(heading, pitch, roll);
                // ASSERT stops at the first mismatch instead of reporting up to 39304 failures.
                ASSERT_NEAR(q.x, expected.x(), 1e-12) << heading << " " << pitch << " " << roll;
                ASSERT_NEAR(q.y, expected.y(), 1e-12) << heading << " " << pitch << " " << roll;
                ASSERT_NEAR(q.z, expected.z(), 1e-12) << heading << " " << pitch << " " << roll;
                ASSERT_NEAR(q.w, expected.w(), 1e-12) << heading << " " << pitch << " " << roll;
                ++compared;
            }
        }
    }
    // 34 cubed is 39304 comparisons, which guards against the grid silently shrinking.
    EXPECT_GT(compared, 30000);
}

// The body-frame twist: rotating by the conjugate of the orientation gives what a tf2 tree
// base_link -> pose frame (conjugate) -> target (v) gives for base_link <- target.
TEST(Conversions, RotateByConjugateMatchesTf2Tree) {
    // The attitudes include pitch 180 and pitch 89, next to gimbal lock, where Euler angles are
    // ambiguous.
    const std::vector<Vec3> attitudes = {
        {0, 0, 0},      {90, 0, 0},           {180, 0, 0},
        {270, 0, 0},    {37.5, 12.25, -8.75}, {271.3, -45, 170},
        {180, 89, -89}, {-135, 30, 60},       {359.9, -0.5, 179.5},
        {90, 180, 0},
    };
    const std::vector<Vec3> vectors = {
        {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {20, 10, 5}, {-3.5, 0.25, 7}, {1e3, -2e3, 50},
    };
    const ros::Time stamp(1234, 500);
    for (const Vec3& attitude : attitudes) {
        const Quaternion inverse =
            conjugate(orientation_from_degrees(attitude[0], attitude[1], attitude[2]));
        for (const Vec3& v : vectors) {
            // Each pair of attitude and vector gets a fresh buffer, so each lookup sees only the
            // two transforms set below.
            tf2::BufferCore buffer(ros::Duration(10.0));
            geometry_msgs::TransformStamped a;
            a.header.stamp = stamp;
            a.header.frame_id = "base_link";
            a.child_frame_id = "pose_frame";
            a.transform.rotation.x = inverse.x;
            a.transform.rotation.y = inverse.y;
            a.transform.rotation.z = inverse.z;
            a.transform.rotation.w = inverse.w;
            // The chain is base_link to pose_frame, rotated by the inverse, then pose_frame to
            // target, translated by v. The translation of base_link to target is therefore the
            // inverse applied to v, which rotate() must reproduce.
            ASSERT_TRUE(buffer.setTransform(a, "default_authority", false));
            geometry_msgs::TransformStamped b;
            b.header.stamp = stamp;
            b.header.frame_id = "pose_frame";
            b.child_frame_id = "target";
            b.transform.translation.x = v[0];
            b.transform.translation.y = v[1];
            b.transform.translation.z = v[2];
            b.transform.rotation.w = 1;
            ASSERT_TRUE(buffer.setTransform(b, "default_authority", false));
            const geometry_msgs::Vector3 t =
                buffer.lookupTransform("base_link", "target", stamp).transform.translation;

            const Vec3 body = rotate(inverse, v);
            // The tolerance grows with the size of the vector. For example, (1e3, -2e3, 50) gives
            // a scale of 3051.
            const double scale = 1 + std::abs(v[0]) + std::abs(v[1]) + std::abs(v[2]);
            SCOPED_TRACE(describe(inverse));
            expect_near({t.x, t.y, t.z}, body, 1e-12 * scale);
        }
    }
}

// ENU vectors seen from a body with x forward, y left, z up.
TEST(Conversions, VelocityInTheBodyFrame) {
    struct Case {
        const char* name;
        double heading;
        Vec3 vel_ned;
        Vec3 body;
    };
    // Facing north, an east velocity points to the body's right, which is -y. A climb (negative
    // down) is +z at every heading.
    const std::vector<Case> cases = {
        {"north while facing north", 0, {1, 0, 0}, {1, 0, 0}},
        {"east while facing east", 90, {0, 1, 0}, {1, 0, 0}},
        {"north while facing east", 90, {1, 0, 0}, {0, 1, 0}},
        {"east while facing north", 0, {0, 1, 0}, {0, -1, 0}},
        {"climbing while facing south", 180, {0, 0, -2}, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Quaternion orientation = orientation_from_degrees(c.heading, 0, 0);
        expect_near(c.body, rotate(conjugate(orientation), enu_from_ned(c.vel_ned)), 1e-15);
    }
}

}  // namespace
}  // namespace orvex
