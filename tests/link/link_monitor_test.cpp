/*
 * Tests that LinkMonitor turns connection events, solutions and frame counts into a report whose
 * level, message and ordered key/value list follow the connection state, the solution rate and the
 * silence since the last solution. Each test builds a monitor for a host and port with an expected
 * rate range of 5 to 250 Hz, drives it with times from at(), and reads single values back by key.
 * The rate is judged over a window that runs from the previous report. Solutions sent with an
 * invalid time count only toward their own counter, not toward rate or silence.
 */
#include "link/link_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "solution/receive_pipeline.h"
#include "ubx/ubx_encoder.h"

namespace {

using orvex::DiagnosticLevel;
using orvex::LinkMonitor;
using orvex::LinkReport;
using Clock = LinkMonitor::Clock;

// An hour past the clock's zero, so that every test time is an offset from a fixed, known point.
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

// Seconds as a double become a clock duration by truncation, so at(1.2) is kStart plus 1.2 s at
// the clock's resolution.
Clock::time_point at(double seconds) {
    return kStart +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A missing key returns a placeholder instead of throwing, so the failed comparison prints the key
// that was absent.
std::string value(const LinkReport& report, const std::string& key) {
    for (const auto& [k, v] : report.values) {
        if (k == key) {
            return v;
        }
    }
    return "<missing " + key + ">";
}

// IMU calibrated (bit 6), attitude filter state 3 (bits 9-10), RTK filter state 2 (bits 11-12).
orvex::SolutionRecord solution() {
    orvex::SolutionRecord record;
    // 64 + 1536 + 4096 = 5696, which the report must split back into IMU calibrated true, attitude
    // state 3 and RTK state 2.
    record.status_word = (1U << 6) | (3U << 9) | (2U << 11);
    record.num_sats = 14;
    return record;
}

// Solutions every 1/rate_hz seconds in (from, to].
void feed(LinkMonitor& monitor, double rate_hz, double from, double to) {
    // The 1e-9 slack keeps the end point `to` despite rounding. For example, feed(10, 0, 3) gives
    // 30 solutions at 0.1, 0.2 … 3.0.
    for (int i = 1; from + i / rate_hz <= to + 1e-9; ++i) {
        monitor.solution(solution(), true, at(from + i / rate_hz));
    }
}

TEST(LinkMonitor, NeverConnectedIsAnError) {
    LinkMonitor monitor("fusion-host.local", 6001, 5, 250);
    const LinkReport report = monitor.report(at(1.0));
    EXPECT_EQ(report.level, DiagnosticLevel::kError);
    EXPECT_EQ(report.message, "not connected to the fusion host");
    // Comparing the whole vector checks the order of the values and that none are extra, not only
    // their text.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"connection", "not connected"},
        {"host", "fusion-host.local:6001"},
        {"reconnections", "0"},
        {"solution rate (Hz)", "n/a"},
        {"expected rate (Hz)", "5 to 250"},
        {"frames received", "0"},
        {"frames with bad checksum", "0"},
        {"solutions not published (time not valid)", "0"},
        {"seconds since last solution", "never"},
        {"attitude filter state", "n/a"},
        {"RTK filter state", "n/a"},
        {"satellites", "n/a"},
        {"IMU calibrated", "n/a"},
    };
    EXPECT_EQ(report.values, expected);
}

TEST(LinkMonitor, LevelsFollowRateAndSilence) {
    struct Case {
        const char* name;
        double rate_hz;     // solutions from the connection at 0 s up to feed_until
        double feed_until;  // s
        double report_at;   // s
        DiagnosticLevel level;
        std::string message;
        std::string rate;
    };
    // Silence of under 2 s with a rate out of range only warns, and 2 s or more is an error. In
    // the last case, the silence of 2.5 s outranks the 2.9 Hz rate warning.
    const std::vector<Case> cases{
        {"steady 10 Hz", 10.0, 3.0, 3.0, DiagnosticLevel::kOk, "receiving solutions", "10.0"},
        {"2 Hz is too slow", 2.0, 3.0, 3.0, DiagnosticLevel::kWarn,
         "solution rate 2.0 Hz outside 5 to 250 Hz", "2.0"},
        {"300 Hz is too fast", 300.0, 1.0, 1.0, DiagnosticLevel::kWarn,
         "solution rate 300.0 Hz outside 5 to 250 Hz", "300.0"},
        {"5 Hz is in range", 5.0, 2.0, 2.0, DiagnosticLevel::kOk, "receiving solutions", "5.0"},
        {"nothing yet after 1.9 s", 0.0, 0.0, 1.9, DiagnosticLevel::kWarn,
         "solution rate 0.0 Hz outside 5 to 250 Hz", "0.0"},
        {"nothing for 2 s after connecting", 0.0, 0.0, 2.0, DiagnosticLevel::kError,
         "no solution for 2.0 s", "0.0"},
        {"solutions stopped 2.5 s ago", 10.0, 1.0, 3.5, DiagnosticLevel::kError,
         "no solution for 2.5 s", "2.9"},  // 10 solutions in 3.5 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkMonitor monitor("127.0.0.1", 6001, 5, 250);
        // Connecting at 0 s makes both the rate window and the silence start from the same point
        // in every case.
        monitor.connected(at(0.0));
        // A rate of 0 stands for a host that sends nothing at all.
        if (c.rate_hz > 0.0) {
            feed(monitor, c.rate_hz, 0.0, c.feed_until);
        }
        const LinkReport report = monitor.report(at(c.report_at));
        EXPECT_EQ(report.level, c.level);
        EXPECT_EQ(report.message, c.message);
        EXPECT_EQ(value(report, "connection"), "connected");
        EXPECT_EQ(value(report, "solution rate (Hz)"), c.rate);
    }
}

TEST(LinkMonitor, LastSolutionValuesAndTheRateWindow) {
    LinkMonitor monitor("127.0.0.1", 6001, 5, 250);
    monitor.connected(at(0.0));
    // Too short a window to judge: no rate yet, and the window carries on.
    feed(monitor, 10.0, 0.0, 0.2);
    // Two solutions in 0.2 s are too few to judge, yet the level stays OK and these solutions
    // still count in the next rate.
    LinkReport report = monitor.report(at(0.2));
    EXPECT_EQ(report.level, DiagnosticLevel::kOk);
    EXPECT_EQ(value(report, "solution rate (Hz)"), "n/a");
    feed(monitor, 20.0, 0.2, 1.2);
    report = monitor.report(at(1.2));
    EXPECT_EQ(value(report, "solution rate (Hz)"), "18.3");  // (2 + 20) / 1.2 s
    // The last 20 Hz solution falls exactly on 1.2 s, the time of the report.
    EXPECT_EQ(value(report, "seconds since last solution"), "0.00");
    EXPECT_EQ(value(report, "attitude filter state"), "3");
    EXPECT_EQ(value(report, "RTK filter state"), "2");
    EXPECT_EQ(value(report, "satellites"), "14");
    EXPECT_EQ(value(report, "IMU calibrated"), "true");
    // The next window starts at the previous report.
    feed(monitor, 8.0, 1.2, 2.2);
    report = monitor.report(at(2.45));
    EXPECT_EQ(value(report, "solution rate (Hz)"), "6.4");  // 8 / 1.25 s
    EXPECT_EQ(value(report, "seconds since last solution"), "0.25");
    EXPECT_EQ(report.level, DiagnosticLevel::kOk);
}

TEST(LinkMonitor, ReconnectionsAndSolutionsOfAnEarlierConnection) {
    LinkMonitor monitor("127.0.0.1", 6001, 5, 250);
    monitor.connected(at(0.0));
    feed(monitor, 10.0, 0.0, 1.0);
    // Once disconnected, the rate is n/a. The silence still counts from the last solution at 1.0
    // s, which gives 0.50 at 1.5 s.
    monitor.disconnected();
    LinkReport report = monitor.report(at(1.5));
    EXPECT_EQ(report.level, DiagnosticLevel::kError);
    EXPECT_EQ(report.message, "not connected to the fusion host");
    EXPECT_EQ(value(report, "connection"), "not connected");
    EXPECT_EQ(value(report, "solution rate (Hz)"), "n/a");
    EXPECT_EQ(value(report, "seconds since last solution"), "0.50");
    // The first connection is not a reconnection.
    EXPECT_EQ(value(report, "reconnections"), "0");

    // Connected again without solutions: the silence counts from this connection.
    monitor.connected(at(5.0));
    // At 6.9 s it is 1.9 s since the reconnection, under the 2 s limit, so the report only warns.
    report = monitor.report(at(6.9));
    EXPECT_EQ(report.level, DiagnosticLevel::kWarn);
    EXPECT_EQ(value(report, "reconnections"), "1");
    report = monitor.report(at(7.0));
    EXPECT_EQ(report.level, DiagnosticLevel::kError);
    EXPECT_EQ(report.message, "no solution for 2.0 s");
    // The message counts from the reconnection at 5.0 s, while this value still counts from the
    // solution at 1.0 s.
    EXPECT_EQ(value(report, "seconds since last solution"), "6.00");
}

TEST(LinkMonitor, CountsFramesWithABadChecksum) {
    LinkMonitor monitor("127.0.0.1", 6001, 5, 250);
    orvex::ReceivePipeline pipeline;

    const orvex::Bytes good = orvex::encode_ubx_frame(0x01, 0x07, {1, 2, 3, 4});
    orvex::Bytes bad = good;
    // Flipping every bit of the final checksum byte turns a valid frame into one with a bad
    // checksum.
    bad.back() ^= 0xFF;  // wrong CK_B
    orvex::Bytes stream;
    for (const orvex::Bytes& frame : {bad, good, bad, good}) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    pipeline.feed(stream.data(), stream.size());
    // The monitor holds no connection here, so the counts reach the report through frame_counts
    // alone.
    monitor.frame_counts(pipeline.counts());
    EXPECT_EQ(value(monitor.report(at(0.0)), "frames with bad checksum"), "2");
}

// Solutions whose time is not valid reach no topic: a host sending only those is as bad as a
// silent one, however fast it sends.
TEST(LinkMonitor, SolutionsNotPublishedDoNotCountAsReceived) {
    LinkMonitor monitor("127.0.0.1", 6001, 5, 250);
    monitor.connected(at(0.0));
    for (int i = 1; i <= 60; ++i) {
        // These are 60 solutions at 20 Hz, from 0.05 s to 3.0 s, each flagged with an invalid
        // time.
        monitor.solution(solution(), false, at(i * 0.05));
    }
    const LinkReport report = monitor.report(at(3.0));
    EXPECT_EQ(report.level, orvex::DiagnosticLevel::kError);
    EXPECT_EQ(report.message, "no solution for 3.0 s");
    EXPECT_EQ(value(report, "solutions not published (time not valid)"), "60");
    // No published solution has arrived, so none of the per-solution values are filled in.
    EXPECT_EQ(value(report, "satellites"), "n/a");

    // Ten valid solutions in the window from the report at 3.0 s give 10 Hz, and the level returns
    // to OK.
    feed(monitor, 10, 3.0, 4.0);
    EXPECT_EQ(monitor.report(at(4.0)).level, orvex::DiagnosticLevel::kOk);
}

}  // namespace
