// orvex_ros2_adapter's discovery settings against real ROS 2 peers, in private network
// namespaces: the loopback with and without multicast, alone or beside a veth pair whose other
// end sits in a second namespace. For each setting, peers that the setting reaches must receive
// /tow and peers it must not reach must receive nothing over the same time.
//
// Humble settings: the peers are the real ROS 2 (rclcpp's oracle_sub) on rmw_cyclonedds_cpp and
// rmw_fastrtps_cpp with the same environment. Jazzy settings: no Jazzy is at hand, so the peer
// is the real ROS 2 on rmw_cyclonedds_cpp with CYCLONEDDS_URI set to the configuration that
// Jazzy's rmw_cyclonedds_cpp writes for that setting (ros2/rmw_cyclonedds, jazzy branch,
// rmw_cyclonedds_cpp/src/rmw_node.cpp, check_create_domain; copied below by hand). Humble's
// rmw_cyclonedds_cpp without ROS_LOCALHOST_ONLY writes no configuration of its own and appends
// CYCLONEDDS_URI, so that peer's Cyclone DDS runs exactly Jazzy's configuration.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/harness.h"
#include "support/ros2_oracle.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

using Clock = std::chrono::steady_clock;

// The adapter started with topic prefix /orvex/solution publishes this topic, and the control
// adapter with prefix /control/solution publishes kControlTow.
const std::string kTow = "/orvex/solution/tow";
const std::string kControlTow = "/control/solution/tow";
// Appended to a topic to form the oracle_sub argument, e.g.
// /orvex/solution/tow=sensor_msgs/msg/TimeReference.
const std::string kTowType = "=sensor_msgs/msg/TimeReference";
// Both veth ends share one /24: orvexv0 here gets kHereAddress and orvexv1 in the other namespace
// gets kThereAddress. The static-peer case points each side at the other.
const std::string kHereAddress = "10.213.0.1";
const std::string kThereAddress = "10.213.0.2";

// Jazzy's rmw_cyclonedds_cpp configurations (check_create_domain), by range.
const std::string kJazzyAuto =
    "<Discovery><ParticipantIndex>auto</ParticipantIndex>"
    "<MaxAutoParticipantIndex>32</MaxAutoParticipantIndex>";
// kJazzyAuto leaves <Discovery> open, so each configuration closes it itself. This one closes it
// at once, while jazzy_localhost first adds its <Peers>.
const std::string kJazzySubnet =
    "<CycloneDDS><Domain>" + kJazzyAuto + "</Discovery></Domain></CycloneDDS>,";
// Turns multicast off and lists localhost as a unicast peer. A non-empty static_peer adds a second
// Peer, so jazzy_localhost(kHereAddress) lists localhost and 10.213.0.1.
std::string jazzy_localhost(const std::string& static_peer = "") {
    return "<CycloneDDS><Domain><General><AllowMulticast>false</AllowMulticast></General>" +
           kJazzyAuto + "<Peers><Peer address=\"localhost\"/>" +
           (static_peer.empty() ? "" : "<Peer address=\"" + static_peer + "\"/>") +
           "</Peers></Discovery></Domain></CycloneDDS>,";
}

// A ROS 2 node that subscribes to topics, here or in the other namespace.
struct Peer {
    std::string name;
    std::string rmw;
    std::vector<std::string> env;  // its discovery environment
    bool there = false;            // in the namespace at the other end of the veth
    std::vector<std::pair<std::string, bool>> topics;  // topic, whether it must receive it
    // Peers with there set are skipped when no other namespace exists (there_pid <= 0), so
    // lo-alone layouts run only the here peers.
    bool needs_veth() const { return there; }
};

// One discovery setting: the adapter's environment, the lines its output must contain, and the
// peers whose reception judges it.
struct Case {
    std::string name;
    std::vector<std::string> adapter_env;  // the adapter's discovery environment
    // Each entry is searched for anywhere in the case adapter's output and gives one Row of its
    // own.
    std::vector<std::string> expected_echo;
    std::vector<Peer> peers;
    bool control_adapter = false;  // a second adapter on Jazzy's default range publishes
                                   // kControlTow, to show the silent peer is listening
};

