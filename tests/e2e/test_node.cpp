// The node binary end to end: a private rosmaster, the real node process, a real TCP peer as
// the fusion host, and real subscribers in this process.
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/UInt8.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tow_log.h"
#include "support/harness.h"
#include "support/ros_environment.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

// The banner the node prints when it cleans up, trailing spaces included. Tests count it and check
// that it ends the output.
const std::string kCleaningUp =
    "\n \n************************************ \n"
    "Cleaning up and exiting program ... \n"
    "************************************\n";
const std::string kConnecting = "TCP client connecting...";
const std::string kDecoding = "Decoding Orvex sensor fusion solution stream";

// Numbers each log of this process, so runs never overwrite each other's logs.
// StopsCleanlyOnSignalsInEveryState also builds its topic prefixes from it.
int g_log_index = 0;

std::unique_ptr<ChildProcess> start_node(int port, const std::vector<std::string>& extra = {}) {
    const std::string log = temp_dir() + "/node-" + std::to_string(++g_log_index) + ".log";
    return std::make_unique<ChildProcess>(node_command(ORVEX_NODE_PATH, port, extra), log);
}

// The distinct record with only the tow changed, so the frames received can be told apart by tow.
Bytes solution_frame(double tow) {
    SolutionRecord r = make_distinct_record();
    r.tow = tow;
    return encode_solution_frame(r);
}

