#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace orvex {

// Connects to the fusion host, publishes its solutions and reconnects after every socket
// failure, until ROS shuts down or a stop signal arrives. Returns the process exit status.
int run_connection_loop(int& argc, char** argv, const Settings& settings,
                        const std::vector<std::string>& topic_names, std::ostream& out);

}  // namespace orvex
