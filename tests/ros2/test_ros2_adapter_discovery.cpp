// orvex_ros2_adapter as ROS 2 peers find it: the domain it joins (ROS_DOMAIN_ID) and the node it
// announces on ros_discovery_info with --ros2_distro. The program itself, a real TCP peer as the
// fusion host, Fast DDS readers (orvex_fastdds_reader) as the peers, the announcement decoded
// by Foxglove's ROS 2 CDR reader with rmw_dds_common's message definitions of each
// distribution (decode_cdr.mjs). Everything on the loopback.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ros2/fastdds_reader_process.h"
#include "ros2/test_domain.h"
#include "support/child_process.h"
#include "support/harness.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

const std::string kTowTopic = "rt/orvex/solution/tow";
const std::string kDiscoveryTopic = "ros_discovery_info";

const ReaderTopic kTowReader = {kTowTopic, "sensor_msgs::msg::dds_::TimeReference_", true, false,
                                1000};
// As rmw subscribes to it: reliable, transient-local, keep-last 1.
const ReaderTopic kDiscoveryReader = {
    kDiscoveryTopic, "rmw_dds_common::msg::dds_::ParticipantEntitiesInfo_", true, true, 1};

std::unique_ptr<ChildProcess> start_adapter(int port, std::uint32_t domain,
                                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {ORVEX_ROS2_ADAPTER_PATH, "zorsolution2ros",      "--port",
                                     std::to_string(port),    "--reconnection_delay", "1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Humble's ROS_LOCALHOST_ONLY=1 keeps it on 127.0.0.1, where the loopback-only reader is;
    // Jazzy's localhost setting pins no interface, so with jazzy the loopback is chosen through
    // CYCLONEDDS_URI, as a user would.
    const bool jazzy = std::find(extra.begin(), extra.end(), "jazzy") != extra.end();
    return std::make_unique<ChildProcess>(
        argv, log_path("ros2-adapter"),
        std::vector<std::string>{
            "ROS_DOMAIN_ID=" + std::to_string(domain),
            jazzy ? "ROS_LOCALHOST_ONLY=" : "ROS_LOCALHOST_ONLY=1",
            jazzy ? "CYCLONEDDS_URI=<CycloneDDS><Domain><General><Interfaces><NetworkInterface "
                    "name=\"lo\"/></Interfaces><AllowMulticast>false</AllowMulticast></General>"
                    "<Discovery><ParticipantIndex>auto</ParticipantIndex><Peers><Peer "
                    "address=\"localhost\"/></Peers></Discovery></Domain></CycloneDDS>"
                  : "CYCLONEDDS_URI="});
}

// The participant of a writer: its guid prefix with RTPS's ENTITYID_PARTICIPANT.
std::string participant_of(const std::string& writer_guid) {
    return writer_guid.substr(0, 24) + "000001c1";
}

// The user topics' writers the reader discovered in the participant: guid -> DDS topic.
std::map<std::string, std::string> writers_of(const FastDdsReader& reader,
                                              const std::string& participant) {
    std::map<std::string, std::string> out;
    for (const auto& line : reader.lines()) {
        std::istringstream fields(line);
        std::string kind;
        std::string topic;
        std::string guid;
        fields >> kind >> topic >> guid;
        if (kind == "writer" && topic != kDiscoveryTopic &&
            guid.compare(0, 24, participant, 0, 24) == 0) {
            out.emplace(guid, topic);
        }
    }
    return out;
}

SolutionRecord record_at(double tow) {
    SolutionRecord record = make_distinct_record();
    record.tow = tow;
    return record;
}

// The program joins the domain of ROS_DOMAIN_ID and no other: a reader there receives its
// solutions; a reader in another domain, the same time, neither receives nor discovers any of
// it, though it works: it matches a second program run in its own domain.
TEST(Ros2AdapterDiscovery, PublishesInTheDomainOfRosDomainIdOnly) {
    const std::uint32_t domain = test_domain();
    const std::uint32_t other_domain = test_domain() + 100;
    FastDdsReader reader(domain, {kTowReader});
    FastDdsReader other(other_domain, {kTowReader});
    ASSERT_TRUE(reader.started() && other.started());
    TcpHost host;
    TcpHost other_host;  // sends nothing
    const auto adapter = start_adapter(host.port(), domain);
    const auto other_adapter = start_adapter(other_host.port(), other_domain);
    ASSERT_TRUE(host.wait_for_client()) << adapter->output();
    ASSERT_TRUE(reader.wait_for_match(kTowTopic)) << adapter->output();
    ASSERT_TRUE(other.wait_for_match(kTowTopic)) << other_adapter->output();

    // Solutions until the reader has one (it must be seen by the writer, too), then five more;
    // sent every 100 ms they keep the link from falling silent.
    double tow = 100.0;
    ASSERT_TRUE(wait_for(
        [&] {
            if (!reader.samples(kTowTopic).empty()) {
                return true;
            }
            host.send(encode_solution_frame(record_at(tow)));
            tow += 0.1;
            std::this_thread::sleep_for(100ms);
            return false;
        },
        30s))
        << adapter->output();
    const std::size_t warm_up = reader.samples(kTowTopic).size();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(host.send(encode_solution_frame(record_at(200.0 + i))));
    }
    ASSERT_TRUE(reader.wait_for_samples(kTowTopic, warm_up + 5)) << adapter->output();

    const std::string writer = reader.matched_writers(kTowTopic).at(0);
    const std::string other_writer = other.matched_writers(kTowTopic).at(0);
    EXPECT_NE(participant_of(writer), participant_of(other_writer));
    EXPECT_EQ(other.matched_writers(kTowTopic), std::vector<std::string>{other_writer});
    EXPECT_TRUE(other.samples(kTowTopic).empty());
    EXPECT_FALSE(other.participant_announcement(participant_of(writer)).has_value());
    EXPECT_TRUE(writers_of(other, participant_of(writer)).empty());
    EXPECT_TRUE(reader.participant_announcement(participant_of(writer)).has_value());
    EXPECT_FALSE(reader.participant_announcement(participant_of(other_writer)).has_value());

    adapter->signal(SIGTERM);
    other_adapter->signal(SIGTERM);
    EXPECT_EQ(adapter->wait(), 0);
    EXPECT_EQ(other_adapter->wait(), 0);
}

