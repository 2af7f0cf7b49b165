// Fault injection end to end: the real node, a private rosmaster, the simulated fusion host (or
// a TCP peer in this process) and subscribers here. The host and the test keep count: every
// valid solution frame the host sent while the node was connected must appear on /tow exactly
// once, and nothing else may.
//
// Each scenario prints a line "fault-table | scenario | valid sent | corrupted | other frames |
// published | lost | invented | duplicated | result" for the record.
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <sensor_msgs/TimeReference.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tow_log.h"
#include "support/harness.h"
#include "support/ros_environment.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

const std::string kCleaningUp = "Cleaning up and exiting program ...";
const std::string kConnecting = "TCP client connecting...";
const std::string kDecoding = "Decoding Orvex sensor fusion solution stream";

RosEnvironment* g_ros = nullptr;

// Stops the master for as long as it lives.
class MasterOutage {
public:
    MasterOutage() { g_ros->master().stop(); }
    ~MasterOutage() {
        try {
            g_ros->master().start();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    MasterOutage(const MasterOutage&) = delete;
    MasterOutage& operator=(const MasterOutage&) = delete;
};

int g_run_index = 0;

std::string next_name(const std::string& what) {
    return temp_dir() + "/fault-" + what + "-" + std::to_string(++g_run_index);
}

// Options that put every stage of the node to work on each solution.
const std::vector<std::string> kBusyOptions = {
    "--publish_ref_station", "--enable_odom",       "--enable_pose",     "--publish_path",
    "--publish_to_tf",       "--remove_pos_offset", "--path_max_length", "500"};

std::unique_ptr<ChildProcess> start_node(int port, const std::string& prefix,
                                         const std::vector<std::string>& extra = {},
                                         int reconnection_delay = 1) {
    std::vector<std::string> argv = {ORVEX_NODE_PATH,
                                     "zorsolution2ros",
                                     "--port",
                                     std::to_string(port),
                                     "--reconnection_delay",
                                     std::to_string(reconnection_delay),
                                     "--publisher_queue_size",
                                     "0",
                                     "--topic_prefix",
                                     prefix};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(argv, next_name("node") + ".log");
}

// What the host sent against what was published.
struct Tally {
    std::size_t sent = 0;
    std::size_t corrupted = 0;
    std::size_t other = 0;
    std::size_t published = 0;
    std::size_t lost = 0;
    std::size_t invented = 0;
    std::size_t duplicated = 0;

    bool exact() const {
        return lost == 0 && invented == 0 && duplicated == 0 && published == sent;
    }
};

Tally compare(const std::vector<TowKey>& sent, const std::vector<TowKey>& published) {
    Tally t;
    t.sent = sent.size();
    t.published = published.size();
    const std::multiset<TowKey> sent_set(sent.begin(), sent.end());
    const std::set<TowKey> published_unique(published.begin(), published.end());
    t.duplicated = published.size() - published_unique.size();
    for (const TowKey k : published_unique) {
        if (sent_set.count(k) == 0) {
            ++t.invented;
        }
    }
    for (const TowKey k : std::set<TowKey>(sent.begin(), sent.end())) {
        if (published_unique.count(k) == 0) {
            ++t.lost;
        }
    }
    return t;
}

void print_row(const std::string& scenario, const Tally& t, bool passed) {
    std::cout << "fault-table | " << scenario << " | " << t.sent << " | " << t.corrupted << " | "
              << t.other << " | " << t.published << " | " << t.lost << " | " << t.invented << " | "
              << t.duplicated << " | " << (passed ? "pass" : "FAIL") << std::endl;
}

// The keys received once at least `expected` arrived or none came for 5 s.
std::vector<TowKey> settle(const TowLog& log, std::size_t expected) {
    log.settle(expected, 5s, 500ms, 120s);
    return log.keys();
}

// The host's own accounting, summed over its "connection N closed: ..." lines.
struct HostCounts {
    std::uint64_t connections = 0;
    std::uint64_t solutions = 0;
    std::uint64_t corrupted = 0;
    std::uint64_t other = 0;
    std::uint64_t garbage_bytes = 0;
};

HostCounts host_counts(const std::string& output) {
    HostCounts c;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long number = 0;
        unsigned long long solutions = 0;
        unsigned long long corrupted = 0;
        unsigned long long other = 0;
        unsigned long long garbage = 0;
        if (std::sscanf(line.c_str(),
                        "connection %llu closed: solutions %llu, corrupted %llu, other %llu, "
                        "garbage_bytes %llu",
                        &number, &solutions, &corrupted, &other, &garbage) == 5) {
            ++c.connections;
            c.solutions += solutions;
            c.corrupted += corrupted;
            c.other += other;
            c.garbage_bytes += garbage;
        }
    }
    return c;
}

// The simulated fusion host on a free port, holding its solutions back until go().
class SimHost {
public:
    explicit SimHost(const std::vector<std::string>& extra) : send_log_(next_name("sent")) {
        std::vector<std::string> argv = {ORVEX_SIM_HOST_PATH, "--port",     "0",
                                         "--wait-for-go",     "--send-log", send_log_};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_ = std::make_unique<ChildProcess>(argv, next_name("host") + ".log");
        const std::string marker = "listening on 127.0.0.1:";
        if (process_->wait_for_output(marker)) {
            const std::string out = process_->output();
            port_ = std::stoi(out.substr(out.find(marker) + marker.size()));
        }
    }
    int port() const { return port_; }
    ChildProcess& process() { return *process_; }
    void go() const { process_->signal(SIGUSR1); }
    std::vector<TowKey> sent() const { return read_send_log(send_log_); }
    HostCounts counts() const { return host_counts(process_->output()); }

private:
    std::string send_log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = -1;
};

// Subscribes, lets the host's solutions flow once the subscriber is connected, and waits for
// the host to finish its --count.
struct ScenarioRun {
    explicit ScenarioRun(const std::vector<std::string>& host_args,
                         const std::vector<std::string>& node_args = kBusyOptions)
        : host(host_args), prefix("/fault" + std::to_string(++g_run_index)) {
        if (host.port() <= 0) {
            return;
        }
        node = start_node(host.port(), prefix, node_args);
        tow = std::make_unique<TowLog>(prefix + "/tow");
    }

