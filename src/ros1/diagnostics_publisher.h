#pragma once

#include <memory>
#include <string>

#include <diagnostic_updater/diagnostic_updater.h>
#include <ros/node_handle.h>

#include "ros1/link_monitor.h"

namespace orvex {

// Publishes the monitor's report on /diagnostics through a diagnostic_updater, as one status
// named "<owner>: fusion host" with the host address as hardware id. The node has no thread of its
// own: the connection loop calls tick() after every read and while it waits, so the gap between two
// publications is the updater's period (1 s) plus at most one blocking call (a read or a connection
// attempt, each bounded to about a second).
class DiagnosticsPublisher {
public:
    static constexpr const char* kStatusName = "fusion host";

    // ROS must be initialised; creates the node handle that keeps ROS running for as long as
    // this object lives, also between connections. Advertising /diagnostics waits for a ROS
    // master; when ROS is shut down meanwhile (a stop signal), nothing is ever published.
    // owner is the resolved name that leads the status name ("/orvex_ros_adapter"): monitoring
    // tools key on that name, so it must not change from run to run.
    DiagnosticsPublisher(LinkMonitor& monitor, const std::string& hardware_id,
                         const std::string& owner);

    // Publishes once the period has passed since the last publication.
    void tick() {
        if (updater_ && ros::ok()) {
            updater_->update();
        }
    }

private:
    LinkMonitor& monitor_;
    ros::NodeHandle node_;
    std::unique_ptr<diagnostic_updater::Updater>
        updater_;  // null when ROS shut down before /diagnostics was advertised
};

}  // namespace orvex
