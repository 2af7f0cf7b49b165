/*
 * Checks which topic names the settings produce and how they are printed. `build_topic_names` is
 * given a default `Settings` changed in one way per case and must return exactly the expected
 * list, order included. The cases pin down three things: the standard topics, the optional extras
 * in a fixed order (odom, ang_rate, pose_enu, pos_reference_station, fix, imu, diagnostics, path),
 * and that `/path` and `/diagnostics` never take the prefix. `print_topic_names` is checked for
 * its exact console text.
 */
#include "solution/topics.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/preparation.h"

namespace {

using orvex::Settings;
using Names = std::vector<std::string>;

// Builds the seventeen standard names in advertised order by plain concatenation, so the prefix is
// taken as written: "" gives "/id" and "/a/" gives "/a//id".
Names base_topics(const std::string& prefix) {
    Names names;
    for (const char* suffix :
         {"/id", "/week", "/tow", "/att_euler", "/att_state", "/rtk_state", "/num_sats",
          "/imu_calibrated", "/pos", "/pos_llh", "/pos_xyz", "/vel", "/acc", "/pos_stddev",
          "/vel_stddev", "/att_euler_stddev", "/accuracy"}) {
        names.push_back(prefix + suffix);
    }
    return names;
}

// Takes the left list by value, so appending never changes a caller's list; this lets an expected
// list be written as the standard names plus extras.
Names operator+(Names names, const Names& more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

TEST(TopicNames, FollowTheSettings) {
    // `expected` is the whole ordered list, so `EXPECT_EQ` also fails on right names in the wrong
    // order.
    struct Case {
        std::string name;
        std::function<void(Settings&)> change;
        Names expected;
    };
    // The prefix a default `Settings` yields, as the "default" case shows.
    const std::string d = "/orvex/solution";
    const std::vector<Case> cases{
        {"default", [](Settings&) {}, base_topics(d)},
        {"empty prefix, path never prefixed",
         [](Settings& s) {
             s.topic_prefix = "";
             s.publish_path = true;
         },
         base_topics("") + Names{"/path"}},
        {"other prefix with path",
         [](Settings& s) {
             s.topic_prefix = "/fusion";
             s.publish_path = true;
         },
         base_topics("/fusion") + Names{"/path"}},
        {"odometry and pose",
         [](Settings& s) {
             s.enable_odom = true;
             s.enable_pose = true;
         },
         base_topics(d) + Names{d + "/odom", d + "/ang_rate", d + "/pose_enu"}},
        {"odometry only",
         [](Settings& s) {
             // With `odom_only`, the standard topics are dropped, and so is ang_rate even though
             // `enable_odom` is set; only odom remains.
             s.odom_only = true;
             s.enable_odom = true;
         },
         {d + "/odom"}},
        {"odometry only with reference station and path",
         [](Settings& s) {
             s.odom_only = true;
             s.enable_odom = true;
             // The reference station is still listed after odom under `odom_only`, and `/path`
             // follows it unprefixed.
             s.publish_ref_station = true;
             s.publish_path = true;
         },
         {d + "/odom", d + "/pos_reference_station", "/path"}},
        {"pose only",
         [](Settings& s) {
             s.pose_only = true;
             s.enable_pose = true;
         },
         {d + "/pose_enu"}},
        {"pose only with reference station",
         [](Settings& s) {
             s.pose_only = true;
             s.enable_pose = true;
             s.publish_ref_station = true;
         },
         {d + "/pose_enu", d + "/pos_reference_station"}},
        {"everything, relative prefix",
         [](Settings& s) {
             // A relative prefix stays relative, giving "rel/odom" with no leading slash added.
             s.topic_prefix = "rel";
             s.enable_odom = true;
             s.enable_pose = true;
             s.publish_ref_station = true;
             s.publish_path = true;
         },
         base_topics("rel") + Names{"rel/odom", "rel/ang_rate", "rel/pose_enu",
                                    "rel/pos_reference_station", "/path"}},
        {"prefix taken as written", [](Settings& s) { s.topic_prefix = "/a/"; },
         base_topics("/a/")},
        // The sensor_msgs topics and /diagnostics come after the reference station; /path
        // stays last.
        {"fix, imu and diagnostics with everything",
         [](Settings& s) {
             s.enable_odom = true;
             s.enable_pose = true;
             s.publish_ref_station = true;
             s.publish_path = true;
             s.publish_navsatfix = true;
             s.publish_imu = true;
             s.publish_diagnostics = true;
         },
         base_topics(d) + Names{d + "/odom", d + "/ang_rate", d + "/pose_enu",
                                d + "/pos_reference_station", d + "/fix", d + "/imu",
                                "/diagnostics", "/path"}},
        {"diagnostics never prefixed",
         [](Settings& s) {
             s.topic_prefix = "/f";
             s.publish_diagnostics = true;
         },
         base_topics("/f") + Names{"/diagnostics"}},
        {"fix and imu with odometry only",
         [](Settings& s) {
             s.odom_only = true;
             s.enable_odom = true;
             s.publish_navsatfix = true;
             s.publish_imu = true;
         },
         {d + "/odom", d + "/fix", d + "/imu"}},
        {"settings of the new topics alone add nothing",
         [](Settings& s) {
             // None of these settings adds, removes or renames a topic; the list stays the default
             // one.
             s.navsatfix_frame = "antenna";
             s.use_gnss_time = true;
             s.leap_seconds = 17;
             s.record_raw = "r.ubx";
             s.diagnostics_min_rate = 1;
         },
         base_topics(d)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh `Settings` for each case keeps one case's changes out of the next.
        Settings settings;
        c.change(settings);
        EXPECT_EQ(orvex::build_topic_names(settings), c.expected);
    }
}

TEST(TopicNames, Listing) {
    std::ostringstream out;
    // The header ends in a space, each name is indented three spaces, and a blank line closes the
    // listing.
    orvex::print_topic_names({"/orvex/solution/odom", "/path"}, out);
    EXPECT_EQ(out.str(),
              "Advertise ROS topics: \n"
              "   /orvex/solution/odom\n"
              "   /path\n"
              "\n");

    std::ostringstream empty;
    // An empty list still prints the header and the closing blank line.
    orvex::print_topic_names({}, empty);
    EXPECT_EQ(empty.str(), "Advertise ROS topics: \n\n");
}

}  // namespace
