// The optional features end to end: diagnostics, raw recording and its replay through the
// simulated host, host names for --ip, the plot tool, and a default run that shows none of
// them. A private rosmaster, the real node and simulated host processes, real TCP peers and
// real subscribers in this process.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <geometry_msgs/PointStamped.h>
#include <sensor_msgs/TimeReference.h>
#include <xmlrpcpp/XmlRpcValue.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/ros_environment.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

// The line the node prints on each connection once it starts decoding.
// HostNamesAreResolvedAtEachAttempt waits for it before it checks the host lines printed above it.
const std::string kDecoding = "Decoding Orvex sensor fusion solution stream";

// Runs the real node against the given port, with the extra options added to the command that
// node_command builds. The child's output goes to the log named "node".
std::unique_ptr<ChildProcess> start_node(int port, const std::vector<std::string>& extra) {
    return std::make_unique<ChildProcess>(node_command(ORVEX_NODE_PATH, port, extra),
                                          log_path("node"));
}

// Starts the simulated host on a fixed port and waits for its listening line, so the host accepts
// connections once this returns. It uses EXPECT rather than ASSERT because gtest's fatal
// assertions only work in functions returning void. The host is returned either way so that the
// caller can stop it.
std::unique_ptr<ChildProcess> start_sim_host(int port, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {ORVEX_SIM_HOST_PATH, "--port", std::to_string(port)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto host = std::make_unique<ChildProcess>(argv, log_path("sim-host"));
    EXPECT_TRUE(host->wait_for_output("listening on 127.0.0.1:" + std::to_string(port)))
        << host->output();
    return host;
}

// Ends the child with SIGTERM and expects exit status 0. Resetting the pointer makes a second call
// do nothing. It also lets the caller start a new process in the same variable, as the diagnostics
// test does with its host.
void stop(std::unique_ptr<ChildProcess>& process) {
    if (process) {
        process->signal(SIGTERM);
        EXPECT_EQ(process->wait(), 0) << process->output();
        process.reset();
    }
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector, so the
// comparison fails instead of throwing.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One solution as the subscribers saw it.
struct Seen {
    double tow = 0.0;
    double north = 0.0;
    double heading = 0.0;
    // Compares the doubles exactly, so the replay must reproduce the live values bit for bit, not
    // merely closely.
    bool operator==(const Seen& other) const {
        return tow == other.tow && north == other.north && heading == other.heading;
    }
};

// /tow, /pos and /att_euler of one prefix, joined per solution in arrival order.
class SolutionListener {
public:
    // Three subscriptions, each with a callback that appends to its own vector. The i-th entries
    // of the three vectors are taken as one solution, which holds only while no topic drops a
    // message, hence the queues of 10000. The callbacks run on ROS threads, so every access takes
    // mutex_.
    explicit SolutionListener(const std::string& prefix) {
        subs_.push_back(nh_.subscribe<sensor_msgs::TimeReference>(
            prefix + "/tow", 10000, [this](const sensor_msgs::TimeReference::ConstPtr& m) {
                std::lock_guard<std::mutex> lock(mutex_);
                tows_.push_back(m->time_ref.toSec());
            }));
        subs_.push_back(nh_.subscribe<geometry_msgs::PointStamped>(
            prefix + "/pos", 10000, [this](const geometry_msgs::PointStamped::ConstPtr& m) {
                std::lock_guard<std::mutex> lock(mutex_);
                norths_.push_back(m->point.x);
            }));
        subs_.push_back(nh_.subscribe<geometry_msgs::PointStamped>(
            prefix + "/att_euler", 10000, [this](const geometry_msgs::PointStamped::ConstPtr& m) {
                std::lock_guard<std::mutex> lock(mutex_);
                headings_.push_back(m->point.x);
            }));
    }
    // True once each of the three subscriptions has at least one publisher. Tests wait for this
    // before sending, so no early solution goes unseen.
    bool connected() const {
        return std::all_of(subs_.begin(), subs_.end(),
                           [](const ros::Subscriber& s) { return s.getNumPublishers() > 0; });
    }
    // The number of solutions seen on all three topics, so a solution whose /tow has arrived but
    // whose /att_euler has not does not count yet. For example, 5 tows, 5 positions and 4 headings
    // give 4.
    std::size_t complete() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::min({tows_.size(), norths_.size(), headings_.size()});
    }
    // Pairs the vectors by index up to the shortest one, the same bound as complete(), so a
    // solution still arriving is left out.
    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Seen> out;
        for (std::size_t i = 0; i < std::min({tows_.size(), norths_.size(), headings_.size()});
             ++i) {
            out.push_back({tows_[i], norths_[i], headings_[i]});
        }
        return out;
    }

private:
    ros::NodeHandle nh_;
    std::vector<ros::Subscriber> subs_;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<double> tows_;
    std::vector<double> norths_;
    std::vector<double> headings_;
};

