/*
 * Builds diagnostic arrays from the link monitor's reports and publishes them to every output at
 * most once per kPeriod. attach_diagnostics wires this into the connection hooks and the
 * publisher's solution observer. start() must run first, since tick() stays silent until next_ is
 * set. Each hook wraps the one already there, so earlier behaviour still runs. diagnostics and
 * pipeline are captured by reference and must outlive the hooks and the observer.
 */
#include "link/link_diagnostics.h"

#include <utility>

namespace orvex {
namespace {

msg::DiagnosticArray one_status(std::string_view owner, const msg::Time& stamp,
                                DiagnosticLevel level, std::string message) {
    msg::DiagnosticArray array;
    array.header.stamp = stamp;
    msg::DiagnosticStatus& status = array.status.emplace_back();
    status.level = static_cast<std::int8_t>(level);
    // The name is the owner, a colon and a space, then kDiagnosticsStatusName: owner "node" gives
    // "node: " followed by it.
    status.name.append(owner).append(": ").append(kDiagnosticsStatusName);
    status.message = std::move(message);
    return array;
}

}  // namespace

msg::DiagnosticArray diagnostics_message(const LinkReport& report, std::string_view owner,
                                         std::string_view hardware_id, const msg::Time& stamp) {
    // Starts from the single status, then adds the hardware id and the report's key-value pairs in
    // the report's order.
    msg::DiagnosticArray array = one_status(owner, stamp, report.level, report.message);
    msg::DiagnosticStatus& status = array.status.front();
    status.hardware_id = hardware_id;
    status.values.reserve(report.values.size());
    for (const auto& [key, value] : report.values) {
        msg::KeyValue& pair = status.values.emplace_back();
        pair.key = key;
        pair.value = value;
    }
    return array;
}

msg::DiagnosticArray starting_up_message(std::string_view owner, const msg::Time& stamp) {
    return one_status(owner, stamp, DiagnosticLevel::kOk, "Node starting up");
}

LinkDiagnostics::LinkDiagnostics(const Settings& settings, std::string owner,
                                 std::function<msg::Time()> stamp_clock,
                                 std::vector<DiagnosticsOutput> outputs)
    : monitor_(settings.remote_ip, settings.remote_port, settings.diagnostics_min_rate,
               settings.diagnostics_max_rate),
      owner_(std::move(owner)),
      hardware_id_(settings.remote_ip + ":" + std::to_string(settings.remote_port)),
      stamp_clock_(std::move(stamp_clock)),
      outputs_(std::move(outputs)) {}

void LinkDiagnostics::start(Clock::time_point now) {
    // The first report is due one period after start; the starting-up message goes out at once.
    next_ = now + kPeriod;
    publish(starting_up_message(owner_, stamp_clock_()));
}

void LinkDiagnostics::tick(Clock::time_point now) {
    // Ticks come both from the wait loop and after each fed block, so the deadline, not the number
    // of calls, sets the rate.
    if (!next_ || now < *next_) {
        return;
    }
    next_ = now + kPeriod;
    publish(diagnostics_message(monitor_.report(now), owner_, hardware_id_, stamp_clock_()));
}

void LinkDiagnostics::publish(const msg::DiagnosticArray& message) const {
    for (const DiagnosticsOutput& output : outputs_) {
        if (output) {
            output(message);
        }
    }
}

void attach_diagnostics(LinkDiagnostics& diagnostics, HostConnectionHooks& hooks,
                        const ReceivePipeline& pipeline, SolutionPublisher& publisher) {
    using Clock = LinkDiagnostics::Clock;
    publisher.set_solution_observer([&diagnostics](const SolutionRecord& record, bool published) {
        diagnostics.monitor().solution(record, published, Clock::now());
    });
    // The earlier tick runs first, then the diagnostics tick.
    hooks.tick = [&diagnostics, then = std::move(hooks.tick)] {
        if (then) {
            then();
        }
        diagnostics.tick(Clock::now());
    };
    hooks.connected = [&diagnostics, then = std::move(hooks.connected)] {
        // The monitor records the connection before the earlier hook runs, so it is recorded even
        // when that hook refuses.
        diagnostics.monitor().connected(Clock::now());
        return !then || then();
    };
    hooks.after_feed = [&diagnostics, &pipeline, then = std::move(hooks.after_feed)] {
        // Counts are taken right after the feed, so a report sent by the tick below includes the
        // block just fed.
        diagnostics.monitor().frame_counts(pipeline.counts());
        if (then) {
            then();
        }
        diagnostics.tick(Clock::now());
    };
    hooks.disconnected = [&diagnostics, then = std::move(hooks.disconnected)] {
        // The monitor learns of the loss before the earlier hook runs.
        diagnostics.monitor().disconnected();
        if (then) {
            then();
        }
    };
}

}  // namespace orvex
