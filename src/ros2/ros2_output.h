#pragma once

#include <iostream>
#include <ostream>
#include <string>

#include "msg/messages.h"
#include "ros2/dds_participant.h"
#include "ros2/ros2_solution_sink.h"
#include "settings/ros2_arguments.h"
#include "settings/settings.h"

namespace orvex {

// The ROS 2 end of a program: a DDS participant set up from the environment as rcl and
// rmw_cyclonedds_cpp of the distribution in use set it up (settings.ros2_distro, else ROS_DISTRO,
// else humble's rules without an announcement), announcing the node (name and namespace) when a
// distribution is named, and the sink that writes the topics through it, their names resolved by
// the node's naming. Says on `console` the distribution, domain, discovery range and interfaces,
// with rcl's warnings. Throws dds::DdsError for an unknown --ros2_distro or a domain that cannot
// be joined, and RosArgumentError for a topic name that resolves to no valid ROS name.
class Ros2Output {
public:
    // The node `node_name` in the root namespace, without remappings.
    Ros2Output(const Settings& settings, const std::string& node_name,
               std::ostream& console = std::cout);
    Ros2Output(const Settings& settings, const Ros2Naming& naming,
               std::ostream& console = std::cout);

    SolutionSink& sink() { return sink_; }
    // One /diagnostics message; nothing without publish_diagnostics (no writer then).
    void write_diagnostics(const msg::DiagnosticArray& message) {
        sink_.write_diagnostics(message);
    }

private:
    dds::DdsParticipant participant_;
    Ros2SolutionSink sink_;
};

}  // namespace orvex
