#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <geometry_msgs/PointStamped.h>
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <geometry_msgs/TransformStamped.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <nav_msgs/Odometry.h>
#include <ros/time.h>
#include <sensor_msgs/Imu.h>
#include <sensor_msgs/NavSatFix.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>
#include <tf2_ros/transform_broadcaster.h>

#include "solution/pose_stage.h"
#include "ubx/solution_record.h"

namespace orvex {

// The topics a solution is published on, each named after its topic's suffix.
enum class SolutionTopic : std::uint8_t {
    kId,
    kWeek,
    kTow,
    kAttEuler,
    kAttState,
    kRtkState,
    kNumSats,
    kImuCalibrated,
    kPos,
    kPosLlh,
    kPosXyz,
    kVel,
    kAcc,
    kPosStddev,
    kVelStddev,
    kAttEulerStddev,
    kAccuracy,
    kOdom,
    kAngRate,
    kPoseEnu,
    kPosReferenceStation,
    kFix,
    kImu,
    kPath,
};
inline constexpr std::size_t kSolutionTopicCount = 24;

// "/id", "/week", ...: the suffix after the topic prefix; "/path" is never prefixed.
std::string_view topic_suffix(SolutionTopic topic);

// Where the messages of a solution go: the last, thin step of publishing. The live node sends
// them through ROS publishers and a tf broadcaster; the offline converter writes them to a bag.
// Message building and every decision about what goes out stay in SolutionPublisher.
class SolutionSink {
public:
    SolutionSink() = default;
    virtual ~SolutionSink() = default;
    SolutionSink(const SolutionSink&) = delete;
    SolutionSink& operator=(const SolutionSink&) = delete;
    SolutionSink(SolutionSink&&) = delete;
    SolutionSink& operator=(SolutionSink&&) = delete;

    // When the solution being published was received, or nothing where there is no receive
    // time (offline): headers that would carry it then carry the solution's own stamp.
    virtual std::optional<ros::Time> receive_time() = 0;

    // The messages of one solution follow, their headers stamped `stamp`.
    virtual void begin_solution(const SolutionRecord& record, const ros::Time& stamp) = 0;

    virtual void publish(SolutionTopic topic, const std_msgs::UInt8& message) = 0;
    virtual void publish(SolutionTopic topic, const std_msgs::UInt16& message) = 0;
    virtual void publish(SolutionTopic topic, const std_msgs::Bool& message) = 0;
    virtual void publish(SolutionTopic topic, const geometry_msgs::PointStamped& message) = 0;
    virtual void publish(SolutionTopic topic, const geometry_msgs::Vector3Stamped& message) = 0;
    virtual void publish(SolutionTopic topic, const sensor_msgs::TimeReference& message) = 0;
    virtual void publish(SolutionTopic topic, const sensor_msgs::NavSatFix& message) = 0;
    virtual void publish(SolutionTopic topic, const sensor_msgs::Imu& message) = 0;
    virtual void publish(SolutionTopic topic,
                         const geometry_msgs::PoseWithCovarianceStamped& message) = 0;
    virtual void publish(SolutionTopic topic, const nav_msgs::Odometry& message) = 0;
    virtual void publish(SolutionTopic topic, const CappedPath& message) = 0;

    // One transform for /tf.
    virtual void send_transform(const geometry_msgs::TransformStamped& transform) = 0;
};

// The live end: the program-wide publisher objects (g_publishers, g_sensor_publishers) and a
// tf broadcaster created on the first transform and kept from then on. Receive time is the
// ROS clock.
class RosSolutionSink final : public SolutionSink {
public:
    RosSolutionSink() = default;

    std::optional<ros::Time> receive_time() override;
    void begin_solution(const SolutionRecord& /*record*/, const ros::Time& /*stamp*/) override {}

    void publish(SolutionTopic topic, const std_msgs::UInt8& message) override;
    void publish(SolutionTopic topic, const std_msgs::UInt16& message) override;
    void publish(SolutionTopic topic, const std_msgs::Bool& message) override;
    void publish(SolutionTopic topic, const geometry_msgs::PointStamped& message) override;
    void publish(SolutionTopic topic, const geometry_msgs::Vector3Stamped& message) override;
    void publish(SolutionTopic topic, const sensor_msgs::TimeReference& message) override;
    void publish(SolutionTopic topic, const sensor_msgs::NavSatFix& message) override;
    void publish(SolutionTopic topic,
                 const geometry_msgs::PoseWithCovarianceStamped& message) override;
    void publish(SolutionTopic topic, const sensor_msgs::Imu& message) override;
    void publish(SolutionTopic topic, const nav_msgs::Odometry& message) override;
    void publish(SolutionTopic topic, const CappedPath& message) override;
    void send_transform(const geometry_msgs::TransformStamped& transform) override;

private:
    std::unique_ptr<tf2_ros::TransformBroadcaster> broadcaster_;
};

}  // namespace orvex