// ---------------------------------------------------------------------------------------------
// Diagnostics

// The latest "fusion host" status of each hardware id (host:port) on /diagnostics.
class DiagnosticsListener {
public:
    // Keeps only statuses whose name contains ": fusion host", so other publishers on /diagnostics
    // cannot disturb the tests. For each hardware id it stores the newest status and counts how
    // many arrived, which lets a test wait for several reports rather than only the first.
    DiagnosticsListener() {
        sub_ = nh_.subscribe<diagnostic_msgs::DiagnosticArray>(
            "/diagnostics", 100, [this](const diagnostic_msgs::DiagnosticArray::ConstPtr& m) {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& status : m->status) {
                    if (status.name.find(": fusion host") != std::string::npos) {
                        latest_[status.hardware_id] = status;
                        ++count_[status.hardware_id];
                    }
                }
            });
    }
    // Returns a copy taken under the lock, so the caller can read it while new statuses arrive. It
    // is nullopt until that id has reported.
    std::optional<diagnostic_msgs::DiagnosticStatus> latest(const std::string& hardware_id) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = latest_.find(hardware_id);
        if (it == latest_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    // Zero for an id never seen.
    int count(const std::string& hardware_id) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = count_.find(hardware_id);
        return it == count_.end() ? 0 : it->second;
    }
    // Waits for a status of that level whose message starts with `message`.
    bool wait_for_status(const std::string& hardware_id, int level, const std::string& message,
                         std::chrono::milliseconds timeout = 30s) const {
        // Polls latest() until the level matches and the message begins with `message`. An rfind
        // from position 0 is a prefix test, so "solution rate " matches any message starting with
        // those words, whatever rate follows.
        return wait_for(
            [&] {
                const auto status = latest(hardware_id);
                return status && static_cast<int>(status->level) == level &&
                       status->message.rfind(message, 0) == 0;
            },
            timeout);
    }

private:
    ros::NodeHandle nh_;
    ros::Subscriber sub_;
    mutable std::mutex mutex_;
    std::map<std::string, diagnostic_msgs::DiagnosticStatus> latest_;
    std::map<std::string, int> count_;
};

// Looks a key up in the status's key-value list. A missing key gives "<missing key>", so an
// equality check fails and shows which key was absent.
std::string value_of(const diagnostic_msgs::DiagnosticStatus& status, const std::string& key) {
    for (const auto& kv : status.values) {
        if (kv.key == key) {
            return kv.value;
        }
    }
    return "<missing " + key + ">";
}

// Renders a status for failure messages: its level, its message, then one indented line per key.
std::string describe(const std::optional<diagnostic_msgs::DiagnosticStatus>& status) {
    if (!status) {
        return "no status";
    }
    std::ostringstream text;
    text << "level " << static_cast<int>(status->level) << " '" << status->message << "'";
    for (const auto& kv : status->values) {
        text << "\n  " << kv.key << ": " << kv.value;
    }
    return text.str();
}

using diagnostic_msgs::DiagnosticStatus;

