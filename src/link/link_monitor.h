#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "solution/receive_pipeline.h"
#include "ubx/solution_record.h"

namespace orvex {

// Levels of a diagnostic status, as in diagnostic_msgs/DiagnosticStatus.
enum class DiagnosticLevel : std::uint8_t { kOk = 0, kWarn = 1, kError = 2 };

// The state of the link to the host at one moment, as the diagnostics publish it.
struct LinkReport {
    DiagnosticLevel level = DiagnosticLevel::kError;
    std::string message;
    std::vector<std::pair<std::string, std::string>> values;  // key, value in display order
};

// Counts what happens on the link to the fusion host: connections, frames, frames with a bad
// checksum, solutions and their rate, solutions that could not be published. Knows no ROS; times
// come in as arguments, so that a report is a function of the events and the moment asked.
class LinkMonitor {
public:
    using Clock = std::chrono::steady_clock;

    // No solution for this long while connected is an error.
    static constexpr std::chrono::seconds kSolutionTimeout{2};
    // The rate is judged over at least this long.
    static constexpr std::chrono::milliseconds kShortestRateWindow{500};

    LinkMonitor(std::string host, int port, int min_rate_hz, int max_rate_hz);

    void connected(Clock::time_point now);
    void disconnected();
    // The frames received and those with a bad checksum so far, as the receive pipeline
    // counted them.
    void frame_counts(const FrameCounts& counts) {
        frames_ = counts.frames;
        bad_checksums_ = counts.bad_checksum;
    }
    // A decoded solution; one that was not published (its time is not valid) is only counted.
    void solution(const SolutionRecord& record, bool published, Clock::time_point now);

    // ERROR while not connected or when connected without a solution for kSolutionTimeout
    // (counted from the connection when none came since); WARN when the solution rate is
    // outside the expected range; OK otherwise. The rate is measured since the previous report
    // (or the connection, when later) and only over at least kShortestRateWindow; a shorter
    // window carries on into the next report.
    LinkReport report(Clock::time_point now);

private:
    struct LastSolution {
        std::uint16_t status_word = 0;
        std::uint8_t num_sats = 0;
    };

    std::string host_;
    int min_rate_hz_;
    int max_rate_hz_;
    bool connected_ = false;
    std::uint64_t connections_ = 0;
    Clock::time_point connected_at_{};
    std::uint64_t frames_ = 0;
    std::uint64_t bad_checksums_ = 0;
    std::uint64_t not_published_ = 0;
    std::optional<Clock::time_point> last_solution_at_;
    std::optional<LastSolution> last_solution_;
    // Solutions since window_start_, for the rate.
    std::uint64_t window_solutions_ = 0;
    Clock::time_point window_start_{};
    std::optional<double> rate_hz_;  // last measured while connected
};

}  // namespace orvex
