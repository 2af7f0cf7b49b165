/*
 * Reports the link monitor as one diagnostic status: each time the updater runs the task, it takes
 * a fresh report and copies its level, message and key-value pairs into the status.
 */
#include "node/diagnostics_publisher.h"

namespace orvex {

DiagnosticsPublisher::DiagnosticsPublisher(LinkMonitor& monitor, const std::string& hardware_id)
    : monitor_(monitor), updater_(node_) {
    updater_.setHardwareID(hardware_id);
    updater_.add(kStatusName, [this](diagnostic_updater::DiagnosticStatusWrapper& status) {
        const LinkReport report = monitor_.report(LinkMonitor::Clock::now());
        status.summary(static_cast<unsigned char>(report.level), report.message);
        for (const auto& [key, value] : report.values) {
            status.add(key, value);
        }
    });
}

}  // namespace orvex
