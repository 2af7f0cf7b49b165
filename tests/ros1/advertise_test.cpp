// Advertisement against a real ROS master started for this test program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <ros/ros.h>

#include <geometry_msgs/PointStamped.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ros1/publishers.h"
#include "ros1/sensor_publishers.h"
#include "ros1/topic_registry.h"
#include "support/child_process.h"

namespace {

using orvex::g_publishers;
using orvex::Settings;

constexpr auto kDeadline = std::chrono::seconds(60);

int free_tcp_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

template <class Condition>
bool wait_for(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        ros::spinOnce();
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class AdvertiseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string port = std::to_string(free_tcp_port());
        master_pid_ = orvex::test::start_program({"rosmaster", "--core", "-p", port});
        ros::init(ros::M_string{{"__master", "http://127.0.0.1:" + port}, {"__ip", "127.0.0.1"}},
                  "topic_registry_test", ros::init_options::NoSigintHandler);
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (!ros::master::check() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (ros::master::check()) {
            node_ = new ros::NodeHandle();  // NOLINT(cppcoreguidelines-owning-memory)
        }
    }

    static void TearDownTestSuite() {
        g_publishers = orvex::SolutionPublishers();
        delete node_;  // NOLINT(cppcoreguidelines-owning-memory)
        ros::shutdown();
        orvex::test::stop_program(master_pid_);
    }

    void SetUp() override {
        ASSERT_NE(node_, nullptr) << "the ROS master did not start";
        g_publishers = orvex::SolutionPublishers();
    }

    // Published topics and their types as the master knows them.
    static std::map<std::string, std::string> master_topics() {
        ros::master::V_TopicInfo topics;
        EXPECT_TRUE(ros::master::getTopics(topics));
        std::map<std::string, std::string> types;
        for (const ros::master::TopicInfo& topic : topics) {
            types[topic.name] = topic.datatype;
        }
        return types;
    }

    static int master_pid_;
    static ros::NodeHandle* node_;
};

int AdvertiseTest::master_pid_ = 0;
ros::NodeHandle* AdvertiseTest::node_ = nullptr;

TEST_F(AdvertiseTest, EveryTopicWithItsTypeIntoItsPublisher) {
    Settings settings;
    settings.topic_prefix = "/all";
    settings.enable_odom = true;
    settings.enable_pose = true;
    settings.publish_ref_station = true;
    settings.publish_path = true;
    settings.publisher_queue_size = 3;
    orvex::advertise_topics(*node_, settings, orvex::build_topic_names(settings));

    struct Row {
        const ros::Publisher& publisher;
        std::string name;
        std::string type;
    };
    const orvex::SolutionPublishers& p = g_publishers;
    const std::vector<Row> rows{
        {p.id, "/all/id", "std_msgs/UInt8"},
        {p.week, "/all/week", "std_msgs/UInt16"},
        {p.tow, "/all/tow", "sensor_msgs/TimeReference"},
        {p.att_euler, "/all/att_euler", "geometry_msgs/PointStamped"},
        {p.att_state, "/all/att_state", "std_msgs/UInt8"},
        {p.rtk_state, "/all/rtk_state", "std_msgs/UInt8"},
        {p.num_sats, "/all/num_sats", "std_msgs/UInt8"},
        {p.imu_calibrated, "/all/imu_calibrated", "std_msgs/Bool"},
        {p.pos, "/all/pos", "geometry_msgs/PointStamped"},
        {p.pos_llh, "/all/pos_llh", "geometry_msgs/PointStamped"},
        {p.pos_xyz, "/all/pos_xyz", "geometry_msgs/PointStamped"},
        {p.vel, "/all/vel", "geometry_msgs/Vector3Stamped"},
        {p.acc, "/all/acc", "geometry_msgs/Vector3Stamped"},
        {p.pos_stddev, "/all/pos_stddev", "geometry_msgs/PointStamped"},
        {p.vel_stddev, "/all/vel_stddev", "geometry_msgs/PointStamped"},
        {p.att_euler_stddev, "/all/att_euler_stddev", "geometry_msgs/PointStamped"},
        {p.accuracy, "/all/accuracy", "geometry_msgs/PointStamped"},
        {p.odom, "/all/odom", "nav_msgs/Odometry"},
        {p.ang_rate, "/all/ang_rate", "geometry_msgs/Vector3Stamped"},
        {p.pose_enu, "/all/pose_enu", "geometry_msgs/PoseWithCovarianceStamped"},
        {p.pos_reference_station, "/all/pos_reference_station", "geometry_msgs/PointStamped"},
        {p.path, "/path", "nav_msgs/Path"},
    };
    const std::map<std::string, std::string> known = master_topics();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.publisher.getTopic(), row.name);
        const auto found = known.find(row.name);
        ASSERT_NE(found, known.end());
        EXPECT_EQ(found->second, row.type);
    }
}

TEST_F(AdvertiseTest, ReferenceStationReachesALateSubscriber) {
    Settings settings;
    settings.topic_prefix = "/late";
    settings.odom_only = true;
    settings.enable_odom = true;
    settings.publish_ref_station = true;
    orvex::advertise_topics(*node_, settings, orvex::build_topic_names(settings));

    // Only the requested topics are advertised; the others keep empty publishers.
    EXPECT_EQ(g_publishers.odom.getTopic(), "/late/odom");
    EXPECT_EQ(g_publishers.pos_reference_station.getTopic(), "/late/pos_reference_station");
    EXPECT_EQ(g_publishers.pos.getTopic(), "");
    EXPECT_EQ(g_publishers.ang_rate.getTopic(), "");
    EXPECT_EQ(g_publishers.path.getTopic(), "");

    geometry_msgs::PointStamped station;
    station.point.x = 48.1;
    station.point.y = 11.5;
    station.point.z = 520.0;
    g_publishers.pos_reference_station.publish(station);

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
    orvex::g_sensor_publishers = orvex::SensorPublishers();
    orvex::advertise_topics(*node_, settings, orvex::build_topic_names(settings));

    EXPECT_EQ(g_publishers.odom.getTopic(), "/sensors/odom");
    EXPECT_EQ(orvex::g_sensor_publishers.fix.getTopic(), "/sensors/fix");
    EXPECT_EQ(orvex::g_sensor_publishers.imu.getTopic(), "/sensors/imu");
    EXPECT_EQ(g_publishers.path.getTopic(), "/path");
    const std::map<std::string, std::string> known = master_topics();
    EXPECT_EQ(known.at("/sensors/fix"), "sensor_msgs/NavSatFix");
    EXPECT_EQ(known.at("/sensors/imu"), "sensor_msgs/Imu");
    EXPECT_EQ(known.count("/diagnostics"), 0U);
    orvex::g_sensor_publishers = orvex::SensorPublishers();
}

TEST_F(AdvertiseTest, ListOfAnotherConfigurationIsRefused) {
    Settings settings;
    settings.publish_path = true;
    Settings other = settings;
    other.publish_path = false;
    EXPECT_THROW(orvex::advertise_topics(*node_, settings, orvex::build_topic_names(other)),
                 std::invalid_argument);
    EXPECT_EQ(g_publishers.id.getTopic(), "");
}

}  // namespace
