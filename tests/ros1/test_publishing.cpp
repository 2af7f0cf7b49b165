// Publishing solutions on a real rosmaster to real subscribers in this process.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <geometry_msgs/PointStamped.h>
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>
#include <tf2_msgs/TFMessage.h>

#include <algorithm>
#include <cmath>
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
// Used to turn the degree values of the records into the radians the messages carry.
constexpr double kPi = 3.14159265358979323846;

// The 17 topics that one solution produces under default settings; the tests compare them as
// multisets, so the order in which topics arrive does not matter.
const std::vector<std::string> kStandardSuffixes = {
    "/id",        "/week",       "/pos",        "/pos_llh",          "/pos_xyz",        "/tow",
    "/att_euler", "/att_state",  "/rtk_state",  "/num_sats",         "/imu_calibrated", "/vel",
    "/acc",       "/pos_stddev", "/vel_stddev", "/att_euler_stddev", "/accuracy"};

// Everything the subscribers saw, in arrival order.
struct Received {
    // One topic name per message, across all topics, so its size is the total count that
    // Session::receive waits for.
    std::vector<std::string> order;
    // Messages are stored without their type; last<M> casts them back, so the caller must name the
    // message type the topic was subscribed with.
    std::map<std::string, std::vector<boost::shared_ptr<const void>>> messages;

    template <class M>
    boost::shared_ptr<const M> last(const std::string& topic) const {
        const auto it = messages.find(topic);
        if (it == messages.end() || it->second.empty()) {
            // A topic that never delivered gives a null pointer.
            return nullptr;
        }
        return boost::static_pointer_cast<const M>(it->second.back());
    }
    std::size_t count(const std::string& topic) const {
        const auto it = messages.find(topic);
        return it == messages.end() ? 0 : it->second.size();
    }
};

// Advertises the topics of the settings like a connection does and subscribes to every topic
// the node could publish.
class Session {
public:
    // The steps run in this order: build topic names, advertise them, subscribe, wait until every
    // advertised topic is connected, and only then create the publisher, so the first solution is
    // not published to no one.
    explicit Session(Settings settings) : settings_(std::move(settings)) {
        topic_names_ = build_topic_names(settings_);
        advertise_topics(nh_, settings_, topic_names_);
        const std::string& p = settings_.topic_prefix;
        for (const auto& suffix : {"/id", "/att_state", "/rtk_state", "/num_sats"}) {
            subscribe<std_msgs::UInt8>(p + suffix);
        }
        subscribe<std_msgs::UInt16>(p + "/week");
        subscribe<std_msgs::Bool>(p + "/imu_calibrated");
        subscribe<sensor_msgs::TimeReference>(p + "/tow");
        for (const auto& suffix :
             {"/pos", "/pos_llh", "/pos_xyz", "/att_euler", "/pos_stddev", "/vel_stddev",
              "/att_euler_stddev", "/accuracy", "/pos_reference_station"}) {
            subscribe<geometry_msgs::PointStamped>(p + suffix);
        }
        for (const auto& suffix : {"/vel", "/acc", "/ang_rate"}) {
            subscribe<geometry_msgs::Vector3Stamped>(p + suffix);
        }
        subscribe<geometry_msgs::PoseWithCovarianceStamped>(p + "/pose_enu");
        subscribe<nav_msgs::Odometry>(p + "/odom");
        subscribe<nav_msgs::Path>("/path");
        subscribe<tf2_msgs::TFMessage>("/tf");
        // Every advertised topic is connected before anything is published.
        EXPECT_TRUE(wait_for([this] {
            return std::all_of(topic_names_.begin(), topic_names_.end(), [this](const auto& name) {
                return subscribers_.at(name).getNumPublishers() > 0;
            });
        }));
        // The publisher writes its text to console_, which the tests read through console().
        publisher_ = std::make_unique<SolutionPublisher>(settings_, console_, sink_);
        publisher_->start_connection();
    }

    // The subscribers go first, so no callback that captures this can run after the Session is
    // gone. g_publishers is reset to empty, so the next Session, which has its own prefix, starts
    // without the publishers advertised here.
    ~Session() {
        subscribers_.clear();
        g_publishers = TopicPublishers{};
    }

