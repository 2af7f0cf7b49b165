#pragma once

// The QoS a topic goes out with in ROS 2, written once for every end that speaks ROS 2: the DDS
// writers offer it, and an MCAP file describes it in its channels' offered_qos_profiles.

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/options.h"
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
// Then the settings' QoS overrides for `resolved_name`, the topic's fully qualified ROS 2 name,
// as rclcpp applies its qos_overrides parameters: "system_default" is what Cyclone DDS does
// unasked (reliable, volatile, keep-last), and a keep-last depth of 0 is the default depth 1.
Ros2Qos ros2_qos(const TopicSpec& topic, const Settings& settings,
                 const std::string& resolved_name);
// The same for the topic under its name without a namespace (topic_name).
Ros2Qos ros2_qos(const TopicSpec& topic, const Settings& settings);

// A QoS override parameter that rclcpp would refuse; the message is one line.
class QosOverrideError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks one policy's value of a "qos_overrides.<topic>.publisher.<policy>" parameter as rclcpp
// does (rmw_qos_*_policy_from_str) and sets it in `target`. `policy` is "reliability",
// "durability", "history" or "depth"; `text` is the value of the first three, `depth` that of
// the last. Throws QosOverrideError for a value rclcpp refuses.
void set_qos_override(Ros2QosOverride& target, const std::string& policy, const std::string& text,
                      long long depth);

// The prefix of rclcpp's QoS override parameters, "qos_overrides.<topic>.publisher.<policy>".
inline constexpr std::string_view kQosOverridePrefix = "qos_overrides.";
// The start of the warning for an override of a topic not published or of another policy.
inline constexpr std::string_view kUnknownQosParameterStart = "[WARN] Unknown ROS 2 parameter ";

// Checks the QoS override parameters `parameters` (each named with kQosOverridePrefix) against
// the topics published under the resolved names `published`, as rclcpp declares them for each
// publisher, fills settings.ros2_qos_overrides and echoes each on `out`. An override of a topic
// not published, or of another policy, is a warning; a value of the wrong type or one rclcpp
// refuses throws RosArgumentError.
void apply_qos_override_parameters(
    const std::vector<std::pair<std::string, ParameterValue>>& parameters,
    const std::vector<std::string>& published, Settings& settings, std::ostream& out);

}  // namespace orvex
