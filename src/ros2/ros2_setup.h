#pragma once

// A program's ROS 2 side as its ROS 2 arguments set it up: the node's name and namespace, the
// remappings, the parameters that give options and QoS overrides, each echoed with its source.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "settings/options.h"
#include "settings/ros2_arguments.h"
#include "settings/settings.h"

namespace orvex {

struct Ros2Setup {
    Ros2Arguments arguments;
    Ros2Naming naming;
    // The node's parameters that name options, each of its option's type.
    PrivateParameters option_parameters;
    // The node's "qos_overrides.*" parameters, checked once the topics are known.
    std::vector<std::pair<std::string, ParameterValue>> qos_parameters;
};

// Reads the ROS 2 arguments of `args` (see parse_ros2_arguments for `outside_remaps`) for the
// node `default_name` in `default_namespace`, and echoes on `out` the node, the parameter files,
// remappings, log levels and the arguments accepted without effect. A parameter with no option
// of its name is a warning; one of the wrong type is refused as rclcpp refuses it. Throws
// RosArgumentError.
Ros2Setup read_ros2_setup(const ArgumentList& args, bool outside_remaps,
                          const std::string& default_name, const std::string& default_namespace,
                          std::ostream& out);

// Checks the QoS override parameters against the topics present for `settings` under their
// resolved names, as rclcpp declares them for each publisher, fills
// settings.ros2_qos_overrides and echoes each. An override of a topic the node does not publish,
// or of another policy, is a warning; a value rclcpp refuses throws RosArgumentError.
void apply_qos_overrides(const Ros2Setup& setup, Settings& settings, std::ostream& out);

// Where a namespace or a remapping moves the topics on ROS 2, lists their resolved names
// ("ROS 2 topics: " and one indented name per line, then an empty line); otherwise nothing.
void print_ros2_topic_names(const Ros2Setup& setup, const Settings& settings, std::ostream& out);

}  // namespace orvex