    // False when the node or the subscriber did not come up in time.
    bool start() {
        if (!node || !node->wait_for_output(kDecoding, 1, 60s) ||
            !wait_for([this] { return tow->connected(); }, 60s)) {
            return false;
        }
        host.go();
        return true;
    }

    SimHost host;
    std::string prefix;
    std::unique_ptr<ChildProcess> node;
    std::unique_ptr<TowLog> tow;
};

struct HostScenario {
    const char* name;
    std::vector<std::string> host_args;
    bool exact;  // false: noise may form false headers, so only nothing invented is required
};

void run_host_scenario(const HostScenario& s) {
    SCOPED_TRACE(s.name);
    ScenarioRun run(s.host_args);
    ASSERT_GT(run.host.port(), 0) << run.host.process().output();
    ASSERT_TRUE(run.start()) << run.node->output();
    ASSERT_EQ(run.host.process().wait(180s), 0) << run.host.process().output();

    const HostCounts counts = run.host.counts();
    const std::vector<TowKey> sent = run.host.sent();
    ASSERT_EQ(sent.size(), counts.solutions) << "the send log and the accounting disagree";
    Tally t = compare(sent, settle(*run.tow, sent.size()));
    t.corrupted = counts.corrupted;
    t.other = counts.other;
    const bool passed =
        s.exact ? t.exact() : t.invented == 0 && t.duplicated == 0 && t.published <= t.sent;
    print_row(s.name, t, passed);
    EXPECT_TRUE(passed) << "sent " << t.sent << ", published " << t.published << ", lost " << t.lost
                        << ", invented " << t.invented << ", duplicated " << t.duplicated;
    EXPECT_TRUE(run.node->running()) << run.node->output();
    run.node->signal(SIGTERM);
    EXPECT_EQ(run.node->wait(20s), 0) << run.node->output();
}

TEST(FaultInjection, HostFaultsAtFrameBoundariesLoseAndInventNothing) {
    const std::vector<HostScenario> scenarios = {
        {"clean stream, 200 Hz", {"--rate", "200", "--count", "400", "--start-tow", "1000"}, true},
        {"host closes at frame boundaries, accepts again",
         {"--rate", "200", "--count", "400", "--close-after", "100", "--start-tow", "2000"},
         true},
        {"host falls silent, node reconnects",
         {"--rate", "200", "--count", "225", "--silent-after", "75", "--start-tow", "3000"},
         true},
        {"noise without 0xB5 between frames",
         {"--rate", "200", "--count", "400", "--garbage", "700", "--start-tow", "4000"},
         true},
        {"corrupted checksum every 3rd frame",
         {"--rate", "200", "--count", "600", "--corrupt-every", "3", "--start-tow", "5000"},
         true},
        {"length field larger than the frame",
         {"--rate", "200", "--count", "400", "--bad-length", "--start-tow", "6000"},
         true},
        {"all faults at once",
         {"--rate", "200", "--count", "600", "--close-after", "200", "--garbage", "300",
          "--corrupt-every", "7", "--bad-length", "--start-tow", "7000"},
         true},
        {"random noise between frames (may form false headers)",
         {"--rate", "200", "--count", "600", "--random-garbage", "400", "--seed", "7",
          "--start-tow", "8000"},
         false},
    };
    for (const auto& s : scenarios) {
        run_host_scenario(s);
    }
}

TEST(FaultInjection, RecordedCapturesInterleavedAtFrameBoundaries) {
    std::vector<std::string> captures;
    for (const auto& entry : std::filesystem::directory_iterator("../shared/ubx-captures")) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".ubx" || ext == ".log") {
            captures.push_back(entry.path().string());
        }
    }
    std::sort(captures.begin(), captures.end());
    ASSERT_FALSE(captures.empty());
    double start_tow = 10000.0;
    for (const auto& file : captures) {
        const std::string name = "interleaved " + std::filesystem::path(file).filename().string();
        run_host_scenario({name.c_str(),
                           {"--rate", "200", "--count", "200", "--garbage", "50", "--interleave",
                            file, "--start-tow", std::to_string(start_tow)},
                           true});
        start_tow += 1000.0;
    }
}

