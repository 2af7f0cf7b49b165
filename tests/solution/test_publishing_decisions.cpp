// What goes out for every combination of the options, in which order, with which stamps,
// through a recording sink: the decisions every end shares, without a ROS master.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "solution/message_ref.h"
#include "solution/solution_publisher.h"
#include "solution/topics.h"
#include "support/recording_sink.h"
#include "ubx/ubx_encoder.h"

namespace orvex {
namespace {

using test::RecordingSink;
using Names = std::vector<std::string>;

// Every value finite: each message that the settings ask for can be built.
SolutionRecord good_record() {
    SolutionRecord r = make_distinct_record();
    r.week = 2345;
    r.tow = 345600.5;
    r.pos = {10.0, 20.0, -5.0};
    r.pos_stddev = {1.0, 2.0, 3.0};
    r.vel = {1.0, 0.0, 0.0};
    r.att_euler = {90.0, 0.0, 0.0};
    r.att_euler_stddev = {1.0, 2.0, 3.0};
    r.rate_block = {0.0, 0.0, 10.0, 0.0, 0.0, 0.0};
    r.pos_reference_station = {48.1, 11.5, 520.0};
    return r;
}

// The options that decide which topics there are, one bit each.
struct Flags {
    unsigned bits;
    bool operator[](int bit) const { return ((bits >> bit) & 1U) != 0; }
};
constexpr int kFlagCount = 10;

Settings settings_of(Flags f) {
    Settings s;
    s.odom_only = f[0];
    s.pose_only = f[1];
    s.enable_odom = f[2];
    s.enable_pose = f[3];
    s.publish_ref_station = f[4];
    s.publish_navsatfix = f[5];
    s.publish_imu = f[6];
    s.publish_to_tf = f[7];
    s.publish_path = f[8];
    s.publish_diagnostics = f[9];
    s.decode_extension = true;
    s.topic_prefix = "/p";
    return s;
}

// The node's behaviour, written out as documented: the standard set unless odom_only or
// pose_only, with the angular rate and the reference station after it; /fix and /imu with
// every solution; then pose, tf, path and odometry.
Names expected_names(const Settings& s) {
    Names names;
    if (!s.odom_only && !s.pose_only) {
        for (const char* suffix :
             {"/id", "/week", "/pos", "/pos_llh", "/pos_xyz", "/tow", "/att_euler", "/att_state",
              "/rtk_state", "/num_sats", "/imu_calibrated", "/vel", "/acc", "/pos_stddev",
              "/vel_stddev", "/att_euler_stddev", "/accuracy"}) {
            names.push_back("/p" + std::string(suffix));
        }
        if (s.enable_odom) {
            names.emplace_back("/p/ang_rate");
        }
        if (s.publish_ref_station) {
            names.emplace_back("/p/pos_reference_station");
        }
    }
    if (s.publish_navsatfix) {
        names.emplace_back("/p/fix");
    }
    if (s.publish_imu) {
        names.emplace_back("/p/imu");
    }
    if (s.enable_pose) {
        names.emplace_back("/p/pose_enu");
    }
    if (s.publish_to_tf) {
        names.emplace_back("/tf");
    }
    if (s.publish_path) {
        names.emplace_back("/path");
    }
    if (s.enable_odom) {
        names.emplace_back("/p/odom");
    }
    return names;
}

TEST(PublishingDecisions, EveryCombinationOfOptionsSendsWhatItShouldOnAdvertisedTopics) {
    for (unsigned bits = 0; bits < (1U << kFlagCount); ++bits) {
        const Settings s = settings_of(Flags{bits});
        SCOPED_TRACE("option bits " + std::to_string(bits));
        RecordingSink sink(s, msg::Time(1700000000, 0));
        std::ostringstream console;
        SolutionPublisher publisher(s, console, sink);
        ASSERT_TRUE(publisher.publish_solution(good_record()));
        ASSERT_EQ(sink.names(), expected_names(s));

        // Nothing goes out on a topic the node did not advertise (or tf, its broadcaster).
        const Names advertised = build_topic_names(s);
        for (const RecordingSink::Written& w : sink.written) {
            const bool listed =
                std::find(advertised.begin(), advertised.end(), w.name) != advertised.end();
            EXPECT_TRUE(listed || w.topic == TopicId::kTf) << w.name;
            EXPECT_EQ(topic_spec(w.topic).message_type, w.type) << w.name;
        }
    }
}

// The one topic that is advertised where nothing is sent on it.
TEST(PublishingDecisions, ReferenceStationWithOdometryOrPoseOnlyIsAdvertisedButSilent) {
    for (const bool odom_only : {true, false}) {
        Settings s;
        s.publish_ref_station = s.decode_extension = true;
        s.odom_only = s.enable_odom = odom_only;
        s.pose_only = s.enable_pose = !odom_only;
        const TopicSpec& station = topic_spec(TopicId::kPosReferenceStation);
        EXPECT_TRUE(topic_present(station, s));
        EXPECT_FALSE(topic_sent(station, s));
        RecordingSink sink(s);
        std::ostringstream console;
        SolutionPublisher publisher(s, console, sink);
        publisher.publish_solution(good_record());
        const Names names = sink.names();
        EXPECT_EQ(std::count(names.begin(), names.end(), topic_name(station, s)), 0);
    }
}

TEST(PublishingDecisions, WhatTheSolutionsValuesLeaveOut) {
    struct Case {
        const char* name;
        void (*spoil)(SolutionRecord&);
        Names expected;  // of /pose_enu, /tf, /path, /odom
    };
    const std::vector<Case> cases{
        {"all finite", [](SolutionRecord&) {}, {"/p/pose_enu", "/tf", "/path", "/p/odom"}},
        {"no position", [](SolutionRecord& r) { r.pos[2] = std::nan(""); }, {}},
        {"no attitude",
         [](SolutionRecord& r) { r.att_euler[0] = std::nan(""); },
         {"/p/pose_enu", "/path"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.topic_prefix = "/p";
        s.odom_only = s.enable_odom = s.decode_extension = true;
        s.enable_pose = s.publish_to_tf = s.publish_path = true;
        RecordingSink sink(s);
        std::ostringstream console;
        SolutionPublisher publisher(s, console, sink);
        SolutionRecord r = good_record();
        c.spoil(r);
        publisher.publish_solution(r);
        EXPECT_EQ(sink.names(), c.expected);
    }
}

// Live, headers carry the receive time (the /tow header always does); offline, where there
// is none, the solution's own stamp. The sink's stamp is the solution's stamp either way.
TEST(PublishingDecisions, StampsWithAndWithoutAReceiveTime) {
    const msg::Time received(1700000000, 250);
    // 315964800 + 2345 * 604800 + 345600.5 - 18, worked out by hand.
    const msg::Time utc(1734566382, 500000000);
    struct Case {
        const char* name;
        std::optional<msg::Time> receive_time;
        bool use_gnss_time;
        msg::Time solution_stamp;  // headers and the sink's stamp
        msg::Time tow_header;
    };
    const std::vector<Case> cases{
        {"live, host clock", received, false, received, received},
        {"live, GNSS time", received, true, utc, received},
        {"offline, GNSS time", std::nullopt, true, utc, utc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.use_gnss_time = c.use_gnss_time;
        RecordingSink sink(s, c.receive_time);
        std::ostringstream console;
        SolutionPublisher publisher(s, console, sink);
        ASSERT_TRUE(publisher.publish_solution(good_record()));
        ASSERT_EQ(sink.solutions.size(), 1U);
        EXPECT_EQ(sink.solutions[0].second, c.solution_stamp);
        for (const RecordingSink::Written& w : sink.written) {
            SCOPED_TRACE(w.name);
            EXPECT_EQ(w.stamp, c.solution_stamp);
            if (w.topic == TopicId::kTow) {
                const auto tow = w.as<msg::TimeReference>();
                EXPECT_EQ(tow.header.stamp, c.tow_header);
                EXPECT_EQ(tow.time_ref, msg::Time(345600, 500000000));
            } else if (w.topic == TopicId::kPos) {
                EXPECT_EQ(w.as<msg::PointStamped>().header.stamp, c.solution_stamp);
            }
        }
    }
}

// Each /path message holds every pose so far, which is why an offline end writes only the
// last one.
TEST(PublishingDecisions, ThePathIsCumulative) {
    Settings s;
    s.publish_path = true;
    s.path_max_length = 0;
    RecordingSink sink(s);
    std::ostringstream console;
    SolutionPublisher publisher(s, console, sink);
    SolutionRecord r = good_record();
    for (int i = 0; i < 4; ++i) {
        r.tow += 0.25;
        r.pos[0] = i;
        publisher.publish_solution(r);
    }
    std::vector<std::size_t> sizes;
    for (const RecordingSink::Written& w : sink.written) {
        if (w.topic == TopicId::kPath) {
            EXPECT_EQ(w.datatype, "nav_msgs/Path");
            EXPECT_TRUE(w.has_header);
            sizes.push_back(w.as<msg::CappedPath>().poses.size());
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_TRUE(topic_spec(TopicId::kPath).cumulative);
}

}  // namespace
}  // namespace orvex
