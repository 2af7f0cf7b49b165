// The Imu's axes of one solution through tf2's own quaternion arithmetic, against the physical
// meaning of each axis: the orientation turns the REP-103 body axes into east-north-up, the
// angular rate and the acceleration come out in the body frame.
#include <gtest/gtest.h>

#include <tf2/LinearMath/Quaternion.h>
#include <tf2/LinearMath/Vector3.h>

#include <cmath>
#include <limits>

#include "sensor_cases.h"
#include "solution/sensor_messages.h"
#include "solution/solution_messages.h"

namespace orvex {
namespace {

using sensor_cases::imu_of;
using sensor_cases::rad;
using sensor_cases::record_with;
// A body axis of the REP-103 frame (x forward, y left, z up) turned into ENU by the message's
// orientation, computed by tf2.
tf2::Vector3 body_axis_in_enu(const msg::Imu& imu, const tf2::Vector3& axis) {
    const tf2::Quaternion q(imu.orientation.x, imu.orientation.y, imu.orientation.z,
                            imu.orientation.w);
    return tf2::quatRotate(q, axis);
}

void expect_near(const tf2::Vector3& actual, double x, double y, double z) {
    EXPECT_NEAR(actual.x(), x, 1e-12);
    EXPECT_NEAR(actual.y(), y, 1e-12);
    EXPECT_NEAR(actual.z(), z, 1e-12);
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
        const msg::Imu imu = imu_of(record_with(c.att_deg, {0.0, 0.0, 0.0}));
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
        const msg::Imu imu = imu_of(record_with(c.att_deg, c.rate_deg_s));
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

}  // namespace
}  // namespace orvex
