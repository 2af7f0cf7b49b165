/*
 * Support for tests that compare against a real ROS 2. It finds the file that sets up ROS 2,
 * builds the command line that runs an oracle program on a chosen middleware, and picks one
 * topic's lines out of that program's output. It can also run the current gtest test again, alone,
 * as a child under `unshare`, marking the child by an environment variable. Inside that child, the
 * global environment below reads the variable and brings the loopback up before any test starts.
 * The test itself then sees `inside_network_namespace()` answer true and goes on.
 */
#include "support/ros2_oracle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/harness.h"

namespace orvex::test {

namespace {

// Set in the environment of the test's own run inside the namespace: the loopback's
// multicast setting it asked for.
constexpr const char* kInNamespace = "ORVEX_TEST_IN_NETWORK_NAMESPACE";

// `readlink` writes no terminating NUL and returns -1 on failure, so the buffer is cut to the
// length it reported; on failure that gives an empty string.
std::string self_path() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

}  // namespace

// `ORVEX_ROS2_ORACLE_ENV` is a string fixed at build time; the answer is nothing when it is empty
// or names a file that cannot be opened.
std::optional<std::string> ros2_oracle_env() {
    const std::string env = ORVEX_ROS2_ORACLE_ENV;
    if (env.empty() || !std::ifstream(env)) {
        return std::nullopt;
    }
    return env;
}

std::vector<std::string> ros2_oracle_command(const std::string& program, const std::string& rmw,
                                             const std::vector<std::string>& args) {
    // The `&&` chain runs the program only when sourcing the setup file and the export both
    // succeed, and `exec` replaces the shell, so the waiting parent sees the program's own exit
    // status.
    std::vector<std::string> argv = {
        "/bin/bash",
        "-c",
        R"(. "$0" && export RMW_IMPLEMENTATION="$1" && shift && exec "$@")",
        ros2_oracle_env().value_or(""),
        rmw,
        program};
    argv.insert(argv.end(), args.begin(), args.end());
    // bash takes the words after the script as $0 (the env file), $1 (the middleware) and the
    // rest; the script shifts the middleware away and runs the program by name from PATH.
    return argv;
}

// `rfind(prefix, 0) == 0` is a starts-with test; the prefix includes " #", so for topic "/a" a
// line "/ab #1 ..." is not taken.
std::vector<std::string> oracle_lines(const std::string& output, const std::string& topic) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(topic + " #", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool inside_network_namespace() { return std::getenv(kInNamespace) != nullptr; }

// `ORVEX_IP` is the program's path and "ip" is its argv[0]; `error` is written only on failure, as
// the words joined by spaces followed by the program's stderr.
bool run_ip(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramRun run = run_program(ORVEX_IP, argv);
    const bool ok = run.exited && run.exit_status == 0;
    if (!ok && error != nullptr) {
        std::string command;
        for (const auto& word : argv) {
            command += (command.empty() ? "" : " ") + word;
        }
        *error = command + ": " + run.err;
    }
    return ok;
}

NamespaceOutcome run_in_network_namespace(bool loopback_multicast) {
    NamespaceOutcome outcome;
    if (std::string(ORVEX_UNSHARE).empty() || std::string(ORVEX_IP).empty()) {
        outcome.skipped = true;
        outcome.output = "unshare or ip not found: no private network namespace for DDS discovery";
        return outcome;
    }
    // Without root, `-r` also makes a user namespace that maps the caller to root, which the
    // network namespace needs. The probe runs `true` only to learn whether either form is allowed
    // here.
    const std::string flag = ::geteuid() == 0 ? "-n" : "-rn";
    const ProgramRun probe = run_program(ORVEX_UNSHARE, {"unshare", flag, "true"});
    if (!probe.exited || probe.exit_status != 0) {
        outcome.skipped = true;
        outcome.output = "cannot make a private network namespace here (unshare " + flag + ": " +
                         probe.err + "); DDS discovery stays off the machine's network";
        return outcome;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter makes the child run only the current test. It runs the same executable, found
    // through /proc, so the child takes the same test code down the path inside the namespace.
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string log_name = std::string("network-namespace-") + info->name();
    // A test's name can hold '/', which would otherwise make the log name a path with folders in
    // it.
    std::replace(log_name.begin(), log_name.end(), '/', '-');  // parameterised tests' names
    ChildProcess inner(
        {ORVEX_UNSHARE, flag, self_path(), filter}, log_path(log_name),
        {std::string(kInNamespace) + "=" + (loopback_multicast ? "multicast" : "1")});
    // The test passes only when the child exits with status 0 within 900 seconds; its output is
    // returned either way, for the failure message.
    const int status = inner.wait(std::chrono::seconds(900));
    outcome.passed = status == 0;
    outcome.output = inner.output();
    return outcome;
}

// Inside the namespace, before any test of this process runs: the loopback up, with multicast
// and a multicast route when asked.
namespace {

class LoopbackSetUp : public ::testing::Environment {
public:
    void SetUp() override {
        const char* mode = std::getenv(kInNamespace);
        if (mode == nullptr) {
            return;
        }
        std::string error;
        bool ok = run_ip({"link", "set", "lo", "up"}, &error);
        if (ok && std::string(mode) == "multicast") {
            ok = run_ip({"link", "set", "lo", "multicast", "on"}, &error) &&
                 run_ip({"route", "add", "224.0.0.0/4", "dev", "lo"}, &error);
        }
        ASSERT_TRUE(ok) << error;
    }
};

// gtest takes ownership of the environment and runs its SetUp before any test of the process; the
// pointer is kept only so that registration happens during static initialisation.
[[maybe_unused]] ::testing::Environment* const kLoopbackSetUp =
    ::testing::AddGlobalTestEnvironment(new LoopbackSetUp);

}  // namespace

}  // namespace orvex::test