// The host cuts a frame at a given byte, closes, and accepts the node again: the cut frame is
// never published, every whole frame before it is, and the next connection starts clean.
TEST(FaultInjection, HostClosingMidFrameRepeatedly) {
    constexpr int kWholeFrames = 40;
    TcpHost host;
    const std::string prefix = "/midframe";
    auto node = start_node(host.port(), prefix, kBusyOptions);
    TowLog tow(prefix + "/tow");
    ASSERT_TRUE(host.wait_for_client(60s));
    ASSERT_TRUE(node->wait_for_output(kDecoding, 1, 60s));
    ASSERT_TRUE(wait_for([&] { return tow.connected(); }, 60s));

    const Bytes sample = encode_solution_frame(make_distinct_record());
    // Cut after: the first sync byte, both sync bytes, the length field, part of the payload,
    // all but the checksum, all but the last byte.
    const std::vector<std::size_t> cuts = {1, 2, 6, 200, sample.size() - 2, sample.size() - 1};
    std::vector<TowKey> sent;
    std::vector<TowKey> cut_tows;
    double tow_value = 20000.0;
    auto next_frame = [&tow_value] {
        SolutionRecord r = make_distinct_record();
        r.tow = tow_value;
        tow_value += 0.005;
        return encode_solution_frame(r);
    };
    for (std::size_t round = 0; round <= cuts.size(); ++round) {
        SCOPED_TRACE("connection " + std::to_string(round + 1));
        ASSERT_TRUE(
            wait_for([&] { return host.connections() == static_cast<int>(round + 1); }, 60s));
        ASSERT_TRUE(host.wait_for_client(60s));
        Bytes burst;
        for (int k = 0; k < kWholeFrames; ++k) {
            sent.push_back(tow_key(tow_value));
            const Bytes frame = next_frame();
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        if (round < cuts.size()) {
            cut_tows.push_back(tow_key(tow_value));
            const Bytes cut = next_frame();
            burst.insert(burst.end(), cut.begin(),
                         cut.begin() + static_cast<std::ptrdiff_t>(cuts[round]));
        }
        ASSERT_TRUE(host.send(burst));
        if (round < cuts.size()) {
            host.close_client();  // at once: the node still has the burst to read
        }
    }
    Tally t = compare(sent, settle(tow, sent.size()));
    t.corrupted = cut_tows.size();
    const auto published = tow.keys();
    for (const TowKey k : cut_tows) {
        EXPECT_EQ(std::count(published.begin(), published.end(), k), 0) << "a cut frame";
    }
    print_row("host closes mid-frame, accepts again (x" + std::to_string(cuts.size()) + ")", t,
              t.exact());
    EXPECT_TRUE(t.exact()) << "sent " << t.sent << ", published " << t.published;
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(20s), 0) << node->output();
}

