/*
 * Turns link events into a status report. connected() and disconnected() set the connection state
 * and restart the rate measurement, and solution() stamps published solutions and counts the rest.
 * report() is not read-only: it closes the rate window once it is long enough and only then
 * chooses a level, so the rate is measured between calls to report().
 */
#include "link/link_monitor.h"

#include <cstdio>

#include "ubx/status_word.h"

namespace orvex {
namespace {

// Formats with a fixed number of decimals, e.g. fixed(19.96, 1) gives "20.0".
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double seconds_between(LinkMonitor::Clock::time_point from, LinkMonitor::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

LinkMonitor::LinkMonitor(std::string host, int port, int min_rate_hz, int max_rate_hz)
    : host_(std::move(host) + ":" + std::to_string(port)),
      min_rate_hz_(min_rate_hz),
      max_rate_hz_(max_rate_hz) {}

// A rate from an earlier connection is dropped and the window restarts here; connections_ counts
// every connect, so the first one is not a reconnection.
void LinkMonitor::connected(Clock::time_point now) {
    connected_ = true;
    ++connections_;
    connected_at_ = now;
    window_start_ = now;
    window_solutions_ = 0;
    rate_hz_.reset();
}

// The last solution's time and state are kept, so the report still shows them while disconnected.
void LinkMonitor::disconnected() {
    connected_ = false;
    rate_hz_.reset();
}

// Unpublished solutions move neither the last solution time nor the rate window, so a stream of
// them still ends in the silence error.
void LinkMonitor::solution(const SolutionRecord& record, bool published, Clock::time_point now) {
    if (!published) {
        ++not_published_;
        return;
    }
    last_solution_at_ = now;
    last_solution_ = LastSolution{record.status_word, record.num_sats};
    ++window_solutions_;
}

LinkReport LinkMonitor::report(Clock::time_point now) {
    // E.g. 12 solutions since a window start 0.6 s ago give 20 Hz and a new window; at 0.3 s
    // nothing changes and the previous rate, if any, stays.
    if (connected_ && now - window_start_ >= kShortestRateWindow) {
        rate_hz_ = static_cast<double>(window_solutions_) / seconds_between(window_start_, now);
        window_start_ = now;
        window_solutions_ = 0;
    }

    LinkReport report;
    // A solution of an earlier connection does not count for this one.
    const bool solution_this_connection = last_solution_at_ && *last_solution_at_ >= connected_at_;
    // E.g. connected at 10 s, with the last solution at 8 s from an earlier connection: at 12.5 s
    // the report says no solution for 2.5 s.
    const Clock::time_point silent_since =
        solution_this_connection ? *last_solution_at_ : connected_at_;
    if (!connected_) {
        report.level = DiagnosticLevel::kError;
        report.message = "not connected to the fusion host";
    } else if (now - silent_since >= kSolutionTimeout) {
        report.level = DiagnosticLevel::kError;
        report.message = "no solution for " + fixed(seconds_between(silent_since, now), 1) + " s";
    } else if (rate_hz_ && (*rate_hz_ < min_rate_hz_ || *rate_hz_ > max_rate_hz_)) {
        report.level = DiagnosticLevel::kWarn;
        report.message = "solution rate " + fixed(*rate_hz_, 1) + " Hz outside " +
                         std::to_string(min_rate_hz_) + " to " + std::to_string(max_rate_hz_) +
                         " Hz";
    } else {
        report.level = DiagnosticLevel::kOk;
        report.message = "receiving solutions";
    }

    const std::string none = "n/a";
    auto& v = report.values;
    v.emplace_back("connection", connected_ ? "connected" : "not connected");
    v.emplace_back("host", host_);
    v.emplace_back("reconnections", std::to_string(connections_ > 0 ? connections_ - 1 : 0));
    v.emplace_back("solution rate (Hz)", rate_hz_ ? fixed(*rate_hz_, 1) : none);
    v.emplace_back("expected rate (Hz)",
                   std::to_string(min_rate_hz_) + " to " + std::to_string(max_rate_hz_));
    v.emplace_back("frames received", std::to_string(frames_));
    v.emplace_back("frames with bad checksum", std::to_string(bad_checksums_));
    v.emplace_back("solutions not published (time not valid)", std::to_string(not_published_));
    v.emplace_back("seconds since last solution",
                   last_solution_at_ ? fixed(seconds_between(*last_solution_at_, now), 2)
                                     : std::string("never"));
    // Both branches add the same four keys, so the list keeps its shape whether or not a solution
    // has come.
    if (last_solution_) {
        const std::uint16_t status = last_solution_->status_word;
        v.emplace_back("attitude filter state", std::to_string(attitude_state(status)));
        v.emplace_back("RTK filter state", std::to_string(rtk_state(status)));
        v.emplace_back("satellites", std::to_string(last_solution_->num_sats));
        v.emplace_back("IMU calibrated", imu_calibrated(status) ? "true" : "false");
    } else {
        for (const char* key :
             {"attitude filter state", "RTK filter state", "satellites", "IMU calibrated"}) {
            v.emplace_back(key, none);
        }
    }
    return report;
}

}  // namespace orvex