TEST(Diagnostics, ErrorWhenNoHostListensThenOkWarnAndErrorAsTheHostChanges) {
    DiagnosticsListener diagnostics;
    SolutionListener solutions("/diag");
    const int port = free_port();
    // The node reports under the hardware id host:port, so the id is known before any host exists.
    const std::string id = "127.0.0.1:" + std::to_string(port);
    auto node = start_node(port, {"--topic_prefix", "/diag", "--publish_diagnostics"});

    // Nothing listens yet: reported although the node never connected.
    ASSERT_TRUE(diagnostics.wait_for_status(id, DiagnosticStatus::ERROR,
                                            "not connected to the fusion host"))
        << describe(diagnostics.latest(id)) << node->output();
    EXPECT_EQ(value_of(*diagnostics.latest(id), "connection"), "not connected");
    // No solution has ever arrived, so there is no time since the last one.
    EXPECT_EQ(value_of(*diagnostics.latest(id), "seconds since last solution"), "never");

    // A host at 10 Hz, every fourth frame with a wrong checksum: 7.5 valid solutions a second.
    auto host = start_sim_host(port, {"--rate", "10", "--corrupt-every", "4"});
    ASSERT_TRUE(diagnostics.wait_for_status(id, DiagnosticStatus::OK, "receiving solutions"))
        << describe(diagnostics.latest(id)) << node->output();
    // With every fourth frame corrupted, two bad checksums need at least eight frames sent, about
    // 0.8 s at 10 Hz.
    ASSERT_TRUE(wait_for([&] {
        const auto s = diagnostics.latest(id);
        return s && std::stoi(value_of(*s, "frames with bad checksum")) >= 2;
    })) << describe(diagnostics.latest(id));
    // Read once after both waits, so every value checked below comes from the same status.
    const DiagnosticStatus ok = *diagnostics.latest(id);
    EXPECT_EQ(value_of(ok, "connection"), "connected");
    EXPECT_GT(std::stoi(value_of(ok, "frames received")), 0);
    EXPECT_EQ(value_of(ok, "satellites"), "12");  // the simulated host's defaults
    EXPECT_EQ(value_of(ok, "attitude filter state"), "3");
    EXPECT_EQ(value_of(ok, "RTK filter state"), "2");
    EXPECT_EQ(value_of(ok, "IMU calibrated"), "true");
    EXPECT_EQ(value_of(ok, "expected rate (Hz)"), "5 to 250");
    // Only a lower bound, since the measured rate varies with timing; 5 Hz is the floor the OK
    // status stands for.
    EXPECT_GE(std::stod(value_of(ok, "solution rate (Hz)")), 5.0);

    // The host goes away: not connected again.
    stop(host);
    // Once the host is gone, the node falls back to the same error it reported before its first
    // connection.
    ASSERT_TRUE(diagnostics.wait_for_status(id, DiagnosticStatus::ERROR,
                                            "not connected to the fusion host"))
        << describe(diagnostics.latest(id));

    // A host at 2 Hz: connected, but too slow.
    host = start_sim_host(port, {"--rate", "2"});
    // At 2 Hz the rate is below the 5 Hz floor, so the node is connected yet at WARN.
    ASSERT_TRUE(diagnostics.wait_for_status(id, DiagnosticStatus::WARN, "solution rate "))
        << describe(diagnostics.latest(id)) << node->output();
    const DiagnosticStatus slow = *diagnostics.latest(id);
    EXPECT_NE(slow.message.find(" Hz outside 5 to 250 Hz"), std::string::npos) << slow.message;
    // The connection to the second host is counted as one reconnection.
    EXPECT_EQ(value_of(slow, "reconnections"), "1");
    // ROS ran on between the connections and the topics were advertised anew: they still flow.
    const std::size_t before = solutions.complete();
    EXPECT_TRUE(wait_for([&] { return solutions.complete() >= before + 2; }));
    stop(host);
    stop(node);
}

