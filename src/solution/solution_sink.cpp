/*
 * Routes each solution topic of the live ROS 1 node to its advertised ros::Publisher. topic_suffix
 * and publisher_of both map a SolutionTopic to one topic, the first by position in kSuffixes and
 * the second by a switch, so both follow the order of that enumeration. RosSolutionSink answers
 * receive_time with the ROS clock, publishes every message type through publisher_of and creates
 * its tf broadcaster only when the first transform is sent.
 */
#include "solution/solution_sink.h"

#include <array>

#include "ros1/publishers.h"
#include "ros1/sensor_publishers.h"

namespace orvex {
namespace {

// Indexed by the numeric value of SolutionTopic, so entries must stay in that enumeration's order;
// the array length is kSolutionTopicCount, and any entry left out would be an empty view.
constexpr std::array<std::string_view, kSolutionTopicCount> kSuffixes{
    "/id",
    "/week",
    "/tow",
    "/att_euler",
    "/att_state",
    "/rtk_state",
    "/num_sats",
    "/imu_calibrated",
    "/pos",
    "/pos_llh",
    "/pos_xyz",
    "/vel",
    "/acc",
    "/pos_stddev",
    "/vel_stddev",
    "/att_euler_stddev",
    "/accuracy",
    "/odom",
    "/ang_rate",
    "/pose_enu",
    "/pos_reference_station",
    "/fix",
    "/imu",
    "/path",
};

// /fix and /imu come from g_sensor_publishers; every other topic comes from g_publishers.
ros::Publisher& publisher_of(SolutionTopic topic) {
    SolutionPublishers& p = g_publishers;
    switch (topic) {
        case SolutionTopic::kId:
            return p.id;
        case SolutionTopic::kWeek:
            return p.week;
        case SolutionTopic::kTow:
            return p.tow;
        case SolutionTopic::kAttEuler:
            return p.att_euler;
        case SolutionTopic::kAttState:
            return p.att_state;
        case SolutionTopic::kRtkState:
            return p.rtk_state;
        case SolutionTopic::kNumSats:
            return p.num_sats;
        case SolutionTopic::kImuCalibrated:
            return p.imu_calibrated;
        case SolutionTopic::kPos:
            return p.pos;
        case SolutionTopic::kPosLlh:
            return p.pos_llh;
        case SolutionTopic::kPosXyz:
            return p.pos_xyz;
        case SolutionTopic::kVel:
            return p.vel;
        case SolutionTopic::kAcc:
            return p.acc;
        case SolutionTopic::kPosStddev:
            return p.pos_stddev;
        case SolutionTopic::kVelStddev:
            return p.vel_stddev;
        case SolutionTopic::kAttEulerStddev:
            return p.att_euler_stddev;
        case SolutionTopic::kAccuracy:
            return p.accuracy;
        case SolutionTopic::kOdom:
            return p.odom;
        case SolutionTopic::kAngRate:
            return p.ang_rate;
        case SolutionTopic::kPoseEnu:
            return p.pose_enu;
        case SolutionTopic::kPosReferenceStation:
            return p.pos_reference_station;
        case SolutionTopic::kFix:
            return g_sensor_publishers.fix;
        case SolutionTopic::kImu:
            return g_sensor_publishers.imu;
        case SolutionTopic::kPath:
            return p.path;
    }
    // A value outside the enumerators would fall through the switch and get the /path publisher.
    return p.path;  // not reached: every topic is listed above
}

}  // namespace

std::string_view topic_suffix(SolutionTopic topic) {
    // at() throws std::out_of_range for a value at or beyond kSolutionTopicCount instead of
    // reading past the array.
    return kSuffixes.at(static_cast<std::size_t>(topic));
}

// The live node always has a receive time: the ROS clock when publishing of a solution begins,
// which headers built from stamp_now then carry.
std::optional<ros::Time> RosSolutionSink::receive_time() { return ros::Time::now(); }

void RosSolutionSink::publish(SolutionTopic topic, const std_msgs::UInt8& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic, const std_msgs::UInt16& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic, const std_msgs::Bool& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic, const geometry_msgs::PointStamped& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic, const geometry_msgs::Vector3Stamped& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic, const sensor_msgs::TimeReference& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic, const sensor_msgs::NavSatFix& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic, const sensor_msgs::Imu& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic,
                              const geometry_msgs::PoseWithCovarianceStamped& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic, const nav_msgs::Odometry& message) {
    publisher_of(topic).publish(message);
}
void RosSolutionSink::publish(SolutionTopic topic, const CappedPath& message) {
    publisher_of(topic).publish(message);
}

void RosSolutionSink::send_transform(const geometry_msgs::TransformStamped& transform) {
    // Created on first use, so a node that never sends a transform never creates a broadcaster.
    if (!broadcaster_) {
        broadcaster_ = std::make_unique<tf2_ros::TransformBroadcaster>();
    }
    broadcaster_->sendTransform(transform);
}

}  // namespace orvex
