#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "link/link_diagnostics.h"
#include "settings/settings.h"
#include "solution/solution_sink.h"

namespace orvex {

// Connects to the fusion host, publishes its solutions and reconnects after every socket
// failure, until ROS shuts down or a stop signal arrives. Returns the process exit status.
// With `also`, every solution goes to that end too (--ros2), with the same stamps; with
// `also_diagnostics` and publish_diagnostics, so does every /diagnostics message.
int run_connection_loop(int& argc, char** argv, const Settings& settings,
                        const std::vector<std::string>& topic_names, std::ostream& out,
                        SolutionSink* also = nullptr,
                        const DiagnosticsOutput& also_diagnostics = {});

}  // namespace orvex
