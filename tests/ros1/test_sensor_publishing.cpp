// Publishing /fix and /imu and stamping with the GNSS time, on a real rosmaster to real
// subscribers in this process.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <geometry_msgs/PointStamped.h>
#include <nav_msgs/Odometry.h>
#include <sensor_msgs/Imu.h>
#include <sensor_msgs/NavSatFix.h>
#include <sensor_msgs/TimeReference.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ros1/publishers.h"
#include "ros1/ros_solution_sink.h"
#include "ros1/topic_registry.h"
#include "solution/solution_publisher.h"
#include "solution/topics.h"
#include "support/harness.h"
#include "support/ros_environment.h"
#include "ubx/ubx_encoder.h"

namespace orvex {
namespace {

using test::wait_for;

// Advertises like a connection does and subscribes to the topics of interest; remembers every
// message by topic.
class Session {
public:
    // Only five topics are subscribed here, so the wait skips advertised names without a
    // subscriber instead of calling at() on them.
    explicit Session(Settings settings) : settings_(std::move(settings)) {
        topic_names_ = build_topic_names(settings_);
        advertise_topics(nh_, settings_, topic_names_);
        const std::string& p = settings_.topic_prefix;
        subscribe<sensor_msgs::NavSatFix>(p + "/fix");
        subscribe<sensor_msgs::Imu>(p + "/imu");
        subscribe<geometry_msgs::PointStamped>(p + "/pos");
        subscribe<sensor_msgs::TimeReference>(p + "/tow");
        subscribe<nav_msgs::Odometry>(p + "/odom");
        EXPECT_TRUE(wait_for([this] {
            return std::all_of(topic_names_.begin(), topic_names_.end(), [this](const auto& name) {
                const auto it = subscribers_.find(name);
                return it == subscribers_.end() || it->second.getNumPublishers() > 0;
            });
        }));
        publisher_ = std::make_unique<SolutionPublisher>(settings_, console_, sink_);
        publisher_->start_connection();
    }
    ~Session() {
        subscribers_.clear();
        g_publishers = TopicPublishers{};
    }
    // Copying is deleted because the subscriber callbacks capture this.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    template <class M>
    void subscribe(const std::string& topic) {
        subscribers_[topic] =
            nh_.subscribe<M>(topic, 1000, [this, topic](const boost::shared_ptr<const M>& msg) {
                messages_[topic].push_back(msg);
                // count_ is a total over all topics; receive compares only this number.
                ++count_;
            });
    }

    void publish(const SolutionRecord& r) { publisher_->publish_solution(r); }

    bool receive(std::size_t expected) const {
        return wait_for([&] {
            ros::spinOnce();
            return count_ >= expected;
        });
    }
    static void settle() {
        for (int i = 0; i < 20; ++i) {
            ros::spinOnce();
            ros::WallDuration(0.01).sleep();
        }
    }