// A signal in each state of the connection: the node ends with status 0, at once, without a
// new connection attempt and without a crash.
struct SignalCase {
    const char* name;
    int signal_number;
    enum State {
        kHeldBeforeSolutions,  // connected, the host sends other frames only
        kStreamingEveryOption,
        kMidFrame,         // connected, half a frame received, host silent
        kAfterHostClosed,  // the host closed; waiting to reconnect
        kMasterDown,       // connected to the host, ROS set-up waiting for the master
    } state;
    enum Lines { kNone, kPrinted, kEither } cleaning_up;
};

void run_signal_case(const SignalCase& c) {
    SCOPED_TRACE(c.name);
    const std::string prefix = "/signal" + std::to_string(++g_run_index);
    std::unique_ptr<SimHost> sim;
    std::unique_ptr<TcpHost> tcp;
    std::unique_ptr<ChildProcess> node;
    std::unique_ptr<TowLog> tow;
    std::unique_ptr<MasterOutage> outage;
    switch (c.state) {
        case SignalCase::kHeldBeforeSolutions:
            sim = std::make_unique<SimHost>(std::vector<std::string>{"--rate", "200"});
            node = start_node(sim->port(), prefix, kBusyOptions);
            ASSERT_TRUE(node->wait_for_output(kDecoding, 1, 60s));
            ASSERT_TRUE(sim->process().wait_for_output("waiting for SIGUSR1"));
            break;
        case SignalCase::kStreamingEveryOption: {
            sim = std::make_unique<SimHost>(std::vector<std::string>{"--rate", "200"});
            std::vector<std::string> every = kBusyOptions;
            every.insert(every.end(), {"--use_original_timestamps"});
            node = start_node(sim->port(), prefix, every);
            tow = std::make_unique<TowLog>(prefix + "/tow");
            ASSERT_TRUE(node->wait_for_output(kDecoding, 1, 60s));
            ASSERT_TRUE(wait_for([&] { return tow->connected(); }, 60s));
            sim->go();
            ASSERT_TRUE(wait_for([&] { return tow->count() > 50; }, 60s));
            break;
        }
        case SignalCase::kMidFrame: {
            tcp = std::make_unique<TcpHost>();
            node = start_node(tcp->port(), prefix);
            ASSERT_TRUE(tcp->wait_for_client(60s));
            ASSERT_TRUE(node->wait_for_output(kDecoding, 1, 60s));
            const Bytes frame = encode_solution_frame(make_distinct_record());
            ASSERT_TRUE(tcp->send(Bytes(frame.begin(), frame.begin() + 100)));
            break;
        }
        case SignalCase::kAfterHostClosed:
            tcp = std::make_unique<TcpHost>();
            node = start_node(tcp->port(), prefix, {}, 30);
            ASSERT_TRUE(tcp->wait_for_client(60s));
            ASSERT_TRUE(node->wait_for_output(kDecoding, 1, 60s));
            tcp->close_client();
            ASSERT_TRUE(node->wait_for_output("Client reconnect in 30 sec..."));
            break;
        case SignalCase::kMasterDown:
            outage = std::make_unique<MasterOutage>();
            tcp = std::make_unique<TcpHost>();
            node = start_node(tcp->port(), prefix);
            ASSERT_TRUE(tcp->wait_for_client(60s));
            // Give the node time to reach the master calls of its set-up.
            std::this_thread::sleep_for(1s);
            ASSERT_FALSE(node->wait_for_output(kDecoding, 1, 1s));
            break;
    }
    const int connecting_before = count_occurrences(node->output(), kConnecting);
    node->signal(c.signal_number);
    const int status = node->wait(20s);
    outage.reset();
    const std::string out = node->output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(count_occurrences(out, kConnecting), connecting_before) << out;
    if (c.cleaning_up != SignalCase::kEither) {
        EXPECT_EQ(count_occurrences(out, kCleaningUp), c.cleaning_up == SignalCase::kPrinted)
            << out;
    }
}