// Monitoring tools key on the status name: the same on every run, not the anonymous node
// name; a name given to the node (as roslaunch does) leads it instead.
TEST(Diagnostics, StatusNameIsStable) {
    DiagnosticsListener diagnostics;
    // The first two cases are the same on purpose: an anonymous node name would differ between the
    // two runs.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "orvex_ros_adapter: fusion host"},
        {{}, "orvex_ros_adapter: fusion host"},  // a second run: the same name
        {{"__name:=left_host"}, "left_host: fusion host"},
    };
    for (const auto& [extra, name] : cases) {
        SCOPED_TRACE(name);
        // A fresh port per case gives each node its own hardware id, so entries left in the
        // listener by an earlier case cannot satisfy the wait.
        const int port = free_port();
        const std::string id = "127.0.0.1:" + std::to_string(port);
        // __name:= is the ROS remapping of the node name, passed here as a plain argument.
        std::vector<std::string> options = {"--publish_diagnostics"};
        options.insert(options.end(), extra.begin(), extra.end());
        auto node = start_node(port, options);
        ASSERT_TRUE(diagnostics.wait_for_status(id, DiagnosticStatus::ERROR,
                                                "not connected to the fusion host"))
            << describe(diagnostics.latest(id)) << node->output();
        // The name is what must stay stable, because the hardware id changes with the port.
        EXPECT_EQ(diagnostics.latest(id)->name, name);
        stop(node);
    }
}

// With diagnostics ROS starts before the first connection and waits for a master; Ctrl-C must
// still end the node then, not be taken by ROS and leave it running without diagnostics.
TEST(Diagnostics, SigintWhileWaitingForTheMasterEndsTheNode) {
    TcpHost host;
    // A URI on a free port where nothing listens, passed in the node's environment, so ROS never
    // finds a master.
    const std::string no_master =
        "ROS_MASTER_URI=http://127.0.0.1:" + std::to_string(free_port()) + "/";
    ChildProcess node({ORVEX_NODE_PATH, "zorsolution2ros", "--port", std::to_string(host.port()),
                       "--reconnection_delay", "1", "--publish_diagnostics"},
                      log_path("node-no-master"), {no_master});
    // Signalled only once ROS is known to be waiting for the master, which is the state this test
    // is about.
    ASSERT_TRUE(node.wait_for_output("Failed to contact master")) << node.output();
    node.signal(SIGINT);
    EXPECT_EQ(node.wait(), 0) << node.output();
    EXPECT_NE(node.output().find("Cleaning up and exiting program ..."), std::string::npos)
        << node.output();
    // Zero connections shows that the node ended while still waiting for the master, before it
    // ever reached the host.
    EXPECT_EQ(host.connections(), 0);
}

TEST(Diagnostics, SilentHostsAreErrors) {
    DiagnosticsListener diagnostics;

    // Connected, but the host sends nothing: the read times out and the node reconnects.
    {
        TcpHost host;
        const std::string id = "127.0.0.1:" + std::to_string(host.port());
        auto node = start_node(host.port(), {"--topic_prefix", "/silent", "--publish_diagnostics"});
        ASSERT_TRUE(host.wait_for_client());
        // A second connection shows that the read timed out on the silent host and the node
        // reconnected.
        ASSERT_TRUE(wait_for([&] { return host.connections() >= 2; }));
        // Waits for at least three reports for this id, so the check below does not rest on the
        // first report alone.
        ASSERT_TRUE(wait_for([&] { return diagnostics.count(id) >= 3; })) << node->output();
        const auto status = diagnostics.latest(id);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->level, DiagnosticStatus::ERROR) << describe(status);
        // Still never, although connected: no solution arrived on any connection.
        EXPECT_EQ(value_of(*status, "seconds since last solution"), "never");
        stop(node);
    }

    // Connected and sending, but no solution among the frames: an error after 2 s.
    {
        TcpHost host;
        const std::string id = "127.0.0.1:" + std::to_string(host.port());
        auto node = start_node(host.port(), {"--topic_prefix", "/other", "--publish_diagnostics"});
        ASSERT_TRUE(host.wait_for_client());
        std::atomic<bool> done{false};
        // Sends a frame of another class every 100 ms. The connection stays busy, so no read
        // timeout reconnects it, yet no solution ever arrives.
        std::thread sender([&] {
            const Bytes other = encode_ubx_frame(0x01, 0x07, Bytes(92, 0x11));
            while (!done) {
                host.send(other);
                std::this_thread::sleep_for(100ms);
            }
        });
        const bool reported =
            diagnostics.wait_for_status(id, DiagnosticStatus::ERROR, "no solution for ");
        // Stopped and joined before the ASSERT: a failed assertion returns from the test, and a
        // std::thread destroyed while still joinable terminates the program.
        done = true;
        sender.join();
        ASSERT_TRUE(reported) << describe(diagnostics.latest(id)) << node->output();
        const auto status = diagnostics.latest(id);
        EXPECT_EQ(value_of(*status, "connection"), "connected");
        // More than 10 frames at 100 ms each means more than a second of traffic was counted.
        EXPECT_GT(std::stoi(value_of(*status, "frames received")), 10);
        // Still the first connection, because the other frames kept the read from timing out.
        EXPECT_EQ(host.connections(), 1);
        stop(node);
    }
}

