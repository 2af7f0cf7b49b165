#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <ros/node_handle.h>

#include "settings/settings.h"

namespace orvex {

// Full names of the topics the settings ask for, in advertisement order: the 17 base topics
// (unless odom_only or pose_only), then /odom, /ang_rate, /pose_enu, /pos_reference_station,
// /fix, /imu as enabled, each as topic_prefix + suffix, then the never prefixed
// "/diagnostics" and last the never prefixed "/path".
std::vector<std::string> build_topic_names(const Settings& settings);

// The "Advertise ROS topics: " listing, one indented name per line, then an empty line.
void print_topic_names(const std::vector<std::string>& topic_names, std::ostream& out);

// Advertises every topic of the list with its message type, queue size and latch flag into
// its program-wide publisher object (g_publishers, g_sensor_publishers); "/diagnostics" is
// only listed, its updater advertises it. `topic_names` must be the list that
// build_topic_names made for the same settings; a list of another length throws
// std::invalid_argument before anything is advertised.
void advertise_topics(ros::NodeHandle& node, const Settings& settings,
                      const std::vector<std::string>& topic_names);

}  // namespace orvex
