#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <geometry_msgs/TransformStamped.h>
#include <tf2_ros/transform_broadcaster.h>

#include "solution/solution_sink.h"

namespace orvex {

// The live end: each message through the program-wide publisher object of its topic
// (g_publishers), the transforms through a tf broadcaster created on the first transform and
// kept from then on. Receive time is the ROS clock.
class RosSolutionSink final : public SolutionSink {
public:
    RosSolutionSink() = default;

    std::optional<msg::Time> receive_time() override;
    void begin_solution(const SolutionRecord& /*record*/, const msg::Time& /*stamp*/) override {}
    void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message) override;

private:
    std::unique_ptr<tf2_ros::TransformBroadcaster> broadcaster_;
    std::vector<geometry_msgs::TransformStamped> transforms_;
};

}  // namespace orvex
