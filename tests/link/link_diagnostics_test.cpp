#include "link/link_diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ros1wire/ros1_serialization.h"
#include "settings/settings.h"

namespace {

using orvex::DiagnosticLevel;
using orvex::LinkDiagnostics;
using orvex::LinkReport;
using Clock = LinkDiagnostics::Clock;
using orvex::msg::DiagnosticArray;
using orvex::msg::DiagnosticStatus;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

Clock::time_point at(double seconds) {
    return kStart +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::vector<std::pair<std::string, std::string>> key_values(const DiagnosticStatus& status) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& pair : status.values) {
        out.emplace_back(pair.key, pair.value);
    }
    return out;
}

// Every level: the status carries the report's level (as diagnostic_msgs numbers it), message and
// values in their order, under "<owner>: fusion host" with the hardware id; the header has the
// stamp and no frame.
TEST(DiagnosticsMessage, OneStatusWithTheReport) {
    struct Case {
        DiagnosticLevel level;
        int expected_level;
        std::string message;
    };
    for (const Case& c : {Case{DiagnosticLevel::kOk, DiagnosticStatus::kOk, "receiving solutions"},
                          Case{DiagnosticLevel::kWarn, DiagnosticStatus::kWarn,
                               "solution rate 2.0 Hz outside 5 to 250 Hz"},
                          Case{DiagnosticLevel::kError, DiagnosticStatus::kError,
                               "not connected to the fusion host"}}) {
        SCOPED_TRACE(c.message);
        LinkReport report;
        report.level = c.level;
        report.message = c.message;
        report.values = {
            {"connection", "connected"}, {"host", "10.0.0.7:6001"}, {"b", ""}, {"a", "n/a"}};
        const orvex::msg::Time stamp(1700000000, 123456789);
        const DiagnosticArray array =
            orvex::diagnostics_message(report, "robot/orvex_ros_adapter", "10.0.0.7:6001", stamp);
        EXPECT_EQ(array.header.stamp, stamp);
        EXPECT_EQ(array.header.frame_id, "");
        ASSERT_EQ(array.status.size(), 1U);
        const DiagnosticStatus& status = array.status[0];
        EXPECT_EQ(static_cast<int>(status.level), c.expected_level);
        EXPECT_EQ(status.name, "robot/orvex_ros_adapter: fusion host");
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(status.hardware_id, "10.0.0.7:6001");
        EXPECT_EQ(key_values(status), report.values);
    }
}

TEST(DiagnosticsMessage, StartingUpIsOkWithoutHardwareIdOrValues) {
    const orvex::msg::Time stamp(1700000001, 5);
    const DiagnosticArray array = orvex::starting_up_message("orvex_ros2_adapter", stamp);
    EXPECT_EQ(array.header.stamp, stamp);
    EXPECT_EQ(array.header.frame_id, "");
    ASSERT_EQ(array.status.size(), 1U);
    EXPECT_EQ(array.status[0].level, DiagnosticStatus::kOk);
    EXPECT_EQ(array.status[0].name, "orvex_ros2_adapter: fusion host");
    EXPECT_EQ(array.status[0].message, "Node starting up");
    EXPECT_EQ(array.status[0].hardware_id, "");
    EXPECT_TRUE(array.status[0].values.empty());
}

// Two ends fed by one LinkDiagnostics, as the ROS 1 node with --ros2 runs them.
class TwoEnds : public ::testing::Test {
protected:
    TwoEnds()
        : diagnostics_(settings(), "orvex_ros_adapter", [this] { return next_stamp(); },
                       {[this](const DiagnosticArray& m) { first_.push_back(m); },
                        [this](const DiagnosticArray& m) { second_.push_back(m); }}) {}

    static orvex::Settings settings() {
        orvex::Settings s;
        s.remote_ip = "192.168.1.20";
        s.remote_port = 6001;
        s.diagnostics_min_rate = 5;
        s.diagnostics_max_rate = 250;
        return s;
    }
    // A new stamp on every call, so that a message made twice would show.
    orvex::msg::Time next_stamp() { return {1700000000 + stamps_++, 0}; }

    LinkDiagnostics diagnostics_;
    std::vector<DiagnosticArray> first_;
    std::vector<DiagnosticArray> second_;
    std::uint32_t stamps_ = 0;
};

// Nothing before start; the starting-up message at start; then a report once a period has passed
// since the last publication, however often tick is called, late by at most the gap between two
// ticks.
TEST_F(TwoEnds, StartThenOneReportPerPeriod) {
    diagnostics_.tick(at(-5.0));
    EXPECT_TRUE(first_.empty());

    diagnostics_.start(at(0.0));
    ASSERT_EQ(first_.size(), 1U);
    EXPECT_EQ(first_[0].status.at(0).message, "Node starting up");

    struct Tick {
        double time;
        std::size_t published;  // publications so far, the starting-up one included
    };
    const std::vector<Tick> ticks{
        {0.0, 1}, {0.5, 1}, {0.999, 1}, {1.0, 2},  {1.05, 2}, {1.999, 2},
        {2.0, 3}, {2.7, 3}, {3.3, 4},   {4.29, 4}, {4.3, 5},  {9.0, 6},
    };
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.time);
        diagnostics_.tick(at(tick.time));
        EXPECT_EQ(first_.size(), tick.published);
    }
    // Every report is the monitor's, never connected here: an error.
    for (std::size_t i = 1; i < first_.size(); ++i) {
        const DiagnosticStatus& status = first_[i].status.at(0);
        EXPECT_EQ(status.level, DiagnosticStatus::kError);
        EXPECT_EQ(status.message, "not connected to the fusion host");
        EXPECT_EQ(status.hardware_id, "192.168.1.20:6001");
        EXPECT_EQ(status.name, "orvex_ros_adapter: fusion host");
    }
}

// Both ends get every publication, the same message with the same stamp.
TEST_F(TwoEnds, BothEndsGetTheSameMessages) {
    diagnostics_.start(at(0.0));
    diagnostics_.monitor().connected(at(0.2));
    orvex::SolutionRecord record;
    record.num_sats = 9;
    // 10 Hz from 0.3 s to 2.0 s, the ends ticked after every solution.
    for (int i = 1; i <= 18; ++i) {
        const Clock::time_point now = kStart + std::chrono::milliseconds(200 + 100 * i);
        diagnostics_.monitor().solution(record, true, now);
        diagnostics_.tick(now);
    }
    ASSERT_EQ(first_.size(), 3U);
    ASSERT_EQ(second_.size(), first_.size());
    for (std::size_t i = 0; i < first_.size(); ++i) {
        EXPECT_EQ(orvex::ros1wire::serialize(first_[i]), orvex::ros1wire::serialize(second_[i]));
    }
    EXPECT_EQ(first_[0].header.stamp, orvex::msg::Time(1700000000, 0));
    EXPECT_EQ(first_[2].header.stamp, orvex::msg::Time(1700000002, 0));
    const DiagnosticStatus& last = first_[2].status.at(0);
    EXPECT_EQ(last.level, DiagnosticStatus::kOk) << last.message;
    EXPECT_EQ(key_values(last).at(1), std::make_pair(std::string("host"), last.hardware_id));
}

}  // namespace