    template <class M>
    void subscribe(const std::string& topic) {
        // A deep queue keeps messages waiting until the test spins; the topic is captured by value
        // for the callback.
        subscribers_[topic] =
            nh_.subscribe<M>(topic, 1000, [this, topic](const boost::shared_ptr<const M>& msg) {
                received.order.push_back(topic);
                received.messages[topic].push_back(msg);
            });
    }

    void publish(const SolutionRecord& r) { publisher_->publish_solution(r); }

    // Spins until `expected` messages in all have arrived.
    bool receive(std::size_t expected) const {
        // Callbacks are delivered on this thread only by ros::spinOnce. The count is a total over
        // all topics, so the caller checks which topics arrived afterwards.
        return wait_for([&] {
            ros::spinOnce();
            return received.order.size() >= expected;
        });
    }
    // Spins a little longer to see that nothing more arrives.
    static void settle() {
        // About 20 × 10 ms of extra spinning, so a duplicate or surplus message would show up in
        // the counts.
        for (int i = 0; i < 20; ++i) {
            ros::spinOnce();
            ros::WallDuration(0.01).sleep();
        }
    }

    std::string console() const { return console_.str(); }
    const std::vector<std::string>& topic_names() const { return topic_names_; }

    Received received;

private:
    Settings settings_;
    ros::NodeHandle nh_;
    std::vector<std::string> topic_names_;
    std::map<std::string, ros::Subscriber> subscribers_;
    std::ostringstream console_;
    // console_ and sink_ are declared before publisher_, which is constructed with them, so
    // publisher_ is destroyed before them.
    RosSolutionSink sink_;
    std::unique_ptr<SolutionPublisher> publisher_;
};

