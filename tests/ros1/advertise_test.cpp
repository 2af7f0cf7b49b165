// Advertisement against a real ROS master started for this test program.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <geometry_msgs/PointStamped.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ros1/publishers.h"
#include "ros1/topic_registry.h"
#include "solution/topics.h"
#include "support/harness.h"

namespace {

using orvex::g_publishers;
using orvex::Settings;
using orvex::TopicId;
using namespace std::chrono_literals;

// Spins ROS while it waits.
bool wait_for(const std::function<bool()>& condition) {
    // Hands the harness's wait_for a condition that calls ros::spinOnce() before each check, so
    // subscriber callbacks run on this thread while waiting. The wait is bounded at 60 seconds.
    return orvex::test::wait_for(
        [&condition] {
            ros::spinOnce();
            return condition();
        },
        60s);
}

// One master and one node handle are created once in SetUpTestSuite and shared by every test of
// the suite; each test starts from an empty g_publishers.
class AdvertiseTest : public ::testing::Test {
protected:
    // The master is started before ros::init so that master::check can find it. NoSigintHandler
    // stops roscpp from installing its own SIGINT handler. node_ is created only if the master
    // answers within the wait; otherwise it stays nullptr and SetUp fails every test.
    static void SetUpTestSuite() {
        master_ = new orvex::test::RosMaster();  // NOLINT(cppcoreguidelines-owning-memory)
        ros::init(ros::M_string{}, "topic_registry_test", ros::init_options::NoSigintHandler);
        if (wait_for([] { return ros::master::check(); })) {
            node_ = new ros::NodeHandle();  // NOLINT(cppcoreguidelines-owning-memory)
        }
    }

    static void TearDownTestSuite() {
        // Order matters: the publishers are dropped while the node and ROS still run, then the
        // node handle goes, then roscpp shuts down, and the master process is stopped last.
        g_publishers = orvex::TopicPublishers();
        delete node_;  // NOLINT(cppcoreguidelines-owning-memory)
        ros::shutdown();
        delete master_;  // NOLINT(cppcoreguidelines-owning-memory)
    }

    void SetUp() override {
        ASSERT_NE(node_, nullptr) << "the ROS master did not start";
        // A default TopicPublishers drops the previous test's publishers, so each test sees only
        // its own advertise_topics call. A default ros::Publisher reports "" from getTopic, and
        // later checks rely on that.
        g_publishers = orvex::TopicPublishers();
    }

    // Published topics and their types as the master knows them.
    static std::map<std::string, std::string> master_topics() {
        // A failed query is reported by EXPECT_TRUE but still yields the empty map, so each later
        // lookup fails too. The map goes from topic name to datatype, e.g. "/all/id" to
        // "std_msgs/UInt8".
        ros::master::V_TopicInfo topics;
        EXPECT_TRUE(ros::master::getTopics(topics));
        std::map<std::string, std::string> types;
        for (const ros::master::TopicInfo& topic : topics) {
            types[topic.name] = topic.datatype;
        }
        return types;
    }

    static orvex::test::RosMaster* master_;
    static ros::NodeHandle* node_;
};

orvex::test::RosMaster* AdvertiseTest::master_ = nullptr;
ros::NodeHandle* AdvertiseTest::node_ = nullptr;

TEST_F(AdvertiseTest, EveryTopicWithItsTypeIntoItsPublisher) {
    // Every option the rows below cover is turned on. /path is expected at the top level, not
    // under the prefix, and the queue size is set but not checked.
    Settings settings;
    settings.topic_prefix = "/all";
    settings.enable_odom = true;
    settings.enable_pose = true;
    settings.publish_ref_station = true;
    settings.publish_path = true;
    settings.publisher_queue_size = 3;
    orvex::advertise_topics(*node_, settings, orvex::build_topic_names(settings));

    struct Row {
        // A reference into g_publishers, valid while g_publishers is not reassigned, which this
        // test never does after advertising.
        const ros::Publisher& publisher;
        std::string name;
        std::string type;
    };
    const orvex::TopicPublishers& p = g_publishers;
    const std::vector<Row> rows{
        {p[TopicId::kId], "/all/id", "std_msgs/UInt8"},
        {p[TopicId::kWeek], "/all/week", "std_msgs/UInt16"},
        {p[TopicId::kTow], "/all/tow", "sensor_msgs/TimeReference"},
        {p[TopicId::kAttEuler], "/all/att_euler", "geometry_msgs/PointStamped"},
        {p[TopicId::kAttState], "/all/att_state", "std_msgs/UInt8"},
        {p[TopicId::kRtkState], "/all/rtk_state", "std_msgs/UInt8"},
        {p[TopicId::kNumSats], "/all/num_sats", "std_msgs/UInt8"},
        {p[TopicId::kImuCalibrated], "/all/imu_calibrated", "std_msgs/Bool"},
        {p[TopicId::kPos], "/all/pos", "geometry_msgs/PointStamped"},
        {p[TopicId::kPosLlh], "/all/pos_llh", "geometry_msgs/PointStamped"},
        {p[TopicId::kPosXyz], "/all/pos_xyz", "geometry_msgs/PointStamped"},
        {p[TopicId::kVel], "/all/vel", "geometry_msgs/Vector3Stamped"},
        {p[TopicId::kAcc], "/all/acc", "geometry_msgs/Vector3Stamped"},
        {p[TopicId::kPosStddev], "/all/pos_stddev", "geometry_msgs/PointStamped"},
        {p[TopicId::kVelStddev], "/all/vel_stddev", "geometry_msgs/PointStamped"},
        {p[TopicId::kAttEulerStddev], "/all/att_euler_stddev", "geometry_msgs/PointStamped"},
        {p[TopicId::kAccuracy], "/all/accuracy", "geometry_msgs/PointStamped"},
        {p[TopicId::kOdom], "/all/odom", "nav_msgs/Odometry"},
        {p[TopicId::kAngRate], "/all/ang_rate", "geometry_msgs/Vector3Stamped"},
        {p[TopicId::kPoseEnu], "/all/pose_enu", "geometry_msgs/PoseWithCovarianceStamped"},
        {p[TopicId::kPosReferenceStation], "/all/pos_reference_station",
         "geometry_msgs/PointStamped"},
        {p[TopicId::kPath], "/path", "nav_msgs/Path"},
    };
    const std::map<std::string, std::string> known = master_topics();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.publisher.getTopic(), row.name);
        const auto found = known.find(row.name);
        // ASSERT ends the test at the first topic the master lacks, before found is dereferenced.
        ASSERT_NE(found, known.end());
        EXPECT_EQ(found->second, row.type);
    }
}