TEST(FaultInjection, SignalsInEveryConnectionState) {
    const std::vector<SignalCase> cases = {
        {"SIGINT, held before solutions", SIGINT, SignalCase::kHeldBeforeSolutions,
         SignalCase::kNone},
        {"SIGTERM, held before solutions", SIGTERM, SignalCase::kHeldBeforeSolutions,
         SignalCase::kPrinted},
        {"SIGINT, streaming with every option", SIGINT, SignalCase::kStreamingEveryOption,
         SignalCase::kNone},
        {"SIGTERM, streaming with every option", SIGTERM, SignalCase::kStreamingEveryOption,
         SignalCase::kPrinted},
        {"SIGINT, mid-frame", SIGINT, SignalCase::kMidFrame, SignalCase::kNone},
        {"SIGTERM, mid-frame", SIGTERM, SignalCase::kMidFrame, SignalCase::kPrinted},
        {"SIGTERM, after the host closed", SIGTERM, SignalCase::kAfterHostClosed,
         SignalCase::kPrinted},
        {"SIGINT, master down during set-up", SIGINT, SignalCase::kMasterDown, SignalCase::kEither},
        {"SIGTERM, master down during set-up", SIGTERM, SignalCase::kMasterDown,
         SignalCase::kPrinted},
    };
    for (const auto& c : cases) {
        run_signal_case(c);
    }
}

// After a connection has ended, SIGINT while the node waits to reconnect belongs to the
// program again: the cleaning-up lines are printed.
TEST(FaultInjection, SigintWhileWaitingToReconnectAfterAConnection) {
    run_signal_case({"SIGINT, after the host closed", SIGINT, SignalCase::kAfterHostClosed,
                     SignalCase::kPrinted});
}

// The master stops and comes back while the node streams: the node keeps running, and a
// subscriber connected before the restart misses nothing.
TEST(FaultInjection, MasterRestartLosesNothingForConnectedSubscribers) {
    ScenarioRun run({"--rate", "100", "--count", "700", "--start-tow", "30000"});
    ASSERT_GT(run.host.port(), 0);
    ASSERT_TRUE(run.start()) << run.node->output();
    ASSERT_TRUE(wait_for([&] { return run.tow->count() >= 100; }, 60s));
    {
        const MasterOutage outage;
        ASSERT_TRUE(wait_for([&] { return run.tow->count() >= 300; }, 60s));
        EXPECT_TRUE(run.node->running());
    }
    ASSERT_EQ(run.host.process().wait(180s), 0) << run.host.process().output();
    const std::vector<TowKey> sent = run.host.sent();
    Tally t = compare(sent, settle(*run.tow, sent.size()));
    print_row("rosmaster stopped and started, subscriber connected before", t, t.exact());
    EXPECT_TRUE(t.exact()) << "sent " << t.sent << ", published " << t.published;
    EXPECT_TRUE(run.node->running()) << run.node->output();
    run.node->signal(SIGTERM);
    EXPECT_EQ(run.node->wait(20s), 0) << run.node->output();
}

// As users see a restarted master: a subscriber that comes after the restart must find the
// node and receive /tow.
TEST(FaultInjection, NewSubscriberAfterMasterRestartReceives) {
    SimHost host({"--rate", "100", "--start-tow", "40000"});
    ASSERT_GT(host.port(), 0);
    const std::string prefix = "/restart";
    auto node = start_node(host.port(), prefix);
    ASSERT_TRUE(node->wait_for_output(kDecoding, 1, 60s));
    host.go();
    {
        TowLog before(prefix + "/tow");
        ASSERT_TRUE(wait_for([&] { return before.count() > 10; }, 60s));
    }
    { const MasterOutage outage; }
    TowLog after(prefix + "/tow");
    EXPECT_TRUE(wait_for([&] { return after.count() > 10; }, 30s))
        << "no /tow for a subscriber that came after the master restart";
    EXPECT_TRUE(node->running());
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(20s), 0) << node->output();
}