// ---------------------------------------------------------------------------------------------
// Recording, replay and the plot tool

constexpr int kSolutions = 100;

// A drive on a circle of radius 30 m, turning 0.05 rad and 0.1 s per solution. pos holds north =
// 30 sin(angle), east = 30 - 30 cos(angle) and down, which falls by 0.01 m each step. For example,
// i = 10 gives tow 345601.0, angle 0.5, north about 14.38, east about 3.67, down -0.1, north
// stddev 0.7 and 8 satellites.
SolutionRecord drive_record(int i) {
    SolutionRecord r = make_distinct_record();
    r.week = 2345;
    r.tow = 345600.0 + 0.1 * i;
    const double angle = 0.05 * i;
    r.pos = {30.0 * std::sin(angle), 30.0 - 30.0 * std::cos(angle), -0.01 * i};
    r.pos_stddev = {0.5 + 0.02 * i, 1.0, 2.0};
    // Heading starts at 90 degrees and turns with the angle converted to degrees. fmod keeps it
    // below 360: at i = 99 the sum is 90 + 283.6 = 373.6, which becomes 13.6.
    r.att_euler = {std::fmod(90.0 + angle * 57.29577951308232, 360.0), 1.5, -2.5};
    // Cycles through 8 to 12 satellites; i = 4 gives 12.
    r.num_sats = static_cast<std::uint8_t>(8 + i % 5);
    return r;
}