// What decode_cdr.mjs read from a ParticipantEntitiesInfo payload.
struct Announcement {
    std::string gid;
    std::vector<std::string> nodes;  // "<namespace> <name> <reader gids> <writer gids>"
};

Announcement decode_announcement(const std::string& distribution, const std::string& payload) {
    const ProgramRun run = run_program(
        ORVEX_NODE_JS, {ORVEX_NODE_JS, ORVEX_DECODE_CDR_PATH, ORVEX_JS_DIR, distribution, payload});
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
    Announcement decoded;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("gid ", 0) == 0) {
            decoded.gid = line.substr(4);
        } else if (line.rfind("node ", 0) == 0) {
            decoded.nodes.push_back(line.substr(5));
        }
    }
    return decoded;
}

// A guid as a gid of `size` bytes, zero-padded (hex).
std::string gid_of(const std::string& guid, std::size_t size) {
    return guid + std::string(size * 2 - guid.size(), '0');
}

// The writers' gids, comma-separated, in guid order (as the program lists them: in the order
// it created them, whose entity ids count up).
std::string gid_list(const std::map<std::string, std::string>& writers, std::size_t gid_size) {
    std::string out;
    for (const auto& writer : writers) {
        out += (out.empty() ? "" : ",") + gid_of(writer.first, gid_size);
    }
    return out;
}