// Streams solution frames to the host's client every few milliseconds until stopped.
class Streamer {
public:
    // tow advances only after a successful send, so the tows stay consecutive across a
    // reconnection. A failed send, while no client is connected, is tried again 10 ms later.
    explicit Streamer(TcpHost& host)
        : thread_([this, &host] {
              double tow = 1000.0;
              while (!stop_) {
                  if (host.send(solution_frame(tow))) {
                      tow += 0.01;
                  }
                  std::this_thread::sleep_for(10ms);
              }
          }) {}
    // Stops the loop and joins, so the thread never outlives the Streamer or keeps using the host.
    ~Streamer() {
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before thread_, so it is initialised before the thread starts reading it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The simulated fusion host on a free port; returns the port it listens on.
int start_sim_host(std::unique_ptr<ChildProcess>& host, const std::vector<std::string>& extra) {
    // Port 0 lets the host take any free port; the number is read back from its listening line.
    std::vector<std::string> argv = {ORVEX_SIM_HOST_PATH, "--port", "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    host = std::make_unique<ChildProcess>(
        argv, temp_dir() + "/host-" + std::to_string(++g_log_index) + ".log");
    const std::string marker = "listening on 127.0.0.1:";
    if (!host->wait_for_output(marker)) {
        return -1;
    }
    const std::string out = host->output();
    return std::stoi(out.substr(out.find(marker) + marker.size()));
}

TEST(NodeEndToEnd, EverySolutionReachesEveryStandardTopicOnce) {
    constexpr int kFrames = 200;
    std::unique_ptr<ChildProcess> host;
    // --wait-for-go holds the solutions until SIGUSR1, so none is sent before the subscribers are
    // connected.
    const int port = start_sim_host(host, {"--rate", "200", "--count", std::to_string(kFrames),
                                           "--linger", "--wait-for-go", "--start-tow", "2000"});
    ASSERT_GT(port, 0);
    auto node = start_node(port, {"--topic_prefix", "/stream"});
    ros::NodeHandle nh;
    // Every key is inserted before subscribing, so the callbacks' operator[] only finds existing
    // entries and never changes the map while callbacks run.
    std::map<std::string, std::atomic<int>> counts;
    std::vector<ros::Subscriber> subs;
    const std::vector<std::string> uint8_topics = {"/id", "/att_state", "/rtk_state", "/num_sats"};
    for (const auto& t : uint8_topics) {
        counts[t] = 0;
        subs.push_back(nh.subscribe<std_msgs::UInt8>(
            "/stream" + t, 10000, [&counts, t](const std_msgs::UInt8::ConstPtr&) { ++counts[t]; }));
    }
    TowLog tow("/stream/tow");
    ASSERT_TRUE(node->wait_for_output(kDecoding));
    ASSERT_TRUE(wait_for([&] {
        for (const auto& s : subs) {
            if (s.getNumPublishers() == 0) {
                return false;
            }
        }
        return tow.connected();
    }));

    host->signal(SIGUSR1);  // every subscriber is connected: let the solutions flow
    // The host's own count says all 200 were sent; after that the test waits for them to arrive.
    ASSERT_TRUE(host->wait_for_output("solutions " + std::to_string(kFrames)));
    EXPECT_TRUE(wait_for([&] { return tow.count() >= kFrames; }));
    std::this_thread::sleep_for(300ms);  // anything extra would show up now
    EXPECT_EQ(tow.count(), static_cast<std::size_t>(kFrames));
    for (const auto& t : uint8_topics) {
        EXPECT_EQ(counts[t].load(), kFrames) << t;
    }
    const auto tows = tow.seconds();
    for (std::size_t i = 0; i < tows.size(); ++i) {
        // At 200 Hz from tow 2000, solution i has tow 2000 + i/200, so i = 3 gives 2000.015. A
        // lost, repeated or reordered solution shifts every later one.
        EXPECT_NEAR(tows[i], 2000.0 + static_cast<double>(i) / 200, 1e-6);
    }
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(), 0);
    EXPECT_EQ(host->wait(), 0);
}

TEST(NodeEndToEnd, ReconnectsAfterTheHostClosesOrFallsSilent) {
    TcpHost host;
    auto node = start_node(host.port(), {"--topic_prefix", "/again"});
    TowLog tow("/again/tow");

    // Host closes: read failure, reconnect line, a new connection with fresh advertisements.
    ASSERT_TRUE(host.wait_for_client());
    ASSERT_TRUE(node->wait_for_output(kDecoding));
    ASSERT_TRUE(wait_for([&] { return tow.connected(); }));
    ASSERT_TRUE(host.send(solution_frame(1.0)));
    ASSERT_TRUE(wait_for([&] { return tow.count() == 1; }));
    // Dropping the client makes the node's read fail.
    host.close_client();
    ASSERT_TRUE(
        node->wait_for_output("Could not read from socket. \n\nClient reconnect in 1 sec..."));
    ASSERT_TRUE(wait_for([&] { return host.connections() == 2; }));
    ASSERT_TRUE(node->wait_for_output(kDecoding, 2));
    // Resent on each poll, because the first frames after reconnecting may be published before
    // this subscriber has connected to the new advertisement.
    ASSERT_TRUE(wait_for([&] {  // publication resumes on the new advertisement
        host.send(solution_frame(2.0));
        return tow.count() >= 2;
    }));

    // Host silent: the same after about a second, and the node connects a third time.
    ASSERT_TRUE(wait_for([&] { return host.connections() == 3; }));
    EXPECT_GE(count_occurrences(node->output(), "Could not read from socket. "), 2);
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(), 0);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on '\n' and marks text after the last line end with "<no line end>", so a missing
    // final newline shows up in the comparison. For example, "a\nb" gives {"a", "b<no line end>"},
    // while "a\n" gives {"a"}.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start) + "<no line end>");
    }
    return lines;
}