// Holds the master's process stopped (SIGSTOP) for as long as it lives: it keeps its port,
// accepts connections and answers nothing.
class MasterPause {
public:
    MasterPause() { ::kill(g_ros->master().pid(), SIGSTOP); }
    ~MasterPause() { ::kill(g_ros->master().pid(), SIGCONT); }
    MasterPause(const MasterPause&) = delete;
    MasterPause& operator=(const MasterPause&) = delete;
};

// The number in "... did not answer for N s and answers again ...", or -1.
long silent_seconds_in(const std::string& out) {
    const std::string start = "[WARN] The ROS master did not answer for ";
    const std::size_t at = out.find(start);
    return at == std::string::npos ? -1 : std::stol(out.substr(at + start.size()));
}

// The node tells what it saw of the master: a master that stopped answering, then either a new
// master (another process id) or the same one answering again; in both cases it registers its
// topics again, and a subscriber that comes afterwards receives /tow.
TEST(FaultInjection, MasterWatchSaysWhatItObserved) {
    SimHost host({"--rate", "50", "--start-tow", "50000"});
    ASSERT_GT(host.port(), 0);
    const std::string prefix = "/watch";
    auto node = start_node(host.port(), prefix);
    ASSERT_TRUE(node->wait_for_output(kDecoding, 1, 60s));
    host.go();
    {
        TowLog before(prefix + "/tow");
        ASSERT_TRUE(wait_for([&] { return before.count() > 10; }, 60s));
    }
    const std::string silent = "[WARN] The ROS master at " + g_ros->master().uri() +
                               " does not answer; publishing goes on.\n";

    // Stopped and started again: a new process.
    const pid_t first_pid = g_ros->master().pid();
    {
        const MasterOutage outage;
        ASSERT_TRUE(node->wait_for_output(silent, 1, 60s)) << node->output();
    }
    const pid_t second_pid = g_ros->master().pid();
    ASSERT_NE(first_pid, second_pid);
    const std::string new_master =
        "[WARN] A new ROS master answers (process id " + std::to_string(second_pid) + ", before " +
        std::to_string(first_pid) + "): registering the topics with it again.\n";
    ASSERT_TRUE(node->wait_for_output(new_master, 1, 60s)) << node->output();
    {
        TowLog after(prefix + "/tow");
        EXPECT_TRUE(wait_for([&] { return after.count() > 10; }, 60s)) << "after the restart";
    }

    // Paused and continued: the same process answers again.
    {
        const MasterPause pause;
        ASSERT_TRUE(node->wait_for_output(silent, 2, 60s)) << node->output();
    }
    ASSERT_TRUE(node->wait_for_output(
        " s and answers again: registering the topics with it again.\n", 1, 60s))
        << node->output();
    // At least the time the node waits for an answer before it calls the master silent.
    EXPECT_GE(silent_seconds_in(node->output()), 3) << node->output();
    {
        TowLog after(prefix + "/tow");
        EXPECT_TRUE(wait_for([&] { return after.count() > 10; }, 60s)) << "after the pause";
    }
    const std::string out = node->output();
    EXPECT_EQ(count_occurrences(out, "[WARN] A new ROS master answers"), 1) << out;
    EXPECT_EQ(count_occurrences(out, "[WARN] The ROS master did not answer for "), 1) << out;
    EXPECT_EQ(count_occurrences(out, "was restarted"), 0) << out;
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(20s), 0) << out;
}

}  // namespace
}  // namespace orvex::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    orvex::test::g_ros = new orvex::test::RosEnvironment("orvex_fault_listener");
    ::testing::AddGlobalTestEnvironment(orvex::test::g_ros);
    return RUN_ALL_TESTS();
}
