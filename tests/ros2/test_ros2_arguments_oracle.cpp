// ROS 2 arguments as ROS 2 users pass them, checked by what a real ROS 2 node (rclcpp's
// oracle_sub) receives: the arguments launch_ros passes, the ROS 1 node's namespace and its
// ROS 2 side without a ROS master, and two units side by side in their own namespaces. Each
// test runs in a private network namespace whose loopback carries multicast.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ros2/test_domain.h"
#include "support/harness.h"
#include "support/ros2_oracle.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

const std::string kRmw = "rmw_cyclonedds_cpp";

std::vector<std::string> dds_environment() {
    return {"ROS_DOMAIN_ID=" + std::to_string(test_domain()), "ROS_LOCALHOST_ONLY=",
            "ROS_AUTOMATIC_DISCOVERY_RANGE=", "CYCLONEDDS_URI=", "ROS_DISTRO="};
}

// The time of week a /tow line carries.
long tow_of(const std::string& line) {
    long sec = -1;
    unsigned long nanosec = 0;
    const auto at = line.find("time_ref:");
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, "time_ref: {sec: %ld, nanosec: %lu}", &sec, &nanosec) != 2) {
        return -1;
    }
    return sec;
}

// Sends solutions with times of week counting up from `first` to every host in turn, every
// 50 ms, while `keep_going` holds; returns what each host was sent.
std::vector<std::set<long>> feed(std::vector<TcpHost*> hosts, const std::vector<long>& first,
                                 const std::function<bool()>& keep_going) {
    std::vector<std::set<long>> sent(hosts.size());
    SolutionRecord record = make_distinct_record();
    for (long step = 0; keep_going(); ++step) {
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            record.tow = static_cast<double>(first[i] + step);
            sent[i].insert(first[i] + step);
            if (!hosts[i]->send(encode_solution_frame(record))) {
                return sent;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return sent;
}

// `ros2 launch` starts a node with exactly these arguments: its name, its namespace and the
// parameter file, without a mode word. The file names the node as /<ns>/<name>, gives the port,
// a relative topic prefix, /tf, and a QoS override that makes /tow transient-local: a
// transient-local reader (oracle_sub --transient-local) matches only such a writer.
TEST(Ros2ArgumentsOracle, LaunchRosArgumentsSetNameNamespaceParametersAndQos) {
    if (!ros2_oracle_env()) {
        GTEST_SKIP() << "no ROS 2 oracle in this build";
    }
    ORVEX_RUN_IN_NETWORK_NAMESPACE(true);
    TemporaryFolder folder("orvex-launch");
    TcpHost host;
    const std::string params = folder.file("unit.yaml");
    std::ofstream(params) << "/car1/unit:\n"
                             "  ros__parameters:\n"
                             "    port: "
                          << host.port()
                          << "\n"
                             "    reconnection_delay: 1\n"
                             "    topic_prefix: gnss\n"
                             "    qos_overrides:\n"
                             "      /car1/gnss/tow:\n"
                             "        publisher:\n"
                             "          durability: transient_local\n"
                             "          depth: 5\n";
    ChildProcess adapter({ORVEX_ROS2_ADAPTER_PATH, "--ros-args", "-r", "__node:=unit", "-r",
                          "__ns:=/car1", "--params-file", params},
                         log_path("ros2-launch-args"), dds_environment());
    ASSERT_TRUE(host.wait_for_client()) << adapter.output();
    EXPECT_NE(adapter.output().find("ROS 2 node: /car1/unit"), std::string::npos)
        << adapter.output();
    EXPECT_NE(adapter.output().find("port: " + std::to_string(host.port()) + " (ROS 2 parameter)"),
              std::string::npos)
        << adapter.output();
    ChildProcess oracle(
        ros2_oracle_command("oracle_sub", kRmw,
                            {"--count", "3", "--timeout", "120", "--transient-local",
                             "/car1/gnss/tow=sensor_msgs/msg/TimeReference"}),
        log_path("oracle-launch-args"), dds_environment());
    const auto sent = feed({&host}, {3000}, [&oracle] { return oracle.running(); });
    const std::string output = oracle.output();
    ASSERT_EQ(oracle.wait(), 0) << output << adapter.output();
    const auto tows = oracle_lines(output, "/car1/gnss/tow");
    ASSERT_GE(tows.size(), 3U) << output;
    for (const std::string& line : tows) {
        EXPECT_EQ(sent[0].count(tow_of(line)), 1U) << line;
    }
}

// A ROS 2 argument that rclcpp refuses stops the program with an error and a non-zero status,
// before it connects anywhere; so does a mode word it does not know, with the usage text.
TEST(Ros2ArgumentsOracle, RefusedArgumentsFailTheStart) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--ros-args", "-p", "port:=abc"},
         "[ERROR] parameter 'port' has invalid type: expected [integer] got [string]"},
        {{"--ros-args", "-r", "__ns:=car1"}, "[ERROR] Couldn't parse remap rule: '-r __ns:=car1'"},
        {{"zorsolution2ros", "--ros-args", "--bogus"},
         "[ERROR] found unknown ROS arguments: '--bogus'"},
        {{"--ros-args", "-p", "qos_overrides./orvex/solution/tow.publisher.reliability:=fast"},
         "unknown QoS policy reliability value: fast"},
        {{"zorsolution"}, "[ERROR] Unknown mode 'zorsolution'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {ORVEX_ROS2_ADAPTER_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess adapter(argv, log_path("ros2-refused"), dds_environment());
        EXPECT_NE(adapter.wait(), 0) << adapter.output();
        EXPECT_NE(adapter.output().find(c.error), std::string::npos) << adapter.output();
    }
    ChildProcess help({ORVEX_ROS2_ADAPTER_PATH, "--help"}, log_path("ros2-help"));
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.output().find("ROS_AUTOMATIC_DISCOVERY_RANGE"), std::string::npos);
    EXPECT_NE(help.output().find("--ros-args"), std::string::npos);
}

