#pragma once

// The QoS a topic goes out with in ROS 2, written once for every end that speaks ROS 2: the DDS
// writers offer it, and an MCAP file describes it in its channels' offered_qos_profiles.

#include <cstdint>

#include "settings/settings.h"
#include "solution/topics.h"

namespace orvex {

enum class Ros2Reliability : std::uint8_t { kReliable, kBestEffort };
enum class Ros2Durability : std::uint8_t { kVolatile, kTransientLocal };
enum class Ros2History : std::uint8_t { kKeepLast, kKeepAll };

struct Ros2Qos {
    Ros2Reliability reliability = Ros2Reliability::kReliable;
    Ros2Durability durability = Ros2Durability::kVolatile;
    Ros2History history = Ros2History::kKeepLast;
    std::uint32_t depth = 1;  // keep-last depth; 0 with keep-all
};

// Reliable and volatile, keep-last with the topic's own queue size (/tf 100, /path 10,
// /diagnostics 1) or else publisher_queue_size, where a size of 0 keeps all; a latched topic
// is transient-local with depth 1, so that a late subscriber gets the last message and only it.
// /diagnostics so has the QoS of ROS 2's diagnostic_updater, which creates its publisher with
// depth 1 and rclcpp's defaults otherwise (diagnostic_updater.hpp, Humble to Rolling).
Ros2Qos ros2_qos(const TopicSpec& topic, const Settings& settings);

}  // namespace orvex
