#pragma once

#include <string>
#include <vector>

#include <ros/node_handle.h>

#include "settings/settings.h"

namespace orvex {

// Advertises every topic of the list with its message type, queue size and latch flag from the
// topic table into its program-wide publisher object (g_publishers); "/diagnostics" is only
// listed, its updater advertises it. `topic_names` must be the list that build_topic_names
// made for the same settings; a list of another length throws std::invalid_argument before
// anything is advertised.
void advertise_topics(ros::NodeHandle& node, const Settings& settings,
                      const std::vector<std::string>& topic_names);

}  // namespace orvex