// The ROS 1 node with --ros2 and no ROS master: the ROS 2 side publishes at once, under the
// ROS 1 namespace where one is given (relative names resolve under it on both ends); ROS 1 joins
// once a master answers, and rostopic then gets the same topic.
struct Ros1Case {
    std::string name;
    std::vector<std::string> extra;
    std::string topic;
};

void PrintTo(const Ros1Case& c, std::ostream* out) { *out << c.name; }

class Ros1NodeOracle : public ::testing::TestWithParam<Ros1Case> {};

TEST_P(Ros1NodeOracle, Ros2PublishesWithoutMasterAndRos1JoinsLater) {
    if (!ros2_oracle_env()) {
        GTEST_SKIP() << "no ROS 2 oracle in this build";
    }
    if (std::string(ORVEX_NODE_PATH).empty()) {
        GTEST_SKIP() << "the ROS 1 node is not built (ORVEX_WITH_ROS1=OFF)";
    }
    ORVEX_RUN_IN_NETWORK_NAMESPACE(true);
    const Ros1Case& c = GetParam();
    RosMaster master;  // sets ROS_MASTER_URI for the node, then goes away until needed
    master.stop();
    TcpHost host;
    std::vector<std::string> argv = node_command(ORVEX_NODE_PATH, host.port(), {"--ros2"});
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    ChildProcess node(argv, log_path("ros1-ros2-" + c.name), dds_environment());
    ASSERT_TRUE(host.wait_for_client()) << node.output();
    ChildProcess oracle(ros2_oracle_command("oracle_sub", kRmw,
                                            {"--count", "3", "--timeout", "120",
                                             c.topic + "=sensor_msgs/msg/TimeReference"}),
                        log_path("oracle-ros1-" + c.name), dds_environment());
    auto sent = feed({&host}, {4000}, [&oracle] { return oracle.running(); });
    const std::string output = oracle.output();
    ASSERT_EQ(oracle.wait(), 0) << output << node.output();
    for (const std::string& line : oracle_lines(output, c.topic)) {
        EXPECT_EQ(sent[0].count(tow_of(line)), 1U) << line;
    }

    master.start();
    ChildProcess rostopic({"rostopic", "echo", "-n", "1", c.topic}, log_path("rostopic-" + c.name));
    sent = feed({&host}, {8000}, [&rostopic] { return rostopic.running(); });
    ASSERT_EQ(rostopic.wait(), 0) << rostopic.output() << node.output();
    EXPECT_NE(rostopic.output().find("secs: 80"), std::string::npos) << rostopic.output();
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, Ros1NodeOracle,
    ::testing::Values(Ros1Case{"plain", {}, "/orvex/solution/tow"},
                      Ros1Case{"diagnostics", {"--publish_diagnostics"}, "/orvex/solution/tow"},
                      Ros1Case{"ros1_namespace",
                               {"--topic_prefix", "orvex/solution", "__ns:=/car1"},
                               "/car1/orvex/solution/tow"}),
    [](const ::testing::TestParamInfo<Ros1Case>& info) { return info.param.name; });