// The station position is published before any subscriber exists. The subscriber made afterwards
// can still receive it only if the reference-station publisher is latched and keeps its last
// message for new connections.
TEST_F(AdvertiseTest, ReferenceStationReachesALateSubscriber) {
    Settings settings;
    settings.topic_prefix = "/late";
    // With odom_only set, the reference station is still advertised next to odometry, and
    // enable_odom does not bring in /ang_rate.
    settings.odom_only = true;
    settings.enable_odom = true;
    settings.publish_ref_station = true;
    orvex::advertise_topics(*node_, settings, orvex::build_topic_names(settings));

    // Only the requested topics are advertised; the others keep empty publishers.
    EXPECT_EQ(g_publishers[TopicId::kOdom].getTopic(), "/late/odom");
    EXPECT_EQ(g_publishers[TopicId::kPosReferenceStation].getTopic(),
              "/late/pos_reference_station");
    EXPECT_EQ(g_publishers[TopicId::kPos].getTopic(), "");
    EXPECT_EQ(g_publishers[TopicId::kAngRate].getTopic(), "");
    EXPECT_EQ(g_publishers[TopicId::kPath].getTopic(), "");

    geometry_msgs::PointStamped station;
    station.point.x = 48.1;
    station.point.y = 11.5;
    station.point.z = 520.0;
    g_publishers[TopicId::kPosReferenceStation].publish(station);

    // 0.0 means nothing has arrived yet, so the wait below treats any non-zero latitude as
    // arrival. The callback runs only inside ros::spinOnce on this thread, so the reference
    // capture needs no lock.
    double received_latitude = 0.0;
    const ros::Subscriber subscriber = node_->subscribe<geometry_msgs::PointStamped>(
        "/late/pos_reference_station", 1,
        [&received_latitude](const geometry_msgs::PointStamped::ConstPtr& message) {
            received_latitude = message->point.x;
        });
    EXPECT_TRUE(wait_for([&received_latitude] { return received_latitude != 0.0; }));
    EXPECT_DOUBLE_EQ(received_latitude, 48.1);
}

TEST_F(AdvertiseTest, SensorTopicsIntoTheirPublishersAndDiagnosticsLeftToItsUpdater) {
    Settings settings;
    settings.topic_prefix = "/sensors";
    settings.odom_only = true;
    settings.enable_odom = true;
    settings.publish_navsatfix = true;
    settings.publish_imu = true;
    settings.publish_diagnostics = true;
    settings.publish_path = true;
    // odom_only does not hold back fix, imu or path. /path stays at the top level.
    // publish_diagnostics is set, yet /diagnostics must not be advertised here.
    orvex::advertise_topics(*node_, settings, orvex::build_topic_names(settings));

    EXPECT_EQ(g_publishers[TopicId::kOdom].getTopic(), "/sensors/odom");
    EXPECT_EQ(g_publishers[TopicId::kFix].getTopic(), "/sensors/fix");
    EXPECT_EQ(g_publishers[TopicId::kImu].getTopic(), "/sensors/imu");
    EXPECT_EQ(g_publishers[TopicId::kPath].getTopic(), "/path");
    const std::map<std::string, std::string> known = master_topics();
    // at() throws std::out_of_range for a missing topic, and gtest reports that as a failure.
    EXPECT_EQ(known.at("/sensors/fix"), "sensor_msgs/NavSatFix");
    EXPECT_EQ(known.at("/sensors/imu"), "sensor_msgs/Imu");
    EXPECT_EQ(known.count("/diagnostics"), 0U);
}

TEST_F(AdvertiseTest, ListOfAnotherConfigurationIsRefused) {
    Settings settings;
    settings.publish_path = true;
    Settings other = settings;
    other.publish_path = false;
    // The names were built with path turned off, but the settings ask for a path, so
    // advertise_topics must refuse the list.
    EXPECT_THROW(orvex::advertise_topics(*node_, settings, orvex::build_topic_names(other)),
                 std::invalid_argument);
    // Nothing was advertised before the throw: kId still holds the empty publisher that SetUp
    // left.
    EXPECT_EQ(g_publishers[TopicId::kId].getTopic(), "");
}

}  // namespace