    // Casts the stored messages back to M, or returns an empty vector if the topic never
    // delivered; the caller must name the subscribed type.
    template <class M>
    std::vector<boost::shared_ptr<const M>> all(const std::string& topic) const {
        std::vector<boost::shared_ptr<const M>> out;
        const auto it = messages_.find(topic);
        if (it != messages_.end()) {
            for (const auto& m : it->second) {
                out.push_back(boost::static_pointer_cast<const M>(m));
            }
        }
        return out;
    }
    // Topics with at least one message, used to check which topics a set of options produced.
    std::set<std::string> topics_heard() const {
        std::set<std::string> heard;
        for (const auto& [topic, list] : messages_) {
            if (!list.empty()) {
                heard.insert(topic);
            }
        }
        return heard;
    }
    std::string console() const { return console_.str(); }

private:
    Settings settings_;
    ros::NodeHandle nh_;
    std::vector<std::string> topic_names_;
    std::map<std::string, ros::Subscriber> subscribers_;
    std::map<std::string, std::vector<boost::shared_ptr<const void>>> messages_;
    std::size_t count_ = 0;
    std::ostringstream console_;
    RosSolutionSink sink_;
    std::unique_ptr<SolutionPublisher> publisher_;
};

// Worked values: week 2345 and tow 345600.5 for the stamp below, pos_stddev (1, 2, 3), heading 90
// degrees, acceleration (0.5, 0.25, -9.5) and a yaw rate of 10 in rate_block.
SolutionRecord gnss_record() {
    SolutionRecord r = make_distinct_record();
    r.week = 2345;
    r.tow = 345600.5;
    r.pos_llh = {48.137154, 11.576124, 519.25};
    r.pos_stddev = {1.0, 2.0, 3.0};
    r.att_euler = {90.0, 0.0, 0.0};
    r.att_euler_stddev = {1.0, 2.0, 3.0};
    r.acc = {0.5, 0.25, -9.5};
    r.rate_block = {0.0, 0.0, 10.0, 0.0, 0.0, 0.0};
    return r;
}

// 315964800 + 2345 * 604800 + 345600.5 - 18, worked out by hand.
const ros::Time kGnssStamp(1734566382, 500000000);

TEST(SensorPublishing, FixAndImuStampedWithTheGnssTime) {
    Settings s;
    s.topic_prefix = "/gnss";
    s.publish_navsatfix = true;
    s.navsatfix_frame = "antenna";
    s.publish_imu = s.decode_extension = true;
    s.use_gnss_time = true;
    s.use_original_timestamps = true;  // the GNSS time wins
    Session session(s);
    session.publish(gnss_record());
    // With both time options set, the GNSS time is used, and one solution gives four messages.
    ASSERT_TRUE(session.receive(4));  // /pos, /tow, /fix, /imu
    Session::settle();

    const auto fixes = session.all<sensor_msgs::NavSatFix>("/gnss/fix");
    ASSERT_EQ(fixes.size(), 1U);
    EXPECT_EQ(fixes[0]->header.stamp, kGnssStamp);
    EXPECT_EQ(fixes[0]->header.frame_id, "antenna");
    EXPECT_EQ(fixes[0]->latitude, 48.137154);
    // A row-major 3×3 matrix whose diagonal at 0, 4 and 8 holds east 2², north 1² and up 3².
    EXPECT_EQ(fixes[0]->position_covariance[0], 4.0);  // east
    EXPECT_EQ(fixes[0]->position_covariance[4], 1.0);  // north
    EXPECT_EQ(fixes[0]->position_covariance[8], 9.0);  // up

    const auto imus = session.all<sensor_msgs::Imu>("/gnss/imu");
    ASSERT_EQ(imus.size(), 1U);
    EXPECT_EQ(imus[0]->header.stamp, kGnssStamp);
    EXPECT_EQ(imus[0]->header.frame_id, "base_link");
    // Heading 90 and level give the identity quaternion. The acceleration (0.5, 0.25, -9.5) goes
    // out with y and z negated, and the yaw rate of 10 °/s as -10° in radians.
    EXPECT_EQ(imus[0]->orientation.w, 1.0);  // facing east, level
    EXPECT_NEAR(imus[0]->angular_velocity.z, -10.0 * 0.017453292519943295, 1e-15);
    EXPECT_EQ(imus[0]->linear_acceleration.y, -0.25);
    EXPECT_EQ(imus[0]->linear_acceleration.z, 9.5);

    EXPECT_EQ(session.all<geometry_msgs::PointStamped>("/gnss/pos")[0]->header.stamp, kGnssStamp);
    // /tow keeps the host clock in its header and the time of week as its reference.
    const auto tow = session.all<sensor_msgs::TimeReference>("/gnss/tow");
    ASSERT_EQ(tow.size(), 1U);
    EXPECT_NEAR((ros::Time::now() - tow[0]->header.stamp).toSec(), 0.0, 60.0);
    // time_ref carries the tow of 345600.5 s itself, not the GNSS time.
    EXPECT_EQ(tow[0]->time_ref, ros::Time(345600, 500000000));
}

TEST(SensorPublishing, GnssTimeBeyondARosTimeIsDroppedWithOneWarning) {
    Settings s;
    s.topic_prefix = "/late";
    s.publish_navsatfix = true;
    s.use_gnss_time = true;
    Session session(s);
    SolutionRecord beyond = gnss_record();
    // Week 65535 gives a time past what a ros::Time can hold; two such solutions must give one
    // warning and no messages, and the third solution is published normally.
    beyond.week = 65535;  // after 2106
    session.publish(beyond);
    session.publish(beyond);
    session.publish(gnss_record());
    // Only the last, valid solution delivers: /pos, /tow and /fix.
    ASSERT_TRUE(session.receive(3));  // /pos, /tow, /fix of the last solution only
    Session::settle();
    EXPECT_EQ(session.all<sensor_msgs::NavSatFix>("/late/fix").size(), 1U);
    EXPECT_EQ(session.all<geometry_msgs::PointStamped>("/late/pos").size(), 1U);
    EXPECT_EQ(session.console(),
              "[WARN] Solution not published: its GNSS time (week 65535, tow 345600.5 s) is not a "
              "ROS time. Further such solutions on this connection are dropped silently.\n");
}

TEST(SensorPublishing, WhatTheOptionsPublish) {
    struct Case {
        const char* name;
        void (*apply)(Settings&);
        std::set<std::string> heard;  // of /fix, /imu, /pos, /tow, /odom
    };
    // odom_only removes /pos and /tow, but /fix and /imu are still published when requested.
    const std::vector<Case> cases{
        {"default: neither /fix nor /imu", [](Settings&) {}, {"/pos", "/tow"}},
        {"navsatfix", [](Settings& s) { s.publish_navsatfix = true; }, {"/pos", "/tow", "/fix"}},
        {"imu",
         [](Settings& s) { s.publish_imu = s.decode_extension = true; },
         {"/pos", "/tow", "/imu"}},
        {"both with odometry only",
         [](Settings& s) {
             s.odom_only = s.enable_odom = s.decode_extension = true;
             s.publish_navsatfix = s.publish_imu = true;
         },
         {"/odom", "/fix", "/imu"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        // Distinct prefixes /o0, /o1 and so on keep each case's topics apart.
        s.topic_prefix = "/o" + std::to_string(index++);
        c.apply(s);
        Session session(s);
        session.publish(gnss_record());
        // Waits for as many messages as topics expected, then checks that exactly those topics
        // were heard.
        ASSERT_TRUE(session.receive(c.heard.size()));
        Session::settle();
        std::set<std::string> expected;
        for (const auto& suffix : c.heard) {
            expected.insert(s.topic_prefix + suffix);
        }
        EXPECT_EQ(session.topics_heard(), expected);
        // A publisher slot that was not advertised has an empty topic name, so /fix and /imu are
        // advertised only when their option is set.
        EXPECT_EQ(g_publishers[TopicId::kFix].getTopic().empty(), !s.publish_navsatfix);
        EXPECT_EQ(g_publishers[TopicId::kImu].getTopic().empty(), !s.publish_imu);
    }
}

}  // namespace
}  // namespace orvex

// As in the other publishing tests, the test bodies spin callbacks themselves; the environment has
// its own node name.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new orvex::test::RosEnvironment(
        "orvex_sensor_publishing_test", orvex::test::RosEnvironment::Spin::kByTest));
    return RUN_ALL_TESTS();
}