// About three seconds of other frames at the replay pace asked for below (20 kB/s), so that
// the replaying node's subscribers are connected before its first solution; then the
// solutions, each after a frame of another class.
Bytes field_stream() {
    Bytes stream;
    const Bytes other = encode_ubx_frame(0x01, 0x07, Bytes(92, 0x22));
    // The size is checked before each insertion, so the lead-in can pass 60000 bytes by up to one
    // frame.
    while (stream.size() < 60000) {
        stream.insert(stream.end(), other.begin(), other.end());
    }
    // Each solution follows another frame, so the node must skip a frame of another class between
    // every two solutions.
    for (int i = 0; i < kSolutions; ++i) {
        const Bytes frame = encode_solution_frame(drive_record(i));
        stream.insert(stream.end(), other.begin(), other.end());
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

TEST(RecordAndReplay, TheReplayPublishesTheSameSolutionsAsTheLiveRun) {
    const std::string recording = temp_dir() + "/field.ubx";
    // Removed first, so a file left by an earlier run cannot pass the byte comparison below.
    std::remove(recording.c_str());
    const Bytes stream = field_stream();

    // Live: the host sends the stream in blocks once the subscribers are connected.
    std::vector<Seen> live;
    {
        TcpHost host;
        SolutionListener listener("/live");
        // --record_raw asks the node to write the bytes it receives to this file.
        auto node = start_node(host.port(), {"--topic_prefix", "/live", "--record_raw", recording});
        ASSERT_TRUE(host.wait_for_client());
        ASSERT_TRUE(wait_for([&] { return listener.connected(); }));
        // 4096-byte blocks put block boundaries inside frames, yet the recording must still match
        // the stream exactly.
        for (std::size_t at = 0; at < stream.size(); at += 4096) {
            const auto end = std::min(stream.size(), at + 4096);
            ASSERT_TRUE(host.send(Bytes(stream.begin() + at, stream.begin() + end)));
        }
        ASSERT_TRUE(wait_for([&] { return listener.complete() >= kSolutions; }))
            << listener.complete();
        // Stopped before the recording is compared below.
        stop(node);
        live = listener.seen();
    }
    ASSERT_EQ(live.size(), static_cast<std::size_t>(kSolutions));
    // The first solution is drive_record(0), because the other frames before it published nothing.
    EXPECT_EQ(live.front().tow, 345600.0);
    EXPECT_EQ(read_file(recording), stream);  // every byte, exactly as received

    // Replay through the simulated host.
    const int port = free_port();
    SolutionListener listener("/replay");
    // The host starts before the node. The replay's leading other frames give the new subscribers
    // time to connect before the first solution.
    auto host = start_sim_host(port, {"--replay", recording, "--rate", "20"});
    auto node = start_node(port, {"--topic_prefix", "/replay"});
    // A long limit, because the replay is paced and its lead-in alone takes about three seconds.
    ASSERT_TRUE(wait_for([&] { return listener.complete() >= kSolutions; }, 60s))
        << listener.complete() << node->output();
    // The host exits with 0 after sending the whole recording. Its replay_bytes line must report
    // every byte of the stream as sent.
    EXPECT_EQ(host->wait(30s), 0) << host->output();
    EXPECT_NE(host->output().find("replay_bytes " + std::to_string(stream.size()) + " of " +
                                  std::to_string(stream.size())),
              std::string::npos)
        << host->output();
    std::this_thread::sleep_for(300ms);  // anything extra would show up now
    // The same solutions, in the same order and with the same values as the live run, and nothing
    // more.
    EXPECT_EQ(listener.seen(), live);
    stop(node);
}

// Whether a node subscribes to the topic, as the master knows it.
bool has_subscriber(const std::string& topic) {
    XmlRpc::XmlRpcValue args;
    XmlRpc::XmlRpcValue result;
    XmlRpc::XmlRpcValue payload;
    args[0] = ros::this_node::getName();
    // A failed call counts as no subscriber, so the caller's wait simply tries again.
    if (!ros::master::execute("getSystemState", args, result, payload, false)) {
        return false;
    }
    // getSystemState returns publishers, subscribers and services, in that order. Each subscriber
    // entry is a topic name followed by the names of its subscribing nodes. A node counts when its
    // name contains orvex_plot_solution.
    XmlRpc::XmlRpcValue& subscribers = payload[1];
    // XmlRpcValue arrays have no iterators of their own.
    for (int i = 0; i < subscribers.size(); ++i) {  // NOLINT(modernize-loop-convert)
        if (static_cast<std::string>(subscribers[i][0]) == topic) {
            for (int j = 0; j < subscribers[i][1].size(); ++j) {
                if (static_cast<std::string>(subscribers[i][1][j]).find("orvex_plot_solution") !=
                    std::string::npos) {
                    return true;
                }
            }
        }
    }
    return false;
}

TEST(PlotTool, DrawsTheTopicsOfARunningNode) {
    const std::string png = temp_dir() + "/topics.png";
    const std::string csv = temp_dir() + "/topics.csv";
    ChildProcess tool({"/usr/bin/python3", ORVEX_PLOT_TOOL_PATH, "--topics", "--prefix", "/plotted",
                       "--duration", "8", "-o", png, "--csv", csv},
                      log_path("plot-topics"));
    // The node is started only once the tool subscribes to all four topics.
    ASSERT_TRUE(wait_for([] {
        return has_subscriber("/plotted/pos") && has_subscriber("/plotted/pos_stddev") &&
               has_subscriber("/plotted/att_euler") && has_subscriber("/plotted/num_sats");
    })) << tool.output();

    // The host streams solutions until the tool has finished listening; the first ones may go
    // out before the tool is connected to the new publishers.
    TcpHost host;
    auto node = start_node(host.port(), {"--topic_prefix", "/plotted"});
    ASSERT_TRUE(host.wait_for_client());
    std::atomic<bool> done{false};
    std::thread sender([&] {
        // At 50 ms per frame, 1000 frames take 50 s, longer than the tool's 8 s; done ends the
        // loop earlier.
        for (int i = 0; !done && i < 1000; ++i) {
            host.send(encode_solution_frame(drive_record(i)));
            std::this_thread::sleep_for(50ms);
        }
    });
    const int status = tool.wait(60s);
    // Set only after the tool has exited, so solutions flow for its whole listening time.
    done = true;
    sender.join();
    ASSERT_EQ(status, 0) << tool.output();

    // What arrived is a run of consecutive solutions with their values: up is 0.01 m per
    // solution, east and north follow the drive. At the edges of the listening time a solution
    // may lack the topics whose subscription was not yet, or no longer, connected.
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              "time_s,east_m,north_m,up_m,sd_north_m,sd_east_m,sd_down_m,heading_deg,pitch_deg,"
              "roll_deg,num_sats,rtk_state,interval_s");
    std::vector<std::vector<double>> rows;
    std::size_t solutions = 0;
    while (std::getline(in, line)) {
        ++solutions;
        std::vector<double> v;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) {
            // A missing value must read as nan, which std::stod accepts; any other unparseable
            // field throws and fails the test.
            v.push_back(std::stod(field));
        }
        ASSERT_EQ(v.size(), 13U) << line;
        // A row is full only with up, north stddev and heading present, that is one value each
        // from /pos, /pos_stddev and /att_euler.
        if (!std::isnan(v[3]) && !std::isnan(v[4]) && !std::isnan(v[7])) {
            rows.push_back(v);
        }
    }
    ASSERT_GE(rows.size(), 20U) << tool.output();
    // Allows at most four rows that lack one of those values.
    EXPECT_LE(solutions, rows.size() + 4) << "only the edges may be partial";
    EXPECT_NE(tool.output().find(std::to_string(solutions) + " solutions plotted"),
              std::string::npos)
        << tool.output();
    // Recovers the index of the first full row from up = 0.01 i; for example, up 0.37 gives i =
    // 37, and lround absorbs rounding in the division. The loop then expects consecutive indices,
    // so a gap among the full rows fails.
    const auto first = static_cast<int>(std::lround(rows.front()[3] / 0.01));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        const SolutionRecord r = drive_record(first + static_cast<int>(k));
        // The CSV holds east = pos[1], north = pos[0] and up = -pos[2], because pos holds north,
        // east and down.
        EXPECT_EQ(rows[k][1], r.pos[1]);
        EXPECT_EQ(rows[k][2], r.pos[0]);
        EXPECT_EQ(rows[k][3], -r.pos[2]);
        EXPECT_EQ(rows[k][4], r.pos_stddev[0]);
        EXPECT_NEAR(rows[k][7], r.att_euler[0], 1e-9);  // radians on the topic, back to degrees
        EXPECT_NEAR(rows[k][8], r.att_euler[1], 1e-9);
    }
    // The image file exists and is more than trivially small.
    EXPECT_GT(read_file(png).size(), 1000U);
    stop(node);
}