// Everything the node prints from its first connection attempt to its end, line by line: two
// connections to a host that streams solutions, the first ended by the host, the second by
// SIGTERM.
TEST(NodeEndToEnd, PerConnectionConsoleTextIsExact) {
    TcpHost host;
    const Streamer streamer(host);
    auto node = start_node(host.port(), {"--topic_prefix", "/console"});
    ASSERT_TRUE(node->wait_for_output(kDecoding));
    host.close_client();
    ASSERT_TRUE(node->wait_for_output(kDecoding, 2));
    node->signal(SIGTERM);
    ASSERT_EQ(node->wait(), 0);

    const std::string out = node->output();
    // From the line end of the last line of the preparation.
    const std::size_t first = out.find("\n\n" + kConnecting);
    ASSERT_NE(first, std::string::npos) << out;
    const std::vector<std::string> printed = lines_of(out.substr(first + 1));

    const std::vector<std::string> connection = {
        "",
        "TCP client connecting...",
        "   host: 127.0.0.1",
        "   port: " + std::to_string(host.port()),
        "TCP client successfully connected.",
        "",
        "-------------------------------------------------------------",
        "",
        "Decoding Orvex sensor fusion solution stream, publishing ROS messages...",
        "",
    };
    const std::vector<std::string> read_failure = {
        "Could not read from socket. ",
        "",
        "Client reconnect in 1 sec...",
    };
    const std::vector<std::string> stop = {
        "",
        " ",
        "************************************ ",
        "Cleaning up and exiting program ... ",
        "************************************",
    };
    // Two connections, unless a loaded machine let the host look silent for a second once more.
    const int connections = count_occurrences(out, kConnecting);
    EXPECT_GE(connections, 2);
    std::vector<std::string> expected;
    // Builds the blocks in order: a connection, then a read failure and a connection for each
    // later one, then the stop lines. With two connections that is 10 + 3 + 10 + 5 = 28 lines.
    for (int i = 0; i < connections; ++i) {
        if (i > 0) {
            expected.insert(expected.end(), read_failure.begin(), read_failure.end());
        }
        expected.insert(expected.end(), connection.begin(), connection.end());
    }
    expected.insert(expected.end(), stop.begin(), stop.end());

    // Runs to the longer list and uses placeholders for the shorter one, so an extra or missing
    // line fails at its position.
    for (std::size_t i = 0; i < std::max(printed.size(), expected.size()); ++i) {
        const std::string got = i < printed.size() ? printed[i] : "<missing>";
        const std::string want = i < expected.size() ? expected[i] : "<nothing more>";
        ASSERT_EQ(got, want) << "line " << i + 1 << " of:\n" << out.substr(first + 1);
    }
}

TEST(NodeEndToEnd, RetriesWhileNoHostListens) {
    const int port = free_port();
    auto node = start_node(port);
    // The reconnect line appearing a second time shows that the node retried after its first
    // failure.
    ASSERT_TRUE(node->wait_for_output("Client reconnect in 1 sec...", 2));
    const std::string out = node->output();
    EXPECT_NE(out.find("\nTCP client connecting...\n   host: 127.0.0.1\n   port: " +
                       std::to_string(port) +
                       "\nCould not bind to port. \n\nClient reconnect in 1 sec...\n"),
              std::string::npos)
        << out;
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(), 0);
}

struct StopCase {
    const char* name;
    int signal_number;
    enum State { kWaiting, kStreaming, kSilent } state;
    // Whether the cleanup banner must appear once, at the very end of the output, or not at all.
    bool cleaning_up_lines;
};

