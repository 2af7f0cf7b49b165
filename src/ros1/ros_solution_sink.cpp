#include "ros1/ros_solution_sink.h"

#include <type_traits>

#include "ros1/publishers.h"

namespace orvex {

std::optional<ros::Time> RosSolutionSink::receive_time() { return ros::Time::now(); }

void RosSolutionSink::write(const TopicSpec& topic, const ros::Time& /*stamp*/,
                            const MessageRef& message) {
    message.visit([this, &topic](const auto& m) {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, tf2_msgs::TFMessage>) {
            if (!broadcaster_) {
                broadcaster_ = std::make_unique<tf2_ros::TransformBroadcaster>();
            }
            broadcaster_->sendTransform(m.transforms);
        } else {
            g_publishers[topic.id].publish(m);
        }
    });
}

}  // namespace orvex
