// orvex_ros2_adapter as a real ROS 2 node receives it: rclcpp's oracle_sub on rmw_cyclonedds_cpp
// and on rmw_fastrtps_cpp, in a private network namespace whose loopback carries multicast, as
// ROS 2 discovers its peers by default.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ros2/test_domain.h"
#include "support/child_process.h"
#include "support/harness.h"
#include "support/ros2_oracle.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

const std::string kTow = "/orvex/solution/tow";

class Ros2Oracle : public ::testing::TestWithParam<std::string> {};

// Solutions with distinct times of week go out every 50 ms until the real ROS 2 node has three
// messages on every topic: each /tow it prints carries a time of week that was sent, and the
// other topics arrive as their ROS 2 types.
TEST_P(Ros2Oracle, RealRos2NodeReceivesEveryTopic) {
    if (!ros2_oracle_env()) {
        GTEST_SKIP() << "no ROS 2 oracle in this build";
    }
    ORVEX_RUN_IN_NETWORK_NAMESPACE(true);
    const std::string rmw = GetParam();
    const std::vector<std::string> env = {
        "ROS_DOMAIN_ID=" + std::to_string(test_domain()),
        "ROS_LOCALHOST_ONLY=", "ROS_AUTOMATIC_DISCOVERY_RANGE=", "CYCLONEDDS_URI="};
    TcpHost host;
    ChildProcess adapter(
        {ORVEX_ROS2_ADAPTER_PATH, "zorsolution2ros", "--port", std::to_string(host.port()),
         "--reconnection_delay", "1", "--publish_to_tf", "--enable_odom", "--publish_diagnostics"},
        log_path("ros2-adapter-" + rmw), env);
    ASSERT_TRUE(host.wait_for_client()) << adapter.output();
    const std::vector<std::string> topics = {
        kTow + "=sensor_msgs/msg/TimeReference",
        "/orvex/solution/pos_llh=geometry_msgs/msg/PointStamped",
        "/orvex/solution/vel=geometry_msgs/msg/Vector3Stamped",
        "/orvex/solution/odom=nav_msgs/msg/Odometry",
        "/tf=tf2_msgs/msg/TFMessage",
        "/diagnostics=diagnostic_msgs/msg/DiagnosticArray",
    };
    std::vector<std::string> args = {"--count", "3", "--timeout", "120"};
    args.insert(args.end(), topics.begin(), topics.end());
    ChildProcess oracle(ros2_oracle_command("oracle_sub", rmw, args), log_path("oracle-" + rmw),
                        env);
    std::set<long> sent_tows;
    SolutionRecord record = make_distinct_record();
    for (long tow = 2000; oracle.running(); ++tow) {
        record.tow = static_cast<double>(tow);
        sent_tows.insert(tow);
        ASSERT_TRUE(host.send(encode_solution_frame(record))) << adapter.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string output = oracle.output();
    ASSERT_EQ(oracle.wait(), 0) << output << adapter.output();
    const auto tows = oracle_lines(output, kTow);
    ASSERT_GE(tows.size(), 3U) << output;
    for (const auto& line : tows) {
        long sec = -1;
        unsigned long nanosec = 1;
        const auto at = line.find("time_ref:");
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_EQ(
            std::sscanf(line.c_str() + at, "time_ref: {sec: %ld, nanosec: %lu}", &sec, &nanosec), 2)
            << line;
        EXPECT_EQ(nanosec, 0U) << line;
        EXPECT_EQ(sent_tows.count(sec), 1U) << "a time of week that was never sent: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Middlewares, Ros2Oracle,
                         ::testing::Values("rmw_cyclonedds_cpp", "rmw_fastrtps_cpp"));

}  // namespace
}  // namespace orvex::test