// Two units side by side, each in its own namespace (-r __ns:=): their topics apart under the
// namespaces, one /tf for both with each unit's own frame names, as ROS 2 multi-robot set-ups
// keep a single transform tree.
TEST(Ros2ArgumentsOracle, TwoUnitsSideBySideInTheirNamespaces) {
    if (!ros2_oracle_env()) {
        GTEST_SKIP() << "no ROS 2 oracle in this build";
    }
    ORVEX_RUN_IN_NETWORK_NAMESPACE(true);
    TcpHost host1;
    TcpHost host2;
    const auto unit = [](const std::string& name, const TcpHost& host) {
        return std::vector<std::string>{ORVEX_ROS2_ADAPTER_PATH,
                                        "--ros-args",
                                        "-r",
                                        "__ns:=/" + name,
                                        "-p",
                                        "ip:=127.0.0.1",
                                        "-p",
                                        "port:=" + std::to_string(host.port()),
                                        "-p",
                                        "publish_to_tf:=true",
                                        "-p",
                                        "published_frame:=" + name + "/base_link",
                                        "-p",
                                        "pose_enu_frame:=" + name + "/map"};
    };
    ChildProcess car1(unit("car1", host1), log_path("ros2-car1"), dds_environment());
    ChildProcess car2(unit("car2", host2), log_path("ros2-car2"), dds_environment());
    ASSERT_TRUE(host1.wait_for_client()) << car1.output();
    ASSERT_TRUE(host2.wait_for_client()) << car2.output();
    ChildProcess oracle(
        ros2_oracle_command("oracle_sub", kRmw,
                            {"--count", "3", "--timeout", "120",
                             "/car1/orvex/solution/tow=sensor_msgs/msg/TimeReference",
                             "/car2/orvex/solution/tow=sensor_msgs/msg/TimeReference",
                             "/tf=tf2_msgs/msg/TFMessage"}),
        log_path("oracle-two-units"), dds_environment());
    const auto sent = feed({&host1, &host2}, {1000, 5000}, [&oracle] { return oracle.running(); });
    const std::string output = oracle.output();
    ASSERT_EQ(oracle.wait(), 0) << output << car1.output() << car2.output();
    for (const auto& [topic, index] : {std::pair<std::string, std::size_t>{"/car1", 0},
                                       std::pair<std::string, std::size_t>{"/car2", 1}}) {
        const auto tows = oracle_lines(output, topic + "/orvex/solution/tow");
        ASSERT_GE(tows.size(), 3U) << output;
        for (const std::string& line : tows) {
            EXPECT_EQ(sent[index].count(tow_of(line)), 1U)
                << "not sent to " << topic << ": " << line;
        }
    }
    bool car1_frame = false;
    bool car2_frame = false;
    for (const std::string& line : oracle_lines(output, "/tf")) {
        const auto has = [&line](const char* text) { return line.find(text) != std::string::npos; };
        car1_frame = car1_frame ||
                     (has("frame_id: \"car1/map\"") && has("child_frame_id: \"car1/base_link\""));
        car2_frame = car2_frame ||
                     (has("frame_id: \"car2/map\"") && has("child_frame_id: \"car2/base_link\""));
    }
    EXPECT_TRUE(car1_frame && car2_frame) << output;
}

}  // namespace
}  // namespace orvex::test