TEST(NodeEndToEnd, StopsCleanlyOnSignalsInEveryState) {
    const std::vector<StopCase> cases = {
        {"SIGTERM waiting to reconnect", SIGTERM, StopCase::kWaiting, true},
        {"SIGINT waiting to reconnect", SIGINT, StopCase::kWaiting, true},
        {"SIGTERM streaming", SIGTERM, StopCase::kStreaming, true},
        {"SIGINT streaming", SIGINT, StopCase::kStreaming, false},
        {"SIGTERM connected to a silent host", SIGTERM, StopCase::kSilent, true},
        {"SIGINT connected to a silent host", SIGINT, StopCase::kSilent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = std::make_unique<TcpHost>();
        // kWaiting uses a free port where nothing listens; the other states connect to the
        // TcpHost.
        const int port = c.state == StopCase::kWaiting ? free_port() : host->port();
        // g_log_index + 1 is the number start_node is about to use, so the prefix matches the log
        // file's number.
        const std::string prefix = "/stop" + std::to_string(g_log_index + 1);
        auto node = start_node(port, {"--topic_prefix", prefix});
        std::unique_ptr<Streamer> streamer;
        std::unique_ptr<TowLog> tow;
        if (c.state == StopCase::kWaiting) {
            ASSERT_TRUE(node->wait_for_output("Client reconnect in 1 sec..."));
        } else if (c.state == StopCase::kStreaming) {
            tow = std::make_unique<TowLog>(prefix + "/tow");
            streamer = std::make_unique<Streamer>(*host);
            // More than five tows received shows that solutions are flowing when the signal
            // arrives.
            ASSERT_TRUE(wait_for([&] { return tow->count() > 5; }));
        } else {
            // Silent: the node is connected and decoding, but the host sends nothing.
            ASSERT_TRUE(node->wait_for_output(kDecoding));
        }
        const int connecting_before = count_occurrences(node->output(), kConnecting);
        node->signal(c.signal_number);
        EXPECT_EQ(node->wait(10s), 0);
        const std::string out = node->output();
        // No new connection attempt follows the signal.
        EXPECT_EQ(count_occurrences(out, kConnecting), connecting_before) << out;
        EXPECT_EQ(count_occurrences(out, kCleaningUp), c.cleaning_up_lines ? 1 : 0) << out;
        if (c.cleaning_up_lines) {
            EXPECT_EQ(out.substr(out.size() - kCleaningUp.size()), kCleaningUp);
        }
        // Stops sending before the host is destroyed at the end of the iteration.
        streamer.reset();
    }
}

// Right after connecting, the node starts ROS, which waits for a master; a stop signal that
// arrives just before or while it does must end the node, also when no master ever answers.
// The window is a few milliseconds wide, so the signal follows the connected line as closely
// as the test can watch, several times over.
TEST(NodeEndToEnd, StopSignalRightAfterConnectingEndsTheNodeWithoutMaster) {
    const std::string no_master =
        "ROS_MASTER_URI=http://127.0.0.1:" + std::to_string(free_port()) + "/";
    const std::string connected = "TCP client successfully connected.";
    for (const int signal_number : {SIGTERM, SIGINT}) {
        for (int round = 1; round <= 4; ++round) {
            SCOPED_TRACE(std::string(signal_number == SIGTERM ? "SIGTERM" : "SIGINT") + ", round " +
                         std::to_string(round));
            TcpHost host;
            ChildProcess node(node_command(ORVEX_NODE_PATH, host.port(), {}),
                              temp_dir() + "/node-" + std::to_string(++g_log_index) + ".log",
                              {no_master});
            // Polls every 100 µs so the signal follows the connected line as soon as possible.
            // After 30 s it signals anyway, and the checks below report what state the node was
            // in.
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (node.output().find(connected) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(100us);
            }
            node.signal(signal_number);
            EXPECT_EQ(node.wait(30s), 0) << node.output();
            EXPECT_EQ(count_occurrences(node.output(), kConnecting), 1) << node.output();
            // One connection: the signal ended the node before any reconnect.
            EXPECT_EQ(host.connections(), 1);
        }
    }
}

// A topic prefix that no ROS tool accepts ends the node with status 1 before it connects: the
// host never sees it.
TEST(NodeEndToEnd, InvalidTopicPrefixEndsTheNodeBeforeItConnects) {
    TcpHost host;
    auto node = start_node(host.port(), {"--topic_prefix", "/bad prefix!"});
    // Status 1, and no connection attempt is printed or seen by the host.
    EXPECT_EQ(node->wait(30s), 1);
    const std::string out = node->output();
    EXPECT_NE(out.find("\n[ERROR] --topic_prefix '/bad prefix!' is no valid ROS topic prefix"),
              std::string::npos)
        << out;
    EXPECT_EQ(count_occurrences(out, kConnecting), 0) << out;
    EXPECT_EQ(host.connections(), 0);
}

}  // namespace
}  // namespace orvex::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new orvex::test::RosEnvironment("orvex_e2e_listener"));
    return RUN_ALL_TESTS();
}