// Names every discovery variable, most of them empty, so each peer starts from the same Humble
// environment. with() then appends the case's own entries after these.
const std::vector<std::string> kHumble = {"ROS_DISTRO=humble",
                                          "ROS_LOCALHOST_ONLY=", "ROS_AUTOMATIC_DISCOVERY_RANGE=",
                                          "ROS_STATIC_PEERS=", "CYCLONEDDS_URI="};

// Takes base by value and returns it with more appended in order; the caller's vectors are left
// unchanged.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The adapter's Jazzy environment: ROS_DISTRO=jazzy and the same empty discovery variables,
// followed by more.
std::vector<std::string> jazzy_adapter(const std::vector<std::string>& more) {
    return with({"ROS_DISTRO=jazzy", "ROS_LOCALHOST_ONLY=", "ROS_AUTOMATIC_DISCOVERY_RANGE=",
                 "ROS_STATIC_PEERS=", "CYCLONEDDS_URI="},
                more);
}

// The name reads e.g. "there rmw_fastrtps_cpp default". The peer subscribes to kTow only and must
// receive it exactly when receives is true.
Peer humble_peer(const std::string& rmw, bool localhost_only, bool there, bool receives) {
    return {std::string(there ? "there " : "here ") + rmw +
                (localhost_only ? " ROS_LOCALHOST_ONLY=1" : " default"),
            rmw,
            with(kHumble, {std::string("ROS_LOCALHOST_ONLY=") + (localhost_only ? "1" : "")}),
            there,
            {{kTow, receives}}};
}

// The peer is always rmw_cyclonedds_cpp with the Humble environment plus
// CYCLONEDDS_URI=configuration. An empty topics list means kTow alone, judged by receives.
// Otherwise topics replaces it and receives is ignored.
Peer jazzy_peer(const std::string& setting, const std::string& configuration, bool there,
                bool receives, const std::vector<std::pair<std::string, bool>>& topics = {}) {
    return {std::string(there ? "there " : "here ") + "jazzy-configured cyclone " + setting,
            "rmw_cyclonedds_cpp", with(kHumble, {"CYCLONEDDS_URI=" + configuration}), there,
            topics.empty() ? std::vector<std::pair<std::string, bool>>{{kTow, receives}} : topics};
}

