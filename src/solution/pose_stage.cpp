#include "solution/pose_stage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "solution/topics.h"

namespace orvex {
namespace {

constexpr const char* kInitialPositionText = "Initial position set (ENU in m): ";
constexpr const char* kRemovingOffsetText = "Removing offset from position (pose_enu): ";

void set_quaternion(msg::Quaternion& out, const Quaternion& q) {
    out.x = q.x;
    out.y = q.y;
    out.z = q.z;
    out.w = q.w;
}

void set_vector(msg::Vector3& out, const Vec3& v) {
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
}

// The linear block (rows and columns 0-2) of a twist covariance from the north, east, down
// velocity deviations: the ENU variances rotated into the body frame like the velocity,
// Rt diag(varE, varN, varU) R. With a_i the body-frame image of ENU axis i that is the sum of
// var_i a_i a_i^T; the product is grouped so that the block is exactly symmetric.
void set_linear_twist_covariance(std::array<double, 36>& covariance, const Quaternion& to_body,
                                 const Vec3& ned_stddev) {
    const Vec3 enu_stddev = enu_from_ned(ned_stddev);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        Vec3 unit{};
        unit[axis] = 1.0;
        const Vec3 image = rotate(to_body, unit);
        const double variance = enu_stddev[axis] * enu_stddev[axis];
        for (std::size_t row = 0; row < 3; ++row) {
            for (std::size_t column = 0; column < 3; ++column) {
                covariance[row * 6 + column] += variance * (image[row] * image[column]);
            }
        }
    }
}

}  // namespace

PoseStage::PoseStage(const Settings& settings)
    : settings_(settings),
      keeps_path_(topic_sent(topic_spec(TopicId::kPath), settings)),
      builds_odom_(topic_sent(topic_spec(TopicId::kOdom), settings)),
      path_{msg::Header(),
            msg::PathPoses(settings.pose_enu_frame,
                           static_cast<std::size_t>(std::max(settings.path_max_length, 0)))} {}

void PoseStage::process(const SolutionRecord& record, const CallContext& context, PoseOutputs& out,
                        std::ostream& console) {
    out.has_pose = false;
    out.has_transform = false;
    out.has_odom = false;

    auto& pose = out.pose;
    pose.header.seq = 0;
    pose.header.stamp = context.stamp;
    pose.header.frame_id = settings_.pose_enu_frame;
    Vec3 position = enu_from_ned(record.pos);
    const Quaternion orientation =
        orientation_from_euler(context.att_rad[0], context.att_rad[1], context.att_rad[2]);
    set_quaternion(pose.pose.pose.orientation, orientation);

    if (!initial_position_set_ && context.pos_ok) {
        initial_position_ = position;
        initial_position_set_ = true;
        if (settings_.remove_pos_offset) {
            console << kInitialPositionText << position[0] << ", " << position[1] << ", "
                    << position[2] << '\n'
                    << kRemovingOffsetText << "enabled" << std::endl;
        }
    }
    if (settings_.remove_pos_offset) {
        for (std::size_t i = 0; i < 3; ++i) {
            position[i] -= initial_position_[i];
        }
    }
    pose.pose.pose.position.x = position[0];
    pose.pose.pose.position.y = position[1];
    pose.pose.pose.position.z = position[2];

    auto& cov = pose.pose.covariance;
    cov.fill(0.0);
    if (context.pos_sd_ok) {
        const Vec3& sd = record.pos_stddev;  // north, east, down
        cov[0] = sd[1] * sd[1];
        cov[7] = sd[0] * sd[0];
        cov[14] = sd[2] * sd[2];
    }
    if (context.att_sd_ok) {
        const Vec3& sd = context.att_sd_rad;  // heading, pitch, roll
        cov[21] = sd[2] * sd[2];
        cov[28] = sd[1] * sd[1];
        cov[35] = sd[0] * sd[0];
    }

    if (!context.pos_ok) {
        return;
    }
    out.has_pose = true;

    if (context.att_ok) {
        auto& tf = out.transform;
        tf.header = pose.header;
        tf.child_frame_id = settings_.published_frame;
        set_vector(tf.transform.translation, position);
        tf.transform.rotation = pose.pose.pose.orientation;
        out.has_transform = true;
    }

    if (keeps_path_) {
        append_to_path(pose);
    }

    if (builds_odom_ && context.att_ok) {
        // Velocity and angular rate in the body frame: the ENU vectors rotated by the inverse
        // of the orientation. A non-finite velocity gives NaN, never an exception.
        const Quaternion to_body = conjugate(orientation);
        auto& odom = out.odom;
        odom.header = pose.header;
        odom.child_frame_id = kBaseLinkFrame;
        odom.pose = pose.pose;
        set_vector(odom.twist.twist.linear, rotate(to_body, enu_from_ned(record.vel)));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        set_vector(odom.twist.twist.angular, context.rate_ok
                                                 ? rotate(to_body, enu_from_ned(context.rate_rad))
                                                 : Vec3{nan, nan, nan});
        odom.twist.covariance.fill(0.0);
        // The host gives no deviation of the angular rate: that block stays zero. A non-finite
        // velocity deviation leaves the linear block zero too, as for the pose covariance.
        if (settings_.odom_twist_covariance && all_finite(record.vel_stddev)) {
            set_linear_twist_covariance(odom.twist.covariance, to_body, record.vel_stddev);
        }
        out.has_odom = true;
    }
}

void PoseStage::append_to_path(const msg::PoseWithCovarianceStamped& pose) {
    path_.header = pose.header;
    path_.poses.push_back(pose.header.stamp, pose.pose.pose);
}

}  // namespace orvex
