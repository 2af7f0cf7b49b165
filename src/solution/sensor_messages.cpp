/*
 * Fills NavSatFix and Imu messages from one solution record and its call context. Position
 * deviations are reordered from north, east, down into east, north, up. Body rates are rotated
 * into the body frame and accelerations are turned from FRD into FLU. A quantity without an
 * estimate becomes NaN, and its covariance gets -1 in element 0. Each builder zero-fills the
 * covariances it writes, so a message object can be reused between calls.
 */
#include "solution/sensor_messages.h"

#include <limits>

namespace orvex {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Set as element 0 of a covariance when the quantity has no estimate.
constexpr double kNoEstimate = -1.0;

void set_vector(msg::Vector3& out, const Vec3& v) {
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
}

void set_header(msg::Header& header, const msg::Time& stamp, const std::string& frame) {
    header.seq = 0;
    header.stamp = stamp;
    header.frame_id = frame;
}

}  // namespace

// Flips y and z and keeps x: FRD (1, 2, 3) becomes FLU (1, -2, -3).
Vec3 flu_from_frd(const Vec3& frd) { return {frd[0], -frd[1], -frd[2]}; }

void build_navsatfix(const SolutionRecord& record, const msg::Time& stamp, const std::string& frame,
                     msg::NavSatFix& out) {
    using msg::NavSatFix;
    using msg::NavSatStatus;
    set_header(out.header, stamp, frame);
    // The status is a fix only when all three of latitude, longitude and altitude are finite. The
    // values are copied either way, NaN included.
    out.status.status =
        all_finite(record.pos_llh) ? NavSatStatus::kStatusFix : NavSatStatus::kStatusNoFix;
    out.status.service = NavSatStatus::kServiceGps;
    out.latitude = record.pos_llh[0];
    out.longitude = record.pos_llh[1];
    out.altitude = record.pos_llh[2];

    auto& cov = out.position_covariance;
    cov.fill(0.0);
    // North 2, east 1, down 3 gives cov[0] = 1, cov[4] = 4, cov[8] = 9. Any non-finite deviation
    // leaves the matrix zero and marked unknown.
    if (all_finite(record.pos_stddev)) {
        const Vec3& sd = record.pos_stddev;  // north, east, down
        cov[0] = sd[1] * sd[1];              // east
        cov[4] = sd[0] * sd[0];              // north
        cov[8] = sd[2] * sd[2];              // up
        out.position_covariance_type = NavSatFix::kCovarianceTypeDiagonalKnown;
    } else {
        out.position_covariance_type = NavSatFix::kCovarianceTypeUnknown;
    }
}

void build_imu(const SolutionRecord& record, const CallContext& context, const std::string& frame,
               msg::Imu& out) {
    set_header(out.header, context.stamp, frame);
    out.orientation_covariance.fill(0.0);
    out.angular_velocity_covariance.fill(0.0);
    out.linear_acceleration_covariance.fill(0.0);

    const Vec3 nan3{kNaN, kNaN, kNaN};
    if (context.att_ok) {
        const Quaternion orientation =
            orientation_from_euler(context.att_rad[0], context.att_rad[1], context.att_rad[2]);
        out.orientation.x = orientation.x;
        out.orientation.y = orientation.y;
        out.orientation.z = orientation.z;
        out.orientation.w = orientation.w;
        if (context.att_sd_ok) {
            const Vec3& sd = context.att_sd_rad;  // heading, pitch, roll
            // The deviations arrive as heading, pitch, roll, so the diagonal is filled in reverse
            // order: roll, pitch, heading.
            out.orientation_covariance[0] = sd[2] * sd[2];
            out.orientation_covariance[4] = sd[1] * sd[1];
            out.orientation_covariance[8] = sd[0] * sd[0];
        }
        if (context.rate_ok) {
            // The ENU rate is rotated by the inverse of the orientation into the body frame, as
            // the odometry twist is. When rates are missing, this becomes NaN.
            set_vector(out.angular_velocity,
                       rotate(conjugate(orientation), enu_from_ned(context.rate_rad)));
        } else {
            set_vector(out.angular_velocity, nan3);
            out.angular_velocity_covariance[0] = kNoEstimate;
        }
    } else {
        out.orientation.x = out.orientation.y = out.orientation.z = out.orientation.w = kNaN;
        out.orientation_covariance[0] = kNoEstimate;
        set_vector(out.angular_velocity, nan3);
        out.angular_velocity_covariance[0] = kNoEstimate;
    }

    // The acceleration is copied even when it is non-finite; only the -1 in its covariance marks
    // it as unusable.
    set_vector(out.linear_acceleration, flu_from_frd(record.acc));
    if (!all_finite(record.acc)) {
        out.linear_acceleration_covariance[0] = kNoEstimate;
    }
}

}  // namespace orvex