// Every case pairs peers that must receive with peers that must stay silent, so a setting that
// reaches too far fails as surely as one that reaches too little.
std::vector<Case> cases() {
    const std::string invalid_warning_start = "[WARN] Invalid value '";
    const std::string invalid_warning_end =
        "' specified for 'ROS_AUTOMATIC_DISCOVERY_RANGE', assuming localhost only";
    std::vector<Case> all;
    // The default setting must reach all three peers, including the Cyclone DDS one across the
    // veth.
    all.push_back({"humble default",
                   kHumble,
                   {"   distribution: humble (ROS_DISTRO)", "   discovery range: SYSTEM_DEFAULT"},
                   {humble_peer("rmw_cyclonedds_cpp", false, false, true),
                    humble_peer("rmw_fastrtps_cpp", false, false, true),
                    humble_peer("rmw_cyclonedds_cpp", false, true, true)}});
    // With localhost only, peers that also set ROS_LOCALHOST_ONLY=1 receive. Default peers in the
    // other namespace must get nothing.
    all.push_back(
        {"humble ROS_LOCALHOST_ONLY=1",
         with(kHumble, {"ROS_LOCALHOST_ONLY=1"}),
         {"   discovery range: LOCALHOST (ROS_LOCALHOST_ONLY=1)", "   interfaces: 127.0.0.1 only"},
         {humble_peer("rmw_cyclonedds_cpp", true, false, true),
          humble_peer("rmw_fastrtps_cpp", true, false, true),
          humble_peer("rmw_cyclonedds_cpp", false, true, false),
          humble_peer("rmw_fastrtps_cpp", false, true, false)}});
    // bogus and lowercase localhost are expected to be reported as LOCALHOST and must reach
    // exactly the same peers as LOCALHOST itself.
    for (const std::string value : {"LOCALHOST", "bogus", "localhost"}) {
        Case c{"jazzy ROS_AUTOMATIC_DISCOVERY_RANGE=" + value,
               jazzy_adapter({"ROS_AUTOMATIC_DISCOVERY_RANGE=" + value}),
               {"   distribution: jazzy (ROS_DISTRO)",
                "   discovery range: LOCALHOST (ROS_AUTOMATIC_DISCOVERY_RANGE=" + value + ")"},
               {jazzy_peer("LOCALHOST", jazzy_localhost(), false, true),
                jazzy_peer("SUBNET", kJazzySubnet, true, false)}};
        // For "bogus" the extra expected line is "[WARN] Invalid value 'bogus' specified for
        // 'ROS_AUTOMATIC_DISCOVERY_RANGE', assuming localhost only".
        if (value != "LOCALHOST") {
            std::string warning = invalid_warning_start;
            warning += value;
            warning += invalid_warning_end;
            c.expected_echo.push_back(warning);
        }
        all.push_back(c);
    }
    // With OFF, even a SUBNET peer in this namespace must stay silent on kTow. The same peer
    // receiving kControlTow from the control adapter (the trailing true) shows it was listening.
    all.push_back(
        {"jazzy ROS_AUTOMATIC_DISCOVERY_RANGE=OFF",
         jazzy_adapter({"ROS_AUTOMATIC_DISCOVERY_RANGE=OFF"}),
         {"   discovery range: OFF (ROS_AUTOMATIC_DISCOVERY_RANGE=OFF)"},
         {jazzy_peer("SUBNET", kJazzySubnet, false, false, {{kTow, false}, {kControlTow, true}}),
          jazzy_peer("SUBNET", kJazzySubnet, true, false)},
         true});
    for (const std::string value : {"SUBNET", "SYSTEM_DEFAULT"}) {
        // SYSTEM_DEFAULT gets an empty CYCLONEDDS_URI, so its peers run Cyclone DDS's own
        // defaults. In both settings the here peer and the there peer must receive.
        const std::string configuration = value == "SUBNET" ? kJazzySubnet : "";
        all.push_back({"jazzy ROS_AUTOMATIC_DISCOVERY_RANGE=" + value,
                       jazzy_adapter({"ROS_AUTOMATIC_DISCOVERY_RANGE=" + value}),
                       {"   discovery range: " + value},
                       {jazzy_peer(value, configuration, false, true),
                        jazzy_peer(value, configuration, true, true)}});
    }
    // LOCALHOST plus ROS_STATIC_PEERS: the veth peer, itself configured with kHereAddress as a
    // static peer, must still receive.
    all.push_back(
        {"jazzy LOCALHOST with ROS_STATIC_PEERS",
         jazzy_adapter(
             {"ROS_AUTOMATIC_DISCOVERY_RANGE=LOCALHOST", "ROS_STATIC_PEERS=" + kThereAddress}),
         {"   static peers: " + kThereAddress},
         {jazzy_peer("LOCALHOST", jazzy_localhost(), false, true),
          jazzy_peer("LOCALHOST + static peer", jazzy_localhost(kHereAddress), true, true)}});
    return all;
}

// Counts the lines that oracle_lines finds for topic in one oracle_sub output.
int lines_on(const std::string& output, const std::string& topic) {
    return static_cast<int>(oracle_lines(output, topic).size());
}

// One row of the result table.
struct Row {
    std::string case_name;
    std::string peer;
    std::string topic;
    bool must_receive = false;
    int received = 0;
    // A receiving topic is ok with at least three messages, a silent one only with zero.
    bool ok = false;
    // Holds the child's full output, used as the failure message, and is empty whenever the row
    // passes.
    std::string detail;
};

