#include "ros1/diagnostics_publisher.h"

#include <diagnostic_msgs/DiagnosticArray.h>

#include <string>

#include "solution/topics.h"

namespace orvex {

DiagnosticsPublisher::DiagnosticsPublisher(LinkMonitor& monitor, const std::string& hardware_id,
                                           const std::string& owner)
    : monitor_(monitor) {
    // Advertising waits for the master. When ROS is shut down meanwhile (a stop signal) the
    // advertisement fails, and an updater would publish on the empty publisher (its first task
    // and its destructor both publish), which ROS treats as a programming error: then no
    // updater is made at all.
    const TopicSpec& topic = topic_spec(TopicId::kDiagnostics);  // never prefixed
    const ros::Publisher advertised = node_.advertise<diagnostic_msgs::DiagnosticArray>(
        std::string(topic.suffix), topic.queue_size.value_or(1));
    if (!advertised || !ros::ok()) {
        return;
    }
    updater_ = std::make_unique<diagnostic_updater::Updater>(node_, ros::NodeHandle("~"), owner);
    updater_->setHardwareID(hardware_id);
    updater_->add(kStatusName, [this](diagnostic_updater::DiagnosticStatusWrapper& status) {
        const LinkReport report = monitor_.report(LinkMonitor::Clock::now());
        status.summary(static_cast<unsigned char>(report.level), report.message);
        for (const auto& [key, value] : report.values) {
            status.add(key, value);
        }
    });
}

}  // namespace orvex
