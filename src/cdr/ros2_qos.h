#pragma once

// The ROS 2 QoS of each topic of the table, decided once for every end that speaks ROS 2 (the
// live DDS end and the MCAP converter's offered_qos_profiles).

#include <cstdint>

#include "settings/settings.h"
#include "solution/topics.h"

namespace orvex {

enum class Ros2Durability : std::uint8_t { kVolatile, kTransientLocal };

// Always reliable; keep-last `depth` samples, keep-all when depth is 0.
struct Ros2Qos {
    Ros2Durability durability = Ros2Durability::kVolatile;
    std::uint32_t depth = 1;
    bool keep_all() const { return depth == 0; }
};

// /tf as tf2_ros's TransformBroadcaster sends it (DynamicBroadcasterQoS: reliable, volatile,
// keep-last 100); a latched topic transient-local with depth 1 (rclcpp's latching idiom,
// QoS(1).transient_local()); every other topic volatile with the topic's queue size, else the
// configured publisher_queue_size (0: keep all, as a ROS 1 queue of 0 is unbounded).
inline Ros2Qos ros2_qos(const TopicSpec& topic, const Settings& settings) {
    if (topic.id == TopicId::kTf) {
        return {Ros2Durability::kVolatile, 100};
    }
    if (topic.latched) {
        return {Ros2Durability::kTransientLocal, 1};
    }
    const int configured = settings.publisher_queue_size < 0 ? 0 : settings.publisher_queue_size;
    return {Ros2Durability::kVolatile,
            topic.queue_size.value_or(static_cast<std::uint32_t>(configured))};
}

}  // namespace orvex
