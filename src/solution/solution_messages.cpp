/*
 * Builds the per-solution call context and the standard set of messages from a decoded solution
 * record. make_call_context must run first: it fixes the three stamps, turns attitude, attitude
 * deviations and angular rate from degrees into radians, and records which blocks are all finite.
 * build_standard_messages then takes attitude and rate from the context, not the record, so those
 * topics carry radians while position, velocity and acceleration are copied unchanged.
 */
#include "solution/solution_messages.h"

#include <cmath>

#include "ubx/status_word.h"

namespace orvex {
namespace {

// Reads exactly three doubles starting at values; e.g. att_euler (10, 0, 90) deg times kDegToRad
// gives about (0.1745, 0, 1.5708) rad.
Vec3 scaled(const double* values, double factor) {
    return {values[0] * factor, values[1] * factor, values[2] * factor};
}

void set_header(msg::Header& header, const msg::Time& stamp, const char* frame) {
    header.seq = 0;
    header.stamp = stamp;
    header.frame_id = frame;
}

void fill_point(msg::PointStamped& msg, const msg::Time& stamp, const char* frame, const Vec3& v) {
    set_header(msg.header, stamp, frame);
    msg.point.x = v[0];
    msg.point.y = v[1];
    msg.point.z = v[2];
}

void fill_vector(msg::Vector3Stamped& msg, const msg::Time& stamp, const char* frame,
                 const Vec3& v) {
    set_header(msg.header, stamp, frame);
    msg.vector.x = v[0];
    msg.vector.y = v[1];
    msg.vector.z = v[2];
}

}  // namespace

bool tow_is_valid(double tow) { return std::isfinite(tow) && tow >= 0.0 && tow <= kMaxTow; }

CallContext make_call_context(const SolutionRecord& record, bool use_original_timestamps,
                              const msg::Time& now) {
    CallContext c;
    c.stamp_now = now;
    // The time of week is read as seconds after the time origin, which is why tow must pass
    // tow_is_valid first; e.g. tow 345600.5 becomes a time of 345600.5 s.
    c.stamp_tow = msg::Time::from_sec(record.tow);
    c.stamp = use_original_timestamps ? c.stamp_tow : c.stamp_now;
    c.att_rad = scaled(record.att_euler.data(), kDegToRad);
    c.att_sd_rad = scaled(record.att_euler_stddev.data(), kDegToRad);
    c.rate_rad = scaled(record.rate_block.data(), kDegToRad);
    c.pos_ok = all_finite(record.pos);
    // The flags test the converted values, so any NaN or infinite degree value leaves the matching
    // flag false.
    c.att_ok = all_finite(c.att_rad);
    c.pos_sd_ok = all_finite(record.pos_stddev);
    c.att_sd_ok = all_finite(c.att_sd_rad);
    c.rate_ok = all_finite(c.rate_rad);
    return c;
}

void build_standard_messages(const SolutionRecord& record, const CallContext& context,
                             StandardMessages& out) {
    const msg::Time& stamp = context.stamp;
    out.id.data = record.id;
    out.week.data = record.week;
    fill_point(out.pos, stamp, kMapFrame, record.pos);
    fill_point(out.pos_llh, stamp, kWorldFrame, record.pos_llh);
    fill_point(out.pos_xyz, stamp, kWorldFrame, record.pos_xyz);
    // The /tow header carries the host clock time and an empty frame whatever
    // use_original_timestamps says, while time_ref keeps the solution's own time of week.
    set_header(out.tow.header, context.stamp_now, "");
    out.tow.time_ref = context.stamp_tow;
    out.tow.source = kTowSource;
    fill_point(out.att_euler, stamp, kWorldFrame, context.att_rad);
    out.att_state.data = attitude_state(record.status_word);
    out.rtk_state.data = rtk_state(record.status_word);
    out.num_sats.data = record.num_sats;
    out.imu_calibrated.data = imu_calibrated(record.status_word);
    fill_vector(out.vel, stamp, kMapFrame, record.vel);
    fill_vector(out.acc, stamp, kBaseLinkFrame, record.acc);
    fill_point(out.pos_stddev, stamp, kMapFrame, record.pos_stddev);
    fill_point(out.vel_stddev, stamp, kMapFrame, record.vel_stddev);
    fill_point(out.att_euler_stddev, stamp, kWorldFrame, context.att_sd_rad);
    // accuracy is a single value, so only x holds it and y and z are NaN.
    fill_point(out.accuracy, stamp, kMapFrame,
               {record.accuracy, SolutionRecord::kNaN, SolutionRecord::kNaN});
    fill_vector(out.ang_rate, stamp, kMapFrame, context.rate_rad);
    fill_point(out.pos_reference_station, stamp, kWorldFrame, record.pos_reference_station);
}

}  // namespace orvex