// The adapter as a child process fed by a simulated host of its own.
struct RunningAdapter {
    // Each adapter has its own simulated host and port, so the control adapter is fed separately.
    std::unique_ptr<TcpHost> host = std::make_unique<TcpHost>();
    std::unique_ptr<ChildProcess> process;
};

// Returns right after spawning. The caller waits for the adapter to connect through
// host->wait_for_client.
RunningAdapter start_adapter(const std::vector<std::string>& env, const std::string& prefix,
                             const std::string& log_name) {
    RunningAdapter adapter;
    adapter.process = std::make_unique<ChildProcess>(
        std::vector<std::string>{ORVEX_ROS2_ADAPTER_PATH, "zorsolution2ros", "--port",
                                 std::to_string(adapter.host->port()), "--reconnection_delay", "1",
                                 "--topic_prefix", prefix},
        log_path(log_name), env);
    return adapter;
}

// Makes names usable as log file names, e.g. "humble ROS_LOCALHOST_ONLY=1" becomes
// "discovery-matrix-humble-ROS_LOCALHOST_ONLY-1".
std::string log_name(std::string text) {
    for (char& c : text) {
        if (c == ' ' || c == '=' || c == '/' || c == '+') {
            c = '-';
        }
    }
    return "discovery-matrix-" + text;
}

// Runs one case in `domain`: the peers wait until every topic they must receive has three
// messages (or two minutes), then the silent ones get eight more seconds of solutions.
std::vector<Row> run_case(const Case& c, std::uint32_t domain, pid_t there_pid,
                          const std::string& layout) {
    // Cases that run at the same time get distinct domains, so their traffic cannot mix. The id is
    // appended to every child's environment.
    const std::string domain_env = "ROS_DOMAIN_ID=" + std::to_string(domain);
    const std::string tag = layout + " " + c.name;
    std::vector<RunningAdapter> adapters;
    adapters.push_back(
        start_adapter(with(c.adapter_env, {domain_env}), "/orvex/solution", log_name(tag)));
    if (c.control_adapter) {
        adapters.push_back(start_adapter(jazzy_adapter({domain_env}), "/control/solution",
                                         log_name(tag + " control")));
    }
    std::vector<Row> rows;
    for (auto& adapter : adapters) {
        // An adapter that never connects ends the case with one failing row holding its output; no
        // peer is started.
        if (!adapter.host->wait_for_client(std::chrono::seconds(60))) {
            rows.push_back({c.name, "adapter", "", true, 0, false,
                            "never connected: " + adapter.process->output()});
            return rows;
        }
    }
    std::vector<const Peer*> peers;
    std::vector<std::unique_ptr<ChildProcess>> processes;
    for (const auto& peer : c.peers) {
        // A skipped peer gets no row at all, so lo-alone layouts report fewer rows rather than
        // expecting silence.
        if (peer.needs_veth() && there_pid <= 0) {
            continue;
        }
        // The huge count and the 300 s timeout keep oracle_sub running past the send loop, which
        // ends after at most about 128 s.
        std::vector<std::string> args = {"--count", "1000000", "--timeout", "300"};
        for (const auto& [topic, must] : peer.topics) {
            args.push_back(topic + kTowType);
        }
        std::vector<std::string> argv = ros2_oracle_command("oracle_sub", peer.rmw, args);
        // nsenter -n enters only the sleeping child's network namespace, so the peer keeps this
        // process's filesystem.
        if (peer.there) {
            argv.insert(argv.begin(), {"nsenter", "-t", std::to_string(there_pid), "-n"});
        }
        // peers and processes stay index-aligned; positives_done and the result loop both rely on
        // that.
        peers.push_back(&peer);
        processes.push_back(std::make_unique<ChildProcess>(
            argv, log_path(log_name(tag + " " + peer.name)), with(peer.env, {domain_env})));
    }
    // This is true once every must-receive topic has at least three lines. A case with no such
    // topic is true at once and goes straight to the silence window.
    const auto positives_done = [&] {
        for (std::size_t i = 0; i < peers.size(); ++i) {
            const std::string output = processes[i]->output();
            for (const auto& [topic, must] : peers[i]->topics) {
                if (must && lines_on(output, topic) < 3) {
                    return false;
                }
            }
        }
        return true;
    };
    SolutionRecord record = make_distinct_record();
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    std::optional<Clock::time_point> silence_end;
    // tow starts at 5000 and rises by one every 50 ms step to every adapter. The loop ends only
    // through silence_end.
    for (long tow = 5000;; ++tow) {
        record.tow = static_cast<double>(tow);
        for (auto& adapter : adapters) {
            adapter.host->send(encode_solution_frame(record));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto now = Clock::now();
        // The eight-second window opens once, when the positives are done or after two minutes.
        // Silent peers are then judged on everything sent up to its end.
        if (!silence_end && (positives_done() || now > give_up)) {
            silence_end = now + std::chrono::seconds(8);
        }
        if (silence_end && now > *silence_end) {
            break;
        }
    }
    // detail carries the output only for a must-receive topic with fewer than three lines. A
    // silent peer that received something fails with an empty detail.
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const std::string output = processes[i]->output();
        for (const auto& [topic, must] : peers[i]->topics) {
            const int received = lines_on(output, topic);
            rows.push_back({c.name, peers[i]->name, topic, must, received,
                            must ? received >= 3 : received == 0,
                            received >= 3 || !must ? "" : output});
        }
    }
    // Only the first adapter, the case's own, is checked against expected_echo; the control
    // adapter's output is not.
    const std::string echo = adapters.front().process->output();
    for (const auto& line : c.expected_echo) {
        const bool found = echo.find(line) != std::string::npos;
        rows.push_back(
            {c.name, "adapter echo", line, true, found ? 1 : 0, found, found ? "" : echo});
    }
    return rows;
}