// ---------------------------------------------------------------------------------------------
// Host names, an unusable recording file and the default run

TEST(Features, HostNamesAreResolvedAtEachAttempt) {
    TcpHost host;
    auto node = start_node(host.port(), {"--ip", "localhost", "--topic_prefix", "/named"});
    ASSERT_TRUE(host.wait_for_client());
    ASSERT_TRUE(node->wait_for_output(kDecoding));
    // Both lines show the name rather than an address, so the node keeps the name as given.
    EXPECT_NE(node->output().find("   IP: localhost\n"), std::string::npos);
    EXPECT_NE(node->output().find("   host: localhost\n"), std::string::npos);
    stop(node);

    // A 70-character label exceeds the 63-character limit of DNS labels, so resolving it fails at
    // every attempt.
    auto unresolved = start_node(
        host.port(), {"--ip", std::string(70, 'x') + ".example", "--topic_prefix", "/unresolved"});
    // The failure line is asked for with 2, the second time it appears: after the first failure
    // the node tries again.
    ASSERT_TRUE(
        unresolved->wait_for_output("Could not bind to port. \n\nClient reconnect in 1 sec...", 2));
    stop(unresolved);
}

TEST(Features, AnUnusableRecordingFileIsReportedAndTheNodeRunsOn) {
    TcpHost host;
    SolutionListener listener("/norecord");
    auto node = start_node(
        host.port(), {"--topic_prefix", "/norecord", "--record_raw", "/nonexistent-dir/field.ubx"});
    ASSERT_TRUE(host.wait_for_client());
    ASSERT_TRUE(wait_for([&] { return listener.connected(); }));
    ASSERT_TRUE(host.send(encode_solution_frame(drive_record(0))));
    ASSERT_TRUE(wait_for([&] { return listener.complete() == 1; }));
    // Warned exactly once, and the solution above still came through.
    EXPECT_EQ(count_occurrences(node->output(),
                                "[WARN] Cannot open '/nonexistent-dir/field.ubx' for recording "
                                "(No such file or directory): the received bytes are not "
                                "recorded.\n"),
              1)
        << node->output();
    stop(node);
}

