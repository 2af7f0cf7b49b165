#pragma once

#include <ros/node_handle.h>
#include <ros/publisher.h>

#include "msg/messages.h"

namespace orvex {

// /diagnostics on ROS 1, advertised once for the whole run, so that the link's diagnostics
// (link/link_diagnostics.h, which builds every message and decides when) go out also between
// connections.
class DiagnosticsPublisher {
public:
    // ROS must be initialised; creates the node handle that keeps ROS running for as long as
    // this object lives, also between connections. Advertising waits for a ROS master; when ROS
    // is shut down meanwhile (a stop signal), the advertisement fails and nothing is published.
    DiagnosticsPublisher();

    // Whether /diagnostics was advertised.
    bool advertised() const { return static_cast<bool>(publisher_); }

    // Publishes while ROS runs; does nothing when /diagnostics was not advertised or ROS is
    // shutting down (publishing then would be a programming error to ROS).
    void publish(const msg::DiagnosticArray& message) const;

private:
    ros::NodeHandle node_;
    ros::Publisher publisher_;
};

}  // namespace orvex