// The namespace at the other end of the veth: a child process in a network namespace of its
// own, joined by pid.
class OtherNamespace {
public:
    // The sleeping child only holds the new network namespace open, for up to 900 s, while peers
    // join it by pid.
    OtherNamespace() : process_({"unshare", "-n", "sleep", "900"}, log_path("discovery-there")) {}

    // True once the veth pair is up with its two addresses; `error` says why not.
    bool connect(std::string* error) {
        // The wait compares the child's /proc namespace link with ours, because unshare may not
        // have switched namespaces yet when the constructor returns.
        const std::string pid = std::to_string(process_.pid());
        const std::string own = net_namespace("self");
        if (!wait_for([&] { return net_namespace(pid) != own; }, std::chrono::seconds(20))) {
            *error = "the child never entered a network namespace of its own";
            return false;
        }
        // Runs ip inside the child's namespace through ORVEX_NSENTER. A non-zero or abnormal exit
        // stores stderr in error.
        const auto there = [&](const std::vector<std::string>& args) {
            std::vector<std::string> argv = {"nsenter", "-t", pid, "-n", "ip"};
            argv.insert(argv.end(), args.begin(), args.end());
            const ProgramRun run = run_program(ORVEX_NSENTER, argv);
            if (!run.exited || run.exit_status != 0) {
                *error = "nsenter ip: " + run.err;
                return false;
            }
            return true;
        };
        // The veth is created here with its far end moved into the child's namespace. That is why
        // orvexv0 is addressed and raised with run_ip and orvexv1 and lo only through there. The
        // chain stops at the first failure.
        return run_ip({"link", "add", "orvexv0", "type", "veth", "peer", "name", "orvexv1", "netns",
                       pid},
                      error) &&
               run_ip({"addr", "add", kHereAddress + "/24", "dev", "orvexv0"}, error) &&
               run_ip({"link", "set", "orvexv0", "up"}, error) &&
               there({"link", "set", "lo", "up"}) &&
               there({"addr", "add", kThereAddress + "/24", "dev", "orvexv1"}) &&
               there({"link", "set", "orvexv1", "up"});
    }

