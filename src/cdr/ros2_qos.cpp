/*
 * Derives a topic's ROS 2 QoS from Ros2Qos's defaults. A latched topic returns early as
 * transient-local with depth 1. Otherwise the depth is the topic's queue size, else a positive
 * publisher_queue_size, else 0, and a depth of 0 switches the history to keep-all.
 */
#include "cdr/ros2_qos.h"

namespace orvex {

Ros2Qos ros2_qos(const TopicSpec& topic, const Settings& settings) {
    Ros2Qos qos;
    if (topic.latched) {
        qos.durability = Ros2Durability::kTransientLocal;
        qos.depth = 1;
        return qos;
    }
    const int configured = settings.publisher_queue_size;
    const std::uint32_t depth =
        topic.queue_size.value_or(configured > 0 ? static_cast<std::uint32_t>(configured) : 0U);
    if (depth == 0) {
        qos.history = Ros2History::kKeepAll;
    }
    qos.depth = depth;
    return qos;
}

}  // namespace orvex