// The topics of the default options, as docs/topics-and-frames.md lists them.
std::set<std::string> default_topics() {
    std::set<std::string> out;
    for (const char* suffix : {"id", "week", "tow", "att_euler", "att_state", "rtk_state",
                               "num_sats", "imu_calibrated", "pos", "pos_llh", "pos_xyz", "vel",
                               "acc", "pos_stddev", "vel_stddev", "att_euler_stddev", "accuracy"}) {
        out.insert(std::string("rt/orvex/solution/") + suffix);
    }
    return out;
}

std::set<std::string> topics_of(const std::map<std::string, std::string>& writers) {
    std::set<std::string> out;
    for (const auto& writer : writers) {
        out.insert(writer.second);
    }
    return out;
}

// With --ros2_distro, the program announces its participant and the node /orvex_ros2_adapter
// with every writer it has, as `ros2 node list` reads them: gids of the distribution's size
// (rmw_dds_common's Gid.msg: char[24] in Humble, char[16] in Jazzy). Without it nothing is
// announced.
TEST(Ros2AdapterDiscovery, Ros2DistroAnnouncesTheNodeInThatDistributionsLayout) {
    ASSERT_EQ(::access((std::string(ORVEX_JS_DIR) + "/node_modules").c_str(), F_OK), 0)
        << "the JavaScript readers are missing: run scripts/setup (npm ci in tests/js)";
    struct Case {
        const char* distribution;  // nullptr: no --ros2_distro
        std::size_t gid_size;
    };
    for (const Case& c : {Case{"humble", 24}, Case{"jazzy", 16}, Case{nullptr, 0}}) {
        SCOPED_TRACE(c.distribution != nullptr ? c.distribution : "no --ros2_distro");
        FastDdsReader reader(test_domain(), {kDiscoveryReader, kTowReader});
        ASSERT_TRUE(reader.started());
        TcpHost host;
        const auto adapter = start_adapter(
            host.port(), test_domain(),
            c.distribution != nullptr ? std::vector<std::string>{"--ros2_distro", c.distribution}
                                      : std::vector<std::string>{});
        ASSERT_TRUE(reader.wait_for_match(kTowTopic)) << adapter->output();
        const std::string participant = participant_of(reader.matched_writers(kTowTopic).at(0));

        if (c.distribution == nullptr) {
            // The discovery writer would be the participant's first: discovery data travels
            // reliably and in order, so it would have come before the writer of /tow.
            for (const auto& line : reader.lines()) {
                EXPECT_EQ(line.rfind("writer " + kDiscoveryTopic + " ", 0), std::string::npos)
                    << line;
            }
            EXPECT_TRUE(reader.matched_writers(kDiscoveryTopic).empty());
            EXPECT_TRUE(reader.samples(kDiscoveryTopic).empty());
        } else {
            // The announcement is written anew as each writer comes: wait until the reader
            // discovered the writers of every topic and got an announcement that lists them.
            Announcement last;
            std::map<std::string, std::string> writers;
            std::size_t decoded_samples = 0;
            std::size_t decoded_writers = 0;
            const auto expected_node = [&] {
                return "/ orvex_ros2_adapter - " + gid_list(writers, c.gid_size);
            };
            const bool complete = wait_for(
                [&] {
                    writers = writers_of(reader, participant);
                    const auto samples = reader.samples(kDiscoveryTopic);
                    if (samples.empty()) {
                        return false;
                    }
                    if (samples.size() != decoded_samples || writers.size() != decoded_writers) {
                        last = decode_announcement(c.distribution, samples.back().payload);
                        decoded_samples = samples.size();
                        decoded_writers = writers.size();
                    }
                    return topics_of(writers) == default_topics() &&
                           last.nodes == std::vector<std::string>{expected_node()};
                },
                30s);
            EXPECT_TRUE(complete) << ::testing::PrintToString(last.nodes) << " vs "
                                  << expected_node();
            EXPECT_EQ(topics_of(writers), default_topics());
            EXPECT_EQ(writers.size(), default_topics().size());
            EXPECT_EQ(last.gid, gid_of(participant, c.gid_size));
            EXPECT_EQ(participant_of(reader.matched_writers(kDiscoveryTopic).at(0)), participant);
        }
        adapter->signal(SIGINT);
        EXPECT_EQ(adapter->wait(), 0) << adapter->output();
    }
}