TEST(Features, ADefaultRunAdvertisesNoneOfThem) {
    TcpHost host;
    auto node = start_node(host.port(), {"--topic_prefix", "/plain"});
    SolutionListener listener("/plain");
    ASSERT_TRUE(host.wait_for_client());
    ASSERT_TRUE(wait_for([&] { return listener.connected(); }));
    ASSERT_TRUE(host.send(encode_solution_frame(drive_record(0))));
    ASSERT_TRUE(wait_for([&] { return listener.complete() == 1; }));

    // Lists the topics the master knows, from every node.
    ros::master::V_TopicInfo topics;
    ASSERT_TRUE(ros::master::getTopics(topics));
    std::vector<std::string> plain;
    for (const auto& t : topics) {
        if (t.name.rfind("/plain/", 0) == 0) {
            plain.push_back(t.name);
        }
        // No topic named /diagnostics anywhere, since diagnostics are off in a default run.
        EXPECT_NE(t.name, "/diagnostics");
    }
    // Sorted to match the sorted expected list of 17 standard topics.
    std::sort(plain.begin(), plain.end());
    const std::vector<std::string> expected{"/plain/acc",
                                            "/plain/accuracy",
                                            "/plain/att_euler",
                                            "/plain/att_euler_stddev",
                                            "/plain/att_state",
                                            "/plain/id",
                                            "/plain/imu_calibrated",
                                            "/plain/num_sats",
                                            "/plain/pos",
                                            "/plain/pos_llh",
                                            "/plain/pos_stddev",
                                            "/plain/pos_xyz",
                                            "/plain/rtk_state",
                                            "/plain/tow",
                                            "/plain/vel",
                                            "/plain/vel_stddev",
                                            "/plain/week"};
    EXPECT_EQ(plain, expected);
    // No warning at all in a default run.
    EXPECT_EQ(node->output().find("[WARN]"), std::string::npos) << node->output();
    stop(node);
}

}  // namespace
}  // namespace orvex::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new orvex::test::RosEnvironment("orvex_features_listener"));
    return RUN_ALL_TESTS();
}
