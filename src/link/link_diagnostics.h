#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/host_connection.h"
#include "link/link_monitor.h"
#include "msg/messages.h"
#include "settings/settings.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"

namespace orvex {

// The one status on /diagnostics is named "<owner>: fusion host".
inline constexpr std::string_view kDiagnosticsStatusName = "fusion host";

// One publication on /diagnostics, whichever end sends it: the header stamped `stamp` with an
// empty frame_id, and one status "<owner>: fusion host" with the report's level, message and
// values (in the report's order) and `hardware_id`.
msg::DiagnosticArray diagnostics_message(const LinkReport& report, std::string_view owner,
                                         std::string_view hardware_id, const msg::Time& stamp);

// The publication that comes before any report: the same status name, OK "Node starting up",
// no hardware id and no values, as ROS's diagnostic_updater (ROS 1 and ROS 2) announces a task
// the moment it is added.
msg::DiagnosticArray starting_up_message(std::string_view owner, const msg::Time& stamp);

// Where a publication goes: one end, which sends it on /diagnostics.
using DiagnosticsOutput = std::function<void(const msg::DiagnosticArray&)>;

// The diagnostics of the link to the host for the live ends: a LinkMonitor that counts, and the
// publication of its report about once a period. Every publication goes to every output as one
// message with one stamp, so that two ends run together (the ROS 1 node with --ros2) publish
// twins. Knows no ROS runtime: steady times come in as arguments, the header stamp from
// `stamp_clock` (the end's clock).
class LinkDiagnostics {
public:
    using Clock = LinkMonitor::Clock;
    // diagnostic_updater's default period.
    static constexpr std::chrono::seconds kPeriod{1};

    // owner: what leads the status name, without a leading '/' ("orvex_ros2_adapter"); the
    // hardware id is the host's "ip:port"; the expected rates come from the settings.
    LinkDiagnostics(const Settings& settings, std::string owner,
                    std::function<msg::Time()> stamp_clock, std::vector<DiagnosticsOutput> outputs);

    LinkMonitor& monitor() { return monitor_; }
    const std::string& hardware_id() const { return hardware_id_; }

    // Publishes starting_up_message; the first report follows one period later.
    void start(Clock::time_point now);
    // Publishes the monitor's report once a period has passed since the last publication (the
    // start counts); does nothing before start(). Call it often: every publication is late by
    // the time since the previous call.
    void tick(Clock::time_point now);

private:
    void publish(const msg::DiagnosticArray& message) const;

    LinkMonitor monitor_;
    std::string owner_;
    std::string hardware_id_;
    std::function<msg::Time()> stamp_clock_;
    std::vector<DiagnosticsOutput> outputs_;
    std::optional<Clock::time_point> next_;  // when the next report is due; unset until start()
};

// Adds the diagnostics to a live end's connection and publishing, after what the hooks already
// do: the monitor learns of every connection and loss, the frame counts after every fed block
// and every decoded solution (through the publisher's solution observer, which this replaces);
// tick() runs on every hook tick and after every fed block. `diagnostics`, `pipeline` and
// `publisher` must outlive the hooks.
void attach_diagnostics(LinkDiagnostics& diagnostics, HostConnectionHooks& hooks,
                        const ReceivePipeline& pipeline, SolutionPublisher& publisher);

}  // namespace orvex
