#pragma once

// The real ROS 2 (Humble, rclcpp on rmw_cyclonedds_cpp and rmw_fastrtps_cpp) that the tests
// use as the oracle of the ROS 2 end: what a real ROS 2 node receives. It is unpacked under the
// build folder; its oracle_sub subscribes through rclcpp and prints each message as YAML.
// A private network namespace per test keeps DDS discovery (multicast) off the machine's
// network.

#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

// The file that sets up the unpacked ROS 2 (bash syntax), or nothing when this build has none.
std::optional<std::string> ros2_oracle_env();

// The argument vector that runs `program` (oracle_sub, oracle_pub) of the real ROS 2 with
// `args`, on the middleware `rmw` ("rmw_cyclonedds_cpp" or "rmw_fastrtps_cpp").
std::vector<std::string> ros2_oracle_command(const std::string& program, const std::string& rmw,
                                             const std::vector<std::string>& args);

// The lines oracle_sub printed for the messages it received on `topic` ("<topic> #k {yaml}").
std::vector<std::string> oracle_lines(const std::string& output, const std::string& topic);

// True when this test process runs inside the private network namespace that
// run_in_network_namespace made for it.
bool inside_network_namespace();

// How the run of the current test inside a private network namespace ended.
struct NamespaceOutcome {
    bool skipped = false;  // no namespace could be made here; `output` says why
    bool passed = false;
    std::string output;
};

// Runs the current test again, alone, inside a new private network namespace (unshare -n,
// or -rn when not root) whose loopback is up, with multicast when `loopback_multicast`.
NamespaceOutcome run_in_network_namespace(bool loopback_multicast = true);

// Runs `ip` with `args` (inside the namespace); true when it succeeded, else `error` says why.
bool run_ip(const std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace orvex::test

// The first statement of a test that must run in a private network namespace: outside, it
// runs the test again inside one and reports that run's result; inside, the test goes on.
#define ORVEX_RUN_IN_NETWORK_NAMESPACE(loopback_multicast)                                        \
    do {                                                                                          \
        if (!::orvex::test::inside_network_namespace()) {                                         \
            const ::orvex::test::NamespaceOutcome outcome_ =                                      \
                ::orvex::test::run_in_network_namespace(loopback_multicast);                      \
            if (outcome_.skipped) {                                                               \
                GTEST_SKIP() << outcome_.output;                                                  \
            }                                                                                     \
            EXPECT_TRUE(outcome_.passed) << "the test in the private network namespace failed:\n" \
                                         << outcome_.output;                                      \
            return;                                                                               \
        }                                                                                         \
    } while (false)