// Worked values for the expectations: pos (10, 20, -5) appears in ENU as (20, 10, 5), pos_stddev
// (1, 2, 3) gives the ENU variances 4, 1, 9, heading 90 degrees, 1 m/s in the first velocity
// component, and a rate of 10 in the third element of rate_block.
SolutionRecord moving_record() {
    SolutionRecord r = make_distinct_record();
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

TEST(Publishing, StandardTopicsValuesFramesAndOrder) {
    Settings s;
    s.topic_prefix = "/std";
    Session session(s);
    const SolutionRecord r = moving_record();
    session.publish(r);
    // With default settings one solution must produce all 17 standard messages.
    ASSERT_TRUE(session.receive(17));
    Session::settle();

    // Each topic exactly once. (The order across topics is not observable here: ROS sends
    // each topic's queue on its own.)
    std::multiset<std::string> expected;
    for (const auto& suffix : kStandardSuffixes) {
        expected.insert("/std" + suffix);
    }
    EXPECT_EQ(
        std::multiset<std::string>(session.received.order.begin(), session.received.order.end()),
        expected);

    const Received& got = session.received;
    EXPECT_EQ(got.last<std_msgs::UInt8>("/std/id")->data, r.id);
    EXPECT_EQ(got.last<std_msgs::UInt16>("/std/week")->data, r.week);
    // /pos carries the record's pos unchanged, so y is pos[1] = 20.
    EXPECT_EQ(got.last<geometry_msgs::PointStamped>("/std/pos")->point.y, 20.0);
    EXPECT_EQ(got.last<geometry_msgs::PointStamped>("/std/pos_llh")->header.frame_id, "world");
    EXPECT_EQ(got.last<geometry_msgs::PointStamped>("/std/pos_llh")->point.x, r.pos_llh[0]);
    EXPECT_EQ(got.last<geometry_msgs::PointStamped>("/std/pos_xyz")->point.z, r.pos_xyz[2]);
    const auto tow = got.last<sensor_msgs::TimeReference>("/std/tow");
    EXPECT_EQ(tow->source, "orvex tow");
    EXPECT_NEAR(tow->time_ref.toSec(), 345600.5, 1e-9);
    // 90 degrees goes out as π/2 radians.
    EXPECT_NEAR(got.last<geometry_msgs::PointStamped>("/std/att_euler")->point.x, kPi / 2, 1e-15);
    EXPECT_EQ(got.last<std_msgs::UInt8>("/std/num_sats")->data, r.num_sats);
    // Velocity is published in the map frame and acceleration in the body frame, base_link.
    EXPECT_EQ(got.last<geometry_msgs::Vector3Stamped>("/std/vel")->header.frame_id, "map");
    EXPECT_EQ(got.last<geometry_msgs::Vector3Stamped>("/std/acc")->header.frame_id, "base_link");
    EXPECT_EQ(got.last<geometry_msgs::Vector3Stamped>("/std/acc")->vector.x, r.acc[0]);
    EXPECT_TRUE(std::isnan(got.last<geometry_msgs::PointStamped>("/std/accuracy")->point.y));
    // Headers carry the host time when the tow is not used.
    const double age =
        (ros::Time::now() - got.last<geometry_msgs::PointStamped>("/std/pos")->header.stamp)
            .toSec();
    EXPECT_GE(age, 0.0);
    EXPECT_LT(age, 60.0);
}

// Each case gets its own prefix, /opt0, /opt1 and so on, so it hears only its own topics; /tf and
// /path have no prefix and are shared, which is why each Session clears its subscribers and
// g_publishers when it ends.
TEST(Publishing, WhatEachOptionPublishes) {
    struct Case {
        const char* name;
        void (*apply)(Settings&);
        std::vector<std::string> extra;  // published besides the standard topics
        bool standard;
    };
    // /ang_rate and /odom appear only with decode_extension set alongside enable_odom. odom_only
    // and pose_only remove the standard topics, and together with pose_only the reference station
    // is not published.
    const std::vector<Case> cases = {
        {"none", [](Settings&) {}, {}, true},
        {"enable_odom",
         [](Settings& s) { s.enable_odom = s.decode_extension = true; },
         {"/ang_rate", "/odom"},
         true},
        {"enable_pose", [](Settings& s) { s.enable_pose = true; }, {"/pose_enu"}, true},
        {"odom_only",
         [](Settings& s) { s.odom_only = s.enable_odom = s.decode_extension = true; },
         {"/odom"},
         false},
        {"pose_only",
         [](Settings& s) { s.pose_only = s.enable_pose = true; },
         {"/pose_enu"},
         false},
        {"publish_ref_station",
         [](Settings& s) { s.publish_ref_station = true; },
         {"/pos_reference_station"},
         true},
        {"ref station with pose_only",
         [](Settings& s) { s.publish_ref_station = s.pose_only = s.enable_pose = true; },
         {"/pose_enu"},
         false},
        {"publish_to_tf", [](Settings& s) { s.publish_to_tf = true; }, {"/tf"}, true},
        {"publish_path", [](Settings& s) { s.publish_path = true; }, {"/path"}, true},
        {"everything",
         [](Settings& s) {
             s.enable_odom = s.enable_pose = s.publish_ref_station = s.publish_to_tf =
                 s.publish_path = s.decode_extension = true;
         },
         {"/ang_rate", "/pos_reference_station", "/pose_enu", "/tf", "/path", "/odom"},
         true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.topic_prefix = "/opt" + std::to_string(index++);
        c.apply(s);
        Session session(s);
        session.publish(moving_record());
        std::vector<std::string> expected;
        if (c.standard) {
            for (const auto& suffix : kStandardSuffixes) {
                expected.push_back(s.topic_prefix + suffix);
            }
        }
        for (const auto& e : c.extra) {
            // /tf and /path are global names, and every other topic takes the case's prefix.
            expected.push_back(e == "/tf" || e == "/path" ? e : s.topic_prefix + e);
        }
        // receive only counts messages; the multiset comparison then checks which topics they came
        // on.
        ASSERT_TRUE(session.receive(expected.size()));
        Session::settle();
        EXPECT_EQ(std::multiset<std::string>(session.received.order.begin(),
                                             session.received.order.end()),
                  std::multiset<std::string>(expected.begin(), expected.end()));
    }
}

TEST(Publishing, PoseTfPathAndOdometry) {
    Settings s;
    s.topic_prefix = "/pose";
    s.enable_pose = s.enable_odom = s.decode_extension = true;
    s.publish_to_tf = s.publish_path = true;
    s.published_frame = "vehicle";
    s.path_max_length = 3;
    Session session(s);
    SolutionRecord r = moving_record();
    // Five solutions with pos[0] = 10 … 14. Each produces 22 messages: 17 standard plus ang_rate,
    // odom, pose_enu, tf and path.
    for (int i = 0; i < 5; ++i) {
        r.pos[0] = 10.0 + i;
        session.publish(r);
    }
    ASSERT_TRUE(session.receive(std::size_t{5} * 22));
    Session::settle();

    const auto pose =
        session.received.last<geometry_msgs::PoseWithCovarianceStamped>("/pose/pose_enu");
    EXPECT_EQ(pose->header.frame_id, "map");
    // The last solution has pos (14, 20, -5), so ENU x = 20 and y = 14.
    EXPECT_DOUBLE_EQ(pose->pose.pose.position.x, 20.0);
    EXPECT_DOUBLE_EQ(pose->pose.pose.position.y, 14.0);
    // The diagonal of the 6×6 covariance: the position variances at 0, 7 and 14 are 2², 1² and 3²,
    // from pos_stddev (1, 2, 3) put into ENU order. The orientation variance at index 21 is (3° in
    // radians)² and at index 35 it is (1° in radians)².
    EXPECT_DOUBLE_EQ(pose->pose.covariance[0], 4.0);
    EXPECT_DOUBLE_EQ(pose->pose.covariance[7], 1.0);
    EXPECT_DOUBLE_EQ(pose->pose.covariance[14], 9.0);
    EXPECT_DOUBLE_EQ(pose->pose.covariance[21], std::pow(3 * kPi / 180, 2));
    EXPECT_DOUBLE_EQ(pose->pose.covariance[35], std::pow(1 * kPi / 180, 2));

    const auto tf = session.received.last<tf2_msgs::TFMessage>("/tf");
    ASSERT_EQ(tf->transforms.size(), 1U);
    EXPECT_EQ(tf->transforms[0].header.frame_id, "map");
    EXPECT_EQ(tf->transforms[0].child_frame_id, "vehicle");
    EXPECT_DOUBLE_EQ(tf->transforms[0].transform.translation.y, 14.0);

    // The path grew one pose per solution and is held at its cap of 3.
    std::vector<std::size_t> sizes;
    for (const auto& m : session.received.messages.at("/path")) {
        sizes.push_back(boost::static_pointer_cast<const nav_msgs::Path>(m)->poses.size());
    }
    // The path grows to its cap of 3 and then drops its oldest pose, so after five solutions it
    // holds y = 12, 13 and 14.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 3, 3, 3}));
    const auto path = session.received.last<nav_msgs::Path>("/path");
    EXPECT_DOUBLE_EQ(path->poses.front().pose.position.y, 12.0);
    EXPECT_DOUBLE_EQ(path->poses.back().pose.position.y, 14.0);

    // Heading 90 (facing east), velocity 1 m/s north: (0, 1, 0) in the body frame.
    const auto odom = session.received.last<nav_msgs::Odometry>("/pose/odom");
    EXPECT_EQ(odom->child_frame_id, "base_link");
    EXPECT_NEAR(odom->twist.twist.linear.x, 0.0, 1e-12);
    EXPECT_NEAR(odom->twist.twist.linear.y, 1.0, 1e-12);
    EXPECT_NEAR(odom->twist.twist.linear.z, 0.0, 1e-12);
    // The yaw rate of 10 °/s goes out with its sign reversed: -10 · π/180 ≈ -0.1745 rad/s.
    EXPECT_NEAR(odom->twist.twist.angular.z, -10 * kPi / 180, 1e-12);
}

// The reference station topic is latched, so a subscriber made after publishing still gets the
// last message; 18 is the 17 standard topics plus the reference station.
TEST(Publishing, LatchedReferenceStationReachesALateSubscriber) {
    Settings s;
    s.topic_prefix = "/latch";
    s.publish_ref_station = s.decode_extension = true;
    Session session(s);
    session.publish(moving_record());
    ASSERT_TRUE(session.receive(18));

    ros::NodeHandle nh;
    geometry_msgs::PointStamped::ConstPtr late;
    ros::Subscriber sub = nh.subscribe<geometry_msgs::PointStamped>(
        "/latch/pos_reference_station", 1,
        [&](const geometry_msgs::PointStamped::ConstPtr& m) { late = m; });
    ASSERT_TRUE(wait_for([&] {
        ros::spinOnce();
        return late != nullptr;
    }));
    EXPECT_EQ(late->point.x, 48.1);
    EXPECT_EQ(late->point.z, 520.0);
    EXPECT_EQ(late->header.frame_id, "world");
}

// With original timestamps a tow of 12.25 s becomes the stamp 12 s + 250000000 ns.
// remove_pos_offset makes the first pose the origin, and the second pose, moved 1 m in pos[0],
// lands at ENU y = 1.
TEST(Publishing, OriginalTimestampsAndOffsetRemoval) {
    Settings s;
    s.topic_prefix = "/stamp";
    s.use_original_timestamps = true;
    s.enable_pose = true;
    s.remove_pos_offset = true;
    Session session(s);
    SolutionRecord r = moving_record();
    r.tow = 12.25;
    session.publish(r);
    r.pos[0] += 1.0;
    session.publish(r);
    ASSERT_TRUE(session.receive(std::size_t{2} * 18));

    const auto pos = session.received.last<geometry_msgs::PointStamped>("/stamp/pos");
    EXPECT_EQ(pos->header.stamp, ros::Time(12, 250000000));
    const auto tow = session.received.last<sensor_msgs::TimeReference>("/stamp/tow");
    EXPECT_EQ(tow->time_ref, ros::Time(12, 250000000));
    // The /tow header still carries the host clock, whose seconds far exceed 1e9, while time_ref
    // holds the tow.
    EXPECT_GT(tow->header.stamp.toSec(), 1e9);  // the host clock, not the tow

    const auto& poses = session.received.messages.at("/stamp/pose_enu");
    ASSERT_EQ(poses.size(), 2U);
    const auto first =
        boost::static_pointer_cast<const geometry_msgs::PoseWithCovarianceStamped>(poses[0]);
    const auto second =
        boost::static_pointer_cast<const geometry_msgs::PoseWithCovarianceStamped>(poses[1]);
    EXPECT_EQ(first->pose.pose.position.x, 0.0);
    EXPECT_EQ(first->pose.pose.position.y, 0.0);
    EXPECT_EQ(second->pose.pose.position.y, 1.0);
    EXPECT_EQ(session.console(),
              "Initial position set (ENU in m): 20, 10, 5\n"
              "Removing offset from position (pose_enu): enabled\n");
}

TEST(Publishing, BadValuesNeverStopThePublisher) {
    Settings s;
    s.topic_prefix = "/nan";
    s.enable_odom = s.enable_pose = s.decode_extension = true;
    Session session(s);
    // 17 standard topics plus ang_rate, pose_enu and odom: 20 messages for each solution that is
    // published.
    const std::size_t per_solution = 17 + 1 + 1 + 1;  // standard, ang_rate, pose_enu, odom

    SolutionRecord bad_tow = moving_record();
    // A NaN, negative and huge tow must each be dropped without throwing; only the next two
    // solutions arrive, 2 × 20 = 40 messages.
    for (double tow : {std::nan(""), -1.0, 1e20}) {
        bad_tow.tow = tow;
        EXPECT_NO_THROW(session.publish(bad_tow));
    }
    SolutionRecord nan_velocity = moving_record();
    nan_velocity.vel = {std::nan(""), 0.0, 0.0};
    nan_velocity.rate_block.fill(std::nan(""));
    session.publish(nan_velocity);
    session.publish(moving_record());
    ASSERT_TRUE(session.receive(2 * per_solution));
    Session::settle();

    // Nothing of the three bad-tow solutions went out; the warning was printed once.
    EXPECT_EQ(session.received.count("/nan/tow"), 2U);
    // The three dropped solutions print a single warning between them.
    EXPECT_EQ(test::count_occurrences(session.console(), "[WARN] "), 1);
    const auto& odoms = session.received.messages.at("/nan/odom");
    ASSERT_EQ(odoms.size(), 2U);
    const auto odom = boost::static_pointer_cast<const nav_msgs::Odometry>(odoms[0]);
    // NaN input goes into the odometry twist as NaN instead of blocking the solution, and the next
    // solution is normal again.
    EXPECT_TRUE(std::isnan(odom->twist.twist.linear.y));
    EXPECT_TRUE(std::isnan(odom->twist.twist.angular.x));
    const auto next = boost::static_pointer_cast<const nav_msgs::Odometry>(odoms[1]);
    EXPECT_NEAR(next->twist.twist.linear.y, 1.0, 1e-12);
}

}  // namespace
}  // namespace orvex

// The tests deliver callbacks themselves with ros::spinOnce; the environment is given a node name
// of its own for this binary.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new orvex::test::RosEnvironment(
        "orvex_publishing_test", orvex::test::RosEnvironment::Spin::kByTest));
    return RUN_ALL_TESTS();
}
