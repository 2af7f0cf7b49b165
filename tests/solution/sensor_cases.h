#pragma once

// What the sensor message tests share: a solution with given attitude and rate, and its Imu.

#include "msg/messages.h"
#include "solution/sensor_messages.h"
#include "solution/solution_messages.h"
#include "ubx/solution_record.h"

namespace orvex::sensor_cases {

inline constexpr double kPi = 3.14159265358979323846;

inline double rad(double degrees) { return degrees * kPi / 180.0; }

inline SolutionRecord record_with(const Vec3& att_deg, const Vec3& rate_deg_s) {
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

inline msg::Imu imu_of(const SolutionRecord& r, const msg::Time& stamp = msg::Time(7, 0)) {
    msg::Imu imu;
    build_imu(r, make_call_context(r, false, stamp), kBaseLinkFrame, imu);
    return imu;
}

}  // namespace orvex::sensor_cases