// An unknown distribution is refused before anything joins DDS or the host: a clear error,
// a non-zero exit status, nothing published. A reader that then discovers a good run's
// participant has seen nothing of the refused one, whose packets would have come first.
TEST(Ros2AdapterDiscovery, UnknownDistributionIsAnErrorAndNothingIsPublished) {
    FastDdsReader reader(test_domain(), {kDiscoveryReader, kTowReader});
    ASSERT_TRUE(reader.started());
    TcpHost host;
    const auto refused = start_adapter(host.port(), test_domain(), {"--ros2_distro", "rolling"});
    EXPECT_EQ(refused->wait(), 1) << refused->output();
    EXPECT_NE(refused->output().find(
                  "[ERROR] unknown ROS 2 distribution \"rolling\" (humble or jazzy)\n"),
              std::string::npos)
        << refused->output();
    EXPECT_EQ(host.connections(), 0);

    const auto good = start_adapter(host.port(), test_domain());
    ASSERT_TRUE(reader.wait_for_match(kTowTopic)) << good->output();
    const std::string participant = participant_of(reader.matched_writers(kTowTopic).at(0));
    std::size_t participants = 0;
    for (const auto& line : reader.lines()) {
        if (line.rfind("participant ", 0) == 0) {
            ++participants;
            EXPECT_EQ(line.rfind("participant " + participant + " ", 0), 0U) << line;
        }
    }
    EXPECT_EQ(participants, 1U);
    EXPECT_EQ(reader.matched_writers(kTowTopic).size(), 1U);
    EXPECT_TRUE(reader.matched_writers(kDiscoveryTopic).empty());
    good->signal(SIGTERM);
    EXPECT_EQ(good->wait(), 0);
}

// The ROS 2 arguments' name and namespace ("-r __node:=", "-r __ns:=", as ros2 launch passes
// them) are those of the announced node, and its topics are under the namespace.
TEST(Ros2AdapterDiscovery, AnnouncementCarriesTheNameAndNamespaceOfTheRosArguments) {
    ASSERT_EQ(::access((std::string(ORVEX_JS_DIR) + "/node_modules").c_str(), F_OK), 0)
        << "the JavaScript readers are missing: run scripts/setup (npm ci in tests/js)";
    const ReaderTopic tow_reader = {"rt/car1/orvex/solution/tow",
                                    "sensor_msgs::msg::dds_::TimeReference_", true, false, 1000};
    FastDdsReader reader(test_domain(), {kDiscoveryReader, tow_reader});
    ASSERT_TRUE(reader.started());
    TcpHost host;
    const auto adapter = start_adapter(
        host.port(), test_domain(),
        {"--ros2_distro", "humble", "--ros-args", "-r", "__node:=unit", "-r", "__ns:=/car1"});
    ASSERT_TRUE(reader.wait_for_match(tow_reader.topic)) << adapter->output();
    const std::string participant = participant_of(reader.matched_writers(tow_reader.topic).at(0));
    Announcement last;
    std::size_t decoded_samples = 0;
    const bool announced = wait_for(
        [&] {
            const auto samples = reader.samples(kDiscoveryTopic);
            if (samples.size() != decoded_samples) {
                last = decode_announcement("humble", samples.back().payload);
                decoded_samples = samples.size();
            }
            return last.nodes.size() == 1 && last.nodes.front().rfind("/car1 unit - ", 0) == 0;
        },
        30s);
    EXPECT_TRUE(announced) << ::testing::PrintToString(last.nodes) << adapter->output();
    for (const auto& [guid, topic] : writers_of(reader, participant)) {
        EXPECT_EQ(topic.rfind("rt/car1/orvex/solution/", 0), 0U) << topic;
    }
    adapter->signal(SIGINT);
    EXPECT_EQ(adapter->wait(), 0) << adapter->output();
}

}  // namespace
}  // namespace orvex::test
