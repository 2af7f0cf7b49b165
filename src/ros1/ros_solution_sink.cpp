/*
 * Delivers each solution message to ROS. Transform messages are copied field by field into
 * geometry_msgs::TransformStamped and sent through a tf2 broadcaster. Every other message goes
 * through the publisher stored under its topic's id. The stamp argument is ignored, and receive
 * time is read from ros::Time::now().
 */
#include "ros1/ros_solution_sink.h"

#include <cstddef>
#include <type_traits>

#include "ros1/publishers.h"
#include "ros1/ros1_message_traits.h"

namespace orvex {
namespace {

// Copies the header, the child frame and all seven transform numbers, because tf2 accepts only its
// own ROS 1 class.
void to_ros_transform(const msg::TransformStamped& from, geometry_msgs::TransformStamped& to) {
    to.header.seq = from.header.seq;
    to.header.stamp = to_ros_time(from.header.stamp);
    to.header.frame_id = from.header.frame_id;
    to.child_frame_id = from.child_frame_id;
    to.transform.translation.x = from.transform.translation.x;
    to.transform.translation.y = from.transform.translation.y;
    to.transform.translation.z = from.transform.translation.z;
    to.transform.rotation.x = from.transform.rotation.x;
    to.transform.rotation.y = from.transform.rotation.y;
    to.transform.rotation.z = from.transform.rotation.z;
    to.transform.rotation.w = from.transform.rotation.w;
}

}  // namespace

std::optional<msg::Time> RosSolutionSink::receive_time() { return from_ros_time(ros::Time::now()); }

void RosSolutionSink::write(const TopicSpec& topic, const msg::Time& /*stamp*/,
                            const MessageRef& message) {
    message.visit([this, &topic](const auto& m) {
        // The branch is chosen at compile time for each alternative of the message variant, so
        // only TFMessage reaches the broadcaster.
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, msg::TFMessage>) {
            if (!broadcaster_) {
                broadcaster_ = std::make_unique<tf2_ros::TransformBroadcaster>();
            }
            // tf2's broadcaster takes ROS 1's own transform class: one or two per solution.
            transforms_.resize(m.transforms.size());
            for (std::size_t i = 0; i < m.transforms.size(); ++i) {
                to_ros_transform(m.transforms[i], transforms_[i]);
            }
            broadcaster_->sendTransform(transforms_);
        } else {
            // Publishes the msg type as it is; the traits in ros1_message_traits.h serialize it
            // without copying it into a ROS 1 class.
            g_publishers[topic.id].publish(m);
        }
    });
}

}  // namespace orvex