    pid_t pid() const { return process_.pid(); }

private:
    // Reads the link target, such as net:[inode], which is equal for processes in the same
    // namespace. An unreadable link gives an empty string.
    static std::string net_namespace(const std::string& pid) {
        char target[128] = {};
        const std::string link = "/proc/" + pid + "/ns/net";
        const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
        return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
    }

    ChildProcess process_;
};

struct Layout {
    bool loopback_multicast;
    bool veth;
};

std::string layout_name(const Layout& layout) {
    return std::string(layout.loopback_multicast ? "lo multicast on" : "lo multicast off") +
           (layout.veth ? ", veth to a second namespace" : ", lo alone");
}

class DiscoveryMatrix : public ::testing::TestWithParam<Layout> {};

// Skips when the build has no ROS 2 oracle. Otherwise the test moves into a private network
// namespace whose loopback multicast follows the layout.
TEST_P(DiscoveryMatrix, EachSettingReachesExactlyThePeersItShould) {
    if (!ros2_oracle_env()) {
        GTEST_SKIP() << "no ROS 2 oracle in this build";
    }
    const Layout layout = GetParam();
    ORVEX_RUN_IN_NETWORK_NAMESPACE(layout.loopback_multicast);
    // other stays null in lo-alone layouts, so run_case gets pid 0 and drops the there peers.
    std::unique_ptr<OtherNamespace> other;
    if (layout.veth) {
        other = std::make_unique<OtherNamespace>();
        std::string error;
        ASSERT_TRUE(other->connect(&error)) << error;
    }
    const std::string name = layout_name(layout);
    const std::vector<Case> all = cases();
    // Indexed by case, so each thread writes only its own slot and the printout keeps case order.
    std::vector<std::vector<Row>> results(all.size());
    // Three cases at a time, each in a domain of its own.
    constexpr std::size_t kAtOnce = 3;
    // Case i uses domain 1 + i. The nine cases take domains 1 to 9 and run in batches 0-2, 3-5 and
    // 6-8.
    for (std::size_t first = 0; first < all.size(); first += kAtOnce) {
        std::vector<std::thread> threads;
        for (std::size_t i = first; i < std::min(all.size(), first + kAtOnce); ++i) {
            // i is captured by copy and everything else by reference. That reference stays alive
            // because each batch is joined before the next begins.
            threads.emplace_back([&, i] {
                results[i] = run_case(all[i], static_cast<std::uint32_t>(1 + i),
                                      other ? other->pid() : 0, name);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    // Prints every row as a Markdown table, marking failures. Each row becomes a non-fatal
    // expectation, so all rows print even after a failure.
    std::printf("| layout | setting | peer | topic | expected | received |\n");
    for (const auto& rows : results) {
        for (const auto& row : rows) {
            std::printf("| %s | %s | %s | %s | %s | %d%s |\n", name.c_str(), row.case_name.c_str(),
                        row.peer.c_str(), row.topic.c_str(),
                        row.must_receive ? "receives" : "silent", row.received,
                        row.ok ? "" : " FAIL");
            EXPECT_TRUE(row.ok) << row.case_name << " / " << row.peer << " / " << row.topic << ": "
                                << row.received << "\n"
                                << row.detail;
        }
    }
}

// Four layouts cover loopback multicast on or off, each alone or with the veth. The generator
// names them, e.g. LoNoMulticastWithVeth.
INSTANTIATE_TEST_SUITE_P(Layouts, DiscoveryMatrix,
                         ::testing::Values(Layout{true, false}, Layout{false, false},
                                           Layout{true, true}, Layout{false, true}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.loopback_multicast ? "LoMulticast"
                                                                              : "LoNoMulticast") +
                                    (info.param.veth ? "WithVeth" : "Alone");
                         });

}  // namespace
}  // namespace orvex::test
